#include "batch/Registration.h"

#include <algorithm>

#include "engine/os/Os.h"

namespace namoru::batch {

Registration::Registration()
    : walk_([](const Text&) { return FolderAnswer::Yes; },
            [this](std::vector<Text> files) {
              backSeen_.reset();
              for (Text& file : files) {
                if (!Given(file)) files_.push_back(std::move(file));
              }
            }) {}

bool Registration::Given(const Text& path) {
  if (given_.empty()) return false;
  if (sorted_ != given_.size()) {
    const auto middle = given_.begin() + static_cast<std::ptrdiff_t>(sorted_);
    std::sort(middle, given_.end());
    std::inplace_merge(given_.begin(), middle, given_.end());
    sorted_ = given_.size();
  }
  return std::binary_search(given_.begin(), given_.end(), std::hash<Text>()(path));
}

void Registration::Add(const Text& path) {
  // A path that cannot be examined is not a folder: it is registered as it
  // stands, and its result line will say that it could not be changed.
  std::optional<struct stat> seen;
  if (TheOs().IsFolder(path, &seen).value_or(false)) {
    walk_.Walk(path);
    return;
  }
  // The look goes with the path only when the path is taken next, right now.
  if (files_.empty()) {
    backSeen_ = seen;
  } else {
    backSeen_.reset();
  }
  files_.push_back(path);
}

std::optional<Text> Registration::Next() {
  seen_.reset();
  if (files_.empty()) return std::nullopt;
  if (files_.size() == 1) {
    seen_ = std::move(backSeen_);
    backSeen_.reset();
  }
  Text path = std::move(files_.front());
  files_.pop_front();
  return path;
}

}  // namespace namoru::batch
