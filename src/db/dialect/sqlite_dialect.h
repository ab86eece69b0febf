#pragma once

// The system's query dialect rewritten for a SQLite engine. Shared by every backend that reaches one: the
// SQLite C API (db/sqlite) and the SQLite ODBC driver.

#include <string>
#include <string_view>
#include <vector>

#include "db/table_defs.h"
#include "util/result.h"

namespace cimport::db::dialect {

// The names under which the backend registers the system's letter-case rule on every connection: a collation
// and a function giving a text's folded form (util/text_case.h), and the upper-casing of `ucase`.
inline constexpr char kCaseCollation[] = "cimport_fold";
inline constexpr char kFoldFunction[] = "cimport_fold";
inline constexpr char kUpperFunction[] = "cimport_ucase";

// One condition of a query's WHERE that a lookup can serve: `column = ?`, standing as one of the terms the
// condition joins with AND, and the number (from 1) of its parameter.
struct LookupTerm {
  std::string column;
  int param = 0;
};

// A query of the complaint databases' dialect rewritten for SQLite.
struct TranslatedQuery {
  std::string sql;
  // The one table the query selects from when its rows can be written back (a plain select of one table, no
  // distinct, union or grouping); empty otherwise.
  std::string table;
  // True when `sql` selects the row id as an extra last column, so a row can be changed in place.
  bool selects_rowid = false;
  // `sql` without its ORDER BY, for counting its rows without sorting them.
  std::string unordered_sql;
  // The equality terms of the condition, in the order they appear; empty unless the query selects from
  // `table` and its condition is a plain AND of terms (no OR, BETWEEN or CASE at its top level).
  std::vector<LookupTerm> lookup_terms;
  // With lookup terms: the query in pieces a lookup puts together again, every parameter numbered (?1, ?2,
  // ...) so one may be used twice: the select list with `*` and the row id taken from `table`, the condition,
  // and what follows it (ORDER BY ...; may be empty).
  std::string lookup_columns, lookup_condition, lookup_tail;
};

// Rewrites a query so that SQLite runs it as the complaint databases' engine would:
// - [name] becomes "name"; a double-quoted text becomes a single-quoted one;
// - every comparison compares text without regard to letter case (the collation kCaseCollation on its right
//   operand), and ucase(x) = ucase(y) becomes x = y COLLATE kCaseCollation;
// - `order by` items and the plain columns of `select distinct` use the same collation;
// - any other ucase(...) becomes kUpperFunction(...);
// - a `;` that ends the text is dropped.
// Texts in quotes and parameters are never changed, and every token stays itself: the rewritten text has a
// blank wherever the query had one or SQLite would otherwise read two tokens as other ones ("" '' as '''',
// a name run into a keyword). The row id goes to the outer query, never to a subquery. The invalid-argument
// error, naming the query, for a text the dialect has no reading of (see ReadJetTokens), a comparison
// without its right operand, and text after the `;` that ends the statement (but in a trigger's body).
Result<TranslatedQuery> TranslateJetSql(std::string_view jet);

// `q` served by a lookup table: only the rows of `q.table` whose row id `mirror` (a table of the connection's
// temporary schema with the columns cimport_rid, cimport_k1, cimport_k2, ...) lists under the folded
// parameters of the lookup terms `terms` (indexes into q.lookup_terms, in the order of the k's), and of those
// the ones `q`'s own condition selects. The result is the same as `q`'s whenever `mirror` lists every row of
// the table under the folded values of those columns.
std::string LookupSql(const TranslatedQuery& q, const std::string& mirror,
                      const std::vector<std::size_t>& terms);

// `sql` with every numbered parameter (?1, ?2, ...) written as a plain `?`, for a driver that knows only
// those; `order` receives, for each `?` in turn, the number (from 1) of the parameter it stands for. A plain
// `?` stands for the one after the highest before it, as in SQLite. A number outside 1 to
// kMaxParameterNumber (quoted_text.h) goes into `order` as 0, which no parameter has. Texts and names in
// quotes are left as they are.
std::string PlainParameters(std::string_view sql, std::vector<int>* order);

// "name" with embedded double quotes doubled.
std::string QuoteSqliteIdentifier(std::string_view name);

// The CREATE TABLE statement of a new table: whole numbers as INTEGER, other numbers as REAL, binary as BLOB,
// and every other type (text, memo, date) as TEXT COLLATE NOCASE, a text's length held to its size by a
// CHECK. The invalid-argument error for a table without fields.
Result<std::string> CreateTableSql(const TableDef& def);

}  // namespace cimport::db::dialect
