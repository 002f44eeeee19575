#include "engine/names/NameRecipe.h"

#include "engine/names/CaseRule.h"
#include "engine/names/KanaRule.h"
#include "engine/names/ListRule.h"
#include "engine/names/RegexRule.h"
#include "engine/names/ReplaceRule.h"
#include "engine/names/SerialRule.h"
#include "engine/names/TemplateRule.h"
#include "engine/names/WidthRule.h"

namespace namoru {
namespace {

bool IsBlank(const Text& t) { return t.find_first_not_of(' ') == Text::npos; }

std::unique_ptr<NameRule> MakeRule(const NameRuleSpec& spec) {
  switch (spec.kind) {
    case NameRuleKind::Replace: {
      std::string find = DecodeOrFail(spec.first, "--replace");
      if (find.empty()) throw RecipeError{SysText("--replace の検索する文字列が空です")};
      return std::make_unique<ReplaceRule>(std::move(find), DecodeOrFail(spec.second, "--replace"), spec.part);
    }
    case NameRuleKind::RegexReplace:
      return std::make_unique<RegexRule>(DecodeOrFail(spec.first, "--replace-regex"),
                                         DecodeOrFail(spec.second, "--replace-regex"), spec.part);
    case NameRuleKind::Case:
      if (spec.first == "lower") return std::make_unique<CaseRule>(CaseRule::Form::Lower, spec.part);
      if (spec.first == "upper") return std::make_unique<CaseRule>(CaseRule::Form::Upper, spec.part);
      if (spec.first == "title") return std::make_unique<CaseRule>(CaseRule::Form::Title, spec.part);
      throw RecipeError{SysText("--case には lower、upper、title のいずれかを指定してください: '") + spec.first + "'"};
    case NameRuleKind::Width:
      if (spec.first == "half") return std::make_unique<WidthRule>(WidthRule::Form::Half, spec.part);
      if (spec.first == "full") return std::make_unique<WidthRule>(WidthRule::Form::Full, spec.part);
      throw RecipeError{SysText("--width には half か full を指定してください: '") + spec.first + "'"};
    case NameRuleKind::Kana:
      if (spec.first == "hiragana") return std::make_unique<KanaRule>(KanaRule::Form::Hiragana, spec.part);
      if (spec.first == "katakana") return std::make_unique<KanaRule>(KanaRule::Form::Katakana, spec.part);
      throw RecipeError{SysText("--kana には hiragana か katakana を指定してください: '") + spec.first + "'"};
  }
  throw RecipeError{SysText("不明な規則です")};
}

}  // namespace

std::optional<std::string> DecodeText(std::string_view text, CodePage cp) {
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

NameRecipe::NameRecipe(const NameRecipeSpec& spec, const ChangeSettings& serial)
    : counterPerFolder_(spec.counterPerFolder) {
  // The base name, then the extension, then the rules in the order given.
  if (spec.nameTemplate) {
    rules_.push_back(std::make_unique<TemplateRule>(DecodeOrFail(*spec.nameTemplate, "--template"),
                                                    TemplateRule::Target::Name));
  } else if (spec.listNames) {
    std::vector<std::string> names;
    names.reserve(spec.listNames->size());
    for (const Text& line : *spec.listNames) names.push_back(DecodeOrFail(line, "--names-from"));
    listSize_ = names.size();
    rules_.push_back(std::make_unique<ListRule>(std::move(names)));
  } else if (serial.ChangeFileName && !(serial.FileNameText.empty() && IsBlank(serial.FileNameStart))) {
    rules_.push_back(std::make_unique<SerialRule>(DecodeOrFail(serial.FileNameText, "--name"), serial.FileNameStart,
                                                  serial.FileNamePos, SerialRule::Target::Name));
  }
  if (spec.extTemplate) {
    rules_.push_back(std::make_unique<TemplateRule>(DecodeOrFail(*spec.extTemplate, "--ext-template"),
                                                    TemplateRule::Target::Ext));
  } else if (serial.ChangeExtName && !(serial.ExtNameText.empty() && IsBlank(serial.ExtNameStart))) {
    rules_.push_back(std::make_unique<SerialRule>(DecodeOrFail(serial.ExtNameText, "--ext"), serial.ExtNameStart,
                                                  serial.ExtNamePos, SerialRule::Target::Ext));
  }
  for (const NameRuleSpec& r : spec.rules) rules_.push_back(MakeRule(r));
  for (const auto& rule : rules_) needs_ |= rule->Needs();
}

NameRecipe::~NameRecipe() = default;

NameOutcome NameRecipe::MakeUtf8(const FileFacts& facts) const {
  NameOutcome outcome;
  NameSoFar name{facts.name, facts.ext};
  for (const auto& rule : rules_) {
    if (std::optional<std::string> problem = rule->Apply(name, facts)) {
      outcome.problem = std::move(*problem);
      return outcome;
    }
  }
  outcome.name = name.stem + name.ext;
  return outcome;
}

}  // namespace namoru
