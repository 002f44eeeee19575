#pragma once
// A record of the calls of a real run that change a file or a folder: creating
// opens, writes, cuts, syncs, renames, links and unlinks, new folders,
// extended-attribute writes and removals, mode and time changes, each with its
// arguments and result. RecordingSys makes every call for real, as Sys does,
// and notes it; the crash explorer builds the states a crash may leave from
// the record.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/UnixStamp.h"
#include "engine/os/Sys.h"

namespace namoru::crash {

enum class CallKind : std::uint8_t {
  Create,       // an open that made the file
  Write,        // bytes at an offset of a file's data
  Truncate,     // a file's data cut (or grown) to a length
  SyncData,     // fdatasync
  Sync,         // fsync, of a file or a folder
  SyncAll,      // syncfs: the whole file system
  Rename,
  Link,
  Unlink,
  Mkdir,
  SetXattr,
  RemoveXattr,
  Chmod,
  SetTimes,
};

const char* KindName(CallKind kind);

struct Call {
  CallKind kind = CallKind::Write;
  long result = 0;  // what the call returned (a write: the bytes written)
  int error = 0;    // errno when it failed
  // The path named; for a call on a descriptor, the path it was opened with.
  std::string path;
  std::string to;  // Rename, Link: the new name
  bool noReplace = false;
  bool onFolder = false;  // Sync of a folder
  // The file whose data or status changes (Sync: the one synced); 0 for the
  // entries of a folder only.
  ino_t inode = 0;
  std::uint64_t offset = 0;  // Write: where the bytes went; Truncate: the length
  std::string bytes;         // Write: the bytes written; SetXattr: the value
  std::string name;          // SetXattr, RemoveXattr
  int flags = 0;             // Create: the open flags; SetXattr: XATTR_CREATE or 0
  mode_t mode = 0;           // Create, Chmod, Mkdir
  UnixStamp times[2]{};      // SetTimes: last access, last write
  // The status-change time of `inode` right after the call, in ns.
  std::int64_t statusChangeAfter = 0;

  bool Succeeded() const { return result >= 0; }
  // The folder whose entries the call changes (Create, Rename, Link, Unlink, Mkdir).
  std::string Folder() const;
  std::string Describe() const;
};

// Makes each call for real and records those that change something.
class RecordingSys : public Sys {
 public:
  const std::vector<Call>& Calls() const { return calls_; }
  // Called after each recorded call.
  std::function<void(const Call&)> afterCall;

  int Open(const char* path, int flags, mode_t mode) override;
  int Close(int fd) override;
  int SetXattr(const char* path, const char* name, const void* buf, size_t size) override;
  int FsetXattr(int fd, const char* name, const void* buf, size_t size, int flags) override;
  int RemoveXattr(const char* path, const char* name) override;
  int FremoveXattr(int fd, const char* name) override;
  ssize_t Write(int fd, const void* buf, size_t size) override;
  int Ftruncate(int fd, off_t length) override;
  int Fdatasync(int fd) override;
  int Fsync(int fd) override;
  int SyncFs(int fd) override;
  int Chmod(const char* path, mode_t mode) override;
  int Fchmod(int fd, mode_t mode) override;
  int Futimens(int fd, const UnixStamp times[2]) override;
  int Utimens(const char* path, const UnixStamp times[2]) override;
  int RenameNoReplace(const char* from, const char* to) override;
  int Rename(const char* from, const char* to) override;
  int Link(const char* from, const char* to) override;
  int Unlink(const char* path) override;
  int Mkdir(const char* path, mode_t mode) override;

 private:
  // Notes a call made; inode and status change from the file at path or fd
  // (fd >= 0 first), as it is after the call.
  void Note(Call call, long result, int fd, const std::string& statPath);
  std::string PathOf(int fd) const;
  // Makes a call on a descriptor (make) and notes it under the path fd was
  // opened with; or a call on a path, links followed, and notes it on the
  // file the path names after it. The result of the call.
  template <typename MakeCall>
  auto OnFd(int fd, Call call, MakeCall&& make);
  template <typename MakeCall>
  auto OnPath(const char* path, Call call, MakeCall&& make);
  int NoteRename(const char* from, const char* to, bool noReplace);

  std::vector<Call> calls_;
  std::map<int, std::string> openPaths_;
};

}  // namespace namoru::crash
