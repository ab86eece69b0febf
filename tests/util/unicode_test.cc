// The letter-case rule's own pieces against ICU, where the build has it: the generated tables a build
// without ICU uses, for every character, and the UTF-8 reading, for every sequence of one or two bytes, every
// three-byte one with a lead of three or four, and four-byte ones around every boundary.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string>

#include "util/unicode_char.h"
#include "util/unicode_tables.h"

namespace cimport::unicode {
namespace {

TEST(UnicodeTest, TheGeneratedTablesMapEveryCharacterAsIcuDoes) {
  long differences = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const auto fold = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
    const auto upper = static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
    if (TableFold(c) != fold || TableUpper(c) != upper) {
      if (++differences <= 10)
        ADD_FAILURE() << std::hex << "U+" << static_cast<std::uint32_t>(c) << ": fold "
                      << static_cast<std::uint32_t>(TableFold(c)) << " / " << static_cast<std::uint32_t>(fold)
                      << ", upper " << static_cast<std::uint32_t>(TableUpper(c)) << " / "
                      << static_cast<std::uint32_t>(upper);
    }
  }
  EXPECT_EQ(differences, 0);
  EXPECT_EQ(TableFold(U'Σ'), U'σ');
  EXPECT_EQ(TableFold(U'ς'), U'σ');
  EXPECT_EQ(TableUpper(U'ß'), U'ß') << "simple upper case: no character becomes two";
}

// What ICU reads at the start of `bytes`: the character and its length, or -1.
std::pair<std::int32_t, std::size_t> IcuRead(const std::string& bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::int32_t i = 0;
  UChar32 c;
  U8_NEXT(p, i, static_cast<std::int32_t>(bytes.size()), c);
  return {c < 0 ? -1 : c, c < 0 ? 0 : static_cast<std::size_t>(i)};
}

std::pair<std::int32_t, std::size_t> OurRead(const std::string& bytes) {
  std::size_t at = 0;
  const std::int32_t c = DecodeUtf8(bytes, &at);
  return {c, c < 0 ? 0 : at};
}

TEST(UnicodeTest, ReadsUtf8AsIcuDoes) {
  auto check = [&](const std::string& bytes) {
    const auto ours = OurRead(bytes);
    const auto icu = IcuRead(bytes);
    if (ours != icu) {
      std::string hex;
      for (unsigned char b : bytes) hex += std::to_string(b) + " ";
      ADD_FAILURE() << "bytes " << hex << ": ours " << ours.first << "/" << ours.second << ", ICU "
                    << icu.first << "/" << icu.second;
      return false;
    }
    return true;
  };
  for (unsigned a = 0; a < 256; ++a) {
    if (!check(std::string(1, static_cast<char>(a)))) return;
    for (unsigned b = 0; b < 256; ++b) {
      const std::string two = {static_cast<char>(a), static_cast<char>(b)};
      if (!check(two)) return;
      if (a < 0xE0) continue;  // no third byte counts after a one- or two-byte lead
      for (unsigned c = 0; c < 256; ++c) {
        const std::string three = two + static_cast<char>(c);
        if (!check(three)) return;
        if (a < 0xF0 || a > 0xF7) continue;
        for (unsigned d : {0x00u, 0x7Fu, 0x80u, 0xBFu, 0xC0u, 0xFFu})
          if (!check(three + static_cast<char>(d))) return;
      }
    }
  }
  // Every character written and read back.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string out;
    AppendUtf8(c, &out);
    std::size_t at = 0;
    ASSERT_EQ(DecodeUtf8(out, &at), static_cast<std::int32_t>(c));
    ASSERT_EQ(at, out.size());
  }
}

}  // namespace
}  // namespace cimport::unicode
