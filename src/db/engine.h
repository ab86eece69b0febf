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

// The ODBC driver a Jet file opens through unless the settings name another: the one that comes with the
// Access database engine. The 32-bit one that comes with Windows is named "Microsoft Access Driver (*.mdb)".
inline constexpr char kAccessDriver[] = "Microsoft Access Driver (*.mdb, *.accdb)";

// How the complaint databases are reached: the connect string with the password, and the engine that opens
// each kind of file.
struct ConnectOptions {
  ConnectOptions() = default;
  // Only the connect string: SQLite files through the built-in engine, Jet files through kAccessDriver.
  ConnectOptions(std::string connect_string) : connect(std::move(connect_string)) {}  // NOLINT: implicit
  ConnectOptions(const char* connect_string) : connect(connect_string) {}             // NOLINT: implicit

  // The system's connect string: ";PWD=" and the password. Secret: never in a message.
  std::string connect;
  // The ODBC driver Jet files open through: a name the driver manager knows, or a driver library's path.
  std::string jet_driver = kAccessDriver;
  // When not empty, every database file opens through ODBC with this driver: a SQLite file too, instead of
  // the built-in engine.
  std::string odbc_driver;
  // The module that brings the letter-case rule into the SQLite ODBC driver (see CaseModuleIn).
  std::string sqlite_module;
  // When not empty, a whole ODBC connect string (without the password) that reaches a database that is not a
  // file, for OpenConnectString. Opening files ignores it; OpenDB refuses it.
  std::string odbc_connect;

  // The password: what follows ";PWD=" in `connect`, all of it; empty when there is none.
  std::string Password() const;
};

// The letter-case module's file in `folder` (the program's folder, where the build puts it).
std::string CaseModuleIn(const std::string& folder);

// Whether OpenDatabase could open `path` with `how`, judged without opening or changing anything: ok, or an
// error naming the file and the reason (missing, empty, not a database, a Jet file with no Jet driver
// named). Whether the driver is installed shows only when the file is opened. The first form takes the
// defaults of ConnectOptions.
Status CheckOpenable(FileSystem& fs, const std::string& path);
Status CheckOpenable(FileSystem& fs, const std::string& path, const ConnectOptions& how);

// Opens a complaint database. `exclusive` false opens it shared; `read_only` false opens it for writing.
// `how` gives the connect string (";PWD=...") and the engine: a SQLite file opens through the built-in
// engine, or through ODBC with `how.odbc_driver` when that is set; a Jet file opens through ODBC with
// `how.jet_driver`. The password is never shown in an error text. Never creates a file: a missing, empty or
// unrecognised file is refused with an error that names it.
Result<std::unique_ptr<Database>> OpenDatabase(FileSystem& fs, const std::string& path, bool exclusive,
                                               bool read_only, const ConnectOptions& how);

// Opens, through ODBC, the database that `how.odbc_connect` reaches, `name` naming it in messages; the
// password of `how.connect` goes in as PWD=. See odbc::OpenOdbcConnectString.
Result<std::unique_ptr<Database>> OpenConnectString(const std::string& name, const ConnectOptions& how,
                                                    bool read_only);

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
