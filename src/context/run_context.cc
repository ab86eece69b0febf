/*
 * Writes a day as eight zero-padded digits: 5 March 2024 becomes "05032024".
 */
#include "context/run_context.h"

#include <cstdio>

namespace cimport::context {

std::string DateText(const LocalDateTime& when) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%04d", when.day % 100, when.month % 100, when.year % 10000);
  return buf;
}

}  // namespace cimport::context
