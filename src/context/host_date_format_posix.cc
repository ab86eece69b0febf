/*
 * Formats a local time with strftime_l in a locale object of its own, so the process-wide locale
 * is left unchanged. HostDateTimeFormat hands the same object to every caller.
 */
#include <locale.h>

#include <ctime>

#include "context/audit_log.h"

namespace cimport::context {
namespace {

// The host's short date and time, in the locale the environment names (LC_TIME), the C locale's otherwise.
class HostFormat final : public DateTimeFormat {
 public:
  HostFormat() : locale_(newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0))) {
    if (locale_ == static_cast<locale_t>(0)) locale_ = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  }
  ~HostFormat() override {
    if (locale_ != static_cast<locale_t>(0)) freelocale(locale_);
  }

  std::string General(const LocalDateTime& when) override {
    std::tm tm{};
    // tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
    tm.tm_year = when.year - 1900;
    tm.tm_mon = when.month - 1;
    tm.tm_mday = when.day;
    tm.tm_hour = when.hour;
    tm.tm_min = when.minute;
    tm.tm_sec = when.second;
    tm.tm_isdst = -1;
    char buf[128];
    std::size_t n = strftime_l(buf, sizeof buf, when.IsMidnight() ? "%x" : "%x %X", &tm, locale_);
    return std::string(buf, n);
  }

 private:
  locale_t locale_;
};

}  // namespace

DateTimeFormat* HostDateTimeFormat() {
  // Built on the first call and kept until the program exits; callers must not delete it.
  static HostFormat format;
  return &format;
}

}  // namespace cimport::context
