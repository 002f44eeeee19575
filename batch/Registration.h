#pragma once
// Building the list of files a run converts from the paths the user names: a
// folder registers its files through the folder walk that the converter window
// uses, with every question answered yes.

#include <sys/stat.h>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "engine/FolderWalk.h"
#include "engine/Text.h"

namespace namoru::batch {

// The registered files, taken one at a time in the order of registration, so
// that none is kept once the run has taken it.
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
  // a second argument) is not entered again. The folder is walked here, whole,
  // so that no file the run renames later can be found in it a second time.
  void Add(const Text& path);

  // The first file not taken yet, or nothing.
  std::optional<Text> Next();
  // The status of the path Next has just handed, read as Add registered it
  // right before; nothing when Add did not (a file of a folder, a path that
  // waited behind others, one on a share).
  const struct stat* Seen() const { return seen_ ? &*seen_ : nullptr; }
  bool Empty() const { return files_.empty(); }

  // A name the run has given a file. A folder walked after that (one named
  // further down a list that is read as the run goes) does not register the
  // file again under its new name: each file is converted once.
  void NoteGivenName(const Text& path) { given_.push_back(std::hash<Text>()(path)); }

 private:
  bool Given(const Text& path);

  std::deque<Text> files_;
  // What Add read of the last path of files_ while it is the only one, and
  // what Next handed with the path it took last.
  std::optional<struct stat> backSeen_;
  std::optional<struct stat> seen_;
  // The names given so far, as hashes (eight bytes a file); sorted up to
  // sorted_. Two names that share one only leave a file of a folder named
  // later out of the list, which no file of a list read whole ever meets.
  std::vector<std::size_t> given_;
  std::size_t sorted_ = 0;
  // One walk for every path, so that no folder is entered twice in a run.
  FolderWalk walk_;
};

}  // namespace namoru::batch
