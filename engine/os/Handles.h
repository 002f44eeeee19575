#pragma once
// Owned handles of the layer: a file descriptor and an open folder, each
// closed by its destructor through the system calls that opened it, so no
// path through the code (an early return, an exception) leaks one.

#include <dirent.h>

#include <utility>

namespace namoru {

class Sys;

// An open file descriptor; move-only, closed when destroyed.
class Fd {
 public:
  Fd() = default;
  // Takes over fd (which may be -1: no descriptor), to be closed through sys.
  Fd(Sys& sys, int fd) : sys_(&sys), fd_(fd) {}
  Fd(Fd&& other) noexcept : sys_(other.sys_), fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }

  explicit operator bool() const { return fd_ >= 0; }
  // The descriptor, -1 when there is none; it stays owned.
  int Get() const { return fd_; }
  // Gives the descriptor up to the caller, who closes it from now on.
  int Release() { return std::exchange(fd_, -1); }
  // Closes now; 0, or the errno of a failed close (the descriptor is gone
  // either way).
  int Close();

 private:
  Sys* sys_ = nullptr;
  int fd_ = -1;
};

// An open folder being read; move-only, closed when destroyed.
class DirHandle {
 public:
  DirHandle(Sys& sys, DIR* dir) : sys_(&sys), dir_(dir) {}
  DirHandle(DirHandle&& other) noexcept
      : sys_(other.sys_), dir_(std::exchange(other.dir_, nullptr)), error_(other.error_) {}
  DirHandle& operator=(DirHandle&&) = delete;
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  ~DirHandle();

  // Whether the folder was opened.
  explicit operator bool() const { return dir_ != nullptr; }
  // The next entry ("." and ".." included), or nullptr at the end and on a
  // failed read; Error() tells the two apart.
  const struct dirent* Next();
  // errno of a read that failed; 0 at the end of the folder.
  int Error() const { return error_; }

 private:
  Sys* sys_;
  DIR* dir_;
  int error_ = 0;
};

}  // namespace namoru
