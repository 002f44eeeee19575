#pragma once
// Helpers shared by the engine tests: code page switching and text in the
// page under test.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

inline const char* Name(CodePage cp) { return cp == CodePage::Cp932 ? "Cp932" : "Utf8"; }

}  // namespace namoru::test
