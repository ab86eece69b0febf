/*
 * Converts with localtime_r; tm counts years from 1900 and months from 0, hence the additions.
 */
#include <ctime>

#include "util/clock.h"

namespace cimport {

LocalDateTime LocalTimeAt(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return LocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace cimport
