#pragma once
// A rule that runs the name through one of ICU's transforms (its Unicode
// tables for case, width and kana). CaseRule, WidthRule and KanaRule choose
// the transform, each in its own file.

#include <memory>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/names/NameRule.h"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Transliterator;
U_NAMESPACE_END

namespace namoru {

class TransformRule : public NameRule {
 public:
  ~TransformRule() override;
  std::optional<std::string> Apply(NameSoFar& name, const FileFacts& facts) const override;
  // The transform on one text; a reason when the text is no UTF-8.
  std::optional<std::string> TransformIn(std::string& text) const;

 protected:
  // ids: ICU transform ids, each with its filter, applied in turn. Throws
  // RecipeError when ICU does not have one.
  TransformRule(std::vector<const char*> ids, RulePart part);

 private:
  std::vector<std::unique_ptr<icu::Transliterator>> transforms_;
  RulePart part_;
};

}  // namespace namoru
