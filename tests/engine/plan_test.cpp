// The plan of a run: the dry-run line of each file, and what the run would
// meet, foreseen by replaying its renames in order against the folder as it
// is now. One table of cases, run in both code pages; no file is touched.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/Plan.h"
#include "engine/os/Os.h"

namespace namoru {
namespace {

using test::In;
using test::ScopedCodePage;

// A folder of its own under the temporary folder (TMPDIR honoured).
class PlanFolder {
 public:
  // mkdtemp fills in the trailing X characters inside the string itself, which is why the pattern
  // is a writable std::string and not a literal. A failure is recorded without throwing, so
  // construction goes on with an empty path.
  PlanFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "namoru-plan-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    // A std::string may not be assigned a null pointer, so a failed mkdtemp becomes the empty path
    // that the destructor tests for.
    path_ = made ? made : "";
  }
  ~PlanFolder() {
    // The overload taking an error_code reports failure without throwing for it; an exception
    // leaving a destructor would end the whole test program.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // Each object removes its folder when it dies, so a copy would delete the folder while the other
  // object still used it.
  PlanFolder(const PlanFolder&) = delete;
  PlanFolder& operator=(const PlanFolder&) = delete;

  const Text& Path() const { return path_; }
  Text operator/(const Text& name) const { return path_ + "/" + name; }
  // A name ending in "/" is a folder.
  void Make(const Text& name) const {
    // back() needs at least one character, so an empty name must not be passed.
    if (name.back() == '/') {
      std::filesystem::create_directory(*this / name);
    } else {
      // The file's content is its own name. Had a plan really renamed or swapped files, the name
      // and the content read by Contents() would no longer agree.
      std::ofstream(*this / name, std::ios::binary) << name;
    }
  }

  // Every entry with its content: what a plan must leave as it is.
  std::map<Text, std::string> Contents() const {
    // The map sorts by name, so two snapshots compare equal whatever order the directory iterator
    // gives. The look is one level deep: what lies inside a subfolder is not recorded.
    std::map<Text, std::string> all;
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
      if (e.is_directory()) {
        all[e.path().filename().string() + "/"] = "";
        continue;
      }
      std::ifstream in(e.path(), std::ios::binary);
      all[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

 private:
  Text path_;
};

// The shorthand for a case's settings. A null text leaves its switch off, while "" turns the
// switch on with an empty text; the first case relies on this to get names made of the number
// alone.
struct Settings {
  const char* nameText = nullptr;  // the file-name switch, when given
  const char* nameStart = "";
  const char* extText = nullptr;  // the extension switch, when given
  ChangeSettings Make() const {
    ChangeSettings s;
    if (nameText) {
      s.ChangeFileName = true;
      s.FileNameText = nameText;
      // The start is padded with spaces to ten characters: "2" gets nine and "1 2" gets seven. It
      // must not be longer than ten, because the subtraction is unsigned and would wrap.
      s.FileNameStart = Text(nameStart) + Text(10 - std::string(nameStart).size(), ' ');
    }
    if (extText) {
      s.ChangeExtName = true;
      s.ExtNameText = extText;
    }
    return s;
  }
};

// The files on disk and the registered ones are listed apart, so that a case can register a
// missing file, a folder, or the same path twice.
struct Case {
  const char* name;
  std::vector<Text> onDisk;
  std::vector<Text> registered;
  Settings settings;
  // Each line with "{R}" for the folder; UTF-8, turned into the code page.
  std::vector<std::string> lines;
  // Counted from 0, whereas the messages count files from 1: the case that stops at 0 speaks of
  // file 1 in its lines.
  std::optional<std::size_t> stopsAt = {};
};

// No case switches times or attributes on, so both endings say that the times stay and show the
// word 0x20; only the part about the name differs.
const char* const kSame = " ： ファイル名変更なし、ファイル日時変更なし、属性 0x20";
const char* const kPlanned = " ： 変更予定、ファイル日時変更なし、属性 0x20";

// Joins the pieces of one expected line, so that a shared ending can stand in the middle with a
// failure note after it.
std::string L(std::initializer_list<std::string> parts) {
  std::string s;
  for (const std::string& p : parts) s += p;
  return s;
}

// The number follows the place in the list, not the count of successes. In the first case the
// start is 2, so 1.txt wants 2.txt, which the second file still holds, and 2.txt becomes 3.txt. In
// the case with a missing file, gone.txt uses up 1 and b.txt gets n2.txt.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"a name still held by a later file of the run",
       {"1.txt", "2.txt"},
       {"1.txt", "2.txt"},
       {"", "2"},
       {L({"{R}/1.txt → {R}/2.txt", kPlanned, "（名前の変更は失敗します：同じ名前のファイルがあります）"}),
        L({"{R}/2.txt → {R}/3.txt", kPlanned})}},
      {"a name given up earlier in the run is free",
       {"f2.txt", "x.txt"},
       {"f2.txt", "x.txt"},
       {"f", "1"},
       {L({"{R}/f2.txt → {R}/f1.txt", kPlanned}), L({"{R}/x.txt → {R}/f2.txt", kPlanned})}},
      {"two files given the same new name",
       {"a.txt", "a.doc", "b.doc"},
       {"a.txt", "a.doc", "b.doc"},
       {nullptr, "", "bak"},
       {L({"{R}/a.txt → {R}/a.bak", kPlanned}),
        L({"{R}/a.doc → {R}/a.bak", kPlanned, "（名前の変更は失敗します：1 番目のファイルが先にこの名前になります）"}),
        L({"{R}/b.doc → {R}/b.bak", kPlanned})}},
      {"a path registered twice is gone the second time",
       {"a.txt"},
       {"a.txt", "a.txt"},
       {"n", "1"},
       {L({"{R}/a.txt → {R}/n1.txt", kPlanned}),
        L({"{R}/a.txt ： 変更不可（1 番目のファイルの変換で名前が変わっています）"})}},
      {"a missing file is refused, the others go on",
       {"b.txt"},
       {"gone.txt", "b.txt"},
       {"n", "1"},
       {L({"{R}/gone.txt ： 変更不可（ファイルが見つかりません）"}), L({"{R}/b.txt → {R}/n2.txt", kPlanned})}},
      {"a new name that names no file in the folder",
       {"noext", "b.txt", "c.txt"},
       {"noext", "b.txt", "c.txt"},
       {"..", ""},
       {L({"{R}/noext → {R}/..", kPlanned, "（名前の変更は失敗します：新しい名前がこのフォルダのファイル名になりません）"}),
        L({"{R}/b.txt → {R}/...txt", kPlanned}),
        L({"{R}/c.txt → {R}/...txt", kPlanned, "（名前の変更は失敗します：2 番目のファイルが先にこの名前になります）"})}},
      {"a new name that would move the file into another folder",
       {"a.txt", "sub/"},
       {"a.txt"},
       {"sub/x", ""},
       {L({"{R}/a.txt → {R}/sub/x.txt", kPlanned, "（名前の変更は失敗します：新しい名前がこのフォルダのファイル名になりません）"})}},
      {"a folder given as a file is refused",
       {"sub/", "b.txt"},
       {"sub", "b.txt"},
       {"n", "1"},
       {L({"{R}/sub ： 変更不可（通常のファイルではありません）"}), L({"{R}/b.txt → {R}/n2.txt", kPlanned})}},
      {"an unchanged name clashes with nothing",
       {"a.txt", "b.txt"},
       {"a.txt", "b.txt"},
       {nullptr, "", "txt"},
       {L({"{R}/a.txt", kSame}), L({"{R}/b.txt", kSame})}},
      {"an invalid start stops the run at its first file",
       {"a.txt", "b.txt"},
       {"a.txt", "b.txt"},
       {"n", "1 2"},
       {L({"{R}/a.txt ： ここで変換が止まります（'1 2' は数値ではありません）"}),
        L({"{R}/b.txt ： 変換されません（1 番目のファイルで変換が止まります）"})},
       0},
  };
  return cases;
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty, or the loop would not end.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

class PlanTest : public ::testing::TestWithParam<CodePage> {};

TEST_P(PlanTest, Cases) {
  const ScopedCodePage cp(GetParam());
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so files left from one case cannot clash with the names of the
    // next.
    PlanFolder folder;
    for (const Text& name : c.onDisk) folder.Make(name);
    const auto before = folder.Contents();
    std::vector<Text> paths;
    for (const Text& name : c.registered) paths.push_back(folder / name);
    // The plan asks for paths by index, and nullopt marks the end of the list. The lambda holds
    // the vector by reference, which is enough because it is used only during this call.
    const RunPlan plan = PlanConversion(
        [&paths](std::size_t i) -> std::optional<Text> {
          if (i >= paths.size()) return std::nullopt;
          return paths[i];
        },
        c.settings.Make());
    std::vector<Text> expected;
    for (const std::string& line : c.lines) {
      // The line is converted before the folder's path goes in, so the path's bytes are compared
      // as they stand and do not pass through the conversion.
      expected.push_back(Replace(In(GetParam(), line), "{R}", folder.Path()));
    }
    EXPECT_EQ(plan.lines, expected);
    EXPECT_EQ(plan.stopsAt, c.stopsAt);
    // Planned renames must exist only in the lines: names and contents on disk have to equal the
    // snapshot taken before planning.
    EXPECT_EQ(folder.Contents(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(CodePages, PlanTest, ::testing::Values(CodePage::Utf8, CodePage::Cp932),
                         [](const auto& info) { return std::string(test::Name(info.param)); });

// One path is offered, and still no line comes back, not even a refusal. With all switches off the
// plan is empty, with no "unchanged" line per file.
TEST(PlanConversionTest, NothingWhenNoSwitchIsOn) {
  const RunPlan plan = PlanConversion([](std::size_t i) -> std::optional<Text> {
    if (i > 0) return std::nullopt;
    return Text("/nowhere/a");
  }, ChangeSettings{});
  EXPECT_TRUE(plan.lines.empty());
  EXPECT_FALSE(plan.stopsAt);
}

// The times and the word of a planned line, written as the printf family
// writes "%04u/%02u/%02u %02u:%02u:%02u" and "0x%X": padded to their widths,
// wider where the value needs it.
TEST(DryRunLineTest, TimesAndWordAreWrittenToTheirWidths) {
  struct Case {
    SystemTime created, updated;
    std::uint32_t word;
  };
  // The values go past real dates on purpose. Year 999 must come out as 0999, year 30827 takes
  // five places, and a month of 65535 or a second of 61 is written as it is, neither cut nor
  // corrected.
  const Case cases[] = {
      {test::Calendar(2001, 2, 3, 4, 5, 6), test::Calendar(2020, 12, 31, 23, 59, 59), 0x20},
      {test::Calendar(1601, 1, 1, 0, 0, 0), test::Calendar(30827, 12, 31, 23, 59, 59), 0},
      {test::Calendar(999, 10, 10, 10, 10, 10), test::Calendar(0, 0, 0, 0, 0, 0), 0x2A7},
      {test::Calendar(65535, 65535, 100, 255, 60, 61), test::Calendar(1980, 1, 1, 0, 0, 0), 0xFFFFFFFF},
  };
  // The expected text comes from snprintf itself, so the line is held against the real formatting
  // rules. Even six fields of five digits with their separators need only 35 characters.
  auto printed = [](const SystemTime& t) {
    char s[64];
    std::snprintf(s, sizeof s, "%04u/%02u/%02u %02u:%02u:%02u", unsigned{t.wYear}, unsigned{t.wMonth},
                  unsigned{t.wDay}, unsigned{t.wHour}, unsigned{t.wMinute}, unsigned{t.wSecond});
    return std::string(s);
  };
  ChangeSettings settings;
  settings.ChangeDateTime = true;
  for (const Case& c : cases) {
    ChangeLog r;
    // Equal paths mean no rename. The log is filled in by hand, so the line is tested without a
    // file.
    r.OldPath = r.NewPath = "/d/a.txt";
    r.OldAttr = 0x20;
    r.NewAttr = c.word;
    r.TimesRead = true;
    r.NewMakeTime = c.created;
    r.NewUpdateTime = c.updated;
    char word[16];
    std::snprintf(word, sizeof word, "0x%X", c.word);
    const Text line = DryRunLine(r, settings);
    SCOPED_TRACE(line);
    const std::size_t created = line.find(printed(c.created));
    EXPECT_NE(created, Text::npos);
    // The search starts behind the creation time, which checks the order of the two times and
    // keeps one piece of text from counting for both.
    EXPECT_NE(line.find(printed(c.updated), created + printed(c.created).size()), Text::npos);
    // The attribute word has to be the very end of the line, so extra digits behind it would be
    // noticed.
    EXPECT_TRUE(line.ends_with(word));
  }
}

}  // namespace
}  // namespace namoru
