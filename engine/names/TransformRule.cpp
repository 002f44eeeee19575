#include "engine/names/TransformRule.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include "engine/names/NameRecipe.h"

namespace namoru {
namespace {

// The ICU transform ids of a transform, each with its filter, applied in turn.
std::vector<const char*> IdsOf(Transform transform) {
  switch (transform) {
    case Transform::Lower: return {"Any-Lower"};
    case Transform::Upper: return {"Any-Upper"};
    case Transform::Title: return {"Any-Title"};
    // The full-width forms of ASCII and the ideographic space, the slash
    // excepted; then the half-width katakana, which go the other way.
    case Transform::HalfWidth:
      return {"[[\\uFF01-\\uFF5E\\u3000]-[\\uFF0F]] Fullwidth-Halfwidth", "[\\uFF61-\\uFF9F] Halfwidth-Fullwidth"};
    case Transform::FullWidth: return {"[\\u0020-\\u007E\\uFF61-\\uFF9F] Halfwidth-Fullwidth"};
    case Transform::Hiragana: return {"[\\uFF61-\\uFF9F] Halfwidth-Fullwidth", "Katakana-Hiragana"};
    case Transform::Katakana: return {"Hiragana-Katakana"};
  }
  return {"Any-Null"};
}

}  // namespace

TransformRule::TransformRule(Transform transform, RulePart part) : part_(part) {
  // A filter at the head of a compound id would hold for all of it: each
  // transform is opened with its own filter and they run one after another.
  for (const char* id : IdsOf(transform)) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    transforms_.emplace_back(
        icu::Transliterator::createInstance(icu::UnicodeString(id, -1, US_INV), UTRANS_FORWARD, parseError, status));
    if (U_FAILURE(status) || !transforms_.back()) {
      throw RecipeError{SysText("ICU の変換 '") + id + SysText("' を使えません: ") + u_errorName(status)};
    }
  }
}

TransformRule::~TransformRule() = default;

std::optional<std::string> TransformRule::TransformIn(std::string& text) const {
  // A name whose bytes are no UTF-8 would come out with replacement characters
  // in place of those bytes: the file is left alone instead.
  if (!IsUtf8(text)) return std::string("名前に文字として読めないバイトがあります");
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  for (const auto& transform : transforms_) transform->transliterate(u);
  text.clear();
  u.toUTF8String(text);
  return std::nullopt;
}

std::optional<std::string> TransformRule::Apply(NameSoFar& name, const FileFacts&) const {
  std::optional<std::string> problem;
  ApplyToPart(part_, name, [&](std::string& text) { problem = TransformIn(text); });
  return problem;
}

}  // namespace namoru
