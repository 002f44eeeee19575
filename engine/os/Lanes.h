#pragma once
// Several files at once on a share: connections of their own for other
// threads, and the one request that carries a file's times and its new word.
// Files on this machine need none of it.

#include <cstdint>
#include <memory>

#include "../FileTime.h"
#include "../Text.h"
#include "Os.h"

namespace namoru {

// A connection of its own to the server of a share, for a thread other than
// the caller's to change files of that share on while the caller goes on. Made
// on the caller's thread (it takes the sign-in that worked there), then used by
// one other thread: Connect first, then the operations of the layer between
// Enter and Leave go over it.
class Lane {
 public:
  virtual ~Lane() = default;
  // Whether the server took the connection (a server that takes no more
  // connections, or answers no more, says no).
  virtual bool Connect() = 0;
  virtual void Enter() = 0;
  virtual void Leave() = 0;
};

// The share a path is on, as one key (empty for a path on this machine):
// files with one key may go over lanes made for any of them.
Text LaneKey(const Text& path);
// A lane to the share of path; nothing for a path on this machine, or where
// the share's library cannot be used on several threads.
std::unique_ptr<Lane> MakeLane(const Text& path);

// Whether a file's times are written after its rename, with its new word (on
// a share, where a rename may change the word).
bool TimesAfterRename(const Text& path);

// Os::SetFileTimes where the attribute step that follows sets wordAhead: on a
// share the times and the word go to the server in one request (the attribute
// step then finds the word set); elsewhere Os::SetFileTimes.
Status SetFileTimesAhead(Os& os, const Fd& fd, const TimeState& present, FileTime creation, FileTime lastAccess,
                         FileTime lastWrite, std::uint32_t wordAhead);

}  // namespace namoru
