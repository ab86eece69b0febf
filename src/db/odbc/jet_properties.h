#pragma once

#include <string>
#include <string_view>

#include "util/result.h"
#include "util/status.h"

namespace cimport::db::odbc {

// The AllowZeroLength property of a text column in a Jet file. ODBC has no means to read or set it, and the
// Jet driver's SQL has no statement for it; only the engine's own object model (DAO, reached through COM on
// Windows) has. `password` opens a protected file and never appears in an error. One form per platform:
// where there is no Jet engine the calls fail with the not-supported error, naming the file and the column.
Result<bool> GetJetAllowZeroLength(const std::string& path, const std::string& password,
                                   std::string_view table, std::string_view field);
Status SetJetAllowZeroLength(const std::string& path, const std::string& password, std::string_view table,
                             std::string_view field, bool allow);

}  // namespace cimport::db::odbc
