#include "util/text_case.h"

#include <gtest/gtest.h>

namespace cimport {
namespace {

struct Pair {
  const char* a;
  const char* b;
  bool same;
};

TEST(TextCase, SameRegardlessOfCaseForEveryAlphabetButAccentsCount) {
  const Pair cases[] = {
      {"ACME Foods", "acme foods", true},
      {"CRÈME CAFÉ", "crème café", true},
      {"ØSTERGÅRD", "østergård", true},
      {"ΣΟΦΊΑ", "σοφία", true},
      {"ΣΟΦΊΑΣ", "σοφίας", true},  // final sigma folds like the others
      {"ЖУРНАЛ", "журнал", true},
      {"\xE2\x84\xAA", "k", true},  // KELVIN SIGN
      {"Café", "Cafe", false},      // an accent is not a case
      {"é", "e", false},
      {"ß", "ss", false},  // simple folding: no character becomes two
      {"Crème", "Crème ", false},
      {"", "", true},
  };
  for (const Pair& c : cases) {
    EXPECT_EQ(EqualFolded(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(FoldCase(c.a) == FoldCase(c.b), c.same) << c.a << " / " << c.b;
  }
}

TEST(TextCase, OrdersByFoldedCharacters) {
  EXPECT_LT(CompareFolded("apple", "BANANA"), 0);
  EXPECT_GT(CompareFolded("Banana", "APPLE"), 0);
  EXPECT_LT(CompareFolded("abc", "ABCD"), 0);
  EXPECT_LT(CompareFolded("Zoë", "ÉCOLE"), 0);  // code point order: é comes after z
  EXPECT_LT(CompareFolded("Ødegaard", "Σ"), 0);
  EXPECT_EQ(CompareFolded("Жук", "жУК"), 0);
}

TEST(TextCase, UpperCaseUsesTheSameTables) {
  EXPECT_EQ(UpperCase("crème café øre σοφία жук abc1"), "CRÈME CAFÉ ØRE ΣΟΦΊΑ ЖУК ABC1");
  EXPECT_EQ(UpperCase("ß"), "ß");  // one character for one
  EXPECT_EQ(FoldCase(UpperCase("ΣοφίΑς")), FoldCase("σοφίας"));
}

TEST(TextCase, BytesThatAreNotUtf8StandForThemselves) {
  const std::string latin1 = "Cr\xE8me";  // "Crème" in a single-byte code page
  EXPECT_EQ(FoldCase(latin1), "cr\xE8me");
  EXPECT_EQ(UpperCase(latin1), "CR\xE8ME");
  EXPECT_TRUE(EqualFolded(latin1, "CR\xE8ME"));
  EXPECT_FALSE(EqualFolded(latin1, "CR\xC8ME"));            // no code page is guessed
  EXPECT_FALSE(EqualFolded(latin1, "Crème"));               // nor is the byte taken for the character
  EXPECT_GT(CompareFolded("\xFF", "\xF4\x8F\xBF\xBF"), 0);  // after the last code point
  EXPECT_EQ(FoldCase(std::string("a\0B", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace cimport

namespace cimport {
namespace {

TEST(TextCase, WideTextRoundTripsAndBadBytesBecomeReplacements) {
  for (const std::string text : {"", "plain", "Ærø Ŝtraße ĳ", "𝄞 clef", "O'Brien's \"Bakery\""})
    EXPECT_EQ(FromUtf16(ToUtf16(text)), text) << text;
  EXPECT_EQ(ToUtf16("𝄞").size(), 2u) << "a character beyond the first plane takes a surrogate pair";
  EXPECT_EQ(ToUtf16("a\xff"
                    "b"),
            u"a\uFFFDb");
  EXPECT_EQ(FromUtf16(std::u16string(u"x") + char16_t(0xD800) + u"y"), "x\xEF\xBF\xBDy");
}

}  // namespace
}  // namespace cimport
