#include "db/odbc/odbc_drivers.h"

namespace cimport::db::odbc {

// unixODBC: its drivers are registered in odbcinst.ini.
bool UsesWindowsDriverManager() { return false; }

}  // namespace cimport::db::odbc
