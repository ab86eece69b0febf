/*
 * Supplies the system clock as one function-local static, built on first use and never freed.
 */
#include "util/clock.h"

#include <ctime>

namespace cimport {
namespace {

class HostClock final : public Clock {
 public:
  LocalDateTime Now() override { return LocalTimeAt(std::time(nullptr)); }
};

}  // namespace

Clock* SystemClock() {
  static HostClock clock;
  return &clock;
}

}  // namespace cimport
