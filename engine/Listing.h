#pragma once
// What a folder walk takes from one folder, shared by the folder enumerator of
// the window and by namoru-batch.

#include <optional>
#include <vector>

#include "Text.h"

namespace namoru {

struct FolderEntries {
  // Bare names of the files that are neither hidden nor system files.
  std::vector<Text> files;
  // Bare names of the subfolders, hidden and system ones included, but none
  // whose name begins with "." (which also drops "." and "..").
  std::vector<Text> folders;
};

// Which entries count as files: every one that is not a folder (the folder
// enumerator lists them all), or regular files only (a folder walk registers
// no FIFO, socket, device or dangling link).
enum class FileKinds { AllButFolders, RegularOnly };

// Both lists in LessIgnoringCase order, from one listing of the folder, so the
// two see the same directory. Nothing when the folder cannot be read.
std::optional<FolderEntries> ListFolderEntries(const Text& folder, FileKinds kinds = FileKinds::AllButFolders);

}  // namespace namoru
