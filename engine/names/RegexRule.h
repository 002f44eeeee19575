#pragma once
// Every match of a regular expression (PCRE2 syntax, (?i) for letter case)
// replaced: $1, ${1} and ${name} stand for what a group matched, $$ for "$".

#include <string>

#include "engine/names/NameRule.h"

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

namespace namoru {

class RegexRule : public NameRule {
 public:
  // expression and replacement in UTF-8. Throws RecipeError with PCRE2's
  // message and the offset it gives, or for a group the replacement names
  // that the expression does not have.
  RegexRule(const std::string& expression, std::string replacement, RulePart part);
  ~RegexRule() override;
  RegexRule(const RegexRule&) = delete;
  RegexRule& operator=(const RegexRule&) = delete;

  std::optional<std::string> Apply(NameSoFar& name, const FileFacts& facts) const override;
  // The replacement on one text; a reason when PCRE2 fails on it.
  std::optional<std::string> ReplaceIn(std::string& text) const;

 private:
  void CheckReplacement() const;

  pcre2_real_code_8* code_ = nullptr;
  pcre2_real_match_data_8* match_ = nullptr;  // reused for every file of the one thread a run has
  std::string replacement_;
  RulePart part_;
};

}  // namespace namoru
