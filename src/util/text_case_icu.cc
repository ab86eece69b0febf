// The letter-case rule's character mappings and UTF-16 conversions, from ICU.
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdint>

#include "util/text_case.h"
#include "util/unicode_char.h"

namespace cimport {
namespace unicode {

// U_FOLD_CASE_DEFAULT leaves out the special Turkic mappings, so "I" folds to "i" whatever the
// locale; u_foldCase maps one code point to one code point, so no text grows by a character here.
char32_t FoldChar(char32_t c) {
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

char32_t UpperChar(char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }

}  // namespace unicode

std::u16string ToUtf16(std::string_view utf8) {
  std::u16string out(utf8.size(), u'\0');  // never more UTF-16 units than UTF-8 bytes
  std::int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  // A text of plain ASCII fills the buffer exactly, one unit for each byte, with no room for a
  // terminating zero. ICU reports that as a warning, and the length still holds the full count.
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<std::int32_t>(out.size()), &length,
                       utf8.data(), static_cast<std::int32_t>(utf8.size()), 0xFFFD, nullptr, &error);
  out.resize(U_SUCCESS(error) || error == U_STRING_NOT_TERMINATED_WARNING ? static_cast<std::size_t>(length)
                                                                          : 0);
  return out;
}

std::string FromUtf16(std::u16string_view utf16) {
  // A character outside the BMP takes two units and four bytes, so it stays under the bound of
  // six.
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
