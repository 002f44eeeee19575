#pragma once
// Making what a run or an undo changed durable before the journal says it was
// done: the file systems that hold a set of files, each synced once (syncfs).

#include <sys/types.h>

#include <utility>
#include <vector>

#include "../Text.h"
#include "Result.h"

namespace namoru {

// Syncs through the layer in force (Os::SyncFileSystemOf).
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
