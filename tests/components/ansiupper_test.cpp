// Upper-casing for the name comparisons of the components.

#include "components/AnsiUpper.h"

#include <gtest/gtest.h>

namespace namoru {
namespace {

TEST(AnsiUpperTest, OnlyAsciiLettersChange) {
  struct Case {
    const char* what;
    CodePage cp;
    Text text;
    Text upper;
  };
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

}  // namespace
}  // namespace namoru
