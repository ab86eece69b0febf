/*
 * Cuts and joins '/'-separated names and builds the texts that errors and digests show, in free
 * functions that keep no state between calls. Names are handled purely as bytes: no function here
 * touches the disk or resolves "." and "..". RefuseNul passes a bad name through Escaped, so its
 * message shows the NUL.
 */
#include "util/file_system_parts.h"

#include <algorithm>
#include <cstdio>

namespace cimport::file_system_parts {

std::vector<std::string> Components(std::string_view below) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // An empty part between slashes is kept, a trailing slash adds none: "a//b/" gives "a", "", "b".
  // OpenBeneath then refuses the empty one through IsPlainComponent.
  while (start < below.size()) {
    std::size_t end = below.find('/', start);
    if (end == std::string_view::npos) end = below.size();
    parts.emplace_back(below.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

void SplitName(const std::string& name, std::string* dir, std::string* leaf) {
  std::size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) {
    dir->clear();
    *leaf = name;
  } else {
    *dir = name.substr(0, slash);
    *leaf = name.substr(slash + 1);
  }
}

std::string Join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "/" + b;
}

std::string Hex(const unsigned char* bytes, std::size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High four bits first: 0xAF gives "af".
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

Status TooLarge(const std::string& path, std::size_t max_bytes) {
  return Status::IOError("cannot read " + path + ": it is larger than " + std::to_string(max_bytes) +
                         " bytes");
}

bool HoldsControl(std::string_view name) {
  // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and count
  // as control characters.
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string Escaped(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) {
      // Backslash, x, two digits and the terminator: five in all.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

Status RefuseNul(std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (name.find('\0') != std::string_view::npos)
      return Status::InvalidArgument("the name " + Escaped(name) +
                                     " holds a NUL character, which no file name can hold");
  }
  return Status::OK();
}

}  // namespace cimport::file_system_parts
