#include "util/text_case.h"

#include <cstdint>

#include "util/unicode_char.h"

namespace cimport {
namespace {

// Above every code point: a byte that is not part of a well-formed character.
constexpr std::int32_t kStrayByte = 0x110000;

// The next character of `s` from `*i`, or kStrayByte plus the byte; advances `*i`.
std::int32_t Next(std::string_view s, std::size_t* i) {
  const std::size_t at = *i;
  const std::int32_t c = unicode::DecodeUtf8(s, i);
  if (c < 0) {
    *i = at + 1;
    return kStrayByte + static_cast<std::uint8_t>(s[at]);
  }
  return c;
}

template <typename Map>
std::string MapEach(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const std::int32_t c = Next(s, &i);
    if (c >= kStrayByte) {
      out.push_back(s[at]);
      continue;
    }
    unicode::AppendUtf8(map(static_cast<char32_t>(c)), &out);
  }
  return out;
}

std::int32_t Fold(std::int32_t c) {
  return c >= kStrayByte ? c : static_cast<std::int32_t>(unicode::FoldChar(static_cast<char32_t>(c)));
}

}  // namespace

std::string FoldCase(std::string_view text) { return MapEach(text, unicode::FoldChar); }

std::string UpperCase(std::string_view text) { return MapEach(text, unicode::UpperChar); }

int CompareFolded(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Equal bytes that begin a character stand for equal characters: only where they differ is folding
    // needed.
    if (a[i] == b[j] && static_cast<std::uint8_t>(a[i]) < 0x80) {
      ++i;
      ++j;
      continue;
    }
    const std::int32_t ca = Fold(Next(a, &i));
    const std::int32_t cb = Fold(Next(b, &j));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace cimport
