#pragma once

#include <string>

namespace cimport::db::odbc {

// Whether this process is a Windows program running under Wine.
bool UnderWine();
// The host's name of the file `path` under Wine (/home/..., not C:\users\...), which a Linux driver loaded by
// the host's unixODBC through Wine's driver manager needs; elsewhere, or where the file's folder does not
// exist, `path` itself.
std::string HostFileName(const std::string& path);

// The name the ODBC driver `driver` is to be given for the file `path`: `path` itself, except for a Windows
// build under Wine with a driver named by its host path (a Linux driver), which gets HostFileName(path).
std::string DriverFileName(const std::string& driver, const std::string& path);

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
