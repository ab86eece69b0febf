#include "testing/backend.h"

#include <cstdlib>
#include <cstring>

#include "db/odbc/odbc_platform.h"
#include "util/file_system.h"

namespace cimport::testing {

bool OnOdbc() {
  const char* backend = std::getenv("CIMPORT_TEST_BACKEND");
  return backend != nullptr && std::strcmp(backend, "odbc") == 0;
}

bool UnderWine() { return db::odbc::UnderWine(); }

std::string HostPath(const std::string& path) { return db::odbc::HostFileName(path); }

const char* BackendName() { return OnOdbc() ? "ODBC (SQLite driver)" : "SQLite C API"; }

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
