#include "db/odbc/odbc_platform.h"

namespace cimport::db::odbc {

// Windows' driver manager converts between wide calls and a narrow driver itself.
Utf8TextScope::Utf8TextScope() = default;
Utf8TextScope::~Utf8TextScope() = default;

}  // namespace cimport::db::odbc
