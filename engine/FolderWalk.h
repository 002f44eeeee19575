#pragma once
// The folder walk: registering a folder means asking about it and, where the
// answer is yes, taking its files and then walking each of its subfolders in
// turn. The converter window asks the user; namoru-batch answers yes itself.

#include <sys/types.h>

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "Text.h"

namespace namoru {

enum class FolderAnswer { Yes, No, Cancel };

class FolderWalk {
 public:
  // Asked before a folder is entered, with the folder's path.
  using Question = std::function<FolderAnswer(const Text& folder)>;
  // Given the paths of one folder's regular files (ListFolderEntries' files,
  // in its order), before the first of its subfolders is asked about.
  using Files = std::function<void(std::vector<Text> files)>;

  FolderWalk(Question ask, Files take);

  // Walks the folder at path, depth first:
  // - Yes: its files go to take, then each subfolder is walked in turn;
  // - No: the folder and everything below it are passed over;
  // - Cancel: so are the subfolders of the same parent still to come; the
  //   walk goes on with the parent's parent.
  // Names are joined under the path as given, so the files keep the user's
  // spelling of it (a link stays a link). A folder that this walk has entered
  // before (same device and inode: a link that loops back, a second link, a
  // folder named twice in the walks of one FolderWalk) is passed over without a
  // question, and so is one that cannot be examined; a folder that cannot be
  // read gives no files and no subfolders.
  void Walk(const Text& path);

 private:
  Question ask_;
  Files take_;
  std::set<std::pair<dev_t, ino_t>> entered_;
};

}  // namespace namoru
