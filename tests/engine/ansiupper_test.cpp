// Upper-casing and the letter-case-ignoring order of names and paths.

#include <gtest/gtest.h>

#include "engine/Text.h"

namespace namoru {
namespace {

// Pins AnsiUpper to fixed bytes first, because the comparison test then takes its results as the
// expected order; the sort is checked against a literal list.
TEST(AnsiUpperTest, OnlyAsciiLettersChange) {
  struct Case {
    const char* what;
    CodePage cp;
    Text text;
    Text upper;
  };
  // Bytes 83 61 form one character in CP932, so 61 stays; under UTF-8 that 61 is the letter a and
  // becomes 41.
  const Case cases[] = {
      {"ASCII", CodePage::Utf8, "/usr/Bin/sleep-1.0", "/USR/BIN/SLEEP-1.0"},
      {"UTF-8 letters stay", CodePage::Utf8, "\xC3\xA9z", "\xC3\xA9Z"},
      {"CP932 trail byte stays", CodePage::Cp932, "a\x83\x61z", "A\x83\x61Z"},
      {"CP932 lead byte at the end", CodePage::Cp932, "a\x83", "A\x83"},
      {"same bytes in UTF-8", CodePage::Utf8, "a\x83\x61z", "A\x83\x41Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AnsiUpper(c.text, c.cp), c.upper);
  }
}

TEST(LessIgnoringCaseTest, AgreesWithTheUpperCaseForms) {
  struct Case {
    const char* what;
    CodePage cp;
    Text a, b;
  };
  // Underscore (5F) lies between Z (5A) and a (61), so b precedes it only when folded to B (42).
  // The last literals are split so the hex escape does not swallow b or A.
  const Case cases[] = {
      {"letter case ignored", CodePage::Utf8, "abc", "ABD"},
      {"prefix first", CodePage::Utf8, "ab", "AB/c"},
      {"equal forms", CodePage::Utf8, "a", "A"},
      {"bytes unsigned", CodePage::Utf8, "z", "\xC3\xA9"},
      {"underscore after letters", CodePage::Utf8, "b", "_"},
      {"CP932 trail byte as it is", CodePage::Cp932, "\x83\x41", "\x83\x61"},
      {"CP932 lead byte at the end", CodePage::Cp932, "x\x83", "x\x83\x41"},
      {"CP932 letter after a character", CodePage::Cp932, "\x83\x61" "b", "\x83\x61" "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Text ua = AnsiUpper(c.a, c.cp), ub = AnsiUpper(c.b, c.cp);
    EXPECT_EQ(LessIgnoringCase(c.a, c.b, c.cp), ua < ub);
    // With the arguments swapped too, equal forms such as a and A must give false both ways.
    EXPECT_EQ(LessIgnoringCase(c.b, c.a, c.cp), ub < ua);
  }
}

TEST(SortIgnoringCaseTest, StableOrderOfTheUpperCaseForms) {
  std::vector<Text> names = {"b", "A", "a", "B2", "_x", "B"};
  SortIgnoringCase(names, CodePage::Utf8);
  // Equal forms keep their input order: A before a, b before B.
  EXPECT_EQ(names, (std::vector<Text>{"A", "a", "b", "B", "B2", "_x"}));
}

}  // namespace
}  // namespace namoru
