#pragma once
// Every occurrence of a text replaced by another, literally, left to right.

#include <string>

#include "engine/names/NameRule.h"

namespace namoru {

class ReplaceRule : public NameRule {
 public:
  // find (not empty) and replacement in UTF-8.
  ReplaceRule(std::string find, std::string replacement, RulePart part);
  std::optional<std::string> Apply(NameSoFar& name, const FileFacts& facts) const override;

  // The replacement on one text.
  void ReplaceIn(std::string& text) const;

 private:
  std::string find_;
  std::string replacement_;
  RulePart part_;
};

}  // namespace namoru
