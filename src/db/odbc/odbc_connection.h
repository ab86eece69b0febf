#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/odbc/odbc_secret.h"
#include "util/result.h"
#include "util/status.h"

namespace cimport::db::odbc {

class Statement;
enum class Cursor;
struct DriverCapabilities;

// One connection through the ODBC driver manager, with its environment; both handles are freed when it goes.
// Wide (UTF-16) calls throughout; texts in and out are UTF-8. It keeps the statements it prepared for reuse;
// every Statement must be gone before the Connection.
class Connection {
 public:
  // Connects with the whole connect string `connect` (DRIVER=...;DBQ=...;PWD=...) without prompting.
  // `secret` (the password) never appears in an error, which carries every diagnostic the driver manager and
  // the driver gave: SQLSTATE, native code and text.
  static Result<std::unique_ptr<Connection>> Open(const std::string& connect, const std::string& secret);

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The name the driver gives itself (SQL_DRIVER_NAME), for choosing its dialect.
  std::string DriverName() const;

  // Whether the driver can change the current row of a cursor of this kind in place (SQLSetPos SQL_UPDATE).
  bool CanUpdateInPlace(Cursor cursor) const;
  // Whether the data source says it can only be read (SQL_DATA_SOURCE_READ_ONLY).
  bool ReadOnlySource() const;
  // Whether the driver has the calls that bind parameters and prepare statements, without which the
  // system's queries cannot change anything (every value goes in as a parameter).
  bool TakesParameters() const;
  // What the driver offers that decides how values are bound; asked once, when the connection is made.
  const DriverCapabilities& capabilities() const { return *caps_; }

  // The names of the database's own tables (SQLTables, type "TABLE"), as the driver lists them.
  Result<std::vector<std::string>> TableNames();

  // One row of a result read as text: each column's text, long ones read in chunks, or nullopt for Null.
  using TextRow = std::vector<std::optional<std::string>>;
  // Runs `sql`, which takes no parameters, and reads every row of its result as text.
  Result<std::vector<TextRow>> ReadAllAsText(const std::string& sql);

  // A statement for `sql` with a cursor of the kind `cursor`: one this connection prepared before and got
  // back through Release, or a newly prepared one.
  Result<std::unique_ptr<Statement>> Acquire(const std::string& sql, Cursor cursor);
  // Takes a statement back for reuse; its result is closed and its parameters are let go.
  void Release(std::unique_ptr<Statement> stmt);
  // Lets every statement kept for reuse go, so that the driver holds nothing open on any table (before a
  // table's definition is changed by other means).
  void ReleaseKept();

  // Autocommit off (a transaction is open until EndTransaction) or on.
  Status SetAutocommit(bool on);
  // Commits or rolls back the open transaction.
  Status EndTransaction(bool commit);

  // Internal to the backend: the connection handle.
  void* handle() const;
  // The diagnostics of the connection handle.
  std::string Diagnostics() const;

 private:
  struct Handles;
  explicit Connection(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> handles_;
  std::unique_ptr<DriverCapabilities> caps_;
  std::map<std::pair<std::string, int>, std::vector<std::unique_ptr<Statement>>> free_;
};

}  // namespace cimport::db::odbc
