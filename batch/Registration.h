#pragma once
// Building the list of files a run converts from the paths the user names: a
// folder registers its files as the converter window's folder walk does when
// every question is answered yes.

#include <sys/types.h>

#include <set>
#include <utility>
#include <vector>

#include "engine/Text.h"

namespace namoru::batch {

class Registration {
 public:
  // Appends path (absolute) to the list; a folder appends its files instead:
  // the files of the folder in order, then each subfolder in turn, depth first.
  // Hidden and system files are skipped, and so are subfolders whose names begin
  // with "."; a folder already entered (same device and inode, through a link or
  // a second argument) is not entered again.
  void Add(const Text& path);

  const std::vector<Text>& Files() const { return files_; }
  std::vector<Text>& Files() { return files_; }

 private:
  void AddFolder(const Text& folder);

  std::vector<Text> files_;
  std::set<std::pair<dev_t, ino_t>> entered_;
};

}  // namespace namoru::batch
