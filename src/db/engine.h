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

// The ODBC drivers a Jet file opens through when the settings name none, searched for in this order among
// the drivers installed for the program's own bitness: the Access database engine's (32- or 64-bit), then
// the one that every Windows has in its 32-bit part. See odbc::ChooseJetDriver.
inline constexpr char kAccessDriver[] = "Microsoft Access Driver (*.mdb, *.accdb)";
inline constexpr char kJetDriver[] = "Microsoft Access Driver (*.mdb)";

// How the complaint databases are reached: the connect string with the password, and the engine that opens
// each kind of file.
struct ConnectOptions {
  ConnectOptions() = default;
  // Only the connect string: SQLite files through the built-in engine, Jet files through the Jet driver
  // found.
  ConnectOptions(std::string connect_string) : connect(std::move(connect_string)) {}  // NOLINT: implicit
  ConnectOptions(const char* connect_string) : connect(connect_string) {}             // NOLINT: implicit

  // The system's connect string: ";PWD=" and the password. Secret: never in a message.
  std::string connect;
  // The ODBC driver Jet files open through: a name the driver manager knows (which must be installed), or a
  // driver library's path (taken as it is). Empty: the first Jet driver installed, searched for
  // as odbc::ChooseJetDriver says.
  std::string jet_driver;
  // When not empty, every database file opens through ODBC with this driver: a SQLite file too, instead of
  // the built-in engine.
  std::string odbc_driver;
  // The module that brings the letter-case rule into the SQLite ODBC driver (see CaseModuleIn).
  std::string sqlite_module;
  // When not empty, a whole ODBC connect string (without the password) that reaches a database that is not a
  // file, for OpenConnectString. Opening files ignores it; run::OpenDB refuses it.
  std::string odbc_connect;

  // The password: what follows ";PWD=" in `connect`, all of it; empty when there is none.
  std::string Password() const;
};

// The letter-case module's file in `folder` (the program's folder, where the build puts it).
std::string CaseModuleIn(const std::string& folder);

// Whether OpenDatabase could open `path` with `how`, judged without opening or changing anything: ok, or an
// error naming the file and the reason (missing, empty, not a database, a Jet file for which no Jet driver
// is installed, or whose driver named in `how.jet_driver` is not: see odbc::ChooseJetDriver). Whether a
// driver given by its path loads shows only when the file is opened. The first form takes the defaults of
// ConnectOptions.
Status CheckOpenable(FileSystem& fs, const std::string& path);
Status CheckOpenable(FileSystem& fs, const std::string& path, const ConnectOptions& how);

// What CheckOpenable learns of a file that can be opened: its format and, for a Jet file, the driver it opens
// through. An opening that has it opens the file without reading its first bytes again.
struct OpenableFile {
  std::string path;
  FileFormat format = FileFormat::kUnknown;
  std::string jet_driver;
};

// CheckOpenable, giving what it learnt of the file when it can be opened.
Result<OpenableFile> ExamineFile(FileSystem& fs, const std::string& path, const ConnectOptions& how);

// What the rollback journal beside a database file is, as the engine itself takes it when it opens the file:
// SQLite rolls a journal back only when it is there, is not empty, its first byte is not zero, no program
// holds the database's reserved lock and the database is not empty.
enum class JournalState {
  kNone,  // no journal, or one the engine ignores: empty, or zeroed from its start (a program killed before
          // any of its change reached the file leaves one so), or beside an empty database
  kHot,   // a change a program that died left half written: the next opening that may write rolls it back
  kHeld,  // a change another program is making now: it holds the database's reserved lock
};

// The journal beside `file`; kNone for a Jet or ACE file, which keeps no such journal. An error names the
// file and why it could not be looked at.
Result<JournalState> JournalOf(const OpenableFile& file);

// Opens a complaint database. `exclusive` false opens it shared; `read_only` false opens it for writing.
// `how` gives the connect string (";PWD=...") and the engine: a SQLite file opens through the built-in
// engine, or through ODBC with `how.odbc_driver` when that is set; a Jet file opens through ODBC with
// `how.odbc_driver` when that is set, else with the Jet driver CheckOpenable finds. When a driver cannot
// open a Jet 3 (Access 97) file, its diagnostics are followed by what that format needs. The password is
// never shown in an error text. Never creates a file: a missing, empty or unrecognised file is refused with
// an error that names it.
Result<std::unique_ptr<Database>> OpenDatabase(FileSystem& fs, const std::string& path, bool exclusive,
                                               bool read_only, const ConnectOptions& how);
// OpenDatabase of a file ExamineFile examined, as it found it.
Result<std::unique_ptr<Database>> OpenDatabase(const OpenableFile& file, bool exclusive, bool read_only,
                                               const ConnectOptions& how);

// Opens `file` to be read only, leaving nothing beside it: a SQLite file through the built-in engine (see
// sqlite::OpenSqliteDatabase), whatever driver `how` names, since the engine inside a driver would make a
// write-ahead log and its index beside a file that keeps one and leave them there; a Jet file as
// OpenDatabase opens it read-only.
Result<std::unique_ptr<Database>> OpenToRead(const OpenableFile& file, const ConnectOptions& how);

// Opens, through ODBC, the database that `how.odbc_connect` reaches, `name` naming it in messages; the
// password of `how.connect` goes in as PWD=. See odbc::OpenOdbcConnectString.
Result<std::unique_ptr<Database>> OpenConnectString(const std::string& name, const ConnectOptions& how,
                                                    bool read_only);

// Makes `to` a complete copy of the database file `from` as it stands, committed rows still held in a SQLite
// write-ahead log included. `to` is created exclusively, never through a link, with the permission bits (and,
// where the user may set it, the owner) of `from`; it must not exist in any form. Files of other formats are
// copied byte for byte. A failed backup leaves no `to`.
Status BackupDatabaseFile(FileSystem& fs, const std::string& from, const std::string& to);
// The same, of a file whose format is known.
Status BackupDatabaseFile(FileSystem& fs, const std::string& from, FileFormat format, const std::string& to);

// Creates a new, empty SQLite database file (for the sample generator and tests); fails when `path` exists.
Result<std::unique_ptr<Database>> CreateSqliteDatabase(const std::string& path);

// Opens an in-memory SQLite database (for tests).
Result<std::unique_ptr<Database>> OpenMemoryDatabase();

}  // namespace cimport::db
