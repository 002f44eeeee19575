/*
 * Picks the ICU transform ID for a letter-case form and hands it to TransformRule; a value outside
 * the enum gets Any-Null, ICU's no-change transform.
 */
#include "engine/names/CaseRule.h"

#include <vector>

namespace namoru {
namespace {

std::vector<const char*> IdsOf(CaseRule::Form form) {
  switch (form) {
    case CaseRule::Form::Lower: return {"Any-Lower"};
    case CaseRule::Form::Upper: return {"Any-Upper"};
    case CaseRule::Form::Title: return {"Any-Title"};
  }
  return {"Any-Null"};
}

}  // namespace

CaseRule::CaseRule(Form form, RulePart part) : TransformRule(IdsOf(form), part) {}

}  // namespace namoru
