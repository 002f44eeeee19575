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

// Letters a-z as A-Z, the second byte of a two-byte character left alone, as
// the folder enumerator upper-cases names for its order.
Text UpperCase(std::string_view text, CodePage cp = ActiveCodePage());

// Sorts names (or whole paths) ascending by their upper-case forms, byte by
// byte; names with equal forms keep their order.
void SortCaseIgnored(std::vector<Text>& names, CodePage cp = ActiveCodePage());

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
