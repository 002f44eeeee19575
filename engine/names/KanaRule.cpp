/*
 * Picks the ICU transform IDs for a kana form and hands them to TransformRule; Hiragana lists the
 * widening of halfwidth katakana before Katakana-Hiragana.
 */
#include "engine/names/KanaRule.h"

#include <vector>

namespace namoru {
namespace {

std::vector<const char*> IdsOf(KanaRule::Form form) {
  switch (form) {
    case KanaRule::Form::Hiragana: return {"[\\uFF61-\\uFF9F] Halfwidth-Fullwidth", "Katakana-Hiragana"};
    case KanaRule::Form::Katakana: return {"Hiragana-Katakana"};
  }
  return {"Any-Null"};
}

}  // namespace

KanaRule::KanaRule(Form form, RulePart part) : TransformRule(IdsOf(form), part) {}

}  // namespace namoru
