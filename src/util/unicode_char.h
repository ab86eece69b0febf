#pragma once

// Internal to the letter-case rule: one character's mappings and UTF-8 form. The mappings come from ICU where
// the build has it and from the Unicode tables the build generates elsewhere (Windows); see unicode_tables.h.

#include <cstdint>
#include <string>
#include <string_view>

namespace cimport::unicode {

// The simple case folding and the simple upper case of the character `c`.
char32_t FoldChar(char32_t c);
char32_t UpperChar(char32_t c);

// The character that starts at `s[*at]`, when a well-formed UTF-8 sequence does (Unicode's table of
// well-formed byte sequences: no overlong forms, no surrogates, nothing above U+10FFFF), and `*at` moved past
// it; otherwise -1, and `*at` unchanged.
std::int32_t DecodeUtf8(std::string_view s, std::size_t* at);

// Appends the UTF-8 form of the character `c`.
void AppendUtf8(char32_t c, std::string* out);

}  // namespace cimport::unicode
