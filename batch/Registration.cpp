#include "batch/Registration.h"

#include <algorithm>

#include "engine/Listing.h"
#include "engine/Path.h"
#include "engine/os/Os.h"

namespace namoru::batch {

void Registration::Add(const Text& path) {
  const std::uint32_t attr = TheOs().GetFileAttributes(path);
  // A path whose attributes cannot be read is not a folder: it is registered as
  // it stands, and its result line will say that it could not be changed.
  if (attr != kAttrFailed && (attr & kAttrDirectory)) {
    AddFolder(path);
  } else {
    files_.push_back(path);
  }
}

void Registration::AddFolder(const Text& top) {
  // An explicit stack in place of recursion, so a deep tree cannot exhaust the
  // call stack; subfolders are pushed in reverse so they are entered in order.
  std::vector<Text> pending{top};
  while (!pending.empty()) {
    const Text folder = std::move(pending.back());
    pending.pop_back();

    // Links can make a folder reachable twice, or from inside itself; entering it
    // once ends such loops and registers no file twice.
    const Result<FileIdentity> id = TheOs().Identify(folder);
    if (!id || !entered_.insert(id->Key()).second) continue;
    const std::optional<FolderEntries> listed = ListFolderEntries(folder);
    if (!listed) continue;  // a folder that cannot be read adds nothing
    for (const Text& name : listed->files) files_.push_back(JoinPath(folder, name));
    for (auto it = listed->folders.rbegin(); it != listed->folders.rend(); ++it) {
      pending.push_back(JoinPath(folder, *it));
    }
  }
}

}  // namespace namoru::batch
