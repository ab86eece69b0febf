#pragma once

#include <string>
#include <string_view>

namespace cimport {

// The one rule for "the same text, regardless of letter case", used wherever the system compares text:
// Unicode simple case folding, the same on every host and in every locale. Only case is ignored: accents and
// other marks still count ("é" and "e" differ), and no character turns into two ("ß" stays "ß").
//
// Texts are UTF-8. A byte that does not belong to a well-formed UTF-8 character stands for itself: it folds
// to itself and compares after every character, so a text of another encoding still compares consistently.

// The folded form: two texts are the same regardless of case exactly when their folded forms are equal.
std::string FoldCase(std::string_view text);

// Every character replaced by its simple upper-case form, from the same tables as the folding.
std::string UpperCase(std::string_view text);

// Orders two texts by their folded characters, code point by code point: negative, zero or positive. Zero
// exactly when FoldCase(a) == FoldCase(b).
int CompareFolded(std::string_view a, std::string_view b);

inline bool EqualFolded(std::string_view a, std::string_view b) { return CompareFolded(a, b) == 0; }

// UTF-8 to UTF-16 and back, for interfaces that take wide text. A byte that is not part of a well-formed
// character, or an unpaired surrogate, becomes U+FFFD.
std::u16string ToUtf16(std::string_view utf8);
std::string FromUtf16(std::u16string_view utf16);

}  // namespace cimport
