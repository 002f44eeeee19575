/*
 * Swaps neighbouring lines together with their marks, in place; marks must be at least as long as
 * lines.
 */
#include "ListEdit.h"

#include <utility>

namespace namoru {

bool MoveMarkedUp(std::vector<Text>& lines, std::vector<bool>& marks) {
  bool moved = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (marks[i] && !marks[i - 1]) {
      std::swap(lines[i - 1], lines[i]);
      marks[i] = false;
      marks[i - 1] = true;
      moved = true;
    }
  }
  return moved;
}

bool MoveMarkedDown(std::vector<Text>& lines, std::vector<bool>& marks) {
  bool moved = false;
  // With 3 lines i runs 1, 0; the size check keeps an empty list's size() - 1 from wrapping round.
  for (std::size_t i = lines.size() < 2 ? 0 : lines.size() - 1; i-- > 0;) {
    if (marks[i] && !marks[i + 1]) {
      std::swap(lines[i], lines[i + 1]);
      marks[i] = false;
      marks[i + 1] = true;
      moved = true;
    }
  }
  return moved;
}

}  // namespace namoru
