#pragma once
// --kana hiragana|katakana: katakana (half-width ones too) to hiragana, or
// hiragana to katakana.

#include "engine/names/TransformRule.h"

namespace namoru {

class KanaRule : public TransformRule {
 public:
  enum class Form { Hiragana, Katakana };
  KanaRule(Form form, RulePart part);
};

}  // namespace namoru
