// The rules that make names beyond the serial number, each on a table of
// cases: the name so far and the file's facts in, the next name out.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/Errors.h"
#include "engine/names/DateFormat.h"
#include "engine/names/ListRule.h"
#include "engine/names/NameRecipe.h"
#include "engine/names/RegexRule.h"
#include "engine/names/ReplaceRule.h"
#include "engine/names/SerialRule.h"
#include "engine/names/TemplateRule.h"
#include "engine/names/TransformRule.h"

namespace namoru {
namespace {

using test::Calendar;
using test::ScopedCodePage;

// Position and counter get the same number, counted from 0, so a test can't tell which of the two
// a rule reads. The extension carries its own dot. The times are picked for the date cases:
// created falls on a Friday with one-digit hour, minute and second, which shows zero padding, and
// modified falls on the first day of the Reiwa era.
FileFacts Facts(std::string name, std::string ext, std::int64_t counter = 0) {
  FileFacts f;
  f.position = counter;
  f.counter = counter;
  f.name = std::move(name);
  f.ext = std::move(ext);
  f.parent = "写真";
  f.created = Calendar(2026, 12, 18, 9, 5, 7);
  f.modified = Calendar(2019, 5, 1, 23, 59, 0);
  return f;
}

// The whole new name the rule gives IMG_0042.JPG (or the case's own file).
std::string NewName(const NameRule& rule, const FileFacts& facts) {
  // Apply edits this pair in place. Both parts start as the file's own, so a rule aimed at one
  // part leaves the other as it was.
  NameSoFar name{facts.name, facts.ext};
  const std::optional<std::string> problem = rule.Apply(name, facts);
  // The message after << is evaluated only when the check fails, so the optional is dereferenced
  // only when it holds a problem.
  EXPECT_FALSE(problem) << *problem;
  return name.stem + name.ext;
}

// The message of the RecipeError that building throws, or "" when none.
template <typename Build>
std::string RecipeErrorOf(Build&& build) {
  try {
    build();
  } catch (const RecipeError& e) {
    // Only RecipeError is turned into text. Another exception type leaves this helper and fails
    // the test that called it.
    return e.message;
  }
  // Searching "" for a non-empty text finds nothing, so a table case whose build doesn't throw
  // fails its check.
  return "";
}

// A number is start + counter * step, with both defaulting to 1: {n:1:5} at counter 2 gives 1 +
// 2*5 = 11. The digits of the start set the least width, which larger numbers outgrow (999 + 1
// gives 1000), and a minus sign isn't counted in it, so 10 - 15 becomes -0005. Doubled braces
// stand for one literal brace. {ext} drops its dot, and the file's extension still follows the new
// stem. May 1 is day 31+28+31+30+1 = 121.
TEST(TemplateRuleTest, CaseTable) {
  const struct {
    const char* text;
    std::int64_t counter;
    const char* expected;
  } cases[] = {
      {"旅行_{name}", 0, "旅行_IMG_0042.JPG"},
      {"{parent}-{n}", 0, "写真-1.JPG"},
      {"{parent}-{n}", 9, "写真-10.JPG"},
      {"p{n:001}", 0, "p001.JPG"},
      {"p{n:001}", 999, "p1000.JPG"},
      {"p{n:0}", 3, "p3.JPG"},
      {"p{n:1:5}", 2, "p11.JPG"},
      {"p{n:10:-3}", 5, "p-5.JPG"},
      {"p{n:0010:-3}", 5, "p-0005.JPG"},
      {"{name}_{ext}", 0, "IMG_0042_JPG.JPG"},
      {"{{{name}}}", 0, "{IMG_0042}.JPG"},
      {"}}x{{", 0, "}x{.JPG"},
      {"{created:%Y%m%d_%H%M%S}", 0, "20261218_090507.JPG"},
      {"{modified:%y-%j %a}", 0, "19-121 水.JPG"},
      {"{created:%EY%m月}", 0, "令和8年12月.JPG"},
      {"{modified:%EC%Ey}", 0, "令和元.JPG"},
      {"{modified:%Ex}", 0, "令和元年5月1日.JPG"},
      {"{created:%F %A 100%%}", 0, "2026-12-18 金曜日 100%.JPG"},
      {"", 0, ".JPG"},
  };
  for (const auto& c : cases) {
    const TemplateRule rule(c.text, TemplateRule::Target::Name);
    EXPECT_EQ(NewName(rule, Facts("IMG_0042", ".JPG", c.counter)), c.expected) << c.text;
  }
}

// With the extension as target, the template yields the text after the dot. The dot is added only
// when that text isn't empty: "bak" turns "a" into "a.bak", while an empty template, or {ext} on a
// file without an extension, leaves a bare "a".
TEST(TemplateRuleTest, ExtensionTemplates) {
  const struct {
    const char* text;
    const char* ext;
    const char* expected;
  } cases[] = {
      {"{ext}", ".JPG", "a.JPG"},
      {"{ext}", "", "a"},
      {"bak", "", "a.bak"},
      {"{ext}_{n:01}", ".txt", "a.txt_01"},
      {"", ".txt", "a"},
  };
  for (const auto& c : cases) {
    const TemplateRule rule(c.text, TemplateRule::Target::Ext);
    EXPECT_EQ(NewName(rule, Facts("a", c.ext)), c.expected) << c.text;
  }
}

// A number start is refused in two ways: eleven digits count as a malformed item, while
// 2147483648, one above the largest signed 32-bit value, is well formed but too large. A second {
// before the first is closed is reported as the unclosed one. Metadata keys are checked here too,
// so an unknown tag, group or prefix is refused before a file is involved.
TEST(TemplateRuleTest, BadTemplatesAreRefusedWithTheirReason) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"{nme}", "不明な項目 '{nme}'"},
      {"a{name", "{ が閉じていません"},
      {"a{na{me}", "{ が閉じていません"},
      {"a}b", "対応する { のない }"},
      {"{n:x}", "{n:開始値}"},
      {"{n:12345678901}", "{n:開始値}"},
      {"{n:2147483648}", "大きすぎます"},
      {"{n:1:}", "増分"},
      {"{n:1:z}", "増分"},
      {"{created}", "書式が必要"},
      {"{created:%Q}", "'%Q'"},
      {"{created:%E}", "'%E'"},
      {"{modified:%}", "'%'"},
      {"{name:x}", "不明な項目"},
      {"{taken}", "書式が必要"},
      {"{taken:%Q}", "'%Q'"},
      {"{exif}", "{exif:キー}"},
      {"{exif:}", "{exif:キー}"},
      {"{exif:Exif.Image.NoSuchTag}", "{exif:キー}"},
      {"{exif:Exif.Nowhere.Model}", "{exif:キー}"},
      {"{exif:Xmp.nosuchprefix.title}", "{exif:キー}"},
      {"{exif:Model name}", "{exif:キー}"},
  };
  for (const auto& c : cases) {
    // The rule is built and dropped without calling Apply: the constructor itself has to refuse
    // the template.
    const std::string message =
        RecipeErrorOf([&] { TemplateRule rule(c.text, TemplateRule::Target::Name); });
    // Only a part of the message is compared, so the wording around it can change without touching
    // the table.
    EXPECT_NE(message.find(c.says), std::string::npos) << c.text << ": " << message;
  }
}

TEST(TemplateRuleTest, AFileWithoutTheTimeItNeedsIsLeftAlone) {
  const TemplateRule rule("{created:%Y}", TemplateRule::Target::Name);
  EXPECT_EQ(rule.Needs(), kNeedsTimes);
  EXPECT_EQ(TemplateRule("{name}{n}", TemplateRule::Target::Name).Needs(), kNeedsNothing);
  EXPECT_EQ(TemplateRule("{taken:%Y}", TemplateRule::Target::Name).Needs(), kNeedsMetadata);
  // Needs is a set of bits joined over the items of the template, so one item from metadata and
  // one from the file times give both.
  EXPECT_EQ(TemplateRule("{exif:Model}{modified:%Y}", TemplateRule::Target::Name).Needs(),
            kNeedsMetadata | kNeedsTimes);
  FileFacts facts = Facts("a", ".txt");
  // A missing time comes back from Apply as a problem text, not as an exception: the template is
  // valid, and only this file can't be named by it.
  facts.created.reset();
  NameSoFar name{"a", ".txt"};
  EXPECT_EQ(rule.Apply(name, facts), std::optional<std::string>("作成日時を読めません"));
}

// The era changes on an exact day, not at New Year: 1989 is Showa 64 (1989 - 1925) up to January 7
// and Heisei 1 from January 8. The first year is written with its own character in place of 1, and
// months and days have no leading zero.
TEST(DateFormatTest, EraBoundariesAndFirstYears) {
  const struct {
    SystemTime t;
    const char* expected;
  } cases[] = {
      {Calendar(2019, 4, 30, 0, 0, 0), "平成31年4月30日"},
      {Calendar(2019, 5, 1, 0, 0, 0), "令和元年5月1日"},
      {Calendar(1989, 1, 7, 0, 0, 0), "昭和64年1月7日"},
      {Calendar(1989, 1, 8, 0, 0, 0), "平成元年1月8日"},
      {Calendar(2026, 12, 18, 0, 0, 0), "令和8年12月18日"},
      {Calendar(2000, 2, 29, 0, 0, 0), "平成12年2月29日"},
  };
  const DateFormat format("%Ex");
  for (const auto& c : cases) {
    // Append adds to the end of the string, so each case needs a fresh one.
    std::string out;
    format.Append(out, c.t);
    EXPECT_EQ(out, c.expected);
  }
  std::string days;
  // 2024 is a leap year, so its last day is number 366. The space and the bar are copied as they
  // stand, and a field may be repeated.
  DateFormat("%j %e|%a%a").Append(days, Calendar(2024, 12, 31, 0, 0, 0));
  EXPECT_EQ(days, "366 31|火火");
}

// The start is a ten-character field padded with spaces. Its digits give both the first number and
// the least width: "001" at counter 0 stays 001, "9" at counter 3 becomes 12. An all-blank field
// adds no number, whatever the counter. Before and After place the number relative to the text, so
// Before with "v" gives 02v.
TEST(SerialRuleTest, TheOldRulesCountByTheCounter) {
  const struct {
    SerialRule rule;
    std::int64_t counter;
    const char* expected;
  } cases[] = {
      {SerialRule("trip", "001       ", SerialPos::After, SerialRule::Target::Name), 0, "trip001.JPG"},
      {SerialRule("_a", "9         ", SerialPos::Before, SerialRule::Target::Name), 3, "12_a.JPG"},
      {SerialRule("x", "          ", SerialPos::After, SerialRule::Target::Name), 3, "x.JPG"},
      {SerialRule("v", "01        ", SerialPos::Before, SerialRule::Target::Ext), 1, "IMG_0042.02v"},
  };
  for (const auto& c : cases) EXPECT_EQ(NewName(c.rule, Facts("IMG_0042", ".JPG", c.counter)), c.expected);
  // A space between digits gets past the constructor and shows up only when the rule is applied,
  // as a ConversionError and not a RecipeError.
  const SerialRule bad("x", "12 3      ", SerialPos::After, SerialRule::Target::Name);
  NameSoFar name{"a", ""};
  EXPECT_THROW(bad.Apply(name, Facts("a", "")), ConversionError);
}

// Matches are taken from left to right without overlap, and replaced text isn't searched again:
// "aaaaa" is read as aa, aa, a and becomes "aaa". Whole also covers the dot before the extension,
// so replacing "." there changes that one too.
TEST(ReplaceRuleTest, CaseTable) {
  const struct {
    const char* find;
    const char* replacement;
    RulePart part;
    const char* name;
    const char* expected;
  } cases[] = {
      {"IMG", "旅行", RulePart::Stem, "IMG_0042.JPG", "旅行_0042.JPG"},
      {"a", "b", RulePart::Stem, "banana.a", "bbnbnb.a"},
      {"aa", "a", RulePart::Stem, "aaaaa.txt", "aaa.txt"},
      {"JPG", "jpg", RulePart::Stem, "JPG.JPG", "jpg.JPG"},
      {"JPG", "jpg", RulePart::Ext, "JPG.JPG", "JPG.jpg"},
      {".", "_", RulePart::Whole, "a.b.c", "a_b_c"},
      {"_", ".", RulePart::Whole, "a_b.c", "a.b.c"},
      {"x", "", RulePart::Stem, "xax.x", "a.x"},
      {"写真", "photo", RulePart::Stem, "写真写真.jpg", "photophoto.jpg"},
      {"q", "z", RulePart::Stem, "abc", "abc"},
  };
  for (const auto& c : cases) {
    const ReplaceRule rule(c.find, c.replacement, c.part);
    const std::string n = c.name;
    const std::size_t dot = n.rfind('.');
    // The case "abc" has no dot. Without the check, substr would be given npos as its start and
    // throw std::out_of_range.
    FileFacts f = Facts(dot == std::string::npos ? n : n.substr(0, dot), dot == std::string::npos ? "" : n.substr(dot));
    EXPECT_EQ(NewName(rule, f), c.expected) << c.find << " in " << c.name;
  }
}

// Every match is replaced, and case counts unless (?i) is given. For the Ext part the dot is kept
// out of the matched text, which is why ^JPE?G$ fits ".JPEG". In a replacement $$ is a literal
// dollar, so "$$${1}" gives a dollar and then group 1. An empty expression matches before each
// character and at the end: "ab" becomes "-a-b-".
TEST(RegexRuleTest, CaseTable) {
  const struct {
    const char* expression;
    const char* replacement;
    RulePart part;
    const char* name;
    const char* expected;
  } cases[] = {
      {"^IMG_(\\d+)$", "旅行_$1", RulePart::Stem, "IMG_0042.JPG", "旅行_0042.JPG"},
      {"(?<num>\\d+)", "[${num}]", RulePart::Stem, "a1b22.txt", "a[1]b[22].txt"},
      {"(?i)img", "x", RulePart::Stem, "Img_iMG.txt", "x_x.txt"},
      {"img", "x", RulePart::Stem, "Img_img.txt", "Img_x.txt"},
      {"\\s+", " ", RulePart::Stem, "a   b\tc.txt", "a b c.txt"},
      {"^(.)", "$$${1}", RulePart::Stem, "ab.txt", "$ab.txt"},
      {"^JPE?G$", "jpg", RulePart::Ext, "a.JPEG", "a.jpg"},
      {"\\.txt$", ".md", RulePart::Whole, "notes.txt", "notes.md"},
      {"(\\p{Han}+)", "<$1>", RulePart::Stem, "写真2024.jpg", "<写真>2024.jpg"},
      {"z", "y", RulePart::Stem, "abc.txt", "abc.txt"},
      {"", "-", RulePart::Stem, "ab.c", "-a-b-.c"},
  };
  for (const auto& c : cases) {
    const RegexRule rule(c.expression, c.replacement, c.part);
    const std::string n = c.name;
    const std::size_t dot = n.rfind('.');
    // Names in this table must contain a dot, since the position is used unchecked.
    FileFacts f = Facts(n.substr(0, dot), n.substr(dot));
    EXPECT_EQ(NewName(rule, f), c.expected) << c.expression << " in " << c.name;
  }
}

// The position is an offset into the expression: "a(b" is three characters long, and the missing
// parenthesis is noticed at its end. Group references are checked against the groups the
// expression has, so $2 with a single group is refused at building, not at the first match.
TEST(RegexRuleTest, BadExpressionsAndReplacementsAreRefused) {
  const struct {
    const char* expression;
    const char* replacement;
    const char* says;
  } cases[] = {
      {"a(b", "x", "位置 3: missing closing parenthesis"},
      {"[a-", "x", "位置 3:"},
      {"(?<n>a)", "${m}", "グループ 'm'"},
      {"(a)", "$2", "グループ '2'"},
      {"a", "$x", "$ の後には"},
  };
  for (const auto& c : cases) {
    const std::string message = RecipeErrorOf([&] { RegexRule rule(c.expression, c.replacement, RulePart::Stem); });
    EXPECT_NE(message.find(c.says), std::string::npos) << c.expression << ": " << message;
  }
}

TEST(RegexRuleTest, NamesThatAreNoUtf8AreMatchedAroundTheirBytes) {
  const RegexRule rule("b", "B", RulePart::Stem);
  // The literal is split because a hex escape takes in all hex digits that follow, and b is one.
  std::string text = "a\xFF" "b";
  // False means no problem, as with Apply, and not that nothing was replaced: the text does change
  // here.
  EXPECT_FALSE(rule.ReplaceIn(text));
  EXPECT_EQ(text, "a\xFF" "B");
}

// Half width narrows letters, digits, spaces and brackets but widens half-width kana, joining a
// separate voicing mark to its letter. The full-width slash stays, since a plain one would
// separate folders in a path. Upper case can lengthen a name, as ß becomes SS. The kana
// conversions also take half-width input and leave kanji and Latin letters alone.
TEST(TransformRulesTest, CaseWidthAndKana) {
  const struct {
    const char* what;
    std::unique_ptr<NameRule> rule;
    const char* name;
    const char* expected;
  } cases[] = {
      {"lower", std::make_unique<TransformRule>(Transform::Lower, RulePart::Stem), "IMG_ÄB.JPG", "img_äb.JPG"},
      {"upper", std::make_unique<TransformRule>(Transform::Upper, RulePart::Stem), "straße.txt", "STRASSE.txt"},
      {"title", std::make_unique<TransformRule>(Transform::Title, RulePart::Stem), "hello wORLD.txt", "Hello World.txt"},
      {"lower ext", std::make_unique<TransformRule>(Transform::Lower, RulePart::Ext), "IMG.JPG", "IMG.jpg"},
      {"lower all", std::make_unique<TransformRule>(Transform::Lower, RulePart::Whole), "IMG.JPG", "img.jpg"},
      {"half", std::make_unique<TransformRule>(Transform::HalfWidth, RulePart::Stem), "ＡＢＣ１２３　（ｘ）.txt", "ABC123 (x).txt"},
      {"half keeps kana full", std::make_unique<TransformRule>(Transform::HalfWidth, RulePart::Stem), "ｶﾒﾗｶﾞカメラ.txt", "カメラガカメラ.txt"},
      {"half keeps the slash", std::make_unique<TransformRule>(Transform::HalfWidth, RulePart::Stem), "Ａ／Ｂ.txt", "A／B.txt"},
      {"full", std::make_unique<TransformRule>(Transform::FullWidth, RulePart::Stem), "Ab1 -~ｶﾞ.txt", "Ａｂ１　－～ガ.txt"},
      {"hiragana", std::make_unique<TransformRule>(Transform::Hiragana, RulePart::Stem), "カメラｶﾒﾗ漢字.txt", "かめらかめら漢字.txt"},
      {"katakana", std::make_unique<TransformRule>(Transform::Katakana, RulePart::Stem), "かめらー abc.txt", "カメラー abc.txt"},
  };
  for (const auto& c : cases) {
    const std::string n = c.name;
    const std::size_t dot = n.rfind('.');
    EXPECT_EQ(NewName(*c.rule, Facts(n.substr(0, dot), n.substr(dot))), c.expected) << c.what;
  }
  // Bytes that are no UTF-8 would be lost: the file is left alone.
  const TransformRule lower(Transform::Lower, RulePart::Stem);
  NameSoFar name{"A\xFF", ""};
  EXPECT_TRUE(lower.Apply(name, Facts("A\xFF", "")));
  // The A is still upper case: a refused name is left whole, not converted up to the bad byte.
  EXPECT_EQ(name.stem, "A\xFF");
}

// Lines are counted from 0 and replace the stem only. An empty line is a valid entry and leaves
// just the extension, while position 3 is past the three lines and gives a problem.
TEST(ListRuleTest, LineByPosition) {
  const ListRule rule({"一", "two", ""});
  EXPECT_EQ(NewName(rule, Facts("a", ".txt", 0)), "一.txt");
  EXPECT_EQ(NewName(rule, Facts("b", "", 1)), "two");
  EXPECT_EQ(NewName(rule, Facts("c", ".txt", 2)), ".txt");
  NameSoFar name{"d", ""};
  EXPECT_TRUE(rule.Apply(name, Facts("d", "", 3)));
}

// --- The recipe: base, extension and rules in order -----------------------------

NameRuleChoice Rule(NameRuleKind kind, const char* first, const char* second = "", RulePart part = RulePart::Stem) {
  // The part is second in the struct but last among the parameters, so that most calls can leave
  // it out.
  return NameRuleChoice{kind, part, first, second};
}

// The base name comes from a template, a list, the serial settings or, with none of these, the old
// name, and the rules then work on that result. "{name}-{n:01}" first gives IMG_0042-01, and only
// then does each digit become #, the new number's included.
TEST(NameRecipeTest, RulesApplyInOrderAfterTheBase) {
  ChangeSettings serial;
  ChangeSettings named;
  // These settings make the base trip001, which the width rule then widens while the extension
  // stays narrow.
  named.ChangeFileName = true;
  named.FileNameText = "trip";
  named.FileNameStart = "001       ";
  const struct {
    const char* what;
    NameRecipeChoice choice;
    const ChangeSettings* settings;
    const char* expected;
  } cases[] = {
      {"old name, replace then lower on the extension",
       {std::nullopt, std::nullopt, std::nullopt,
        {Rule(NameRuleKind::Replace, "IMG", "旅行"), Rule(NameRuleKind::Case, "lower", "", RulePart::Ext)}, false},
       &serial, "旅行_0042.jpg"},
      {"template then regex", {"{name}-{n:01}", std::nullopt, std::nullopt, {Rule(NameRuleKind::RegexReplace, "\\d", "#")}, false},
       &serial, "IMG_####-##.JPG"},
      {"regex then template is not the order: the base comes first",
       {"x{n}", std::nullopt, std::nullopt, {Rule(NameRuleKind::Case, "upper")}, false}, &serial, "X1.JPG"},
      {"serial name with a rule", {std::nullopt, std::nullopt, std::nullopt, {Rule(NameRuleKind::Width, "full")}, false},
       &named, "ｔｒｉｐ００１.JPG"},
      {"extension template", {std::nullopt, "{ext}_old", std::nullopt, {}, false}, &serial, "IMG_0042.JPG_old"},
      {"list", {std::nullopt, std::nullopt, std::vector<Text>{"一覧"}, {}, false}, &serial, "一覧.JPG"},
      {"width then kana", {std::nullopt, std::nullopt, std::nullopt,
        {Rule(NameRuleKind::Width, "half"), Rule(NameRuleKind::Kana, "hiragana")}, false}, &serial, "IMG_0042.JPG"},
  };
  for (const auto& c : cases) {
    const NameRecipe recipe(c.choice, *c.settings);
    const NameOutcome outcome = recipe.MakeUtf8(Facts("IMG_0042", ".JPG"));
    EXPECT_FALSE(outcome.problem) << c.what;
    EXPECT_EQ(outcome.name, c.expected) << c.what;
  }
}

// A bad choice is refused by the recipe's constructor, before a name is made. For the word-valued
// rules and the empty search text, the message has to contain the option concerned.
TEST(NameRecipeTest, BadRulesAreRefusedWhenTheRecipeIsBuilt) {
  const struct {
    const char* what;
    NameRuleChoice rule;
    const char* says;
  } cases[] = {
      {"empty find", Rule(NameRuleKind::Replace, "", "x"), "--replace"},
      {"unknown case", Rule(NameRuleKind::Case, "camel"), "--case"},
      {"unknown width", Rule(NameRuleKind::Width, "wide"), "--width"},
      {"unknown kana", Rule(NameRuleKind::Kana, "romaji"), "--kana"},
      {"bad regex", Rule(NameRuleKind::RegexReplace, "(", "x"), "正規表現"},
  };
  for (const auto& c : cases) {
    NameRecipeChoice choice;
    choice.rules.push_back(c.rule);
    const std::string message = RecipeErrorOf([&] { NameRecipe recipe(choice, ChangeSettings{}); });
    EXPECT_NE(message.find(c.says), std::string::npos) << c.what << ": " << message;
  }
}

TEST(NameRecipeTest, TextsAreTakenFromTheShiftJisCodePage) {
  // The recipe isn't handed a code page, so its texts are read by the one set here, while MakeUtf8
  // takes and returns UTF-8. The template gives 旅行_01, and the replacement shortens it to 旅_01.
  ScopedCodePage page(CodePage::Cp932);
  NameRecipeChoice choice;
  choice.nameTemplate = *FromUtf8("旅行_{n:01}", CodePage::Cp932);
  choice.rules.push_back(NameRuleChoice{NameRuleKind::Replace, RulePart::Stem, *FromUtf8("旅行", CodePage::Cp932),
                                    *FromUtf8("旅", CodePage::Cp932)});
  const NameRecipe recipe(choice, ChangeSettings{});
  EXPECT_EQ(recipe.MakeUtf8(Facts("a", ".txt")).name, "旅_01.txt");
  NameRecipeChoice broken;
  broken.nameTemplate = Text("a\x81");  // a lead byte with nothing after it
  // Only some message is required here, so the test doesn't fix its wording.
  EXPECT_NE(RecipeErrorOf([&] { NameRecipe recipe(broken, ChangeSettings{}); }), "");
}

}  // namespace
}  // namespace namoru
