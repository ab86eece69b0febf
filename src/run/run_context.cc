/*
 * Takes the folder part of a path and formats a date as digits.
 */
#include "run/run_context.h"

#include <cstdio>

namespace cimport::run {

std::string FolderOf(const std::string& path) {
  std::size_t pos = path.find_last_of("/\\");
  // Keeps the separator, so a file name can be appended directly: "a/b.db" gives "a/".
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string DateText(const LocalDateTime& when) {
  char buf[16];
  // Day first: 5 March 2024 gives "05032024".
  std::snprintf(buf, sizeof buf, "%02d%02d%04d", when.day % 100, when.month % 100, when.year % 10000);
  return buf;
}

}  // namespace cimport::run
