/*
 * Copies a text byte by byte and writes control bytes as escapes; the comparison is unsigned
 * because UTF-8 bytes from 0x80 up can be negative as char and would look like controls.
 */
#include "util/visible_text.h"

namespace cimport {

std::string VisibleControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) {
      out += c;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

}  // namespace cimport
