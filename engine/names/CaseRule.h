#pragma once
// --case lower|upper|title: letter case by Unicode's rules (Any-Lower, Any-Upper, Any-Title).

#include "engine/names/TransformRule.h"

namespace namoru {

class CaseRule : public TransformRule {
 public:
  enum class Form { Lower, Upper, Title };
  CaseRule(Form form, RulePart part);
};

}  // namespace namoru
