#pragma once
// Building the list of files a run converts from the paths the user names: a
// folder registers its files through the folder walk that the converter window
// uses, with every question answered yes.

#include <vector>

#include "engine/FolderWalk.h"
#include "engine/Text.h"

namespace namoru::batch {

class Registration {
 public:
  Registration();
  // The walk hands its files to this object.
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  // Appends path (absolute) to the list; a folder appends its files instead:
  // the files of the folder in order, then each subfolder in turn, depth first.
  // Hidden and system files are skipped, and so are subfolders whose names begin
  // with "."; a folder already entered (same device and inode, through a link or
  // a second argument) is not entered again.
  void Add(const Text& path);

  const std::vector<Text>& Files() const { return files_; }
  std::vector<Text>& Files() { return files_; }

 private:
  std::vector<Text> files_;
  // One walk for every path, so that no folder is entered twice in a run.
  FolderWalk walk_;
};

}  // namespace namoru::batch
