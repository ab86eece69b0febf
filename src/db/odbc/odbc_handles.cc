#include "db/odbc/odbc_handles.h"

#include <algorithm>
#include <vector>

#include "util/text_case.h"

namespace cimport::db::odbc {

std::u16string Wide(std::string_view text) { return ToUtf16(text); }

std::string Narrow(const SQLWCHAR* text, std::size_t units) {
  return FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text), units));
}

namespace {

// A SQLSTATE as the driver filled it in: up to its terminator, which a driver may put before the fifth place.
std::string StateText(const SQLWCHAR (&state)[6]) {
  std::size_t units = 0;
  while (units < 5 && state[units] != 0) ++units;
  return Narrow(state, units);
}

}  // namespace

std::string Diagnostics(const Handle& h) {
  std::string out;
  for (SQLSMALLINT record = 1;; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    std::vector<SQLWCHAR> text(1024);
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(h.type(), h.get(), record, state, &native, text.data(),
                                  static_cast<SQLSMALLINT>(text.size()), &length);
    if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc)) break;
    // The whole text, however long: a text cut here could cut a password it echoes, past masking.
    if (length >= static_cast<SQLSMALLINT>(text.size())) {
      text.assign(std::min<std::size_t>(static_cast<std::size_t>(length) + 1, 32767), 0);
      rc = SQLGetDiagRecW(h.type(), h.get(), record, state, &native, text.data(),
                          static_cast<SQLSMALLINT>(text.size()), &length);
      if (!SQL_SUCCEEDED(rc)) break;
    }
    if (!out.empty()) out += "; ";
    // The text as far as the driver filled it: up to its length or its terminator, whichever comes first.
    std::size_t units =
        std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), text.size() - 1);
    units =
        static_cast<std::size_t>(std::find(text.begin(), text.begin() + units, SQLWCHAR{0}) - text.begin());
    const std::string code = StateText(state);  // a driver may give none (mdbtools)
    out += (code.empty() ? std::string("no SQLSTATE") : "SQLSTATE " + code) + " (native " +
           std::to_string(native) + "): " + Narrow(text.data(), units);
  }
  return out.empty() ? std::string("no diagnostics") : out;
}

bool HasState(const Handle& h, std::string_view state) {
  for (SQLSMALLINT record = 1;; ++record) {
    SQLWCHAR got[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR text[2];
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(h.type(), h.get(), record, got, &native, text, 2, &length);
    if (rc == SQL_NO_DATA || (!SQL_SUCCEEDED(rc) && rc != SQL_SUCCESS_WITH_INFO)) return false;
    if (StateText(got) == state) return true;
  }
}

}  // namespace cimport::db::odbc
