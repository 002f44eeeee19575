#pragma once
// Helpers shared by the engine tests: code page switching, text in the page
// under test, calendar times.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/SystemTime.h"
#include "engine/Text.h"

namespace namoru::test {

// Sets the active code page for one test and puts the previous one back.
class ScopedCodePage {
 public:
  explicit ScopedCodePage(CodePage cp) : previous_(ActiveCodePage()) { SetActiveCodePage(cp); }
  ~ScopedCodePage() { SetActiveCodePage(previous_); }

 private:
  CodePage previous_;
};

// A UTF-8 literal in the given code page (the test fails if it has no form there).
inline Text In(CodePage cp, std::string_view utf8) {
  std::optional<Text> t = FromUtf8(utf8, cp);
  EXPECT_TRUE(t.has_value()) << "no form in the code page: " << utf8;
  return t.value_or(Text());
}

// A calendar time from its fields; the day of the week is left at zero.
inline SystemTime Calendar(std::uint16_t y, std::uint16_t mo, std::uint16_t d, std::uint16_t h, std::uint16_t mi,
                           std::uint16_t s, std::uint16_t ms = 0) {
  SystemTime t;
  t.wYear = y;
  t.wMonth = mo;
  t.wDay = d;
  t.wHour = h;
  t.wMinute = mi;
  t.wSecond = s;
  t.wMilliseconds = ms;
  return t;
}

inline const char* Name(CodePage cp) { return cp == CodePage::Cp932 ? "Cp932" : "Utf8"; }

}  // namespace namoru::test
