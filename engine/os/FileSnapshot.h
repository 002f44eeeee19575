#pragma once
// What a file is, as the operating-system layer reads it in one go: which file
// it is, and everything of it that a run may change and an undo puts back.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace namoru {

// Which file a path names now, and whether it has been touched: device and
// inode name the file; size, last write and status change (nanoseconds since
// 1970) move when it is written, renamed or has its permissions changed. The
// status-change time cannot be set back, so together with device and inode it
// tells a file that was replaced (even where the file system reuses the inode)
// or touched since.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t lastWriteNs = 0;
  std::int64_t statusChangeNs = 0;
  // Device and inode: the file as such, whatever it holds now.
  std::pair<dev_t, ino_t> Key() const { return {device, inode}; }
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The same file with the same contents: device, inode and size. A run never
// writes a file's contents, so these hold from before a run to after it.
inline bool SameFileAndSize(const FileIdentity& a, const FileIdentity& b) {
  return a.Key() == b.Key() && a.size == b.size;
}

// How the file held user.DOSATTRIB when it was read.
enum class StoredState : std::uint8_t {
  Absent = 0,       // the file has none
  Present = 1,      // bytes hold it, byte for byte
  Unsupported = 2,  // the file system keeps no user attributes
  Unreadable = 3,   // it could not be read
};

struct FileSnapshot {
  FileIdentity identity;
  std::uint32_t mode = 0;  // st_mode: the type and the permission bits
  std::int64_t lastAccessNs = 0;
  StoredState dosAttribState = StoredState::Absent;
  std::string dosAttrib;
  // ntfs-3g keeps the attribute word and the creation time itself
  // (system.ntfs_attrib_be, system.ntfs_crtime_be); nothing elsewhere.
  std::optional<std::uint32_t> nativeAttrib;
  std::optional<std::uint64_t> nativeCreation;
  friend bool operator==(const FileSnapshot&, const FileSnapshot&) = default;

  bool IsRegularFile() const { return (mode & 0170000) == 0100000; }
};

}  // namespace namoru
