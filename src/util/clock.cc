#include "util/clock.h"

#include <ctime>

namespace cimport {
namespace {

class HostClock final : public Clock {
 public:
  LocalDateTime Now() override {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return LocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  }
};

}  // namespace

Clock* SystemClock() {
  static HostClock clock;
  return &clock;
}

}  // namespace cimport
