#include "testing/backend.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "db/odbc/odbc_platform.h"
#include "util/file_system.h"

namespace cimport::testing {

namespace {

bool BackendIs(const char* name) {
  const char* backend = std::getenv("CIMPORT_TEST_BACKEND");
  return backend != nullptr && std::strcmp(backend, name) == 0;
}

}  // namespace

std::string PostgresConnect(const std::string& database) {
  std::ifstream in(CIMPORT_POSTGRES_CONNECT_FILE);
  std::string connect;
  std::getline(in, connect);
  const std::string key = "Database=";
  const std::size_t at = connect.find(key);
  if (at == std::string::npos) return connect;
  const std::size_t end = connect.find(';', at);
  return connect.substr(0, at + key.size()) + database +
         (end == std::string::npos ? "" : connect.substr(end));
}

Result<std::unique_ptr<db::Database>> NewPostgresDatabase(TempDir& dir, std::string* made_name) {
  if (std::string(CIMPORT_POSTGRES_CONNECT_FILE).empty() || !std::ifstream(CIMPORT_POSTGRES_CONNECT_FILE))
    return Status::NotSupported("the PostgreSQL cluster is not running (no " +
                                std::string(CIMPORT_POSTGRES_CONNECT_FILE) + ")");
  // A name of its own among the test processes that share the cluster.
  static const unsigned process = std::random_device()();
  static int made = 0;
  const std::string name = "t" + std::to_string(process) + "_" + std::to_string(++made);
  if (made_name != nullptr) *made_name = name;
  db::ConnectOptions admin;
  admin.odbc_connect = PostgresConnect("cimport");
  {
    Result<std::unique_ptr<db::Database>> cluster = db::OpenConnectString("the cluster", admin, false);
    if (!cluster.ok()) return cluster.status();
    CIMPORT_RETURN_IF_ERROR((*cluster)->Execute("CREATE DATABASE " + name));
    CIMPORT_RETURN_IF_ERROR((*cluster)->Close());
  }
  db::ConnectOptions how;
  how.odbc_connect = PostgresConnect(name);
  Result<std::unique_ptr<db::Database>> db = db::OpenConnectString(dir.File(name), how, false);
  if (!db.ok()) return db.status();
  CIMPORT_RETURN_IF_ERROR((*db)->Execute(
      "CREATE COLLATION cimport_nocase (provider = icu, locale = 'und-u-ks-level2', deterministic = false)"));
  // The collation is found when the database is opened: once more, now that it is there.
  CIMPORT_RETURN_IF_ERROR((*db)->Close());
  return db::OpenConnectString(dir.File(name), how, false);
}

bool OnOdbc() { return BackendIs("odbc"); }

std::string NameAsStored(std::string name) {
  if (OnPostgres())
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

std::string BackupOn(const std::string& backup) { return OnPostgres() ? std::string() : backup; }

const char* UniqueRefusalText() {
  return OnPostgres() ? "duplicate key value violates unique constraint" : "UNIQUE constraint failed";
}
bool OnPostgres() { return BackendIs("postgres"); }

bool UnderWine() { return db::odbc::UnderWine(); }

std::string HostPath(const std::string& path) { return db::odbc::HostFileName(path); }

const char* BackendName() {
  return OnOdbc() ? "ODBC (SQLite driver)" : OnPostgres() ? "ODBC (PostgreSQL driver)" : "SQLite C API";
}

db::ConnectOptions Connect(const std::string& connect) {
  db::ConnectOptions how(connect);
  if (OnOdbc()) {
    how.odbc_driver = CIMPORT_SQLITE_ODBC_DRIVER;
    how.sqlite_module = CIMPORT_CASE_MODULE;
  }
  return how;
}

Result<std::unique_ptr<db::Database>> OpenOn(const std::string& path, bool read_only) {
  return db::OpenDatabase(*DefaultFileSystem(), path, false, read_only, Connect());
}

Result<std::unique_ptr<db::Database>> NewDatabase(TempDir& dir) {
  if (OnPostgres()) return NewPostgresDatabase(dir);
  if (!OnOdbc()) return db::OpenMemoryDatabase();
  static int made = 0;
  const std::string path = dir.File("memory-" + std::to_string(++made) + ".db");
  Result<std::unique_ptr<db::Database>> created = db::CreateSqliteDatabase(path);
  if (!created.ok()) return created.status();
  // A file is only a database once it holds a page; an empty one would be refused.
  CIMPORT_RETURN_IF_ERROR((*created)->Execute("CREATE TABLE cimport_made (x TEXT)"));
  CIMPORT_RETURN_IF_ERROR((*created)->Execute("DROP TABLE cimport_made"));
  CIMPORT_RETURN_IF_ERROR((*created)->Close());
  return OpenOn(path);
}

}  // namespace cimport::testing
