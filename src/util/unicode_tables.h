#pragma once

// The simple case folding and simple upper case of Unicode's character database, as tables the build
// generates from Debian's unicode-data (the Unicode version of the ICU the Linux build uses): for a platform
// without ICU. The tests hold them against ICU for every character.

namespace cimport::unicode {

char32_t TableFold(char32_t c);
char32_t TableUpper(char32_t c);

}  // namespace cimport::unicode
