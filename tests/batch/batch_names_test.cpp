// namoru-batch's names beyond the serial number, through its real binary:
// templates, replacements, case, width and kana, order, counters per folder and
// lists of names, with the dry run, the undo, both code pages, and the errors
// that stop it before any file is touched.

#include <clocale>
#include <filesystem>
#include <locale.h>

#include "BatchFixture.h"
#include "engine/Text.h"
#include "tests/support/SamplePhotos.h"

namespace namoru::batch::test {
namespace {

// A real run's line for a renamed file is "old → new", then kRenamed, then kTail, which says that
// times and attributes stayed as they were. A refused rename has " ： 変更失敗" in place of kRenamed
// but the same kTail.
const std::string kRenamed = " ： 変更成功";
const std::string kTail = "、ファイル日時変更なし、属性変更なし";

// newlocale returns null when the system has no such locale, so a test can skip instead of failing
// on a machine without it. The handle is freed at once because its existence is the whole answer.
bool HaveShiftJisLocale() {
  locale_t sjis = ::newlocale(LC_CTYPE_MASK, "ja_JP.sjis", nullptr);
  if (sjis) ::freelocale(sjis);
  return sjis != nullptr;
}

// The literals here are UTF-8, so what a Shift_JIS run is given or prints must be converted first.
// value() counts on the text being one CP932 can hold: カメラ and ヴ are, ゔ (U+3094) is not.
std::string Cp932(const std::string& utf8) { return FromUtf8(utf8, CodePage::Cp932).value(); }

using BatchNames = BatchTest;

TEST_F(BatchNames, EachRuleOnRealFiles) {
  // Rules work one after the other on the result so far: "abc" becomes "bbc" by a→b and then "ccc"
  // by b→c, while the other order would give "bcc". In {n:10:5} the counter starts at 10 and steps
  // by 5, and {n:001} pads to three digits. A file without an extension has an empty {ext}, so "b"
  // with "{ext}x" ends as "b.x". With --on all the dot before the extension is replaced too.
  const struct {
    const char* why;
    std::vector<std::string> files;
    std::vector<std::string> options;
    std::vector<std::string> names;  // after the run, sorted
  } cases[] = {
      {"keep part of the old name, lower-case extension", {"IMG_0042.JPG", "IMG_0043.JPG"},
       {"--replace", "IMG", "旅行", "--on", "ext", "--case", "lower"}, {"旅行_0042.jpg", "旅行_0043.jpg"}},
      {"template with the folder and a counter", {"a.txt", "b.txt"}, {"--template", "{parent}_{n:001}_{name}"},
       {"t_001_a.txt", "t_002_b.txt"}},
      {"counter with a step", {"a", "b", "c"}, {"--template", "{n:10:5}"}, {"10", "15", "20"}},
      {"regular expression with groups and case", {"Img_1.png", "img_22.png"},
       {"--replace-regex", "(?i)^img_(?<no>\\d+)$", "photo-${no}"}, {"photo-1.png", "photo-22.png"}},
      {"extension template", {"a.jpeg", "b"}, {"--ext-template", "{ext}x"}, {"a.jpegx", "b.x"}},
      {"the old rule, then a replacement", {"a.txt", "b.txt"}, {"--name", "trip", "--name-start", "01", "--replace", "trip", "旅"},
       {"旅01.txt", "旅02.txt"}},
      {"half width, then lower case", {"ＡＢＣ１２３ ｶﾒﾗ.txt"}, {"--width", "half", "--case", "lower"}, {"abc123 カメラ.txt"}},
      {"full width", {"ab-1.txt"}, {"--width", "full"}, {"ａｂ－１.txt"}},
      {"kana", {"カメラ.txt", "かめら2.txt"}, {"--kana", "hiragana"}, {"かめら.txt", "かめら2.txt"}},
      {"whole name", {"a.b.c"}, {"--on", "all", "--replace", ".", "_"}, {"a_b_c"}},
      {"the order of rules counts", {"abc.txt"}, {"--replace", "a", "b", "--replace", "b", "c"}, {"ccc.txt"}},
      {"modified time", {"a.txt"}, {"--template", "{modified:%Y%m%d_%H%M%S_%EY}"}, {"20200615_120000_令和2年.txt"}},
  };
  for (const auto& c : cases) {
    // The rows share the same checks, so the trace is what tells which row failed.
    SCOPED_TRACE(c.why);
    ExpectNamesAfterRun(c.options, c.files, c.names);
  }
}

TEST_F(BatchNames, TheRunPrintsItsLinesAndItsUndoPutsTheNamesBack) {
  const std::string a = MakeFile("IMG_0001.JPG"), b = MakeFile("IMG_0002.JPG");
  const TreeState before = State();
  // The template makes the name alone, and --on ext turns the case rule after it to the extension:
  // IMG_0001.JPG becomes 旅行_01 plus .jpg.
  const Outcome o = Run({"--template", "旅行_{n:01}", "--on", "ext", "--case", "lower", "--undo-file", P("u.undo"), a, b});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{a + " → " + P("旅行_01.jpg") + kRenamed + kTail,
                                                    b + " → " + P("旅行_02.jpg") + kRenamed + kTail}));
  // The undo is given no paths: the file written by the run has to hold both names of each rename.
  const Outcome undo = Run({"--undo", P("u.undo")});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(State(), before);
}

TEST_F(BatchNames, TheDryRunForeseesClashesAndTouchesNothing) {
  const std::string a = MakeFile("a1.txt"), b = MakeFile("a2.txt"), c = MakeFile("x.txt");
  const TreeState before = State();
  // Taking out the digits turns a1 and a2 both into a.txt, while x.txt has none and keeps its
  // name. One foreseen failure is enough for status 1.
  const Outcome o = Run({"--dry-run", "--replace-regex", "\\d", "", a, b, c});
  EXPECT_EQ(o.status, 1) << o.err;
  // kTail does not fit here, since a dry run prints the attribute value itself instead of
  // "属性変更なし".
  const std::string tail = "、ファイル日時変更なし、属性 0x20";
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{
                              a + " → " + P("a.txt") + " ： 変更予定" + tail,
                              b + " → " + P("a.txt") + " ： 変更予定" + tail +
                                  "（名前の変更は失敗します：1 番目のファイルが先にこの名前になります）",
                              c + " ： ファイル名変更なし" + tail,
                          }));
  EXPECT_EQ(State(), before);
  // A dry run changes nothing that could be undone, so it must not leave a journal either.
  EXPECT_TRUE(Journals().empty());
  // In the run, the second file is refused its name: nothing is replaced.
  const Outcome run = Run({"--replace-regex", "\\d", "", a, b, c});
  EXPECT_EQ(run.status, 1);
  // The second line belongs to a2.txt. By then a1.txt has taken the name a.txt, so the rename
  // fails as the dry run foretold.
  EXPECT_EQ(Lines(run.out)[1], b + " → " + P("a.txt") + " ： 変更失敗" + kTail);
  // The first rename stands although the second failed: a failure of one file does not take back
  // those done before it.
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "a2.txt", "x.txt"}));
}

TEST_F(BatchNames, BadInputStopsBeforeAnyFileIsTouched) {
  const std::string a = MakeFile("a.txt"), b = MakeFile("b.txt");
  WriteFile(P("one.list"), "x\n");
  // Some rows depend on their arguments' order or size. In "replace without its replacement" the
  // path comes first, as after "x" it would be taken for the second value. "empty name" spoils
  // just the second file, yet the first must stay too. "too long" is 252 letters plus ".txt", 256
  // bytes, one more than a file name may have. "dot dot" empties the extension, since "..." before
  // "txt" would be a valid name.
  const struct {
    const char* why;
    std::vector<std::string> args;
    // A part of the message, looked up with find, so a row need give just the words that tell its
    // error from the others.
    const char* says;
  } cases[] = {
      {"unknown token", {"--template", "{nam}", a}, "テンプレートに不明な項目 '{nam}' があります"},
      {"unclosed brace", {"--template", "{name", a}, "{ が閉じていません"},
      {"invalid regex, with its position", {"--replace-regex", "a(b", "x", a}, "正規表現が正しくありません（位置 3: missing closing parenthesis）"},
      {"unknown group", {"--replace-regex", "a", "$1", a}, "グループ '1'"},
      {"bad date field", {"--template", "{modified:%Q}", a}, "'%Q'"},
      {"template and --name", {"--template", "x", "--name", "y", a}, "どれか一つだけ"},
      {"--ext-template and --ext", {"--ext-template", "x", "--ext", "y", a}, "同時に指定できません"},
      {"--sort and --order", {"--sort", "--order", "natural", "--name", "x", a}, "--sort と --order"},
      {"unknown order", {"--order", "size", "--name", "x", a}, "--order には"},
      {"unknown metadata key", {"--template", "{exif:Exif.Image.Nothing}", a}, "{exif:キー} のキーが正しくありません"},
      {"unknown case", {"--case", "camel", a}, "--case には"},
      {"unknown part", {"--on", "stem", "--case", "lower", a}, "--on には"},
      {"replace without its replacement", {a, "--replace", "x"}, "二つの値"},
      {"list too short", {"--names-from", P("one.list"), a, b}, "名前の一覧の行数（1）がファイルの数（2）と合いません"},
      {"list missing", {"--names-from", P("none.list"), a}, "名前の一覧を読めません"},
      {"empty name", {"--on", "all", "--replace-regex", "^b.*", "", a, b},
       "新しい名前を作れません（2 番目のファイル）: '"},
      {"slash", {"--template", "{name}/x", a}, "\"/\""},
      {"dot dot", {"--template", "..", "--ext-template", "", a}, "\".\" か \"..\""},
      {"too long", {"--template", std::string(252, 'x'), a}, "長すぎます（256 バイト"},
      {"undo with a rule", {"--undo", P("u.undo"), "--case", "lower"}, "--undo は"},
  };
  // Taken after one.list is written, so the list belongs to the expected state. Each row is
  // compared with it, which ties a touched file to the row that did it.
  const TreeState before = State();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const Outcome o = Run(c.args);
    // Status 2 means the command refused to start, 1 that it ran and some file could not be done.
    // With 2 there are no result lines, hence the empty output.
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_EQ(State(), before);
  }
  EXPECT_TRUE(Journals().empty());
}

TEST_F(BatchNames, AFileLackingWhatATokenNeedsGetsItsLineAndTheOthersGoOn) {
  const std::string a = MakeFile("a.txt");
  // P gives a path without making the file, so this one does not exist. That is a failure of one
  // file and not bad input: the run goes on and ends with 1 instead of 2.
  const std::string gone = P("gone.txt");
  const Outcome o = Run({"--template", "{modified:%Y}", a, gone});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{a + " → " + P("2020.txt") + kRenamed + kTail,
                                                    gone + " ： 変更不可（更新日時を読めません）"}));
}

// Names from the date taken, numbered in the order taken: a photo without a
// date gets its line and keeps its name; the undo puts every name back.
TEST_F(BatchNames, NamesAndOrderFromTheDateTaken) {
  using namoru::test::JpegWithDate;
  // The paths are passed as late, none, early, so neither the order given nor the order of names
  // matches the order taken.
  const std::string late = MakeFile("IMG_0042.JPG", kReference, JpegWithDate("2019:08:15 10:20:30"));
  const std::string early = MakeFile("IMG_0100.JPG", kReference, JpegWithDate("2019:08:14 08:00:00"));
  const std::string none = MakeFile("IMG_0007.JPG", kReference, "no picture");
  const TreeState before = State();
  // For the early photo the template gives "2019-08-14_IMG_0100_01", the replacement cuts it to
  // "2019-08-14_0100_01", and the case rule turns .JPG into .jpg. The underscores in the pattern
  // keep the date and the counter out of the match.
  const Outcome o = Run({"--order", "taken", "--template", "{taken:%F}_{name}_{n:01}", "--replace-regex",
                         "_IMG_(\\d+)_", "_$1_", "--on", "ext", "--case", "lower", "--undo-file", P("u.undo"), late,
                         none, early});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{early + " → " + P("2019-08-14_0100_01.jpg") + kRenamed + kTail,
                                                    late + " → " + P("2019-08-15_0042_02.jpg") + kRenamed + kTail,
                                                    none + " ： 変更不可（撮影日時がありません）"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"2019-08-14_0100_01.jpg", "2019-08-15_0042_02.jpg", "IMG_0007.JPG"}));
  const Outcome undo = Run({"--undo", P("u.undo")});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(State(), before);
  // This has to follow the undo, which brings the old paths back. Without a case rule the
  // extension stays .JPG.
  const Outcome exif = Run({"--template", "{exif:Model}_{name}", "--dry-run", late, none});
  EXPECT_EQ(exif.status, 1) << exif.err;
  EXPECT_EQ(Lines(exif.out), (std::vector<std::string>{late + " → " + P("Namoru Test_IMG_0042.JPG") +
                                                           " ： 変更予定、ファイル日時変更なし、属性 0x20",
                                                       none + " ： 変更不可（メタデータに Model の値がありません）"}));
}

TEST_F(BatchNames, OrderAndCountersNumberAsAPersonExpects) {
  const struct {
    const char* why;
    std::vector<std::string> options;
    std::vector<std::string> names;
  } cases[] = {
      {"natural", {"--order", "natural", "--template", "{n}-{name}"}, {"1-img1", "2-img2", "3-img10", "4-img2"}},
      {"natural reversed", {"--order", "natural", "--reverse", "--template", "{n}-{name}"},
       {"1-img2", "2-img10", "3-img2", "4-img1"}},
      {"by name, as --sort", {"--order", "name", "--template", "{n}-{name}"}, {"1-img1", "2-img10", "3-img2", "4-img2"}},
      {"by last write", {"--order", "modified", "--template", "{n}-{name}"}, {"1-img2", "2-img1", "3-img10", "4-img2"}},
      {"a counter per folder, with the old rule", {"--order", "natural", "--counter-per-folder", "--name", "f", "--name-start", "1"},
       {"f1", "f2", "f3", "f1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    MakeFolder("t/u");
    // Given as 10, 2, 1, an order that no row expects, so an ignored --order would show. Natural
    // order gives 1, 2, 10, plain names 1, 10, 2, and the times 2, 1, 10. The file in t/u comes
    // last in all three, and first when reversed. With a counter per folder it starts again at 1.
    const std::vector<std::string> files = {MakeFile("t/img10", Utc(2020, 1, 3)), MakeFile("t/img2", Utc(2020, 1, 1)),
                                            MakeFile("t/img1", Utc(2020, 1, 2)), MakeFile("t/u/img2", Utc(2020, 1, 4))};
    std::vector<std::string> args = c.options;
    args.insert(args.end(), files.begin(), files.end());
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    // The lines come in the order of processing; the names after their folders.
    std::vector<std::string> given;
    for (const std::string& line : Lines(o.out)) {
      const std::size_t arrow = line.find(" → ");
      const std::size_t end = line.find(" ： ");
      // The last slash before " ： " lies in the new path, as that follows the arrow. From
      // ".../t/img1 → .../t/1-img1 ： ..." this cuts "1-img1". Without an arrow it would cut the
      // old name, which the check below catches.
      given.push_back(line.substr(line.rfind('/', end) + 1, end - line.rfind('/', end) - 1));
      EXPECT_NE(arrow, std::string::npos) << line;
    }
    EXPECT_EQ(given, c.names);
    // The run has renamed the files, so the next row needs a fresh folder.
    std::filesystem::remove_all(P("t"));
  }
}

TEST_F(BatchNames, NamesFromAListInUtf8AndInShiftJis) {
  const std::string a = MakeFile("a.txt"), b = MakeFile("b.JPG");
  // One line ends in CR LF and the other in LF, and neither ending may get into a name. The list
  // gives the name without extension: b.JPG becomes second.JPG.
  WriteFile(P("names.list"), "一つ目\r\nsecond\n");
  Outcome o = Run({"--names-from", P("names.list"), a, b});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Names(), (std::vector<std::string>{"names.list", "second.JPG", "一つ目.txt"}));

  // The skip stands here and not at the top so that the UTF-8 half is checked on any machine.
  if (!HaveShiftJisLocale()) GTEST_SKIP() << "locale ja_JP.sjis is missing (run scripts/deps.sh)";
  const std::string c = MakeFile("c.txt"), d = MakeFile("d.txt");
  // The second byte of ソ in CP932 is 0x5C, the backslash, so code that reads single bytes would
  // spoil it. The first list also ends without a newline, and its last name must still count. The
  // mark EF BB BF makes the second list UTF-8 although the locale is Shift_JIS.
  const struct {
    const char* why;
    std::string list;
  } lists[] = {
      {"in the code page", Cp932("写真\nソ")},
      {"in UTF-8 with its mark", "\xEF\xBB\xBF写真\nソ\n"},
  };
  for (const auto& l : lists) {
    SCOPED_TRACE(l.why);
    WriteFile(P("sjis.list"), l.list);
    Invocation inv{{"--names-from", P("sjis.list"), c, d}};
    inv.locale = "ja_JP.sjis";
    o = Run(inv);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, c + Cp932(" → ") + P(Cp932("写真.txt")) + Cp932(kRenamed + kTail) + "\n" + d + Cp932(" → ") +
                         P(Cp932("ソ.txt")) + Cp932(kRenamed + kTail) + "\n");
    // Back for the next list.
    ASSERT_EQ(::rename(P(Cp932("写真.txt")).c_str(), c.c_str()), 0);
    // ASSERT, because the next list cannot be tested unless c and d are back.
    ASSERT_EQ(::rename(P(Cp932("ソ.txt")).c_str(), d.c_str()), 0);
  }
}

TEST_F(BatchNames, TheShiftJisCodePageRefusesANameItCannotHold) {
  if (!HaveShiftJisLocale()) GTEST_SKIP() << "locale ja_JP.sjis is missing (run scripts/deps.sh)";
  const std::string a = MakeFile(Cp932("ヴィオラ.txt")), b = MakeFile(Cp932("カメラ.txt"));
  const TreeState before = State();
  // カメラ can become かめら, but ヴ would become ゔ, which Shift_JIS lacks. The bad name is given second,
  // so the message counts 2 and the good first file must be left alone as well.
  Invocation inv{{"--kana", "hiragana", b, a}};
  inv.locale = "ja_JP.sjis";
  Outcome o = Run(inv);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  // a already holds CP932 bytes, so it is joined between converted parts and not converted again.
  EXPECT_NE(o.err.find(Cp932("新しい名前を作れません（2 番目のファイル）: '") + a + "': " +
                       Cp932("Shift_JIS で表せない文字（U+3094）が入ります")),
            std::string::npos)
      << o.err;
  EXPECT_EQ(State(), before);
  // Katakana the other way round are held: the run goes through.
  inv = Invocation{{"--width", "full", "--kana", "katakana", "--template", Cp932("{name}ー{n:01}"), b}};
  // The assignment above replaced the whole Invocation, its locale included.
  inv.locale = "ja_JP.sjis";
  o = Run(inv);
  EXPECT_EQ(o.status, 0) << o.err;
  // The counter's 01 comes out as ０１: the width rule works on what the template made, although
  // --template is given after it. The extension is left in half width.
  EXPECT_EQ(o.out, b + Cp932(" → ") + P(Cp932("カメラー０１.txt")) + Cp932(kRenamed + kTail) + "\n");
}

}  // namespace
}  // namespace namoru::batch::test
