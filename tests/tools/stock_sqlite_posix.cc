#include <cstdio>
#include <string>

#include "tools/stock_sqlite.h"

namespace cimport::sample {

// The host's sqlite3 shell, found when the build was configured. A shell that cannot be started leaves its
// reason as the output, which no test expects.
std::string RunStockSqlite(const std::string& path, const std::string& sql) {
  const std::string command = std::string(CIMPORT_SQLITE3_SHELL) + " '" + path + "' \"" + sql + "\" 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return "cannot start " + std::string(CIMPORT_SQLITE3_SHELL);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

}  // namespace cimport::sample
