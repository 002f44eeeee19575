// Rules files from namoru-batch, through its real binary: --save-rules writes
// what the command line gives and converts nothing, --rules reads it back as
// if it were given again, the options after it add to or override it, and a
// file that cannot be used stops the command before any file is touched.

#include <locale.h>

#include <filesystem>

#include "BatchFixture.h"
#include "engine/Text.h"

namespace namoru::batch::test {
namespace {

// Null from newlocale means the locale is not installed, and the test that needs it then skips.
bool HaveShiftJisLocale() {
  locale_t sjis = ::newlocale(LC_CTYPE_MASK, "ja_JP.sjis", nullptr);
  if (sjis) ::freelocale(sjis);
  return sjis != nullptr;
}

std::string Cp932(const std::string& utf8) { return FromUtf8(utf8, CodePage::Cp932).value(); }

// Ends the errors in the table of unusable input below. The refusal to overwrite a rules file
// comes without it.
const std::string kUsageHint = "namoru-batch: 使い方は namoru-batch --help で確かめてください\n";

// Takes a by value, so the caller's list stays as it was for the next use. The order of the parts
// matters: --rules has to come before the options that change the conversion.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class BatchRules : public BatchTest {
 protected:
  // Photos in t/ with distinct times, so that every order differs.
  std::vector<std::string> Photos() {
    // The names differ in number (10 and 2), in width (ＤＳＣ１) and in folder, so sorting, --width
    // and a counter per folder each have something to act on.
    MakeFolder("t/sub");
    return {MakeFile("t/IMG_10.JPG", Utc(2021, 3, 1)), MakeFile("t/IMG_2.JPG", Utc(2020, 1, 1)),
            MakeFile("t/ＤＳＣ１.jpg", Utc(2022, 5, 5)), MakeFile("t/sub/IMG_7.JPG", Utc(2019, 2, 2))};
  }
};

// The dry run with the options themselves is the measure: the same options saved to a file and
// read back must print the same text, byte for byte.
TEST_F(BatchRules, ASavedFileGivesTheSameDryRunAsItsOptions) {
  const std::vector<std::vector<std::string>> optionSets = {
      {"--name", "trip", "--name-start", "01", "--name-before", "--ext", "jpg", "--ext-start", "1"},
      {"--template", "旅行_{n:001}", "--replace", "IMG", "x", "--on", "ext", "--case", "lower", "--order", "natural",
       "--reverse", "--counter-per-folder"},
      {"--created", "2024-*-* 9:00:00", "--modified-from", "created", "--shift", "+0 01:00:00", "--attr", "rh"},
      {"--sort", "--width", "half", "--ext-template", "{ext}_{n:1:5}", "--on", "all", "--replace-regex", "(?i)^img_(\\d+)",
       "p$1"},
      {"--order", "modified", "--times", "--kana", "katakana"},
  };
  int k = 0;
  for (const std::vector<std::string>& options : optionSets) {
    SCOPED_TRACE(options[0] + " " + options[1]);
    const std::vector<std::string> photos = Photos();
    // A new file for each set, since --save-rules refuses to overwrite an existing one without
    // --force.
    const std::string rules = P("rules" + std::to_string(k++));
    const Outcome direct = Run(Joined(Joined({"--dry-run"}, options), photos));
    EXPECT_EQ(direct.status, 0) << direct.err;
    // Guards the comparison below: two runs that both printed nothing would also be equal.
    EXPECT_EQ(Lines(direct.out).size(), photos.size()) << direct.out;

    // Limited to t because the rules file is written beside it and would change the state of the
    // whole folder.
    const TreeState before = State("t");
    // No paths here: --save-rules refuses them.
    const Outcome saved = Run(Joined(options, {"--save-rules", rules}));
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out, "");
    EXPECT_EQ(saved.err, "");
    // rfind with position 0 looks at the very start alone, so this asks whether the file begins
    // with its version line.
    EXPECT_EQ(ReadFile(rules).rfind("namoru-rules 1\n", 0), 0u) << ReadFile(rules);
    EXPECT_EQ(State("t"), before) << "saving converts nothing";

    const Outcome used = Run(Joined({"--rules", rules, "--dry-run"}, photos));
    EXPECT_EQ(used.status, 0) << used.err;
    EXPECT_EQ(used.out, direct.out);
    EXPECT_EQ(used.err, direct.err);
    std::filesystem::remove_all(P("t"));
  }
}

TEST_F(BatchRules, ARunWithRulesConvertsAndItsUndoPutsEverythingBack) {
  const std::string a = MakeFile("t/IMG_0042.JPG"), b = MakeFile("t/IMG_0043.JPG");
  // Written by hand, without the quotes a saved file puts round its texts, so both forms must be
  // read. IMG_0042.JPG becomes 旅行_0042.jpg by the two rules together.
  WriteFile(P("photos.rules"),
            "namoru-rules 1\n"
            "rule = replace name IMG 旅行\n"
            "rule = case ext lower\n"
            "attributes = on\n"
            "read-only = on\n");
  const TreeState before = State("t");
  const Outcome o = Run({"--rules", P("photos.rules"), "--undo-file", P("u.undo"), a, b});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Names("t"), (std::vector<std::string>{"旅行_0042.jpg", "旅行_0043.jpg"}));
  // No write bit is left for owner, group or others, which is how read-only shows on disk.
  EXPECT_EQ(State("t").at("旅行_0042.jpg").mode & 0222, 0u);
  const Outcome undo = Run({"--undo", P("u.undo")});
  EXPECT_EQ(undo.status, 0) << undo.err;
  // The state includes the mode, so the undo must give back the write permission as well as the
  // names.
  EXPECT_EQ(State("t"), before);
}

TEST_F(BatchRules, OptionsAfterTheFileAddToItOrOverrideIt) {
  WriteFile(P("r"),
            "namoru-rules 1\n"
            "name = on\n"
            "name-text = trip\n"
            "name-start = 1\n"
            "rule = replace name trip 旅\n"
            "order = natural\n");
  // The file alone makes "trip1" and its replacement turns that into "旅1". With --name-start 01
  // and --name-before it is "01trip", then "01旅". The file's rule stays active after an override:
  // the template's "b9-trip" ends as "b9-旅", while "x1" has nothing to replace. A rule added later
  // sees the file's result, so 旅 becomes tabi.
  const struct {
    const char* why;
    std::vector<std::string> after;
    std::vector<std::string> names;  // of b10.txt and b9.txt, in the order of processing
  } cases[] = {
      {"the file alone", {}, {"旅1.txt", "旅2.txt"}},
      {"a rule after the file's", {"--replace", "旅", "tabi"}, {"tabi1.txt", "tabi2.txt"}},
      {"a field of the file's panel", {"--name-start", "01", "--name-before"}, {"01旅.txt", "02旅.txt"}},
      {"a name of the command line's own", {"--name", "x"}, {"x1.txt", "x2.txt"}},
      {"a template in place of the file's name", {"--template", "{name}-trip"}, {"b9-旅.txt", "b10-旅.txt"}},
      {"--sort in place of the file's order", {"--sort"}, {"旅1.txt", "旅2.txt"}},
      {"a switch the file has off", {"--ext", "log"}, {"旅1.log", "旅2.log"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string b10 = MakeFile("t/b10.txt"), b9 = MakeFile("t/b9.txt");
    const Outcome o = Run(Joined(Joined({"--rules", P("r")}, c.after), {"--dry-run", b10, b9}));
    EXPECT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> lines = Lines(o.out);
    ASSERT_EQ(lines.size(), 2u) << o.out;
    // Natural order: b9 first; --sort: b10 first.
    const bool sorted = c.after == std::vector<std::string>{"--sort"};
    // A test of the line's beginning. It includes " ： " after the new name so that a longer name
    // starting the same way does not pass.
    EXPECT_EQ(lines[0].rfind((sorted ? b10 : b9) + " → " + P("t/" + c.names[0]) + " ： ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind((sorted ? b9 : b10) + " → " + P("t/" + c.names[1]) + " ： ", 0), 0u) << lines[1];
    std::filesystem::remove_all(P("t"));
  }
}

TEST_F(BatchRules, AnExistingFileIsReplacedOnlyWithForce) {
  WriteFile(P("r"), "mine");
  const Outcome refused = Run({"--name", "x", "--save-rules", P("r")});
  EXPECT_EQ(refused.status, 2);
  // Compared whole, so the advice to use --force must be there too.
  EXPECT_EQ(refused.err, "namoru-batch: 規則ファイルを保存できません: '" + P("r") +
                             "'（同じ名前のファイルが既にあります）。上書きするには --force を指定してください\n");
  EXPECT_EQ(ReadFile(P("r")), "mine");

  const Outcome forced = Run({"--name", "x", "--save-rules", P("r"), "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  // The line breaks on both sides make sure the setting is a whole line. The saved text is in
  // quotes.
  EXPECT_NE(ReadFile(P("r")).find("\nname-text = \"x\"\n"), std::string::npos) << ReadFile(P("r"));
  // Nothing but the file itself may remain in the folder after it was replaced.
  EXPECT_EQ(Names(), std::vector<std::string>{"r"});
}

TEST_F(BatchRules, WhatCannotBeUsedStopsBeforeAnyFileIsTouched) {
  const std::string a = MakeFile("t/a.txt");
  WriteFile(P("unknown"), "namoru-rules 1\n\ncolour = red\n");
  WriteFile(P("newer"), "namoru-rules 2\n");
  // A valid file, so that the rows using it fail because of how the options are combined and not
  // because of its content.
  WriteFile(P("good"), "namoru-rules 1\nname = on\n");
  const struct {
    const char* why;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"unknown key", {"--rules", P("unknown"), a}, "'" + P("unknown") + "': 規則ファイルの 3 行目: 知らない設定です: 'colour'"},
      {"newer version", {"--rules", P("newer"), a},
       "'" + P("newer") + "': この規則ファイルは新しい版（2）の Namoru で作られたため読めません。この Namoru が読めるのは版 1 までです"},
      {"missing file", {"--rules", P("none"), a}, "規則ファイルを読めません: '" + P("none") + "'（ファイルが見つかりません）"},
      {"a folder", {"--rules", P("t"), a}, "規則ファイルを読めません: '" + P("t") + "'（フォルダです）"},
      {"after a conversion option", {"--name", "x", "--rules", P("good"), a},
       "--rules は変換の指定より前に指定してください（後の指定が規則ファイルの設定に加わるか、それを置き換えます）"},
      {"twice", {"--rules", P("good"), "--rules", P("good"), a}, "--rules は一度だけ指定できます"},
      {"with --undo", {"--rules", P("good"), "--undo", P("u")}, "--undo は他のオプションやパスと一緒に指定できません"},
      {"force alone", {"--name", "x", "--force", a}, "--force は --save-rules と一緒に指定してください"},
      {"save with a path", {"--name", "x", "--save-rules", P("s"), a},
       "--save-rules は規則を保存するだけで、ファイルを変換しません。パス、--files0-from、--names-from、--dry-run、--undo-file、"
       "--no-journal とは同時に指定できません"},
      {"save with a list of names", {"--names-from", P("good"), "--save-rules", P("s")},
       "--save-rules は規則を保存するだけで、ファイルを変換しません。パス、--files0-from、--names-from、--dry-run、--undo-file、"
       "--no-journal とは同時に指定できません"},
      {"save nothing", {"--save-rules", P("s")},
       "変換の指定がありません（--name、--ext、--created、--modified、--times、--attr、または名前の規則を指定してください）"},
  };
  // The whole folder this time, not just t: a refused --save-rules must not have made the file s.
  const TreeState before = State();
  for (const auto& c : cases) {
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 2) << c.why;
    // The entire error output is compared, so a second message or a missing hint fails the row.
    EXPECT_EQ(o.err, "namoru-batch: " + c.message + "\n" + kUsageHint) << c.why;
    EXPECT_EQ(o.out, "") << c.why;
    EXPECT_EQ(State(), before) << c.why;
  }
  // A template the recipe refuses is not saved.
  const Outcome bad = Run({"--template", "{nmae}", "--save-rules", P("s")});
  EXPECT_EQ(bad.status, 2);
  // Looks just for the misspelt token, which is enough to show that the template is checked when
  // it is saved and not first when it is used.
  EXPECT_NE(bad.err.find("nmae"), std::string::npos) << bad.err;
  EXPECT_EQ(State(), before);
}

TEST_F(BatchRules, TheFileIsUtf8InEitherLocale) {
  if (!HaveShiftJisLocale()) GTEST_SKIP() << "locale ja_JP.sjis is missing (run scripts/deps.sh)";
  // The arguments reach the command as CP932 bytes, while the file is expected in UTF-8 below, so
  // saving has to convert them.
  Invocation save{{"--template", Cp932("旅行_{n:01}"), "--replace", Cp932("写"), Cp932("真"), "--save-rules", P("r")}};
  save.locale = "ja_JP.sjis";
  const Outcome saved = Run(save);
  EXPECT_EQ(saved.status, 0) << saved.err;
  // One search across both lines, which also checks that the rule comes directly after the
  // template.
  EXPECT_NE(ReadFile(P("r")).find("\ntemplate = \"旅行_{n:01}\"\nrule = replace name \"写\" \"真\"\n"), std::string::npos)
      << ReadFile(P("r"));

  // Read in the UTF-8 locale and in Shift_JIS: the same names.
  const std::string a = MakeFile("t/a.txt");
  // A dry run, so a.txt is still there for the same command in the other locale.
  const Outcome utf8 = Run({"--rules", P("r"), "--dry-run", a});
  EXPECT_EQ(Lines(utf8.out).at(0).rfind(a + " → " + P("t/旅行_01.txt"), 0), 0u) << utf8.out;
  Invocation sjis{{"--rules", P("r"), "--dry-run", a}};
  sjis.locale = "ja_JP.sjis";
  const Outcome inSjis = Run(sjis);
  // The same name as in the UTF-8 run, now as CP932 bytes. at(0) throws when nothing was printed,
  // which fails the test instead of reading past the end.
  EXPECT_EQ(Lines(inSjis.out).at(0).rfind(a + Cp932(" → ") + P("t/") + Cp932("旅行_01.txt"), 0), 0u) << inSjis.err;

  // A text Shift_JIS cannot hold stops the command in that locale.
  WriteFile(P("vu"), "namoru-rules 1\nname = on\nname-text = ゔ\n");
  Invocation vu{{"--rules", P("vu"), a}};
  vu.locale = "ja_JP.sjis";
  const Outcome refused = Run(vu);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err.rfind(Cp932("namoru-batch: '") + P("vu") + Cp932("': 規則ファイルの 3 行目: 文字列に Shift_JIS で表せない文字があります")),
            0u)
      << refused.err;
  // The name rule was valid up to its text, so this makes sure that no part of it was applied.
  EXPECT_EQ(Names("t"), std::vector<std::string>{"a.txt"});
}

}  // namespace
}  // namespace namoru::batch::test
