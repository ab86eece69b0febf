#pragma once

#include <functional>
#include <memory>
#include <string>

#include "db/database.h"
#include "util/result.h"

namespace cimport::db::sqlite {

// Opens an existing SQLite file. Never creates one. The caller has checked the file's format.
Result<std::unique_ptr<Database>> OpenSqliteDatabase(const std::string& path, bool exclusive, bool read_only);

// Creates a new SQLite file; fails when `path` exists. ":memory:" opens a private in-memory database.
Result<std::unique_ptr<Database>> CreateSqliteFile(const std::string& path);

// Copies a SQLite database, rows committed to its write-ahead log included, into the new file `to`. A file
// that keeps no write-ahead log is copied by `copy_file` while a read lock holds writers off; one that does
// is copied page by page through the engine.
Status BackupSqliteFile(const std::string& from, const std::string& to,
                        const std::function<Status(const std::string&, const std::string&)>& copy_file);

}  // namespace cimport::db::sqlite
