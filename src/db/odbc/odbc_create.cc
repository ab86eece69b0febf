#include "db/odbc/odbc_create.h"

// The ODBC headers of Windows need its base types declared first.
#if defined(_WIN32)
#include <windows.h>
#endif
#include <odbcinst.h>

#include <vector>

#include "db/odbc/odbc_drivers.h"
#include "db/odbc/odbc_handles.h"

namespace cimport::db::odbc {
namespace {

// The longest installer message read whole.
constexpr WORD kMessageUnits = 1024;

// Every message the installer holds after a failed call, "(n) text" one after another; "no message" when it
// gave none. The installer keeps at most eight.
std::string InstallerMessages() {
  std::string out;
  for (WORD record = 1; record <= 8; ++record) {
    DWORD code = 0;
    std::vector<SQLWCHAR> text(kMessageUnits);
    WORD units = 0;
    const SQLRETURN rc =
        SQLInstallerErrorW(record, &code, reinterpret_cast<LPWSTR>(text.data()), kMessageUnits, &units);
    if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc)) break;
    if (!out.empty()) out += "; ";
    const std::size_t length = units < kMessageUnits ? units : kMessageUnits - 1;
    out += "(installer error " + std::to_string(code) + ") " + Narrow(text.data(), length);
  }
  return out.empty() ? "the installer gave no message" : out;
}

}  // namespace

Status CreateJetFile(const std::string& driver, const std::string& path) {
  const std::string what =
      "Cannot create the Jet file " + path + " through the ODBC driver \"" + driver + "\"";
  if (IsDriverPath(driver))
    return Status::InvalidArgument(what +
                                   ": a driver named by its library's path has no setup routine the "
                                   "installer can find; name an installed driver");
  // A value with blanks goes in double quotes; the sort order General is the Jet default, named because some
  // drivers want the second word.
  std::u16string attributes = Wide("CREATE_DB=\"" + path + "\" General");
  attributes.push_back(u'\0');  // the list ends in two nulls: the one here and the string's own
  std::u16string name = Wide(driver);
  if (!SQLConfigDataSourceW(nullptr, ODBC_ADD_DSN, reinterpret_cast<LPCWSTR>(name.c_str()),
                            reinterpret_cast<LPCWSTR>(attributes.c_str())))
    return Status::Engine(what + ": " + InstallerMessages());
  return Status::OK();
}

}  // namespace cimport::db::odbc
