/*
 * Splits one directory listing into sorted file and subfolder names for a caller that walks
 * folders.
 */
#include "Listing.h"

#include "os/Os.h"

namespace namoru {

std::optional<FolderEntries> ListFolderEntries(const Text& folder, FileKinds kinds) {
  const Result<std::vector<DirEntry>> entries = TheOs().ListDirectory(folder);
  if (!entries) return std::nullopt;
  FolderEntries listed;
  for (const DirEntry& e : *entries) {
    // Folders branch off before the hidden and system test, so those attributes and kinds decide
    // about files only.
    if (e.attr & kAttrDirectory) {
      if (!e.name.empty() && e.name.front() != '.') listed.folders.push_back(e.name);
    } else if (!(e.attr & (kAttrHidden | kAttrSystem)) && (kinds == FileKinds::AllButFolders || e.regularFile)) {
      listed.files.push_back(e.name);
    }
  }
  SortIgnoringCase(listed.files);
  SortIgnoringCase(listed.folders);
  return listed;
}

}  // namespace namoru
