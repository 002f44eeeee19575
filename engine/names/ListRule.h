#pragma once
// New names taken from a list, one per file in the order of processing: the
// file at position i gets line i as its name without the extension.

#include <string>
#include <vector>

#include "engine/names/NameRule.h"

namespace namoru {

class ListRule : public NameRule {
 public:
  explicit ListRule(std::vector<std::string> names);  // UTF-8
  std::optional<std::string> Apply(NameSoFar& name, const FileFacts& facts) const override;

 private:
  std::vector<std::string> names_;
};

}  // namespace namoru
