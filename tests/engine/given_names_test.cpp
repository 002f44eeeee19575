// The names a recipe gives a whole list of real files, made before any file
// is touched: the stops that name a file and the reason, the files left alone
// for what they lack, counters per folder, times read only where asked, and
// the run that takes the names from there.

#include <gtest/gtest.h>

#include "FileFixture.h"
#include "TestSupport.h"
#include "engine/Apply.h"
#include "engine/Errors.h"
#include "engine/Plan.h"
#include "engine/Run.h"
#include "engine/names/GivenNames.h"
#include "engine/names/NameRecipe.h"
#include "tests/support/SamplePhotos.h"

namespace namoru {
namespace {

using test::ScopedCodePage;
using test::ScopedTimeZone;
using test::TempFolder;

// Sets only the name template and leaves the rest of the choice at its defaults. The file's own
// extension then follows the result, so "{parent}-{n}-{name}" for a/x.JPG gives "a-1-x.JPG".
NameRecipeChoice Template(const char* text) {
  NameRecipeChoice choice;
  choice.nameTemplate = text;
  return choice;
}

// Flattens the result to one string per file, in list order, so that a single comparison covers
// names and refusals together. A file with a problem shows as "!" plus its reason, and Name(i) is
// read only where Problem(i) is null.
std::vector<std::string> NamesOf(const GivenNames& given) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < given.Count(); ++i) {
    const Text* problem = given.Problem(i);
    names.push_back(problem ? "!" + *problem : std::string(given.Name(i)));
  }
  return names;
}

TEST(GiveNamesTest, NamesForAWholeListWithCountersPerFolder) {
  TempFolder dir;
  ::mkdir((dir / "a").c_str(), 0755);
  ::mkdir((dir / "b").c_str(), 0755);
  // The folders alternate a, b, a, b, which tells the two counters apart: one shared counter runs
  // 1, 2, 3, 4, while a counter per folder gives 1, 1, 2, 2.
  const std::vector<Text> paths = {dir.MakeFile("a/x.JPG"), dir.MakeFile("b/y.JPG"), dir.MakeFile("a/z.png"),
                                   dir.MakeFile("b/w")};
  const struct {
    const char* what;
    bool perFolder;
    std::vector<std::string> expected;
  } cases[] = {
      {"one counter", false, {"a-1-x.JPG", "b-2-y.JPG", "a-3-z.png", "b-4-w"}},
      {"a counter per folder", true, {"a-1-x.JPG", "b-1-y.JPG", "a-2-z.png", "b-2-w"}},
  };
  for (const auto& c : cases) {
    NameRecipeChoice choice = Template("{parent}-{n}-{name}");
    choice.counterPerFolder = c.perFolder;
    const NameRecipe recipe(choice, ChangeSettings{});
    EXPECT_EQ(NamesOf(*GiveNames(paths, recipe)), c.expected) << c.what;
  }
}

// In each case the first file gets a usable name and only the second fails, so the stop has to
// come from checking the whole list and has to point at the right file.
TEST(GiveNamesTest, ANameNoFileCanHaveStopsBeforeAnyFileNamingIt) {
  TempFolder dir;
  const Text first = dir.MakeFile("first.txt");
  const Text second = dir.MakeFile("second.txt");
  // A list of names for files that lose their extension.
  const auto list = [](Text second) {
    // The empty extension template matters for the dot cases: with .txt kept, "." would become
    // "..txt", which is an ordinary name.
    NameRecipeChoice choice;
    choice.listNames = std::vector<Text>{"x", std::move(second)};
    choice.extTemplate = "";
    return choice;
  };
  NameRecipeChoice empty;
  // RulePart::Whole lets the pattern take the extension as well, so second.txt becomes nothing at
  // all. The anchor keeps first.txt out of the match.
  empty.rules.push_back(NameRuleChoice{NameRuleKind::RegexReplace, RulePart::Whole, "^second.*", ""});
  NameRecipeChoice kana;
  // Turning katakana ヴ into hiragana gives ゔ (U+3094), a character Shift_JIS lacks, so the name is
  // refused only under that code page.
  kana.rules.push_back(NameRuleChoice{NameRuleKind::Kana, RulePart::Stem, "hiragana", ""});
  // second + 2 + the x's + .txt: one byte more than the 255 the file system takes.
  const Text tooLong = "{name}{n}" + std::string(245, 'x');
  // Each row pairs a recipe with a part of the reason expected in the message. The "nul" row
  // passes a length of 3 to std::string, since without it the text would end at the NUL and leave
  // the valid name "a".
  const struct {
    const char* what;
    NameRecipeChoice choice;
    CodePage cp;
    const char* says;
  } cases[] = {
      {"empty", empty, CodePage::Utf8, "名前が空になります"},
      {"dot", list("."), CodePage::Utf8, "\".\" か \"..\""},
      {"dot dot", list(".."), CodePage::Utf8, "\".\" か \"..\""},
      {"slash", list("a/b"), CodePage::Utf8, "\"/\""},
      {"nul", list(std::string("a\0b", 3)), CodePage::Utf8, "NUL"},
      {"too long", Template(tooLong.c_str()), CodePage::Utf8,
       "長すぎます（256 バイト。このファイルシステムでは 255 バイトまで）"},
      {"not in Shift_JIS", kana, CodePage::Cp932, "U+3094"},
  };
  for (const auto& c : cases) {
    ScopedCodePage page(c.cp);
    std::vector<Text> paths = {first, second};
    // The second file is replaced by one whose name is stored in Shift_JIS bytes. This happens
    // after the code page is set, and the file stays at index 1 so that the checks below hold for
    // this row too.
    if (c.cp == CodePage::Cp932) paths = {first, dir.MakeFile(*FromUtf8("ヴ.txt", CodePage::Cp932))};
    const NameRecipe recipe(c.choice, ChangeSettings{});
    try {
      GiveNames(paths, recipe);
      ADD_FAILURE() << c.what << ": no stop";
    } catch (const NameStop& stop) {
      // The position counts from 0, while the message counts from 1 and so says 2 for the same
      // file.
      EXPECT_EQ(stop.position, 1u) << c.what;
      const std::string message = ToUtf8(stop.Message(), c.cp);
      // rfind with start 0 can match only at the very beginning, so this is a prefix test. Message
      // and path are both converted to UTF-8 first, because the expected literals are UTF-8.
      EXPECT_EQ(message.rfind("新しい名前を作れません（2 番目のファイル）: '" + ToUtf8(paths[1], c.cp) + "': ", 0), 0u)
          << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << c.what << ": " << message;
    }
  }
}

TEST(GiveNamesTest, AListThatDoesNotHoldOneNamePerFileIsRefused) {
  TempFolder dir;
  const std::vector<Text> paths = {dir.MakeFile("a"), dir.MakeFile("b")};
  // One name too few and one too many: neither is padded or cut to fit, and the error reports both
  // counts.
  for (std::vector<Text> names : {std::vector<Text>{"x"}, std::vector<Text>{"x", "y", "z"}}) {
    NameRecipeChoice choice;
    choice.listNames = names;
    const NameRecipe recipe(choice, ChangeSettings{});
    try {
      GiveNames(paths, recipe);
      ADD_FAILURE() << "no error for " << names.size() << " names";
    } catch (const RecipeError& e) {
      EXPECT_EQ(e.message, "名前の一覧の行数（" + std::to_string(names.size()) + "）がファイルの数（2）と合いません");
    }
  }
}

TEST(GiveNamesTest, TimesComeFromTheFileAndAMissingFileIsLeftAloneWithItsReason) {
  // In POSIX notation the sign is reversed: "JST-9" means nine hours ahead of UTC.
  ScopedTimeZone zone("JST-9");
  TempFolder dir;
  const Text photo = dir.MakeFile("photo.jpg");  // last write 2019-03-04 05:06:07 UTC, 14:06:07 in Japan
  const Text gone = dir / "gone.jpg";
  // %EY gives the year in the Japanese era. March 2019 is still Heisei 31, as Reiwa began on 1 May
  // 2019.
  const NameRecipe recipe(Template("{modified:%Y%m%d_%H%M%S %EY}"), ChangeSettings{});
  const auto given = GiveNames({photo, gone}, recipe);
  EXPECT_EQ(NamesOf(*given), (std::vector<std::string>{"20190304_140607 平成31年.jpg", "!更新日時を読めません"}));
}

// The date taken and metadata values come from each file's own bytes; a file
// that lacks them is left alone with its reason, and the others are named.
TEST(GiveNamesTest, DateTakenAndMetadataValuesComeFromTheFile) {
  ScopedTimeZone zone("JST-9");
  TempFolder dir;
  const Text local = dir.MakeFile("IMG_0042.JPG", test::JpegWithDate("2019:08:15 10:20:30"));
  // This date carries its own offset, so it is converted to local time: 23:30 at +00:00 is 08:30
  // the next day in Japan, hence 2019-08-16 below. The first photo has no offset and keeps its
  // 10:20 as written.
  const Text zoned = dir.MakeFile("IMG_0043.JPG", test::PhotoBytes(Exiv2::ImageType::jpeg,
                                                            {{"Exif.Photo.DateTimeOriginal", "2019:08:15 23:30:00"},
                                                             {"Exif.Photo.OffsetTimeOriginal", "+00:00"}}));
  const Text tagged = dir.MakeFile("tagged.jpg", test::PhotoBytes(Exiv2::ImageType::jpeg,
                                                           {{"Exif.Photo.DateTimeOriginal", "2020:01:02 03:04:05"}},
                                                           {{"Xmp.dc.title", "海辺"}},
                                                           {{"Iptc.Application2.City", "Kamakura"}}));
  // A date tag that is present but all zeros is reported as unreadable, whereas plain.txt, which
  // has no date, is reported as lacking one.
  const Text zeros = dir.MakeFile("zeros.jpg", test::JpegWithDate("0000:00:00 00:00:00"));
  const Text plain = dir.MakeFile("plain.txt");
  const Text gone = dir / "gone.jpg";
  const std::vector<Text> paths = {local, zoned, tagged, zeros, plain, gone};
  // Expected values follow the order of paths. When several values are missing, the reason names
  // the first one in the template: the first photo has a Model and so is refused for its title,
  // while the tagged one is refused for its Model although its title and city exist.
  const struct {
    const char* text;
    std::vector<std::string> expected;
  } cases[] = {
      {"{taken:%F}_{name}",
       {"2019-08-15_IMG_0042.JPG", "2019-08-16_IMG_0043.JPG", "2020-01-02_tagged.jpg", "!撮影日時を読み取れません",
        "!撮影日時がありません", "!撮影日時を読み取れません（ファイルを開けません）"}},
      {"{taken:%Ex %H%M}",
       {"令和元年8月15日 1020.JPG", "令和元年8月16日 0830.JPG", "令和2年1月2日 0304.jpg", "!撮影日時を読み取れません",
        "!撮影日時がありません", "!撮影日時を読み取れません（ファイルを開けません）"}},
      {"{exif:Model}-{exif:Xmp.dc.title}-{exif:Iptc.Application2.City}",
       {"!メタデータに Xmp.dc.title の値がありません", "!メタデータに Model の値がありません",
        "!メタデータに Model の値がありません", "!メタデータに Xmp.dc.title の値がありません",
        "!メタデータに Model の値がありません", "!メタデータに Model の値がありません"}},
      {"{exif:Xmp.dc.title}_{exif:Iptc.Application2.City}",
       {"!メタデータに Xmp.dc.title の値がありません", "!メタデータに Xmp.dc.title の値がありません",
        "海辺_Kamakura.jpg", "!メタデータに Xmp.dc.title の値がありません",
        "!メタデータに Xmp.dc.title の値がありません", "!メタデータに Xmp.dc.title の値がありません"}},
      {"{exif:Exif.Image.Model}", {"Namoru Test.JPG", "!メタデータに Exif.Image.Model の値がありません",
                                   "!メタデータに Exif.Image.Model の値がありません", "Namoru Test.jpg",
                                   "!メタデータに Exif.Image.Model の値がありません",
                                   "!メタデータに Exif.Image.Model の値がありません"}},
  };
  for (const auto& c : cases) {
    const NameRecipe recipe(Template(c.text), ChangeSettings{});
    EXPECT_EQ(NamesOf(*GiveNames(paths, recipe)), c.expected) << c.text;
  }
}

TEST(GiveNamesTest, NamesThatAreNoTextOfTheShiftJisCodePageAreLeftAlone) {
  ScopedCodePage page(CodePage::Cp932);
  TempFolder dir;
  const Text bad = dir.MakeFile("a\x81");  // a lead byte at the end: no character
  const Text good = dir.MakeFile("b.txt");
  const NameRecipe recipe(Template("{name}_x"), ChangeSettings{});
  const auto given = GiveNames({bad, good}, recipe);
  // The reason is produced in the current code page, so the UTF-8 literal goes through SysText
  // before the comparison. The unreadable name does not stop the list, and b.txt still gets its
  // name.
  EXPECT_EQ(NamesOf(*given)[0], "!" + SysText("ファイル名かフォルダ名を文字として読めません"));
  EXPECT_EQ(NamesOf(*given)[1], "b_x.txt");
}

// --- The run and the plan take the names given -------------------------------------

TEST(GivenNamesRunTest, TheRunRenamesAndRefusesAsTheNamesSay) {
  ScopedTimeZone zone("UTC0");
  TempFolder dir;
  const Text a = dir.MakeFile("IMG_0001.JPG");
  const Text b = dir.MakeFile("IMG_0002.JPG");
  const Text gone = dir / "IMG_0003.JPG";
  NameRecipeChoice choice = Template("旅行_{n:01}_{modified:%Y}");
  // Only the extension is lowered, so .JPG becomes .jpg and the stem stays as the template made
  // it.
  choice.rules.push_back(NameRuleChoice{NameRuleKind::Case, RulePart::Ext, "lower", ""});
  ChangeSettings settings;
  // Names are held by index, so the run below must receive the same files in the same order as
  // this call.
  settings.Given = GiveNames({a, b, gone}, NameRecipe(choice, settings));

  ChangeLogList records;
  LinesResultLog log;
  RunConversion(std::vector<Text>{a, b, gone}, settings, records, log);
  const std::string tail = "、ファイル日時変更なし、属性変更なし";
  EXPECT_EQ(log.Lines(), (std::vector<Text>{a + " → " + (dir / "旅行_01_2019.jpg") + " ： 変更成功" + tail,
                                            b + " → " + (dir / "旅行_02_2019.jpg") + " ： 変更成功" + tail,
                                            gone + " ： 変更不可（更新日時を読めません）"}));
  // The refused file still has a record, at its own index, and that record says nothing was done
  // to it. The undo can therefore be given the complete list.
  EXPECT_TRUE(NothingReached(records.At(2)));

  // The undo puts the names back.
  UndoChanges(records, settings.ChangeDateTime, log);
  // access with F_OK tests only that the path exists, which is enough here because the run had
  // renamed both files away from these paths.
  EXPECT_EQ(::access(a.c_str(), F_OK), 0);
  EXPECT_EQ(::access(b.c_str(), F_OK), 0);
}

TEST(GivenNamesRunTest, ThePlanForeseesTwoFilesGivenOneName) {
  TempFolder dir;
  const Text a = dir.MakeFile("a.txt");
  const Text b = dir.MakeFile("b.txt");
  const Text c = dir.MakeFile("c.txt");
  NameRecipeChoice choice;
  // The stems a and b both become x, while c does not match and keeps its name.
  choice.rules.push_back(NameRuleChoice{NameRuleKind::RegexReplace, RulePart::Stem, "[ab]", "x"});
  ChangeSettings settings;
  const std::vector<Text> paths = {a, b, c};
  settings.Given = GiveNames(paths, NameRecipe(choice, settings));
  // The plan pulls its paths one at a time through a callback, and nullopt marks the end of the
  // list.
  const RunPlan plan = PlanConversion(
      [&](std::size_t i) -> std::optional<Text> { return i < paths.size() ? std::optional<Text>(paths[i]) : std::nullopt; },
      settings);
  const std::string tail = "、ファイル日時変更なし、属性 0x20";
  // The first file to claim x.txt keeps it. The second is still listed with its planned name, but
  // its line adds that the rename will fail and which file, counted from 1, takes the name first.
  EXPECT_EQ(plan.lines, (std::vector<Text>{a + " → " + (dir / "x.txt") + " ： 変更予定" + tail,
                                           b + " → " + (dir / "x.txt") + " ： 変更予定" + tail +
                                               "（名前の変更は失敗します：1 番目のファイルが先にこの名前になります）",
                                           c + " ： ファイル名変更なし" + tail}));
  // A single foreseen failure is enough to set this flag for the whole plan.
  EXPECT_TRUE(plan.anyFails);
}

}  // namespace
}  // namespace namoru
