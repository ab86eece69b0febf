#pragma once

// The system's query dialect as PostgreSQL takes it, through its ODBC driver. A small rewriting: the query's
// shape, its parameters and the cursor that changes rows stay exactly what a Jet driver is given, so the
// generic ODBC path runs on a real positioned-update driver.

#include <string>
#include <string_view>

#include "db/table_defs.h"
#include "util/result.h"

namespace cimport::db::dialect {

// The collation that makes PostgreSQL compare text as a Jet engine does, without regard to letter case: a
// nondeterministic ICU collation, made in the database once by whoever sets it up (see docs/odbc.md).
inline constexpr char kPostgresNocase[] = "cimport_nocase";

// Rewrites a query of the complaint databases' dialect for PostgreSQL:
// - [name] becomes "name" in lower case, the form PostgreSQL folds a plain name to, so the two reach the same
//   table; a double-quoted text becomes a single-quoted one;
// - ucase(...) becomes upper(...);
// - each ORDER BY item sorts Null first, as a Jet engine does (NULLS FIRST; NULLS LAST after DESC);
// - in CREATE TABLE, COLLATE NOCASE becomes COLLATE kPostgresNocase, every other text column (TEXT,
//   VARCHAR, CHAR) takes that collation too when `nocase` (the database has it), so text compares as in a
//   Jet file whatever the definition declares, and BLOB becomes bytea.
// Texts in quotes, parameters and everything else stay as they are.
Result<std::string> TranslateForPostgres(std::string_view jet, bool nocase);

// The CREATE TABLE statement of a new table: whole numbers as integer, other numbers as double precision,
// binary as bytea, memo as text, and text as varchar of its size; text columns take kPostgresNocase when
// `nocase` is true. The invalid-argument error for a table without fields.
Result<std::string> PostgresCreateTableSql(const TableDef& def, bool nocase);

// "name" in lower case, embedded double quotes doubled.
std::string QuotePostgresIdentifier(std::string_view name);

}  // namespace cimport::db::dialect
