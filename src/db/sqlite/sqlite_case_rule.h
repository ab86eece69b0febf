#pragma once

// The system's letter-case rule as a SQLite connection knows it, internal to the SQLite backend.

#include <sqlite3.h>

namespace cimport::db::sqlite {

// Registers on `db` the collation and the functions the translated queries name (dialect::kCaseCollation,
// kFoldFunction and kUpperFunction); false when the engine refuses one. Done once on every connection as
// it opens, before any query runs on it.
bool RegisterCaseRule(sqlite3* db);

}  // namespace cimport::db::sqlite
