#include <locale.h>

#include "db/odbc/odbc_platform.h"

namespace cimport::db::odbc {

Utf8TextScope::Utf8TextScope() {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return;  // texts beyond ASCII may then not pass
  own_ = utf8;
  previous_ = uselocale(utf8);
}

Utf8TextScope::~Utf8TextScope() {
  if (own_ == nullptr) return;
  uselocale(static_cast<locale_t>(previous_));
  freelocale(static_cast<locale_t>(own_));
}

// The drivers are the host's own: every path is theirs already.
bool UnderWine() { return false; }
std::string HostFileName(const std::string& path) { return path; }
std::string DriverFileName(const std::string&, const std::string& path) { return path; }

}  // namespace cimport::db::odbc
