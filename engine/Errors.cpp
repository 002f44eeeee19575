/*
 * Builds the messages of the run-stopping errors and finishes a message for display.
 */
#include "Errors.h"

namespace namoru {

ConversionError InvalidNumberError(const Text& startText) {
  return ConversionError(SysText("'") + startText + SysText("' は数値ではありません"));
}

ConversionError InvalidDateError() {
  return ConversionError(SysText("日付に変換できない値が渡されました"));
}

Text WithFullStop(const Text& message, CodePage cp) {
  if (message.empty()) return message;
  // Find where the last character starts, stepping over two-byte characters.
  std::size_t last = 0;
  // Walks from the front because a trailing byte of a Shift_JIS character can look like ASCII.
  for (std::size_t i = 0; i < message.size(); i += CharLength(message, i, cp)) last = i;
  unsigned char first = static_cast<unsigned char>(message[last]);
  // One-byte half-width kana count here too; a message ending in ")" or "." stays unchanged.
  bool multiByte = (message.size() - last) > 1 || first >= 0x80;
  if (multiByte || first > '.') return message + ".";
  return message;
}

}  // namespace namoru
