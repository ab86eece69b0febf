/*
 * Splits and joins paths purely as text, without consulting the disk; FolderOf and BaseName cut at
 * the same place, so "a/b.csv" gives "a/" and "b.csv".
 */
#include "util/path.h"

#include <filesystem>

namespace cimport {

std::string FolderOf(const std::string& path) {
  std::size_t pos = path.find_last_of("/\\");
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string BaseName(const std::string& path) {
  std::size_t pos = path.find_last_of("/\\");
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string JoinPath(const std::string& folder, std::string_view name) {
  // Must come first: back() below is undefined on an empty string, and an added separator would
  // make the name rooted.
  if (folder.empty()) return std::string(name);
  std::string out = folder;
  if (out.back() != '/' && out.back() != '\\')
    out += static_cast<char>(std::filesystem::path::preferred_separator);
  out += name;
  return out;
}

}  // namespace cimport
