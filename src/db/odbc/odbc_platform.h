#pragma once

namespace cimport::db::odbc {

// Held while a connection is made, so that the driver manager passes every text between the program's wide
// calls and a driver without wide calls as UTF-8 (the SQLite driver's own form). unixODBC picks that
// conversion, once per connection, from the calling thread's character type; this sets it to UTF-8 for the
// scope, on this thread only. Windows' driver manager needs nothing.
class Utf8TextScope {
 public:
  Utf8TextScope();
  ~Utf8TextScope();
  Utf8TextScope(const Utf8TextScope&) = delete;
  Utf8TextScope& operator=(const Utf8TextScope&) = delete;

 private:
  void* previous_ = nullptr;
  void* own_ = nullptr;
};

}  // namespace cimport::db::odbc
