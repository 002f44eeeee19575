/*
 * Copies the text and upper-cases the copy in place, so its byte length stays the same.
 */
#include "components/AnsiUpper.h"

namespace namoru {

Text AnsiUpper(std::string_view text, CodePage cp) {
  Text upper(text);
  std::size_t pos = 0;
  while (pos < upper.size()) {
    const std::size_t length = CharLength(upper, pos, cp);
    if (length == 1 && upper[pos] >= 'a' && upper[pos] <= 'z') {
      upper[pos] = static_cast<char>(upper[pos] - 'a' + 'A');
    }
    // Stepping one byte instead could land on a trail byte such as 0x61 and turn it into 0x41.
    pos += length;
  }
  return upper;
}

}  // namespace namoru
