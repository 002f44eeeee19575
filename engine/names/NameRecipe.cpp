/*
 * Turns the user's naming choices into an ordered list of rules and runs each file's name through
 * it. The constructor decodes the texts that rules search for or insert to UTF-8 and throws
 * RecipeError for what it cannot accept. MakeUtf8 then starts from the old stem and extension and
 * hands one NameSoFar from rule to rule, stopping at the first that reports a problem. The
 * decoding helpers below serve other rules too: TransformRule and TemplateRule test text with
 * IsUtf8 before they use it.
 */
#include "engine/names/NameRecipe.h"

#include <unicode/utf8.h>

#include "engine/names/ListRule.h"
#include "engine/names/RegexRule.h"
#include "engine/names/ReplaceRule.h"
#include "engine/names/SerialRule.h"
#include "engine/names/TemplateRule.h"
#include "engine/names/TransformRule.h"

namespace namoru {
namespace {

// Also true for an empty text, where the search finds nothing either.
bool IsBlank(const Text& t) { return t.find_first_not_of(' ') == Text::npos; }

// The words --case, --width and --kana take, and the transform each names.
struct TransformWord {
  NameRuleKind kind;
  const char* word;
  Transform transform;
};
// Words are compared exactly, so "Lower" matches no row and MakeRule throws.
constexpr TransformWord kTransformWords[] = {
    {NameRuleKind::Case, "lower", Transform::Lower},
    {NameRuleKind::Case, "upper", Transform::Upper},
    {NameRuleKind::Case, "title", Transform::Title},
    {NameRuleKind::Width, "half", Transform::HalfWidth},
    {NameRuleKind::Width, "full", Transform::FullWidth},
    {NameRuleKind::Kana, "hiragana", Transform::Hiragana},
    {NameRuleKind::Kana, "katakana", Transform::Katakana},
};

// What --case, --width or --kana says of a word it does not take.
const char* WordsWanted(NameRuleKind kind) {
  switch (kind) {
    case NameRuleKind::Case: return "--case には lower、upper、title のいずれかを指定してください: '";
    case NameRuleKind::Width: return "--width には half か full を指定してください: '";
    default: return "--kana には hiragana か katakana を指定してください: '";
  }
}

std::unique_ptr<NameRule> MakeRule(const NameRuleChoice& choice) {
  switch (choice.kind) {
    case NameRuleKind::Replace: {
      std::string find = DecodeOrFail(choice.first, "--replace");
      // An empty search text would match at the same position forever in ReplaceRule::ReplaceIn,
      // which moves on by the length of the text it looks for.
      if (find.empty()) throw RecipeError{SysText("--replace の検索する文字列が空です")};
      return std::make_unique<ReplaceRule>(std::move(find), DecodeOrFail(choice.second, "--replace"), choice.part);
    }
    case NameRuleKind::RegexReplace:
      return std::make_unique<RegexRule>(DecodeOrFail(choice.first, "--replace-regex"),
                                         DecodeOrFail(choice.second, "--replace-regex"), choice.part);
    case NameRuleKind::Case:
    case NameRuleKind::Width:
    case NameRuleKind::Kana:
      for (const TransformWord& w : kTransformWords) {
        if (w.kind == choice.kind && choice.first == w.word) return std::make_unique<TransformRule>(w.transform, choice.part);
      }
      // The text from WordsWanted ends in an opening quote; the refused word and the closing quote
      // follow it.
      throw RecipeError{SysText(WordsWanted(choice.kind)) + choice.first + "'"};
  }
  // Reached only by a value that is none of the enumerators, since each case above returns or
  // throws.
  throw RecipeError{SysText("不明な規則です")};
}

}  // namespace

bool IsUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // U8_NEXT moves i past the sequence it reads and sets c negative for an ill-formed one, so the
    // loop has no step of its own.
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::optional<std::string> DecodeText(std::string_view text, CodePage cp) {
  // UTF-8 input passes through unchecked, so code that depends on well-formed text must test it
  // with IsUtf8 itself.
  if (cp == CodePage::Utf8) return std::string(text);
  std::string utf8 = ToUtf8(text, cp);
  // CP932 maps no byte to U+FFFD: one in the result stands for a byte that is no character.
  if (utf8.find("\xEF\xBF\xBD") != std::string::npos) return std::nullopt;
  return utf8;
}

std::string DecodeOrFail(const Text& text, std::string_view what) {
  std::optional<std::string> utf8 = DecodeText(text);
  if (!utf8) throw RecipeError{Text(what) + SysText(" の文字列に文字として読めないバイトがあります: '") + text + "'"};
  return *utf8;
}

NameRecipe::NameRecipe(const NameRecipeChoice& choice, const ChangeSettings& serial)
    : counterPerFolder_(choice.counterPerFolder) {
  // The base name, then the extension, then the rules in the order given.
  if (choice.nameTemplate) {
    rules_.push_back(std::make_unique<TemplateRule>(DecodeOrFail(*choice.nameTemplate, "--template"),
                                                    TemplateRule::Target::Name));
  } else if (choice.listNames) {
    std::vector<std::string> names;
    names.reserve(choice.listNames->size());
    for (const Text& line : *choice.listNames) names.push_back(DecodeOrFail(line, "--names-from"));
    // Taken before the move below, which leaves names without its contents.
    listSize_ = names.size();
    rules_.push_back(std::make_unique<ListRule>(std::move(names)));
  } else if (serial.ChangeFileName && !(serial.FileNameText.empty() && IsBlank(serial.FileNameStart))) {
    // Skipped only when the text is empty and the start is blank: no rule is added then, and the
    // old stem stands.
    rules_.push_back(std::make_unique<SerialRule>(DecodeOrFail(serial.FileNameText, "--name"), serial.FileNameStart,
                                                  serial.FileNamePos, SerialRule::Target::Name));
  }
  if (choice.extTemplate) {
    rules_.push_back(std::make_unique<TemplateRule>(DecodeOrFail(*choice.extTemplate, "--ext-template"),
                                                    TemplateRule::Target::Ext));
  } else if (serial.ChangeExtName && !(serial.ExtNameText.empty() && IsBlank(serial.ExtNameStart))) {
    rules_.push_back(std::make_unique<SerialRule>(DecodeOrFail(serial.ExtNameText, "--ext"), serial.ExtNameStart,
                                                  serial.ExtNamePos, SerialRule::Target::Ext));
  }
  for (const NameRuleChoice& r : choice.rules) rules_.push_back(MakeRule(r));
  // Flags of different rules add up: one that needs times (1) and one that needs metadata (2) give
  // 3.
  for (const auto& rule : rules_) needs_ |= rule->Needs();
}

NameRecipe::~NameRecipe() = default;

// For IMG_1 and .JPG at counter 0, the template {name}_{n} makes the stem IMG_1_1, and a lower
// rule on the extension then makes .jpg: the result is IMG_1_1.jpg.
NameOutcome NameRecipe::MakeUtf8(const FileFacts& facts) const {
  NameOutcome outcome;
  NameSoFar name{facts.name, facts.ext};
  for (const auto& rule : rules_) {
    if (std::optional<std::string> problem = rule->Apply(name, facts)) {
      // The outcome's name stays empty here, and what earlier rules made is dropped, so a caller
      // has to look at problem before name.
      outcome.problem = std::move(*problem);
      return outcome;
    }
  }
  outcome.name = name.stem + name.ext;
  return outcome;
}

}  // namespace namoru
