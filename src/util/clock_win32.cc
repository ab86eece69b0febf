/*
 * Converts with _localtime64_s, which takes the result first; tm's year 124 and month 0 become
 * January 2024.
 */
#include <ctime>

#include "util/clock.h"

namespace cimport {

LocalDateTime LocalTimeAt(std::int64_t seconds) {
  const auto t = static_cast<__time64_t>(seconds);
  std::tm tm{};
  _localtime64_s(&tm, &t);
  return LocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace cimport
