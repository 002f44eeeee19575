#pragma once
// What a file is, as the operating-system layer reads it in one go: which file
// it is, and everything of it that a run may change and an undo puts back.

#include <cstdint>
#include <optional>
#include <string>

namespace namoru {

// A time to the nanosecond, seconds since 1970 UTC (negative before).
struct Timestamp {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// Which file a path names, and whether it is still as it was. The
// status-change time moves with every write, rename, permission or attribute
// change and cannot be set back, so together with device and inode it tells a
// file that was replaced (even where the file system reuses the inode) or
// touched since.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  Timestamp lastWrite;
  Timestamp statusChange;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;

  // The same file, its contents untouched: device, inode and size. A run never
  // writes a file's contents, so these hold from before a run to after it.
  bool SameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size;
  }
};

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
  Timestamp lastAccess;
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
