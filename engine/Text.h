#pragma once
// Texts are byte strings in the process's code page, exactly as the file system
// stores names. The code page is fixed once at start-up from the locale.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace namoru {

using Text = std::string;

enum class CodePage { Utf8, Cp932 };

// The active code page; UTF-8 until set.
CodePage ActiveCodePage();
void SetActiveCodePage(CodePage cp);

// setlocale(LC_CTYPE, "") and nl_langinfo(CODESET): CP932 for Shift_JIS, SJIS,
// CP932 and Windows-31J, otherwise UTF-8.
CodePage CodePageFromLocale();
// Sets the active code page from the locale and returns it.
CodePage InitCodePageFromLocale();

// True for a byte that starts a two-byte character (CP932 only).
bool IsLeadByte(unsigned char byte, CodePage cp);

// Number of bytes of the character that starts at pos: 2 for a CP932 lead byte
// followed by another byte, else 1. A UTF-8 multi-byte character has no byte
// below 0x80, so a scan for ASCII can step over it byte by byte.
std::size_t CharLength(std::string_view text, std::size_t pos, CodePage cp);

// Converts text between the code page and UTF-8. FromUtf8 fails when the code
// page cannot represent a character. ToUtf8 of CP932 replaces bytes that are no
// character with U+FFFD; in UTF-8 it returns the bytes as they are.
std::string ToUtf8(std::string_view text, CodePage cp);
std::optional<Text> FromUtf8(std::string_view utf8, CodePage cp);

// Upper-casing as the old platform's ANSI functions did it: only the ASCII
// letters a-z change. In CP932 the second byte of a two-byte character is left
// alone, since a trail byte in 0x61-0x7A is part of a kana or kanji, not a letter.
Text AnsiUpper(std::string_view text, CodePage cp = ActiveCodePage());

// The one order of names and paths with letter case ignored, used by the folder
// enumerator, the registered list and namoru-batch: the upper-case forms
// compared byte by byte as unsigned values, a prefix before the longer text.
bool LessIgnoringCase(std::string_view a, std::string_view b, CodePage cp = ActiveCodePage());
// Sorts by that order; texts with equal forms keep their order.
void SortIgnoringCase(std::vector<Text>& texts, CodePage cp = ActiveCodePage());

// The program's own texts are written once in UTF-8 source; this gives them in
// the active code page (in UTF-8 they are returned as they are).
Text SysText(std::string_view utf8);

}  // namespace namoru
