#pragma once

// Making a new, empty Jet file through an installed Jet driver, as the driver's own setup routine does it.

#include <string>

#include "util/status.h"

namespace cimport::db::odbc {

// Creates the Jet file `path` through the ODBC driver `driver`, which must be a name the driver manager knows
// (a driver's setup routine makes the file; a driver named by its library's path has none the installer can
// find): SQLConfigDataSource with ODBC_ADD_DSN and the one attribute CREATE_DB=<path> General, which makes
// the file and registers no data source (odbccp32 on Windows, unixODBC's odbcinst elsewhere). The file takes
// the driver's own format (Jet 4 for Windows' driver, Access 2000 form for the Access database engine's).
// `path` must not exist. An error names the driver and the file and carries every message the installer
// gave.
Status CreateJetFile(const std::string& driver, const std::string& path);

}  // namespace cimport::db::odbc
