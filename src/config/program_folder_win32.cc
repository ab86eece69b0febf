/*
 * Asks Windows for the running executable's path, growing the buffer until it fits, then converts
 * it to UTF-8 and returns what precedes the last separator.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "config/ini_reader.h"
#include "util/text_case.h"

namespace cimport::config {

Result<std::string> ProgramFolder() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0)
      return Status::IOError("cannot find the program's folder (error " + std::to_string(GetLastError()) +
                             ")");
    // A path that does not fit returns the buffer's size, so only a smaller count, which excludes
    // the terminator, proves it whole.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);  // cut short: try again with more room
  }
  const std::string utf8 = FromUtf16(std::u16string(path.begin(), path.end()));
  const std::size_t slash = utf8.find_last_of("\\/");
  if (slash == std::string::npos) return Status::IOError("cannot find the program's folder in " + utf8);
  return utf8.substr(0, slash);
}

}  // namespace cimport::config
