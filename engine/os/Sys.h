#pragma once
// The system calls beneath the file operations, and nothing else: each member
// makes one call and returns what it returns, leaving errno as the call left
// it. This class is the real implementation; a test derives from it and
// overrides one call to make it fail on purpose, on real files.
//
// Nothing outside engine/os/ calls these functions of the system directly
// (a test of the build checks it); the operations in Os are written on top of
// this interface only.

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <ctime>

#include "../UnixStamp.h"

namespace namoru {

class Sys {
 public:
  virtual ~Sys() = default;

  // --- Files and their status
  virtual int Open(const char* path, int flags, mode_t mode);
  virtual int Close(int fd);
  virtual int Stat(const char* path, struct stat* st);  // follows links
  virtual int Lstat(const char* path, struct stat* st);
  virtual int Fstat(int fd, struct stat* st);
  // statx of an open file (AT_EMPTY_PATH): its times, the birth time included
  // where the file system keeps one (STATX_BTIME in stx_mask).
  virtual int Statx(int fd, unsigned int mask, struct statx* stx);

  // --- Extended attributes, by path (links followed) or by descriptor
  virtual ssize_t GetXattr(const char* path, const char* name, void* buf, size_t size);
  virtual ssize_t FgetXattr(int fd, const char* name, void* buf, size_t size);
  virtual int SetXattr(const char* path, const char* name, const void* buf, size_t size);
  // flags: 0, or XATTR_CREATE to fail with EEXIST where the file has one already.
  virtual int FsetXattr(int fd, const char* name, const void* buf, size_t size, int flags);
  virtual int RemoveXattr(const char* path, const char* name);
  virtual int FremoveXattr(int fd, const char* name);

  // --- Reading and writing the program's own files
  virtual ssize_t Read(int fd, void* buf, size_t size);
  // pread: from a given offset, the file's position left as it is.
  virtual ssize_t Pread(int fd, void* buf, size_t size, off_t offset);
  virtual ssize_t Write(int fd, const void* buf, size_t size);
  virtual int Ftruncate(int fd, off_t length);
  virtual int Fdatasync(int fd);
  virtual int Fsync(int fd);
  // syncfs: everything written to the file system of fd, names and statuses
  // of every file on it included, reaches the disk.
  virtual int SyncFs(int fd);

  // --- Permission bits and times
  virtual int Chmod(const char* path, mode_t mode);
  virtual int Fchmod(int fd, mode_t mode);
  // Whether the open file may be written, as an open for writing would find
  // (effective ids, a read-only volume, an immutable file): 0 or -1 with errno.
  virtual int MayWrite(int fd);
  // fstatfs: the kind of file system an open file is on and how it is mounted.
  virtual int Fstatfs(int fd, struct statfs* st);
  // The effective user of the process, the one file permissions are checked for.
  virtual uid_t EffectiveUser();
  virtual int Futimens(int fd, const UnixStamp times[2]);
  virtual int Utimens(const char* path, const UnixStamp times[2]);  // utimensat, links followed
  // The process's file-creation mask, read without changing it.
  virtual mode_t GetUmask();

  // --- Names
  virtual int RenameNoReplace(const char* from, const char* to);  // renameat2
  virtual int Rename(const char* from, const char* to);
  virtual int Link(const char* from, const char* to);
  virtual int Unlink(const char* path);
  virtual int Mkdir(const char* path, mode_t mode);
  virtual ssize_t ReadLink(const char* path, char* buf, size_t size);

  // --- Folders and the current folder
  virtual DIR* OpenDir(const char* path);
  virtual struct dirent* ReadDir(DIR* dir);
  virtual int CloseDir(DIR* dir);
  virtual char* Getcwd(char* buf, size_t size);
  virtual int Chdir(const char* path);

  // --- Programs
  // posix_spawn of path with argv and the process's environment; the program
  // starts with no signal blocked or ignored.
  virtual int Spawn(pid_t* pid, const char* path, char* const argv[]);
  virtual pid_t Waitpid(pid_t pid, int* status);  // blocking, retried on EINTR

  // --- Limits
  // The soft limit on open descriptors of the process (RLIMIT_NOFILE).
  virtual int GetDescriptorLimit(rlim_t* soft);

  // --- Clock and time zone
  virtual time_t Now();
  // tzset(), then localtime_r: the local time of t under the zone in force.
  virtual struct tm* LocalTime(time_t t, struct tm* out);
};

}  // namespace namoru
