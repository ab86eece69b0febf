/*
 * Finds the running executable's folder by reading the link /proc/self/exe into a growing buffer
 * and cutting the path before its last slash.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "config/ini_reader.h"

namespace cimport::config {

Result<std::string> ProgramFolder() {
  std::string path(4096, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0)
      return Status::IOError(std::string("cannot find the program's folder: ") + std::strerror(errno));
    // readlink neither adds a terminator nor reports truncation, so a full buffer, such as 4096 of
    // 4096 bytes, counts as cut.
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      break;
    }
    path.resize(path.size() * 2);  // possibly cut short: try again with more room
  }
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return Status::IOError("cannot find the program's folder in " + path);
  return path.substr(0, slash);
}

}  // namespace cimport::config
