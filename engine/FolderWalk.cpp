#include "FolderWalk.h"

#include "Listing.h"
#include "Path.h"
#include "os/Os.h"

namespace namoru {

FolderWalk::FolderWalk(Question ask, Files take) : ask_(std::move(ask)), take_(std::move(take)) {}

void FolderWalk::Walk(const Text& path) {
  // The subfolders still to come, one level per folder being walked: an
  // explicit stack in place of recursion, so a deep tree cannot exhaust the
  // call stack, and a Cancel ends exactly the level it was given in.
  struct Level {
    std::vector<Text> folders;
    std::size_t next = 0;
  };
  std::vector<Level> levels;
  levels.push_back(Level{{path}});
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.folders.size()) {
      levels.pop_back();
      continue;
    }
    const Text folder = std::move(level.folders[level.next++]);

    // Links can make a folder reachable twice, or from inside itself; entering
    // it once ends such loops and registers no file twice.
    const Result<FileIdentity> id = TheOs().Identify(folder);
    if (!id || !entered_.insert(id->Key()).second) continue;

    const FolderAnswer answer = ask_(folder);
    if (answer == FolderAnswer::Cancel) {
      level.next = level.folders.size();
      continue;
    }
    if (answer != FolderAnswer::Yes) continue;

    // Only regular files are registered: a FIFO, socket or device node is
    // nothing to convert, and renaming one (such as a device) could do harm.
    std::optional<FolderEntries> listed = ListFolderEntries(folder, FileKinds::RegularOnly);
    if (!listed) continue;
    std::vector<Text> files;
    files.reserve(listed->files.size());
    for (const Text& name : listed->files) files.push_back(JoinPath(folder, name));
    // Every file of the folder is handed over before its first subfolder is
    // asked about.
    take_(std::move(files));
    if (listed->folders.empty()) continue;
    Level below;
    below.folders.reserve(listed->folders.size());
    for (const Text& name : listed->folders) below.folders.push_back(JoinPath(folder, name));
    levels.push_back(std::move(below));
  }
}

}  // namespace namoru
