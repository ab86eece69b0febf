#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"
#include "util/status.h"

namespace cimport::db::odbc {

// A connect-string value written so that nothing in it (a ';', '=', '{' or '}') can change the string: in
// braces, with each '}' doubled.
std::string QuoteConnectValue(std::string_view value);

// `text` with every occurrence of `secret` (when not empty) replaced by "***": for messages that may echo a
// connect string.
std::string WithoutSecret(std::string text, const std::string& secret);

// One connection through the ODBC driver manager, with its environment; both handles are freed when it goes.
// Wide (UTF-16) calls throughout; texts in and out are UTF-8.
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

  // The names of the database's own tables (SQLTables, type "TABLE"), as the driver lists them.
  Result<std::vector<std::string>> TableNames();

  // One row of a result read as text: each column's text, long ones read in chunks, or nullopt for Null.
  using TextRow = std::vector<std::optional<std::string>>;
  // Runs `sql`, which takes no parameters, and reads every row of its result as text.
  Result<std::vector<TextRow>> ReadAllAsText(const std::string& sql);

 private:
  struct Handles;
  explicit Connection(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> handles_;
};

}  // namespace cimport::db::odbc
