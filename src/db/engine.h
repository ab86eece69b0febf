#pragma once

#include <memory>
#include <string>

#include "db/database.h"
#include "util/file_system.h"
#include "util/result.h"

namespace cimport::db {

// What a file is, judged by its content, never by its name.
enum class FileFormat { kMissing, kNotAFile, kEmpty, kSqlite, kJet3, kJet4, kAce, kUnknown };

// Only an ordinary file is read: a FIFO or device is kNotAFile, and nothing blocks on opening it.
FileFormat DetectFormat(FileSystem& fs, const std::string& path);
// The same, with why the file could not be read (empty when it could).
FileFormat DetectFormat(FileSystem& fs, const std::string& path, std::string* why);

// Whether OpenDatabase could open `path` on this machine, without opening or changing anything: ok, or an
// error naming the file and the reason (missing, empty, not a database, a Jet file with no Jet driver here).
Status CheckOpenable(FileSystem& fs, const std::string& path);

// Opens a complaint database. `exclusive` false opens it shared; `read_only` false opens it for writing.
// `connect` is the connect string (";PWD=..."); its password is never shown in an error text. Never creates a
// file: a missing, empty or unrecognised file is refused with an error that names it.
Result<std::unique_ptr<Database>> OpenDatabase(FileSystem& fs, const std::string& path, bool exclusive,
                                               bool read_only, const std::string& connect);

// Makes `to` a complete copy of the database file `from` as it stands, committed rows still held in a SQLite
// write-ahead log included. `to` is created exclusively, never through a link, with the permission bits (and,
// where the user may set it, the owner) of `from`; it must not exist in any form. Files of other formats are
// copied byte for byte. A failed backup leaves no `to`.
Status BackupDatabaseFile(FileSystem& fs, const std::string& from, const std::string& to);

// Creates a new, empty SQLite database file (for the sample generator and tests); fails when `path` exists.
Result<std::unique_ptr<Database>> CreateSqliteDatabase(const std::string& path);

// Opens an in-memory SQLite database (for tests).
Result<std::unique_ptr<Database>> OpenMemoryDatabase();

}  // namespace cimport::db
