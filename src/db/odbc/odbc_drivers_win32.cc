#include "db/odbc/odbc_drivers.h"

namespace cimport::db::odbc {

// Windows' odbc32, also under Wine (which hands the calls to the host's unixODBC): the program is a Windows
// program, and what it is told to install is for Windows.
bool UsesWindowsDriverManager() { return true; }

}  // namespace cimport::db::odbc
