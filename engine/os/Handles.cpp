#include "Handles.h"

#include <cerrno>

#include "Sys.h"

namespace namoru {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    Close();
    sys_ = other.sys_;
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int Fd::Close() {
  if (fd_ < 0) return 0;
  const int fd = std::exchange(fd_, -1);
  return sys_->Close(fd) == 0 ? 0 : errno;
}

DirHandle::~DirHandle() {
  if (dir_ != nullptr) sys_->CloseDir(dir_);
}

const struct dirent* DirHandle::Next() {
  if (dir_ == nullptr) return nullptr;
  // readdir answers nullptr both at the end and on an error; only errno,
  // cleared before the call, tells which.
  errno = 0;
  const struct dirent* entry = sys_->ReadDir(dir_);
  if (entry == nullptr) error_ = errno;
  return entry;
}

}  // namespace namoru
