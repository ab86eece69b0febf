#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace cimport::db::sqlite {

// A query of the complaint databases' dialect rewritten for SQLite.
struct TranslatedQuery {
  std::string sql;
  // The one table the query selects from when its rows can be written back (a plain select of one table, no
  // distinct, union or grouping); empty otherwise.
  std::string table;
  // True when `sql` selects the row id as an extra last column, so a row can be changed in place.
  bool selects_rowid = false;
  // The columns of `table` that the condition compares for equality with a parameter, in the order they
  // appear.
  std::vector<std::string> equality_columns;
};

// Rewrites a query so that SQLite runs it as the complaint databases' engine would:
// - [name] becomes "name"; a double-quoted text becomes a single-quoted one;
// - every comparison compares text without regard to letter case (COLLATE NOCASE on its right operand), and
//   ucase(x) = ucase(y) becomes x = y COLLATE NOCASE, so an index on x can serve it;
// - `order by` items and the plain columns of `select distinct` use the same collation;
// - any other ucase(...) becomes upper(...).
// Texts in quotes and parameters are never changed.
Result<TranslatedQuery> TranslateJetSql(std::string_view jet);

// "name" with embedded double quotes doubled.
std::string QuoteSqliteIdentifier(std::string_view name);

}  // namespace cimport::db::sqlite
