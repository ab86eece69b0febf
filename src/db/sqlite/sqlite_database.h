#pragma once

#include <memory>
#include <string>

#include "db/database.h"
#include "db/engine.h"
#include "util/file_system.h"
#include "util/result.h"

namespace cimport::db::sqlite {

// Opens an existing SQLite file. Never creates one. The caller has checked the file's format. `path` is
// always a file name, never a URI. A file that cannot be written is refused unless `read_only`; a hot journal
// left by a program that died is rolled back, also when `read_only`. Opened `read_only`, a file that keeps a
// write-ahead log and has none beside it is read as it stands, and nothing is made beside it.
Result<std::unique_ptr<Database>> OpenSqliteDatabase(const std::string& path, bool exclusive, bool read_only);

// What the rollback journal beside the SQLite file `path` is to the engine, by its own rule for a hot journal
// (see db::JournalOf).
Result<JournalState> RollbackJournalState(const std::string& path);

// Creates a new SQLite file; fails when `path` exists in any form. `path` is always a file name.
Result<std::unique_ptr<Database>> CreateSqliteFile(const std::string& path);

// Opens a private, empty in-memory database.
Result<std::unique_ptr<Database>> CreateMemoryDatabase();

// The steps `db`'s queries have taken through whole tables so far (SQLite's full-scan count, summed over the
// statements it has finished with): what shows that a per-row match is a lookup. -1 when `db` is not of this
// backend.
long long FullScanSteps(const Database& db);

// Copies a SQLite database, rows committed to its write-ahead log included, into the new file `to`, created
// exclusively through `fs` with the permissions of `from`. A file that keeps no write-ahead log is copied
// byte for byte while a read lock holds writers off; one that does is copied page by page through the
// engine.
Status BackupSqliteFile(FileSystem& fs, const std::string& from, const std::string& to);

}  // namespace cimport::db::sqlite
