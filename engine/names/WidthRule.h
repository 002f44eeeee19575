#pragma once
// --width half|full: full-width letters, digits, signs and space to half-width
// and back; half-width katakana always become full-width. A full-width slash
// stays as it is, since a name cannot hold "/".

#include "engine/names/TransformRule.h"

namespace namoru {

class WidthRule : public TransformRule {
 public:
  enum class Form { Half, Full };
  WidthRule(Form form, RulePart part);
};

}  // namespace namoru
