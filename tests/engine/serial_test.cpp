/*
 * Checks how a serial is built from a start text plus a position, and how MakeNewPath puts such
 * serials into file names and extensions. The first tests call MakeSerial directly, with good
 * starts and with ones that throw. The path tests then run one table of settings over four files,
 * repeated for each path syntax and code page, and end with single cases on dotfiles, double
 * extensions and invalid starts.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/Errors.h"
#include "engine/Serial.h"

namespace namoru {
namespace {

using test::In;
using test::ScopedCodePage;

// The box holds ten positions; pad a start text to that width.
Text Box(std::string s) {
  // Also cuts anything longer than ten, so "2147483647" just fits.
  s.resize(10, ' ');
  return s;
}

// The result is start plus position, and leading zeros set a minimum width: "0099" at 1 has width
// 4 and value 100, giving "0100". A larger number outgrows the width, as "00" at 149 does. A blank
// start gives an empty result, not an error.
TEST(MakeSerialTest, CaseTable) {
  struct Case {
    const char* what;
    std::string start;
    std::int64_t position;
    const char* expected;
  } cases[] = {
      {"start 0 unpadded", Box("0"), 0, "0"},
      {"start 0 counts up", Box("0"), 12, "12"},
      {"0000 pads to four", Box("0000"), 9, "0009"},
      {"0000 grows past nine", Box("0000"), 10, "0010"},
      {"00 at 99", Box("00"), 99, "99"},
      {"00 past its width", Box("00"), 149, "149"},
      {"100 not padded", Box("100"), 1, "101"},
      {"001", Box("001"), 0, "001"},
      {"0099 strips zeros but keeps width", Box("0099"), 1, "0100"},
      {"000 is zero of width 3", Box("000"), 0, "000"},
      {"blank around the digit", "  7       ", 1, "8"},
      {"zero, blank, five: width 3 value 5", Box("0 5"), 0, "005"},
      {"zero, blank, five counts", Box("0 5"), 1, "006"},
      {"blank is no serial", Box(""), 5, ""},
      {"empty is no serial", "", 5, ""},
      {"largest start", Box("2147483647"), 0, "2147483647"},
      {"past 32 bits is written in full", Box("2147483647"), 1, "2147483648"},
      {"tab counts as blank", "\t3\t", 0, "3"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeSerial(c.start, c.position), c.expected) << c.what;
}

// Only the start is limited to 2147483647; the sum may exceed it, as the table above shows. In "0
// 0 5" zero removal stops at the first blank, so the message shows " 0 5".
TEST(MakeSerialTest, InvalidStartsNameTheTextAfterPadding) {
  struct Case {
    std::string start;
    const char* shown;  // the text as it stands after the zeros were taken off
  } cases[] = {
      {Box("12 3"), "12 3"},
      {Box("9999999999"), "9999999999"},
      {Box("2147483648"), "2147483648"},
      {Box("0 0 5"), " 0 5"},
      {Box("1a"), "1a"},
      {Box("-5"), "-5"},
  };
  for (const Case& c : cases) {
    try {
      // Reaching the next line means nothing was thrown, which fails the case.
      MakeSerial(c.start, 0);
      ADD_FAILURE() << "no error for '" << c.start << "'";
    } catch (const ConversionError& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(c.shown) + SysText("' は数値ではありません"));
    }
  }
}

struct PathCase {
  const char* what;
  ChangeSettings settings;
  const char* expected[4];  // last element for positions 0..3
};

// An empty start becomes ten blanks, which means no serial.
ChangeSettings Name(const char* text, const char* start, SerialPos pos = SerialPos::After) {
  ChangeSettings s;
  s.ChangeFileName = true;
  s.FileNameText = text;
  s.FileNameStart = Box(start);
  s.FileNamePos = pos;
  return s;
}

// Takes the settings by value and adds to them, so wrapping Name() switches on both parts.
ChangeSettings Ext(ChangeSettings s, const char* text, const char* start,
                   SerialPos pos = SerialPos::After) {
  s.ChangeExtName = true;
  s.ExtNameText = text;
  s.ExtNameStart = Box(start);
  s.ExtNamePos = pos;
  return s;
}

// The worked example: four files in one folder, in display order.
std::vector<PathCase> WorkedExample() {
  // Name and extension count from the same position: starts 1 and 7 at position 3 give "p4.10".
  // With empty text and no serial the old name stays, even though the change is switched on.
  return {
      {"name trip, start 0", Name("trip", "0"), {"trip0.JPG", "trip1.JPG", "trip2.txt", "trip3"}},
      {"name trip, start 001", Name("trip", "001"),
       {"trip001.JPG", "trip002.JPG", "trip003.txt", "trip004"}},
      {"name _a, start 9, before", Name("_a", "9", SerialPos::Before),
       {"9_a.JPG", "10_a.JPG", "11_a.txt", "12_a"}},
      {"name empty, start 0099", Name("", "0099"), {"0099.JPG", "0100.JPG", "0101.txt", "0102"}},
      {"name x, no serial", Name("x", ""), {"x.JPG", "x.JPG", "x.txt", "x"}},
      {"extension bak, no serial", Ext(ChangeSettings{}, "bak", ""),
       {"DSC0001.bak", "DSC0002.bak", "memo.bak", "README.bak"}},
      {"extension v, start 01, before", Ext(ChangeSettings{}, "v", "01", SerialPos::Before),
       {"DSC0001.01v", "DSC0002.02v", "memo.03v", "README.04v"}},
      {"name p from 1, extension from 7", Ext(Name("p", "1"), "", "7"),
       {"p1.7", "p2.8", "p3.9", "p4.10"}},
      {"name on but empty and blank", Name("", ""),
       {"DSC0001.JPG", "DSC0002.JPG", "memo.txt", "README"}},
      {"nothing switched on", ChangeSettings{}, {"DSC0001.JPG", "DSC0002.JPG", "memo.txt", "README"}},
  };
}

struct Syntax {
  const char* name;
  PathSyntax syntax;
  CodePage cp;
  const char* folder;  // UTF-8
};

class MakeNewPathTest : public ::testing::TestWithParam<Syntax> {};

TEST_P(MakeNewPathTest, WorkedExample) {
  const Syntax& sx = GetParam();
  ScopedCodePage page(sx.cp);
  const char* files[] = {"DSC0001.JPG", "DSC0002.JPG", "memo.txt", "README"};
  Text folder = In(sx.cp, sx.folder);
  for (const PathCase& c : WorkedExample()) {
    // The index picks the file and is also its position.
    for (int i = 0; i < 4; ++i) {
      // The folder stands on both sides, so it must come through byte for byte.
      EXPECT_EQ(MakeNewPath(folder + files[i], i, c.settings, sx.syntax), folder + c.expected[i])
          << c.what << " at " << i;
    }
  }
}

// In code page 932 the second byte of ソ and 表 equals the backslash, so a bytewise separator search
// would split these folder names inside a character.
INSTANTIATE_TEST_SUITE_P(
    BothSyntaxes, MakeNewPathTest,
    ::testing::Values(Syntax{"DosCp932", PathSyntax::Dos, CodePage::Cp932, "C:\\写真\\"},
                      Syntax{"DosCp932Trail", PathSyntax::Dos, CodePage::Cp932, "C:\\ソフト\\表\\"},
                      Syntax{"PosixUtf8", PathSyntax::Posix, CodePage::Utf8, "/home/u/写真/"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the last dot starts the extension, and ".profile" is all extension with an empty name: a
// new extension replaces it whole, a new name goes in front.
TEST(MakeNewPathTest, OtherCases) {
  ChangeSettings zip = Ext(ChangeSettings{}, "zip", "");
  EXPECT_EQ(MakeNewPath("/x/archive.tar.gz", 0, zip), "/x/archive.tar.zip");
  EXPECT_EQ(MakeNewPath("/x/.profile", 0, zip), "/x/.zip");
  EXPECT_EQ(MakeNewPath("/x/.profile", 0, Name("p", "1")), "/x/p1.profile");
  // Texts are used exactly as typed, separators included: the apply step refuses them.
  EXPECT_EQ(MakeNewPath("/x/a.txt", 0, Name("../up", "")), "/x/../up.txt");
  // With no text the serial alone is the name: 1 + 3 = 4.
  EXPECT_EQ(MakeNewPath("/x/a.txt", 3, Name("", "1")), "/x/4.txt");
  EXPECT_THROW(MakeNewPath("/x/a.txt", 0, Name("a", "1 2")), ConversionError);
  // No serial is asked for, so an invalid extension start does not matter while it is off.
  ChangeSettings off = Name("n", "1");
  off.ExtNameStart = Box("x");
  EXPECT_EQ(MakeNewPath("/x/a.txt", 0, off), "/x/n1.txt");
}

}  // namespace
}  // namespace namoru
