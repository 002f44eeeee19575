#pragma once
// Upper-casing as the old platform's ANSI functions did it: only the ASCII
// letters a-z change. In CP932 the second byte of a two-byte character is left
// alone, since a trail byte in 0x61-0x7A is part of a kana or kanji, not a letter.

#include <string_view>

#include "engine/Text.h"

namespace namoru {

Text AnsiUpper(std::string_view text, CodePage cp = ActiveCodePage());

}  // namespace namoru
