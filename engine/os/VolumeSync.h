#pragma once
// Making what a run or an undo changed durable before the journal says it was
// done: the file systems that hold a set of files, each synced once (syncfs).

#include <sys/types.h>

#include <utility>
#include <vector>

#include "../Text.h"
#include "Result.h"

namespace namoru {

// Everything changed on the file system that holds the folder of path (the
// names, times, modes and attributes of its files) on the disk, through the
// layer in force. Nothing to do for a file on a share, whose server keeps its own.
Status SyncFileSystemOf(const Text& path);

class VolumeSync {
 public:
  // A file on the file system numbered device (any path of one).
  void Add(dev_t device, const Text& path);
  // Syncs each file system added since the last call; the first failure.
  Status SyncAll();

 private:
  std::vector<std::pair<dev_t, Text>> volumes_;
};

}  // namespace namoru
