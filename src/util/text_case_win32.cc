// The letter-case rule's character mappings from the generated Unicode tables (Windows has no ICU the
// program can count on), and the UTF-16 conversions of Windows itself.
#include <windows.h>

#include "util/text_case.h"
#include "util/unicode_char.h"
#include "util/unicode_tables.h"

namespace cimport {
namespace unicode {

char32_t FoldChar(char32_t c) { return TableFold(c); }
char32_t UpperChar(char32_t c) { return TableUpper(c); }

}  // namespace unicode

std::u16string ToUtf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                      reinterpret_cast<wchar_t*>(out.data()), n);
  return out;
}

std::string FromUtf16(std::u16string_view utf16) {
  if (utf16.empty()) return {};
  const auto* wide = reinterpret_cast<const wchar_t*>(utf16.data());
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace cimport
