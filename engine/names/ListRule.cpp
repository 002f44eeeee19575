#include "engine/names/ListRule.h"

namespace namoru {

ListRule::ListRule(std::vector<std::string> names) : names_(std::move(names)) {}

std::optional<std::string> ListRule::Apply(NameSoFar& name, const FileFacts& facts) const {
  // The list is checked to hold one name per file before any file is touched.
  if (facts.position < 0 || static_cast<std::size_t>(facts.position) >= names_.size()) {
    return std::string("名前の一覧に、このファイルの行がありません");
  }
  name.stem = names_[static_cast<std::size_t>(facts.position)];
  return std::nullopt;
}

}  // namespace namoru
