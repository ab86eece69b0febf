#include "util/text_case.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace cimport {
namespace {

// Above every code point: a byte that is not part of a well-formed character.
constexpr std::int32_t kStrayByte = 0x110000;

// The next character of `s` from `*i`, or kStrayByte plus the byte; advances `*i`.
std::int32_t Next(std::string_view s, std::int32_t* i) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  const std::int32_t at = *i;
  UChar32 c;
  U8_NEXT(p, *i, n, c);
  if (c < 0) {
    *i = at + 1;
    return kStrayByte + p[at];
  }
  return c;
}

template <typename Map>
std::string MapEach(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  const auto n = static_cast<std::int32_t>(s.size());
  for (std::int32_t i = 0; i < n;) {
    const std::int32_t at = i;
    std::int32_t c = Next(s, &i);
    if (c >= kStrayByte) {
      out.push_back(s[static_cast<std::size_t>(at)]);
      continue;
    }
    UChar32 m = map(c);
    char buf[U8_MAX_LENGTH];
    std::int32_t len = 0;
    U8_APPEND_UNSAFE(buf, len, m);
    out.append(buf, static_cast<std::size_t>(len));
  }
  return out;
}

std::int32_t Fold(std::int32_t c) { return c >= kStrayByte ? c : u_foldCase(c, U_FOLD_CASE_DEFAULT); }

}  // namespace

std::string FoldCase(std::string_view text) {
  return MapEach(text, [](UChar32 c) { return u_foldCase(c, U_FOLD_CASE_DEFAULT); });
}

std::string UpperCase(std::string_view text) {
  return MapEach(text, [](UChar32 c) { return u_toupper(c); });
}

int CompareFolded(std::string_view a, std::string_view b) {
  const auto na = static_cast<std::int32_t>(a.size());
  const auto nb = static_cast<std::int32_t>(b.size());
  std::int32_t i = 0, j = 0;
  while (i < na && j < nb) {
    // Equal bytes that begin a character stand for equal characters: only where they differ is folding
    // needed.
    if (a[static_cast<std::size_t>(i)] == b[static_cast<std::size_t>(j)] &&
        static_cast<std::uint8_t>(a[static_cast<std::size_t>(i)]) < 0x80) {
      ++i;
      ++j;
      continue;
    }
    std::int32_t ca = Fold(Next(a, &i));
    std::int32_t cb = Fold(Next(b, &j));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (i < na) return 1;
  if (j < nb) return -1;
  return 0;
}

std::u16string ToUtf16(std::string_view utf8) {
  std::u16string out(utf8.size(), u'\0');  // never more UTF-16 units than UTF-8 bytes
  std::int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<std::int32_t>(out.size()), &length,
                       utf8.data(), static_cast<std::int32_t>(utf8.size()), 0xFFFD, nullptr, &error);
  out.resize(U_SUCCESS(error) || error == U_STRING_NOT_TERMINATED_WARNING ? static_cast<std::size_t>(length)
                                                                          : 0);
  return out;
}

std::string FromUtf16(std::u16string_view utf16) {
  std::string out(utf16.size() * 3, '\0');  // at most three bytes a unit
  std::int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<std::int32_t>(out.size()), &length,
                     reinterpret_cast<const UChar*>(utf16.data()), static_cast<std::int32_t>(utf16.size()),
                     0xFFFD, nullptr, &error);
  out.resize(U_SUCCESS(error) || error == U_STRING_NOT_TERMINATED_WARNING ? static_cast<std::size_t>(length)
                                                                          : 0);
  return out;
}

}  // namespace cimport
