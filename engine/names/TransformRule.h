#pragma once
// A rule that runs the name through ICU's transforms (its Unicode tables for
// case, width and kana):
//   --case lower|upper|title: letter case by Unicode's rules (Any-Lower,
//     Any-Upper, Any-Title);
//   --width half|full: full-width letters, digits, signs and space to
//     half-width and back; half-width katakana always become full-width. A
//     full-width slash stays as it is, since a name cannot hold "/";
//   --kana hiragana|katakana: katakana (half-width ones too) to hiragana, or
//     hiragana to katakana.

#include <memory>
#include <string>
#include <vector>

#include "engine/names/NameRule.h"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Transliterator;
U_NAMESPACE_END

namespace namoru {

enum class Transform { Lower, Upper, Title, HalfWidth, FullWidth, Hiragana, Katakana };

class TransformRule : public NameRule {
 public:
  // Throws RecipeError when ICU lacks one of the transform's tables.
  TransformRule(Transform transform, RulePart part);
  ~TransformRule() override;
  std::optional<std::string> Apply(NameSoFar& name, const FileFacts& facts) const override;
  // The transform on one text; a reason when the text is no UTF-8.
  std::optional<std::string> TransformIn(std::string& text) const;

 private:
  std::vector<std::unique_ptr<icu::Transliterator>> transforms_;
  RulePart part_;
};

}  // namespace namoru
