// The files the program writes itself, the undo journal: appending, writing
// every byte, reading back, cutting off a torn end, and making it durable.

#include <fcntl.h>

#include <limits>

#include "../Path.h"
#include "Os.h"
#include "SmbBackend.h"
#include "SmbPath.h"
#include "Sys.h"
#include "VolumeSync.h"

namespace namoru {

// Without O_CREAT a missing file is an error, not a new empty one. O_NONBLOCK keeps the open from
// waiting on a FIFO, and the status check then refuses whatever is not a regular file.
Result<Fd> Os::OpenToAppend(const Text& path) {
  const int raw = sys_.Open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (raw < 0) return Failure{errno};
  Fd fd(sys_, raw);
  struct stat st;
  if (sys_.Fstat(fd.Get(), &st) != 0) return Failure{errno};
  if (!S_ISREG(st.st_mode)) return Failure{EINVAL};
  return fd;
}

// A write may take only part: of 10 bytes, if 4 are taken, the next round offers the other 6. On
// failure, the bytes already taken stay in the file.
Status Os::WriteAll(const Fd& fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = sys_.Write(fd.Get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failure{errno};
    }
    // Zero bytes taken would repeat this loop forever, so it counts as a full disk.
    if (n == 0) return Failure{ENOSPC};
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Status();
}

// One successful read, which may give fewer bytes than asked; 0 means the end of the file.
Result<std::size_t> Os::ReadSome(const Fd& fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = sys_.Read(fd.Get(), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Failure{errno};
  }
}

Result<std::size_t> Os::ReadAt(const Fd& fd, void* buffer, std::size_t size, std::uint64_t offset) {
  if (SmbBackend::IsHandle(fd.Get())) return smb_layer::ReadAt(fd, buffer, size, offset);
  auto* into = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const std::uint64_t at = offset + done;
    // An offset past what off_t holds would turn negative in the cast; it is treated as the end of
    // the file.
    if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
    const ssize_t n = sys_.Pread(fd.Get(), into + done, size - done, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failure{errno};
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Status Os::TruncateFile(const Fd& fd, std::uint64_t length) {
  if (sys_.Ftruncate(fd.Get(), static_cast<off_t>(length)) != 0) return Failure{errno};
  return Status();
}

Status Os::SyncData(const Fd& fd) {
  if (sys_.Fdatasync(fd.Get()) != 0) return Failure{errno};
  return Status();
}

Status Os::SyncFolder(const Text& path) {
  const int raw = sys_.Open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (raw < 0) return Failure{errno};
  Fd fd(sys_, raw);
  if (sys_.Fsync(fd.Get()) != 0) return Failure{errno};
  return Status();
}

// Opens the parent folder, so the file itself need not be readable or still exist.
Status Os::SyncFileSystemOf(const Text& path) {
  if (IsSmbPath(path)) return Status();
  const int raw = sys_.Open(ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (raw < 0) return Failure{errno};
  Fd fd(sys_, raw);
  if (sys_.SyncFs(fd.Get()) != 0) return Failure{errno};
  return Status();
}

void VolumeSync::Add(dev_t device, const Text& path) {
  for (const auto& [known, where] : volumes_) {
    if (known == device) return;
  }
  volumes_.emplace_back(device, path);
}

Status VolumeSync::SyncAll() {
  Status result;
  for (const auto& [device, path] : volumes_) {
    // A failure does not stop the loop: the other file systems are still synced, and the first
    // error is kept.
    if (Status s = TheOs().SyncFileSystemOf(path); !s && result) result = s;
  }
  // Emptied after a failure too, so a second call would not retry.
  volumes_.clear();
  return result;
}

}  // namespace namoru
