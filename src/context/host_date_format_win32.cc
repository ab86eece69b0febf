/*
 * Renders a LocalDateTime as the text Windows gives it under the current user's regional settings.
 * One shared instance, built on the first call, serves every caller, which must not delete it.
 */
#include <windows.h>

#include <string>

#include "context/audit_log.h"
#include "util/text_case.h"

namespace cimport::context {
namespace {

// The user's short date and time as Windows' regional settings give them.
class HostFormat final : public DateTimeFormat {
 public:
  std::string General(const LocalDateTime& when) override {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(when.year);
    st.wMonth = static_cast<WORD>(when.month);
    st.wDay = static_cast<WORD>(when.day);
    st.wHour = static_cast<WORD>(when.hour);
    st.wMinute = static_cast<WORD>(when.minute);
    st.wSecond = static_cast<WORD>(when.second);
    wchar_t date[128] = {};
    wchar_t time[128] = {};
    GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 128, nullptr);
    std::wstring text = date;
    // At midnight the date stands alone; otherwise a space and the time follow, seconds included
    // because flag 0 drops no part.
    if (!when.IsMidnight()) {
      GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &st, nullptr, time, 128);
      text += L" ";
      text += time;
    }
    return FromUtf16(std::u16string(text.begin(), text.end()));
  }
};

}  // namespace

DateTimeFormat* HostDateTimeFormat() {
  static HostFormat format;
  return &format;
}

}  // namespace cimport::context
