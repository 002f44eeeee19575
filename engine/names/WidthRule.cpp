#include "engine/names/WidthRule.h"

#include <vector>

namespace namoru {
namespace {

std::vector<const char*> IdsOf(WidthRule::Form form) {
  switch (form) {
    // The full-width forms of ASCII and the ideographic space, the slash
    // excepted; then the half-width katakana, which go the other way.
    case WidthRule::Form::Half:
      return {"[[\\uFF01-\\uFF5E\\u3000]-[\\uFF0F]] Fullwidth-Halfwidth", "[\\uFF61-\\uFF9F] Halfwidth-Fullwidth"};
    case WidthRule::Form::Full:
      return {"[\\u0020-\\u007E\\uFF61-\\uFF9F] Halfwidth-Fullwidth"};
  }
  return {"Any-Null"};
}

}  // namespace

WidthRule::WidthRule(Form form, RulePart part) : TransformRule(IdsOf(form), part) {}

}  // namespace namoru
