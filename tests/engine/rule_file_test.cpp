// Rules files: every setting written and read back in both code pages, the
// format as a person reads and edits it, each reason a file is refused, and
// saving that never leaves half a file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "TestSupport.h"
#include "engine/RuleFile.h"
#include "engine/os/Os.h"
#include "engine/os/WholeFile.h"
#include "engine/os/Sys.h"
#include "os_test_support.h"

namespace namoru {
namespace {

using ostest::Exists;
using ostest::ReadContent;
using test::In;
using test::ScopedCodePage;

// Every field, so that a failure names the one that differs.
void ExpectSameRules(const RuleSet& a, const RuleSet& b, const std::string& what) {
  // The first argument holds the expected rules and the second those read back. A new field in
  // ChangeSettings needs its own line here, or its loss in the file would go unnoticed.
  const ChangeSettings& s = a.settings;
  const ChangeSettings& t = b.settings;
  EXPECT_EQ(s.ChangeFileName, t.ChangeFileName) << what;
  EXPECT_EQ(s.FileNameText, t.FileNameText) << what;
  EXPECT_EQ(s.FileNameStart, t.FileNameStart) << what;
  EXPECT_EQ(s.FileNamePos, t.FileNamePos) << what;
  EXPECT_EQ(s.ChangeExtName, t.ChangeExtName) << what;
  EXPECT_EQ(s.ExtNameText, t.ExtNameText) << what;
  EXPECT_EQ(s.ExtNameStart, t.ExtNameStart) << what;
  EXPECT_EQ(s.ExtNamePos, t.ExtNamePos) << what;
  EXPECT_EQ(s.ChangeDateTime, t.ChangeDateTime) << what;
  EXPECT_EQ(s.FileMake, t.FileMake) << what;
  EXPECT_EQ(s.FileUpdate, t.FileUpdate) << what;
  EXPECT_EQ(s.FileMakeFrom, t.FileMakeFrom) << what;
  EXPECT_EQ(s.FileUpdateFrom, t.FileUpdateFrom) << what;
  EXPECT_EQ(s.FileMakeShift, t.FileMakeShift) << what;
  EXPECT_EQ(s.FileUpdateShift, t.FileUpdateShift) << what;
  EXPECT_EQ(s.ChangeAttr, t.ChangeAttr) << what;
  EXPECT_EQ(s.ReadOnly, t.ReadOnly) << what;
  EXPECT_EQ(s.Hidden, t.Hidden) << what;
  EXPECT_EQ(s.System, t.System) << what;
  EXPECT_EQ(s.Archive, t.Archive) << what;
  // Looked at on the read side only: rules that come from a file must have this pointer null,
  // whatever the first set holds.
  EXPECT_EQ(t.Given, nullptr) << what;
  // The recipe is compared as a whole, so here a failure does not say which of its parts differs.
  EXPECT_EQ(a.names, b.names) << what;
  EXPECT_EQ(a.order, b.order) << what;
  EXPECT_EQ(a.reverse, b.reverse) << what;
}

// The rule sets of the round trip; texts written in UTF-8 and given in the code page.
std::vector<std::pair<std::string, RuleSet>> Sets(CodePage cp) {
  // The order of the sets matters: the test that compares the bytes of both code pages takes the
  // set at index 5, the name recipe. Put new sets behind it or change that index too.
  std::vector<std::pair<std::string, RuleSet>> sets;
  sets.emplace_back("defaults", RuleSet{});

  RuleSet panels;
  ChangeSettings& s = panels.settings;
  s.ChangeFileName = true;
  // Spaces at both ends, quotes and a # would all be lost or misread in a bare value, so this text
  // comes back only if the writer quotes it and doubles the inner quotes.
  s.FileNameText = In(cp, " 旅行 \"夏\" # 1 ");
  s.FileNameStart = "001       ";
  s.FileNamePos = SerialPos::Before;
  s.ChangeExtName = true;
  // The tab at the end is deliberate: it has to survive, although line breaks and other control
  // characters in a text are refused.
  s.ExtNameText = In(cp, "ｊｐｇ\t");
  // The leading space belongs to the value. Starts are ten characters wide, and the reader must
  // neither trim them nor move the digit.
  s.ExtNameStart = " 7        ";
  s.ExtNamePos = SerialPos::Before;
  s.ChangeDateTime = true;
  // The fields run year, month, day, hour, minute, second. The open hour next to minute 0 shows
  // that "leave as it is" and zero must stay apart.
  s.FileMake = TimeChoice{2019, 8, 15, std::nullopt, 0, 59};
  s.FileUpdate = TimeChoice{std::nullopt, std::nullopt, 31, 23, std::nullopt, std::nullopt};
  s.ChangeAttr = true;
  s.ReadOnly = true;
  s.System = true;
  sets.emplace_back("the four panels", panels);

  RuleSet attributes;
  attributes.settings.ChangeAttr = true;
  attributes.settings.Hidden = true;
  attributes.settings.Archive = true;
  sets.emplace_back("hidden and archive", attributes);

  RuleSet times;
  times.settings.ChangeDateTime = true;
  times.settings.FileMakeFrom = TimeFrom::Taken;
  times.settings.FileUpdateFrom = TimeFrom::Other;
  times.settings.FileMakeShift = 3600;
  // One day, one minute and one second back: the minus sign has to cover the days and the clock
  // part together.
  times.settings.FileUpdateShift = -(86400 + 61);
  sets.emplace_back("time rules", times);

  // The switch for times stays off here, yet the sources and shifts must come back: a panel's
  // values are kept even while it is not in use. The shifts lie exactly on the limits, so both
  // ends of the range have to be accepted.
  RuleSet times2;
  times2.settings.FileMakeFrom = TimeFrom::Other;
  times2.settings.FileUpdateFrom = TimeFrom::Taken;
  times2.settings.FileMakeShift = -kLongestShiftSeconds;
  times2.settings.FileUpdateShift = kLongestShiftSeconds;
  sets.emplace_back("time rules the other way round, times off", times2);

  RuleSet names;
  NameRecipeChoice& n = names.names;
  n.nameTemplate = In(cp, "旅行_{n:001}_{created:%Y年%m月}");
  n.extTemplate = In(cp, "{ext}");
  // Rules are applied from top to bottom, so their order has to survive as well as their content.
  // The first one has a quote inside the text to find and an empty replacement, which must be
  // written as "" to remain a second value.
  n.rules = {
      {NameRuleKind::Replace, RulePart::Stem, In(cp, "IMG \"_"), ""},
      {NameRuleKind::RegexReplace, RulePart::Whole, In(cp, "(?i)^dsc(\\d+)$"), "p${1}"},
      {NameRuleKind::Case, RulePart::Ext, "lower", ""},
      {NameRuleKind::Width, RulePart::Stem, "half", ""},
      {NameRuleKind::Kana, RulePart::Whole, "katakana", ""},
      {NameRuleKind::Case, RulePart::Stem, "title", ""},
  };
  n.counterPerFolder = true;
  names.order = FileOrder::Natural;
  names.reverse = true;
  sets.emplace_back("name recipe", names);

  // Natural order is left out because the recipe set above already has it. The rules added here
  // bring the forms that set lacks: hiragana, full and upper.
  for (FileOrder order : {FileOrder::List, FileOrder::Name, FileOrder::Modified, FileOrder::Created, FileOrder::Taken}) {
    RuleSet ordered;
    ordered.order = order;
    ordered.names.rules = {{NameRuleKind::Kana, RulePart::Stem, "hiragana", ""},
                           {NameRuleKind::Width, RulePart::Ext, "full", ""},
                           {NameRuleKind::Case, RulePart::Whole, "upper", ""}};
    sets.emplace_back("order " + std::to_string(static_cast<int>(order)), ordered);
  }
  return sets;
}

TEST(RuleFileTest, EverySettingComesBackInBothCodePages) {
  for (CodePage cp : {CodePage::Utf8, CodePage::Cp932}) {
    // The page has to be active before writing, since the texts of the set are already in that
    // code page and the writer turns them into UTF-8 from it.
    ScopedCodePage page(cp);
    for (const auto& [what, rules] : Sets(cp)) {
      const std::string bytes = WriteRuleFile(rules);
      // Caught inside the loop, so that one set the reader refuses is reported with its bytes and
      // the remaining sets still run.
      try {
        ExpectSameRules(rules, ReadRuleFile(bytes), std::string(test::Name(cp)) + " " + what + "\n" + bytes);
      } catch (const RuleFileError& e) {
        // The message is in the active code page and is turned into UTF-8 for the test output.
        ADD_FAILURE() << what << ": " << ToUtf8(e.message, cp) << "\n" << bytes;
      }
    }
  }
}

TEST(RuleFileTest, TheFileIsTheSameInBothCodePages) {
  // Declared outside the block, so the bytes written under the first code page are still there
  // when the second one is active.
  std::string utf8;
  {
    ScopedCodePage page(CodePage::Utf8);
    // Index 5 is the name recipe, whose templates and patterns hold Japanese text; a set in plain
    // ASCII would be the same bytes in both pages and prove nothing.
    utf8 = WriteRuleFile(Sets(CodePage::Utf8)[5].second);
  }
  ScopedCodePage page(CodePage::Cp932);
  EXPECT_EQ(WriteRuleFile(Sets(CodePage::Cp932)[5].second), utf8);
}

TEST(RuleFileTest, TheFileReadsAsDocumented) {
  RuleSet rules;
  rules.settings.ChangeFileName = true;
  rules.settings.FileNameText = "旅行_";
  rules.settings.FileNameStart = "001       ";
  rules.settings.ChangeDateTime = true;
  // Open fields are written as * and a zero as 00, so this choice becomes "2019-*-* 12:*:00".
  rules.settings.FileUpdate = TimeChoice{2019, std::nullopt, std::nullopt, 12, std::nullopt, 0};
  rules.settings.FileMakeFrom = TimeFrom::Taken;
  rules.settings.FileMakeShift = 3600;
  rules.names.rules = {{NameRuleKind::Replace, RulePart::Stem, "say \"hi\"", "x"},
                       {NameRuleKind::Width, RulePart::Whole, "half", ""}};
  rules.order = FileOrder::Natural;
  // Compared byte for byte, so a change to the order of the keys, the notes or the quoting shows
  // here. Switches that are off are written with their values, but the templates, which are not
  // set, get no line at all.
  EXPECT_EQ(WriteRuleFile(rules),
            "namoru-rules 1\n"
            "# Namoru の規則ファイル（UTF-8）。一行に一つの設定を「名前 = 値」で書きます。# で始まる行は注釈です。\n"
            "\n# ファイル名の変換\n"
            "name = on\n"
            "name-text = \"旅行_\"\n"
            "name-start = \"001       \"\n"
            "name-position = after\n"
            "\n# 拡張子の変換\n"
            "ext = off\n"
            "ext-text = \"\"\n"
            "ext-start = \"          \"\n"
            "ext-position = after\n"
            "\n# 日時の変換: 年-月-日 時:分:秒、* は変えない欄\n"
            "times = on\n"
            "created = *-*-* *:*:*\n"
            "modified = 2019-*-* 12:*:00\n"
            "created-from = taken\n"
            "modified-from = same\n"
            "created-shift = +0 01:00:00\n"
            "modified-shift = +0 00:00:00\n"
            "\n# 属性の変換\n"
            "attributes = off\n"
            "read-only = off\n"
            "hidden = off\n"
            "system = off\n"
            "archive = off\n"
            "\n# 名前の規則（上から順に）\n"
            "rule = replace name \"say \"\"hi\"\"\" \"x\"\n"
            "rule = width all half\n"
            "counter-per-folder = off\n"
            "\n# 処理の順序\n"
            "order = natural\n"
            "reverse = off\n");
}

TEST(RuleFileTest, AHandWrittenFileTakesDefaultsBareWordsCommentsAndWindowsLineEnds) {
  // The oddities are deliberate: a byte order mark, Windows line ends, blank and indented lines,
  // no spaces around an equals sign, a tab behind a value, and a last line without a line end.
  // None of them may change a value.
  const std::string bytes =
      "\xEF\xBB\xBFnamoru-rules 1\r\n"
      "\r\n"
      "  # a note\r\n"
      "name=on\r\n"
      "name-text =   旅行_\r\n"
      "\tname-start = 1\t\r\n"
      "template = \"{name} \"\"x\"\"\"\r\n"
      "rule = case  ext   lower\r\n"
      "rule = replace all \"a\" \"\"\r\n"
      "modified-shift = -2 03:04:05";
  const RuleSet r = ReadRuleFile(bytes);
  // Starts from the defaults and sets only what the text mentions, so any key missing from the
  // file must leave its default.
  RuleSet expected;
  expected.settings.ChangeFileName = true;
  expected.settings.FileNameText = "旅行_";
  // The file says just 1; the reader pads it to the ten characters the settings use.
  expected.settings.FileNameStart = "1         ";
  // The minus applies to the sum: 172800 + 10800 + 240 + 5 gives -183845 seconds.
  expected.settings.FileUpdateShift = -(2 * 86400 + 3 * 3600 + 4 * 60 + 5);
  expected.names.nameTemplate = "{name} \"x\"";
  expected.names.rules = {{NameRuleKind::Case, RulePart::Ext, "lower", ""},
                          {NameRuleKind::Replace, RulePart::Whole, "a", ""}};
  ExpectSameRules(expected, r, "hand-written");
}

TEST(RuleFileTest, AListOfNamesIsNotKept) {
  RuleSet rules;
  // The list is dropped without an error on writing. The counter setting beside it must come back,
  // which shows that only the list is left out and not the whole recipe.
  rules.names.listNames = std::vector<Text>{"a", "b"};
  rules.names.counterPerFolder = true;
  const RuleSet back = ReadRuleFile(WriteRuleFile(rules));
  EXPECT_FALSE(back.names.listNames);
  EXPECT_TRUE(back.names.counterPerFolder);
}

// The message of the RuleFileError that reading throws, in UTF-8; "" when none.
std::string ReadError(std::string_view bytes) {
  // Call this while the code page of the case is active, because both the reading and the
  // conversion of the message use it. Other exceptions pass through and fail the test.
  try {
    ReadRuleFile(bytes);
  } catch (const RuleFileError& e) {
    return ToUtf8(e.message, ActiveCodePage());
  }
  return "";
}

TEST(RuleFileTest, EachFaultIsRefusedWithItsLineAndReason) {
  const std::string head = "namoru-rules 1\n# note\n";
  // The far newer version has more digits than an integer type holds, yet the message repeats them
  // all. The last two cases fail only because of their code page: the text is valid UTF-8, but
  // CP932 has no such character.
  const struct {
    const char* what;
    std::string bytes;
    CodePage cp;
    std::string message;  // the whole message, or its start where it ends in a library's words
    bool whole;
  } cases[] = {
      {"empty", "", CodePage::Utf8, "Namoru の規則ファイルではありません（1 行目が 'namoru-rules 1' ではありません）", true},
      {"another file", "name = on\n", CodePage::Utf8, "Namoru の規則ファイルではありません", false},
      {"version not a number", "namoru-rules one\n", CodePage::Utf8, "Namoru の規則ファイルではありません", false},
      {"version 0", "namoru-rules 0\n", CodePage::Utf8, "Namoru の規則ファイルではありません", false},
      {"newer version", "namoru-rules 2\nname = on\n", CodePage::Utf8,
       "この規則ファイルは新しい版（2）の Namoru で作られたため読めません。この Namoru が読めるのは版 1 までです", true},
      {"far newer version", "namoru-rules 123456789012345678901234567890\n", CodePage::Utf8,
       "この規則ファイルは新しい版（123456789012345678901234567890）の", false},
      {"unknown key", head + "name = on\ncolour = red\n", CodePage::Utf8, "規則ファイルの 4 行目: 知らない設定です: 'colour'",
       true},
      {"no equals sign", head + "name on\n", CodePage::Utf8, "規則ファイルの 3 行目: 「名前 = 値」の形ではありません", true},
      {"upper-case key", head + "Name = on\n", CodePage::Utf8, "規則ファイルの 3 行目: 「名前 = 値」の形ではありません", true},
      {"twice", head + "times = on\n\ntimes = off\n", CodePage::Utf8,
       "規則ファイルの 5 行目: この設定は二度目です（最初は 3 行目）: 'times'", true},
      {"bad switch", head + "hidden = yes\n", CodePage::Utf8, "規則ファイルの 3 行目: 値は off、on のいずれかです: 'yes'", true},
      {"two values", head + "hidden = on off\n", CodePage::Utf8, "規則ファイルの 3 行目: 値を一つ書いてください", true},
      {"bad position", head + "ext-position = left\n", CodePage::Utf8,
       "規則ファイルの 3 行目: 値は after、before のいずれかです: 'left'", true},
      {"bad source", head + "created-from = created\n", CodePage::Utf8,
       "規則ファイルの 3 行目: 値は same、modified、taken のいずれかです: 'created'", true},
      {"bad order", head + "order = size\n", CodePage::Utf8,
       "規則ファイルの 3 行目: 値は list、name、natural、modified、created、taken のいずれかです: 'size'", true},
      {"bad start", head + "name-start = 12a\n", CodePage::Utf8, "規則ファイルの 3 行目: 開始値は10桁以内の数字と空白です: '12a'",
       true},
      {"bad time", head + "created = 1979-*-* *:*:*\n", CodePage::Utf8,
       "規則ファイルの 3 行目: 時刻は '年-月-日 時:分:秒' の形で、各欄は範囲内の数値か * です", true},
      {"time in one word", head + "modified = 2019-01-01\n", CodePage::Utf8, "規則ファイルの 3 行目: 値の形が正しくありません",
       true},
      {"bad shift", head + "created-shift = +0 24:00:00\n", CodePage::Utf8,
       "規則ファイルの 3 行目: ずらす量は '+日 時:分:秒' か '-日 時:分:秒' の形です（例: +0 01:00:00）", true},
      {"unclosed quote", head + "name-text = \"abc\n", CodePage::Utf8, "規則ファイルの 3 行目: 引用符 \" が閉じていません", true},
      {"quote inside a word", head + "name-text = ab\"c\"\n", CodePage::Utf8,
       "規則ファイルの 3 行目: 引用符 \" は値の始めにだけ書けます", true},
      {"text after a quote", head + "name-text = \"ab\"c\n", CodePage::Utf8,
       "規則ファイルの 3 行目: 閉じた引用符の後には空白が必要です", true},
      {"control character", head + "name-text = \"a\x01\"\n", CodePage::Utf8, "規則ファイルの 3 行目: 文字列に制御文字があります",
       true},
      {"bad template", head + "template = \"{nmae}\"\n", CodePage::Utf8, "規則ファイルの 3 行目: ", false},
      {"unclosed brace", head + "\n\next-template = \"{ext\"\n", CodePage::Utf8, "規則ファイルの 5 行目: ", false},
      {"bad expression", head + "rule = regex name \"(\" \"x\"\n", CodePage::Utf8, "規則ファイルの 3 行目: ", false},
      {"bad case form", head + "rule = case name shout\n", CodePage::Utf8, "規則ファイルの 3 行目: ", false},
      {"empty text to find", head + "rule = replace name \"\" x\n", CodePage::Utf8, "規則ファイルの 3 行目: ", false},
      {"unknown rule", head + "rule = delete name x\n", CodePage::Utf8,
       "規則ファイルの 3 行目: 値は replace、regex、case、width、kana のいずれかです: 'delete'", true},
      {"unknown part", head + "rule = case stem lower\n", CodePage::Utf8,
       "規則ファイルの 3 行目: 値は name、ext、all のいずれかです: 'stem'", true},
      {"replace without its replacement", head + "rule = replace name a\n", CodePage::Utf8,
       "規則ファイルの 3 行目: replace と regex の規則には検索する文字列と置換後の文字列の二つが必要です", true},
      {"case with two forms", head + "rule = case name lower upper\n", CodePage::Utf8,
       "規則ファイルの 3 行目: case、width、kana の規則には形を一つ書いてください", true},
      {"not UTF-8", head + "name = on\nname-text = \"a\x93\x8C\"\n", CodePage::Utf8,
       "規則ファイルの 4 行目: UTF-8 として読めないバイトがあります（規則ファイルは UTF-8 で保存してください）", true},
      {"not in Shift_JIS", head + "name-text = \"ゔ\"\n", CodePage::Cp932,
       "規則ファイルの 3 行目: 文字列に Shift_JIS で表せない文字があります", true},
      {"rule not in Shift_JIS", head + "rule = replace name \"a\" \"€\"\n", CodePage::Cp932,
       "規則ファイルの 3 行目: 文字列に Shift_JIS で表せない文字があります", true},
  };
  for (const auto& c : cases) {
    ScopedCodePage page(c.cp);
    const std::string message = ReadError(c.bytes);
    if (c.whole) {
      EXPECT_EQ(message, c.message) << c.what;
    } else {
      // rfind with position 0 looks at the start only, which makes it a test for a prefix.
      EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << ": " << message;
      // The message must go on behind the expected start; otherwise it would give the line number
      // and no reason.
      EXPECT_GT(message.size(), c.message.size()) << c.what << ": the reason is missing";
    }
  }
}

TEST(RuleFileTest, ARecipeErrorKeepsTheRecipesOwnReason) {
  // This includes the regular expression library's own wording and position, so another library or
  // wording changes the expected text.
  EXPECT_EQ(ReadError("namoru-rules 1\nrule = regex name \"(\" \"x\"\n"),
            "規則ファイルの 2 行目: 正規表現が正しくありません（位置 1: missing closing parenthesis）: '('");
  const std::string badToken = ReadError("namoru-rules 1\ntemplate = \"{nmae}\"\n");
  // Only the misspelt token is looked for, which leaves the rest of the sentence free to change.
  EXPECT_NE(badToken.find("nmae"), std::string::npos) << badToken;
}

TEST(RuleFileTest, TextsNoFileCanHoldAreRefusedOnWriting) {
  // The NUL text is built with its length of 3, since a plain literal would end at the first NUL
  // and test only "a". The last text ends in a CP932 lead byte with no trail byte, so it is half a
  // character.
  const struct {
    const char* what;
    CodePage cp;
    Text text;
    const char* message;
  } cases[] = {
      {"line break", CodePage::Utf8, "a\nb", "ファイル名 の文字列に改行などの制御文字があるため、規則ファイルに保存できません"},
      {"NUL", CodePage::Utf8, std::string("a\0b", 3), "ファイル名 の文字列に改行などの制御文字があるため、規則ファイルに保存できません"},
      {"no UTF-8", CodePage::Utf8, "a\xFF", "ファイル名 の文字列に文字として読めないバイトがあるため、規則ファイルに保存できません"},
      {"no Shift_JIS", CodePage::Cp932, "a\x81", "ファイル名 の文字列に文字として読めないバイトがあるため、規則ファイルに保存できません"},
  };
  for (const auto& c : cases) {
    ScopedCodePage page(c.cp);
    RuleSet rules;
    // The messages begin with the label of this setting, so the text must be put here and not in
    // another field.
    rules.settings.FileNameText = c.text;
    try {
      WriteRuleFile(rules);
      // Reached only when writing did not throw, which is a failure for every case in the table.
      ADD_FAILURE() << c.what << ": written";
    } catch (const RuleFileError& e) {
      EXPECT_EQ(ToUtf8(e.message, c.cp), c.message) << c.what;
    }
  }
}

// --- Saving and loading through the operating-system layer ----------------------------

class RuleFileSaveTest : public ostest::TempDirTest {
 protected:
  // The names in the folder, so that a temporary file left behind shows.
  std::vector<std::string> Names() const {
    // Directory iteration has no fixed order, so the names are sorted before the tests compare
    // them with a list.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static RuleSet Numbered() {
    // Sets values that differ from the defaults in more than one part, so a load that returned an
    // empty rule set would not pass for a good one.
    RuleSet rules;
    rules.settings.ChangeFileName = true;
    rules.settings.FileNameText = "旅行_";
    rules.order = FileOrder::Natural;
    return rules;
  }
};

TEST_F(RuleFileSaveTest, SavedRulesLoadAgain) {
  const std::string path = Path("規則.namoru");
  ASSERT_TRUE(SaveRuleFile(path, Numbered(), false));
  // The file must hold exactly what the writer gives, with nothing added or lost on the way to the
  // disk.
  EXPECT_EQ(ReadContent(path), WriteRuleFile(Numbered()));
  // The folder holds the rules file alone, so whatever else the save created is gone by the time
  // it returns.
  EXPECT_EQ(Names(), std::vector<std::string>{"規則.namoru"});
  Result<RuleSet> loaded = LoadRuleFile(path);
  ASSERT_TRUE(loaded) << loaded.Error();
  ExpectSameRules(Numbered(), *loaded, "loaded");
}

TEST_F(RuleFileSaveTest, ANameAsLongAsTheFileSystemTakesIsSaved) {
  // 255 bytes is the longest name common Linux file systems take. A temporary file named after the
  // target with something added would be too long, so the save must not depend on such a name.
  const std::string longest(255, 'r');
  ASSERT_TRUE(SaveRuleFile(Path(longest), Numbered(), false));
  EXPECT_EQ(Names(), std::vector<std::string>{longest});
  // Saved once more with replacing allowed, because the two ways of saving may finish differently
  // and both have to cope with the long name.
  ASSERT_TRUE(SaveRuleFile(Path(longest), Numbered(), true));
  EXPECT_EQ(Names(), std::vector<std::string>{longest});
}

TEST_F(RuleFileSaveTest, AnExistingFileIsReplacedOnlyWhenAskedTo) {
  const std::string path = MakeFile("rules", "keep me");
  const Status refused = SaveRuleFile(path, Numbered(), false);
  // The refusal arrives as an error number and not as an exception. The checks that follow show
  // that it changed nothing: the content is still the old one and no second file lies beside it.
  EXPECT_EQ(refused.Error(), EEXIST);
  EXPECT_EQ(ReadContent(path), "keep me");
  EXPECT_EQ(Names(), std::vector<std::string>{"rules"});

  ASSERT_TRUE(SaveRuleFile(path, Numbered(), true));
  EXPECT_EQ(ReadContent(path), WriteRuleFile(Numbered()));
  EXPECT_EQ(Names(), std::vector<std::string>{"rules"});
}

// Writes stop after a few bytes: a full disk.
class FullDiskSys : public Sys {
 public:
  // The first call writes at most ten bytes and returns that short count; once ten are written,
  // the next call fails with ENOSPC. The rules are longer than that, since their first line alone
  // has 14 characters, so the save fails with part of its data already on disk.
  ssize_t Write(int fd, const void* buf, size_t size) override {
    if (written_ >= 10) {
      errno = ENOSPC;
      return -1;
    }
    const ssize_t n = Sys::Write(fd, buf, std::min<size_t>(size, 10));
    // Only bytes really written count. A negative result is an error from the real call and is
    // passed on as it is.
    if (n > 0) written_ += static_cast<size_t>(n);
    return n;
  }

 private:
  size_t written_ = 0;
};

// The rename refuses: the folder cannot take the name.
class RefusingRenameSys : public Sys {
 public:
  // Both forms of rename are refused because a save may use either, depending on whether it may
  // replace a file. All writes succeed, so the failure comes at the last step, with a complete
  // temporary file to clear away.
  int Rename(const char*, const char*) override {
    errno = EACCES;
    return -1;
  }
  int RenameNoReplace(const char*, const char*) override {
    errno = EACCES;
    return -1;
  }
};

TEST_F(RuleFileSaveTest, AFailedSaveLeavesTheOldFileWholeAndNoTemporaryFile) {
  // Both ways of saving go through both failures: one in the middle of writing, one when the
  // finished file should take its name.
  for (bool replace : {false, true}) {
    const std::string path = Path(replace ? "old" : "new");
    // Only the replacing round starts with a file. In the other one the target must still be
    // missing at the end.
    if (replace) MakeFile("old", "the old rules");
    {
      FullDiskSys sys;
      ScopedOs use(sys);
      EXPECT_EQ(SaveRuleFile(path, Numbered(), replace).Error(), ENOSPC) << replace;
    }
    {
      RefusingRenameSys sys;
      ScopedOs use(sys);
      EXPECT_EQ(SaveRuleFile(path, Numbered(), replace).Error(), EACCES) << replace;
    }
    if (replace) {
      EXPECT_EQ(ReadContent(path), "the old rules");
    } else {
      EXPECT_FALSE(Exists(path));
    }
    // One check after both failures is enough: a temporary file left by either of them would still
    // be in the folder.
    EXPECT_EQ(Names(), replace ? std::vector<std::string>{"old"} : std::vector<std::string>{}) << replace;
  }
}

TEST_F(RuleFileSaveTest, WhatCannotBeLoadedGivesItsReason) {
  const std::string folder = Path("folder");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string fifo = Path("fifo");
  // Nobody opens the other end of this pipe, so a load that opened it in the ordinary blocking way
  // would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // The first line is valid and the rest is one long note, so the content gives no reason to
  // refuse it; the size alone is over the limit, by the length of the first line.
  const std::string big = MakeFile("big", "namoru-rules 1\n" + std::string(kLongestRuleFile, '#'));
  const struct {
    std::string path;
    int error;
    const char* message;
  } cases[] = {
      {Path("missing"), ENOENT, "ファイルが見つかりません"},
      {folder, EISDIR, "フォルダです"},
      {fifo, EINVAL, "通常のファイルではありません"},  // never waits for a writer
      {big, EFBIG, "規則ファイルとしては大きすぎます"},
  };
  for (const auto& c : cases) {
    Result<RuleSet> loaded = LoadRuleFile(c.path);
    EXPECT_EQ(loaded.Error(), c.error) << c.path;
    // The error number is turned into words by a separate call that also needs the path, so a
    // caller has to keep both.
    EXPECT_EQ(RuleFileLoadFailure(c.path, loaded.Error()), "規則ファイルを読めません: '" + c.path + "'（" + c.message + "）");
  }
  // A file that can be read but holds no rules throws, while trouble with the file itself comes
  // back in the Result. A caller has to handle both.
  EXPECT_THROW(LoadRuleFile(MakeFile("text", "hello\n")), RuleFileError);
}

TEST(RuleFileTest, AFileIsKnownAsRulesByItsFirstLine) {
  // The first line must be complete and hold nothing more: a missing version, version 0, a further
  // word or a leading # all make it something else. A line end is not required.
  const struct {
    std::string head;
    bool rules;
  } cases[] = {
      {"namoru-rules 1\nname = on\n", true},
      {"namoru-rules 1", true},
      {"\xEF\xBB\xBFnamoru-rules 1\r\n", true},
      {"namoru-rules 37\n", true},  // newer: still rules, refused when read
      {"namoru-rules 0\n", false},
      {"namoru-rules\n", false},
      {"namoru-rules 1 2\n", false},
      {"# namoru-rules 1\n", false},
      {"\xFF\xD8\xFF\xE1 photo", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeRuleFile(c.head), c.rules) << c.head;
}

TEST_F(RuleFileSaveTest, AFileOnTheDiskIsKnownAsRulesFromItsStart) {
  const std::string rules = Path("saved");
  ASSERT_TRUE(SaveRuleFile(rules, Numbered(), false));
  // Far longer than a rules file's first line, and it starts with bytes that are not text; the
  // answer has to be a plain no, without an exception.
  const std::string photo = MakeFile("photo.jpg", "\xFF\xD8\xFF\xE1" + std::string(100000, 'x'));
  // The key is unknown to this version, but only the first line decides, so the file still counts
  // as rules.
  const std::string newer = MakeFile("newer", "namoru-rules 2\nsomething = new\n");
  const std::string fifo = Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_TRUE(IsRuleFile(rules));
  EXPECT_TRUE(IsRuleFile(newer));
  EXPECT_FALSE(IsRuleFile(photo));
  EXPECT_FALSE(IsRuleFile(fifo));  // never waits for a writer
  // A folder and a missing path also give false, so callers need not check what the path is
  // beforehand.
  EXPECT_FALSE(IsRuleFile(dir_));
  EXPECT_FALSE(IsRuleFile(Path("missing")));
}

TEST_F(RuleFileSaveTest, TheStartOfAFileIsItsFirstBytesOnly) {
  const std::string path = MakeFile("f", "0123456789");
  // The size is an upper limit: 4 gives the first four bytes, and 64 gives all ten without an
  // error for the short file. A limit of 0 gives an empty string, which is not the same as no
  // value.
  EXPECT_EQ(ReadFileStart(path, 4), std::optional<std::string>("0123"));
  EXPECT_EQ(ReadFileStart(path, 64), std::optional<std::string>("0123456789"));
  EXPECT_EQ(ReadFileStart(path, 0), std::optional<std::string>(""));
}

TEST_F(RuleFileSaveTest, TheReasonsAreInTheCodePage) {
  ScopedCodePage page(CodePage::Cp932);
  const Text path = Path("x");
  // The text is converted back from CP932 before comparing, so a reason left in UTF-8 would come
  // out garbled and fail.
  EXPECT_EQ(ToUtf8(RuleFileSaveFailure(path, EEXIST), CodePage::Cp932),
            "規則ファイルを保存できません: '" + path + "'（同じ名前のファイルが既にあります）");
}

}  // namespace
}  // namespace namoru
