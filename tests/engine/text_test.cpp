/*
 * Checks the CP932 and UTF-8 text functions: lead bytes, stepping by character, conversion, the
 * choice of code page from the locale, and the messages built on them. The literals here are
 * UTF-8, so expected CP932 text is spelled as hex bytes or made with In(), whose result is itself
 * checked once against bytes. SysText and Message() take no code page argument, so their tests
 * hold a ScopedCodePage while they run.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "TestSupport.h"
#include "engine/Errors.h"
#include "engine/Text.h"

namespace namoru {
namespace {

using test::In;
using test::ScopedCodePage;

TEST(CodePageTest, LeadBytesOfCp932) {
  struct Case {
    unsigned char byte;
    bool lead;
  } cases[] = {{0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false}, {0xDF, false},
               {0xE0, true},  {0xFC, true}, {0xFD, false}, {0x5C, false}, {0x41, false}};
  // The cases sit on both edges of the lead ranges 0x81-0x9F and 0xE0-0xFC.
  for (const Case& c : cases) {
    EXPECT_EQ(IsLeadByte(c.byte, CodePage::Cp932), c.lead) << int(c.byte);
    EXPECT_FALSE(IsLeadByte(c.byte, CodePage::Utf8)) << int(c.byte);
  }
}

TEST(CodePageTest, CharLengthStepsOverTwoByteCharacters) {
  Text so = In(CodePage::Cp932, "ソ");  // 0x83 0x5C: the trail byte is a backslash
  ASSERT_EQ(so, "\x83\x5C");
  EXPECT_EQ(CharLength(so, 0, CodePage::Cp932), 2u);
  EXPECT_EQ(CharLength(so, 0, CodePage::Utf8), 1u);
  // A lead byte at the very end has no trail byte and counts alone.
  EXPECT_EQ(CharLength("\x83", 0, CodePage::Cp932), 1u);
}

TEST(CodePageTest, ConversionRoundTripsJapanese) {
  const std::string utf8 = "C:\\写真\\表ソ.txt";
  std::optional<Text> cp932 = FromUtf8(utf8, CodePage::Cp932);
  ASSERT_TRUE(cp932);
  // 表 and ソ both end in 0x5c, so this path holds two real separators and two trail bytes of the
  // same value.
  EXPECT_EQ(*cp932, "C:\\\x8e\xca\x90\x5e\\\x95\x5c\x83\x5c.txt");
  EXPECT_EQ(ToUtf8(*cp932, CodePage::Cp932), utf8);
  EXPECT_EQ(ToUtf8(utf8, CodePage::Utf8), utf8);
}

TEST(CodePageTest, UnrepresentableAndInvalidText) {
  // An emoji has no Shift_JIS form.
  EXPECT_FALSE(FromUtf8("a\xF0\x9F\x98\x80", CodePage::Cp932).has_value());
  // A byte that is no character in CP932 shows as U+FFFD, and the rest survives.
  EXPECT_EQ(ToUtf8("a\xFD" "b", CodePage::Cp932), "a\xEF\xBF\xBD" "b");
}

TEST(CodePageTest, SystemTextsHaveTheExactSeparatorBytes) {
  ScopedCodePage page(CodePage::Cp932);
  EXPECT_EQ(SysText(" ： "), " \x81\x46 ");
  EXPECT_EQ(SysText(" → "), " \x81\xA8 ");
  EXPECT_EQ(SysText("、"), "\x81\x41");
}

// Puts LC_ALL and the C library's LC_CTYPE back after a test that changes them.
class ScopedLocaleEnv {
 public:
  ScopedLocaleEnv() {
    const char* old = std::getenv("LC_ALL");
    had_ = old != nullptr;
    // Copied at once, because a later setenv may invalidate the pointer getenv returned.
    if (had_) saved_ = old;
  }
  ~ScopedLocaleEnv() {
    // An LC_ALL that was set but empty comes back empty, not unset.
    if (had_) setenv("LC_ALL", saved_.c_str(), 1); else unsetenv("LC_ALL");
    setlocale(LC_CTYPE, "C");
  }

 private:
  bool had_ = false;
  std::string saved_;
};

TEST(CodePageTest, LocaleChoosesTheCodePage) {
  ScopedLocaleEnv restore;
  setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_EQ(CodePageFromLocale(), CodePage::Utf8);
  setenv("LC_ALL", "ja_JP.sjis", 1);
  // setlocale with "" reads the environment, so LC_ALL must be set first.
  ASSERT_NE(setlocale(LC_CTYPE, ""), nullptr) << "locale ja_JP.sjis is missing (scripts/deps.sh makes it)";
  EXPECT_EQ(CodePageFromLocale(), CodePage::Cp932);
}

TEST(ErrorTextTest, FullStopFollowsTheLastCharacter) {
  struct Case {
    CodePage cp;
    std::string utf8;
    bool stop;
  } cases[] = {
      {CodePage::Cp932, "日付に変換できない値が渡されました", true},
      {CodePage::Utf8, "日付に変換できない値が渡されました", true},
      {CodePage::Utf8, "ends in a letter", true},
      {CodePage::Utf8, "ends in a dot.", false},
      {CodePage::Utf8, "ends in a comma,", false},  // ',' sorts before '.'
      {CodePage::Utf8, "ends in a digit 7", true},
      {CodePage::Utf8, "", false},
  };
  for (const Case& c : cases) {
    Text message = In(c.cp, c.utf8);
    // The Japanese message ends in た, two bytes in CP932 and three in UTF-8, and gets its stop in
    // both.
    EXPECT_EQ(WithFullStop(message, c.cp), c.stop ? message + "." : message) << c.utf8;
  }
}

TEST(ErrorTextTest, MessagesInTheActiveCodePage) {
  ScopedCodePage page(CodePage::Cp932);
  EXPECT_EQ(InvalidNumberError("12 3").Message(), In(CodePage::Cp932, "'12 3' は数値ではありません"));
  EXPECT_EQ(InvalidDateError().Message(), In(CodePage::Cp932, "日付に変換できない値が渡されました"));
}

}  // namespace
}  // namespace namoru
