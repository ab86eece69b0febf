#pragma once

#include <memory>
#include <string>

#include "db/database.h"
#include "util/result.h"

namespace cimport::db::sqlite {

// Opens an existing SQLite file. Never creates one. The caller has checked the file's format.
Result<std::unique_ptr<Database>> OpenSqliteDatabase(const std::string& path, bool exclusive, bool read_only);

// Creates a new SQLite file; fails when `path` exists. ":memory:" opens a private in-memory database.
Result<std::unique_ptr<Database>> CreateSqliteFile(const std::string& path);

// Copies a SQLite database, rows committed to its write-ahead log included, into the new file `to`.
Status BackupSqliteFile(const std::string& from, const std::string& to);

}  // namespace cimport::db::sqlite
