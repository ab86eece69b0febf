#include "db/engine.h"

#include <cstring>

#include "db/odbc/odbc_database.h"
#include "db/odbc/odbc_drivers.h"
#include "db/sqlite/sqlite_database.h"

namespace cimport::db {
namespace {

constexpr char kSqliteMagic[] = "SQLite format 3";  // followed by a NUL byte

}  // namespace

FileFormat DetectFormat(FileSystem& fs, const std::string& path) {
  std::string why;
  return DetectFormat(fs, path, &why);
}

FileFormat DetectFormat(FileSystem& fs, const std::string& path, std::string* why) {
  why->clear();
  if (fs.IsFolder(path)) return FileFormat::kNotAFile;
  std::string head;
  if (Status read = fs.ReadPrefix(path, 64, &head); !read.ok()) {
    *why = read.message();
    // Something that is there but is no ordinary file (a FIFO, a device) is never read.
    FileId id;
    return fs.Identify(path, &id).ok() ? FileFormat::kNotAFile : FileFormat::kMissing;
  }
  if (head.empty()) return FileFormat::kEmpty;
  if (head.size() >= 16 && std::memcmp(head.data(), kSqliteMagic, 16) == 0) return FileFormat::kSqlite;
  // A Jet or ACE file starts with a four-byte page header, then its engine's name; byte 20 gives the version.
  if (head.size() >= 21 && head.compare(4, 15, "Standard Jet DB") == 0) {
    return head[20] == 0 ? FileFormat::kJet3 : FileFormat::kJet4;
  }
  if (head.size() >= 19 && head.compare(4, 15, "Standard ACE DB") == 0) return FileFormat::kAce;
  return FileFormat::kUnknown;
}

std::string ConnectOptions::Password() const {
  const std::string key = ";PWD=";
  const std::size_t at = connect.find(key);
  return at == std::string::npos ? std::string() : connect.substr(at + key.size());
}

std::string CaseModuleIn(const std::string& folder) {
  if (folder.empty()) return "cimport_case" CIMPORT_MODULE_SUFFIX;
  const char last = folder.back();
  return folder + (last == '/' || last == '\\' ? "" : "/") + "cimport_case" CIMPORT_MODULE_SUFFIX;
}

namespace {

// What CheckOpenable finds: ok with the file's format and, for a Jet file, the driver it opens through; or
// why the file cannot be opened.
Status Openable(FileSystem& fs, const std::string& path, const ConnectOptions& how, FileFormat* format,
                std::string* jet_driver) {
  if (path.empty()) return Status::InvalidArgument("No database file was given");
  std::string why;
  *format = DetectFormat(fs, path, &why);
  switch (*format) {
    case FileFormat::kSqlite:
      return Status::OK();
    case FileFormat::kMissing:
      return Status::IOError("Database file " + path + " does not exist or cannot be read" +
                             (why.empty() ? "" : " (" + why + ")"));
    case FileFormat::kNotAFile:
      // What is there and why it was not read (a FIFO, a device, no right to read), naming the file.
      if (!why.empty()) return Status::IOError(why);
      return Status::NotADatabase(path + " is a folder, not a database file");
    case FileFormat::kEmpty:
      return Status::NotADatabase("File " + path + " is empty: it is not a database");
    case FileFormat::kJet3:
    case FileFormat::kJet4:
    case FileFormat::kAce: {
      // A driver for every file is the one asked for; it shows whether it can open this one when it tries.
      if (!how.odbc_driver.empty()) {
        *jet_driver = how.odbc_driver;
        return Status::OK();
      }
      Result<std::string> driver = odbc::FindJetDriver(how.jet_driver, path);
      if (!driver.ok()) return driver.status();
      *jet_driver = *driver;
      return Status::OK();
    }
    case FileFormat::kUnknown:
      break;
  }
  return Status::NotADatabase("File " + path + " is not a database that this program can open");
}

}  // namespace

Status CheckOpenable(FileSystem& fs, const std::string& path) {
  return CheckOpenable(fs, path, ConnectOptions());
}

Status CheckOpenable(FileSystem& fs, const std::string& path, const ConnectOptions& how) {
  return ExamineFile(fs, path, how).status();
}

Result<OpenableFile> ExamineFile(FileSystem& fs, const std::string& path, const ConnectOptions& how) {
  OpenableFile file;
  file.path = path;
  CIMPORT_RETURN_IF_ERROR(Openable(fs, path, how, &file.format, &file.jet_driver));
  return file;
}

Result<JournalState> JournalOf(const OpenableFile& file) {
  if (file.format != FileFormat::kSqlite) return JournalState::kNone;
  return sqlite::RollbackJournalState(file.path);
}

Result<std::unique_ptr<Database>> OpenDatabase(FileSystem& fs, const std::string& path, bool exclusive,
                                               bool read_only, const ConnectOptions& how) {
  Result<OpenableFile> file = ExamineFile(fs, path, how);
  if (!file.ok()) return file.status();
  return OpenDatabase(*file, exclusive, read_only, how);
}

Result<std::unique_ptr<Database>> OpenDatabase(const OpenableFile& file, bool exclusive, bool read_only,
                                               const ConnectOptions& how) {
  const std::string& path = file.path;
  const FileFormat format = file.format;
  const std::string& jet_driver = file.jet_driver;
  const bool sqlite = format == FileFormat::kSqlite;
  // A SQLite file carries no password; the connect string matters to the Jet files.
  if (sqlite && how.odbc_driver.empty()) return sqlite::OpenSqliteDatabase(path, exclusive, read_only);
  odbc::OdbcOpen o;
  o.path = path;
  o.sqlite = sqlite;
  o.driver = sqlite ? how.odbc_driver : jet_driver;
  o.password = sqlite ? std::string() : how.Password();
  o.exclusive = exclusive;
  o.read_only = read_only;
  o.sqlite_module = how.sqlite_module;
  Result<std::unique_ptr<Database>> db = odbc::OpenOdbcDatabase(o);
  // The Access database engine's newer drivers cannot read the oldest Jet format, and say only that they
  // cannot open the file.
  if (!db.ok() && format == FileFormat::kJet3) {
    return db.status().WithMessage(db.status().message() + ". " + odbc::Jet3Explanation());
  }
  return db;
}

Result<std::unique_ptr<Database>> OpenToRead(const OpenableFile& file, const ConnectOptions& how) {
  if (file.format == FileFormat::kSqlite)
    return sqlite::OpenSqliteDatabase(file.path, /*exclusive=*/false, /*read_only=*/true);
  return OpenDatabase(file, /*exclusive=*/false, /*read_only=*/true, how);
}

Result<std::unique_ptr<Database>> OpenConnectString(const std::string& name, const ConnectOptions& how,
                                                    bool read_only) {
  if (how.odbc_connect.empty())
    return Status::InvalidArgument("No ODBC connect string was given for " + name);
  return odbc::OpenOdbcConnectString(name, how.odbc_connect, how.Password(), read_only);
}

Status BackupDatabaseFile(FileSystem& fs, const std::string& from, const std::string& to) {
  return BackupDatabaseFile(fs, from, DetectFormat(fs, from), to);
}

Status BackupDatabaseFile(FileSystem& fs, const std::string& from, FileFormat format, const std::string& to) {
  if (format == FileFormat::kSqlite) return sqlite::BackupSqliteFile(fs, from, to);
  return fs.CopyFile(from, to);
}

Result<std::unique_ptr<Database>> CreateSqliteDatabase(const std::string& path) {
  return sqlite::CreateSqliteFile(path);
}

Result<std::unique_ptr<Database>> OpenMemoryDatabase() { return sqlite::CreateMemoryDatabase(); }

}  // namespace cimport::db
