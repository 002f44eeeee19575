/*
 * Replaces a literal text in the chosen part of a name, building the result in one pass over the
 * original.
 */
#include "engine/names/ReplaceRule.h"

namespace namoru {

ReplaceRule::ReplaceRule(std::string find, std::string replacement, RulePart part)
    : find_(std::move(find)), replacement_(std::move(replacement)), part_(part) {}

void ReplaceRule::ReplaceIn(std::string& text) const {
  std::size_t at = text.find(find_);
  if (at == std::string::npos) return;
  std::string out;
  std::size_t from = 0;
  // The search goes on behind each match in the old text, so inserted text is not searched again:
  // "aa" to "b" turns "aaa" into "ba".
  for (; at != std::string::npos; at = text.find(find_, from)) {
    out.append(text, from, at - from);
    out += replacement_;
    from = at + find_.size();
  }
  out.append(text, from);
  text = std::move(out);
}

std::optional<std::string> ReplaceRule::Apply(NameSoFar& name, const FileFacts&) const {
  ApplyToPart(part_, name, [this](std::string& text) { ReplaceIn(text); });
  return std::nullopt;
}

}  // namespace namoru
