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
  const std::uint32_t attr = TheOs().GetFileAttributes(path);
  // A path whose attributes cannot be read is not a folder: it is registered as
  // it stands, and its result line will say that it could not be changed.
  if (attr != kAttrFailed && (attr & kAttrDirectory)) {
    walk_.Walk(path);
  } else {
    files_.push_back(path);
  }
}

}  // namespace namoru::batch
