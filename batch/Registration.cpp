#include "batch/Registration.h"

#include <iterator>

#include "engine/os/Os.h"

namespace namoru::batch {

Registration::Registration()
    : walk_([](const Text&) { return FolderAnswer::Yes; },
            [this](std::vector<Text> files) {
              files_.insert(files_.end(), std::make_move_iterator(files.begin()),
                            std::make_move_iterator(files.end()));
            }) {}

void Registration::Add(const Text& path) {
  // A path that cannot be examined is not a folder: it is registered as it
  // stands, and its result line will say that it could not be changed.
  if (TheOs().IsFolder(path).value_or(false)) {
    walk_.Walk(path);
  } else {
    files_.push_back(path);
  }
}

std::optional<Text> Registration::Next() {
  if (files_.empty()) return std::nullopt;
  Text path = std::move(files_.front());
  files_.pop_front();
  return path;
}

}  // namespace namoru::batch
