// Moving the marked lines of the registered list up and down, on the lines and
// their marks alone.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "converter/ListEdit.h"

namespace namoru {
namespace {

// Lines are letters ("abcde" is five lines a..e), marks the positions of the
// marked ones.
struct MoveCase {
  const char* name;
  bool up;
  std::string lines;
  // Zero-based and within lines, since the test uses them as indexes unchecked.
  std::vector<int> marked;
  std::string after;
  // In ascending order, as the test collects them from the top down.
  std::vector<int> markedAfter;
  // The expected return value: false when no line changes place, as when every line is marked.
  bool moved;
};

// GoogleTest finds this by argument-dependent lookup, so it stays in MoveCase's namespace; a
// failure then shows the case's name.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class MoveMarked : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveMarked, MovesEachMarkedLineOnePlaceAtMost) {
  const MoveCase& c = GetParam();
  std::vector<Text> lines;
  for (char letter : c.lines) lines.emplace_back(1, letter);
  // One mark per line at the same index; a move has to carry both along.
  std::vector<bool> marks(lines.size(), false);
  for (int i : c.marked) marks[static_cast<std::size_t>(i)] = true;

  const bool moved = c.up ? MoveMarkedUp(lines, marks) : MoveMarkedDown(lines, marks);

  // Turns the result back into the notation of the case, so that a mismatch prints as letters and
  // positions.
  std::string after;
  std::vector<int> markedAfter;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    after += lines[i];
    if (marks[i]) markedAfter.push_back(static_cast<int>(i));
  }
  EXPECT_EQ(after, c.after);
  EXPECT_EQ(markedAfter, c.markedAfter);
  EXPECT_EQ(moved, c.moved);
}

// In Up013OfFive a and b already fill the top and stay, while d passes c: "abdce", marks 0, 1, 2.
// Each name becomes part of a test name, so it must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveMarked,
    ::testing::Values(MoveCase{"Up013OfFive", true, "abcde", {0, 1, 3}, "abdce", {0, 1, 2}, true},
                      MoveCase{"Up23OfFive", true, "abcde", {2, 3}, "acdbe", {1, 2}, true},
                      MoveCase{"Down02OfFour", false, "abcd", {0, 2}, "badc", {1, 3}, true},
                      MoveCase{"UpAll", true, "abcd", {0, 1, 2, 3}, "abcd", {0, 1, 2, 3}, false},
                      MoveCase{"DownAll", false, "abcd", {0, 1, 2, 3}, "abcd", {0, 1, 2, 3}, false},
                      MoveCase{"DownOnlyTheLast", false, "abcd", {3}, "abcd", {3}, false},
                      MoveCase{"UpOnlyTheLast", true, "abcd", {3}, "abdc", {2}, true},
                      MoveCase{"UpNone", true, "abcd", {}, "abcd", {}, false},
                      MoveCase{"DownFirstAndLast", false, "abcd", {0, 3}, "bacd", {1, 3}, true},
                      MoveCase{"UpOnlyTheFirst", true, "abcd", {0}, "abcd", {0}, false},
                      MoveCase{"DownARunMovesAsOne", false, "abcde", {1, 2}, "adbce", {2, 3}, true},
                      MoveCase{"UpEmpty", true, "", {}, "", {}, false},
                      MoveCase{"DownEmpty", false, "", {}, "", {}, false},
                      MoveCase{"DownOneLine", false, "a", {0}, "a", {0}, false}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

TEST(MoveMarkedTest, RepeatedUpGathersTheMarkedLinesAtTheTop) {
  std::vector<Text> lines{"a", "b", "c", "d", "e", "f"};
  std::vector<bool> marks{false, true, false, true, false, true};
  // The return value ends the loop. The marks go from 1, 3, 5 to 0, 2, 4, then 0, 1, 3, then 0, 1,
  // 2; the fourth call moves nothing and returns false.
  while (MoveMarkedUp(lines, marks)) {
  }
  EXPECT_EQ(lines, (std::vector<Text>{"b", "d", "f", "a", "c", "e"}));
  EXPECT_EQ(marks, (std::vector<bool>{true, true, true, false, false, false}));
}

}  // namespace
}  // namespace namoru
