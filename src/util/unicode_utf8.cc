/*
 * Converts between UTF-8 bytes and code points, one character at a time. Decoding moves the
 * caller's position only after the whole sequence has passed its checks, so a caller can treat the
 * byte at an unchanged position as a stray. Encoding checks nothing and picks the length from the
 * value alone.
 */
#include "util/unicode_char.h"

namespace cimport::unicode {

std::int32_t DecodeUtf8(std::string_view s, std::size_t* at) {
  // The position must lie inside the text, since the first byte is read before the length is
  // looked at.
  const std::size_t i = *at;
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[i + k]); };
  const std::uint8_t b0 = byte(0);
  if (b0 < 0x80) {
    *at = i + 1;
    return b0;
  }
  // The length, and the range the second byte must fall in (the rest are always 80..BF).
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;   // no overlong forms
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;   // no overlong forms
    if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  if (s.size() - i < length) return -1;
  if (byte(1) < low || byte(1) > high) return -1;
  // Example: E2 82 AC has length 3, so the mask 0xFF >> 4 = 0x0F leaves 2; the loop then makes
  // 0x82 and 0x20AC.
  std::uint32_t c = b0 & (0xFF >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) {
    if (k > 1 && (byte(k) < 0x80 || byte(k) > 0xBF)) return -1;
    c = (c << 6) | (byte(k) & 0x3F);
  }
  *at = i + length;
  return static_cast<std::int32_t>(c);
}

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace cimport::unicode
