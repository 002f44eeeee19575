// Opening files: a regular file for a conversion, a stream to read, a new file
// to write.

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <iterator>

#include "Os.h"
#include "SmbBackend.h"
#include "Sys.h"

namespace namoru {

Result<OpenedFile> Os::OpenFile(const Text& path, Access access, const struct stat* checked) {
  if (IsSmbPath(path)) return smb_layer::OpenFile(path);
  // Refuse anything but a regular file before opening it: opening a FIFO or a
  // device could block or have effects of its own.
  struct stat st;
  if (checked) {
    st = *checked;
  } else if (sys_.Stat(path.c_str(), &st) != 0) {
    return Failure{errno};
  }
  if (!S_ISREG(st.st_mode)) return Failure{S_ISDIR(st.st_mode) ? EISDIR : EINVAL};
  // A file kept open from planning to applying is opened to read and checked
  // to be writable: a descriptor open for writing, held for a whole group of
  // files, would keep the volume from being remounted read-only or unmounted
  // meanwhile. The times, the stored value and the permission bits are all
  // written through a descriptor open to read.
  const int mode = access == Access::Write ? O_WRONLY : O_RDONLY;
  const int raw = sys_.Open(path.c_str(), mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (raw < 0) return Failure{errno};
  Fd fd(sys_, raw);
  // The name may have been replaced by something else between the two calls.
  // The check reads the times as well: the caller asks for them next.
  Result<TimeState> state = ReadTimeState(fd);
  if (!state) return Failure{state.Error()};
  if (!S_ISREG(state->mode)) return Failure{EINVAL};
  if (access == Access::ReadWrite && !OwnerMayWrite(*state, fd) && sys_.MayWrite(fd.Get()) != 0) {
    return Failure{errno};
  }
  // The last access as the file had it before this open: ntfs-3g counts the
  // open itself as an access.
  if (state->dev == st.st_dev && state->ino == st.st_ino) state->access = st.st_atim;
  return OpenedFile{std::move(fd), std::move(*state)};
}

bool Os::OwnerMayWrite(const TimeState& state, const Fd& fd) {
  // For the file's owner the permission bits are the whole answer on a local
  // disk's file system mounted to be written: an access list's entry for the
  // owner is the owner's bits. A network or user-space file system answers for
  // itself, and an immutable or append-only file takes no write at all.
  if (state.mayBeLocked || (state.mode & S_IWUSR) == 0 || !state.mount) return false;
  if (!effectiveUser_) effectiveUser_ = sys_.EffectiveUser();
  if (state.owner != *effectiveUser_) return false;
  // The answer is kept per mount: the same device can be mounted twice, once
  // read-only. A mount made read-only during the run is not seen; a write
  // there fails all the same, and is reported as a failed step.
  for (const auto& [mount, decide] : bitsDecideWriting_) {
    if (mount == *state.mount) return decide;
  }
  struct statfs fs;
  if (sys_.Fstatfs(fd.Get(), &fs) != 0) return false;
  constexpr unsigned long kLocalDisks[] = {0xEF53 /* ext2, ext3, ext4 */, 0x58465342 /* xfs */,
                                           0xF2F52010 /* f2fs */};
  const bool decide = (fs.f_flags & ST_RDONLY) == 0 &&
                      std::find(std::begin(kLocalDisks), std::end(kLocalDisks),
                                static_cast<unsigned long>(fs.f_type)) != std::end(kLocalDisks);
  bitsDecideWriting_.emplace_back(*state.mount, decide);
  return decide;
}

std::size_t Os::DescriptorsToKeep() {
  if (!descriptorsToKeep_) {
    // What the process needs beside them: the journal, the windows, a program started.
    constexpr rlim_t kReserve = 128;
    rlim_t soft = 0;
    if (sys_.GetDescriptorLimit(&soft) != 0) soft = 1024;  // the usual default
    if (soft == RLIM_INFINITY || soft > (rlim_t{1} << 20)) soft = rlim_t{1} << 20;
    descriptorsToKeep_ = soft > kReserve ? (soft - kReserve) / 2 : 0;
  }
  return *descriptorsToKeep_;
}

Result<Fd> Os::OpenToRead(const Text& path, Wait wait) {
  if (IsSmbPath(path)) return Failure{ENOTSUP};  // lists and undo files are read from this machine
  const int flags = O_RDONLY | O_CLOEXEC | (wait == Wait::No ? O_NONBLOCK | O_NOCTTY : 0);
  const int raw = sys_.Open(path.c_str(), flags, 0);
  if (raw < 0) return Failure{errno};
  return Fd(sys_, raw);
}

Result<Fd> Os::CreateFile(const Text& path, mode_t mode) {
  if (IsSmbPath(path)) return Failure{ENOTSUP};
  const int raw = sys_.Open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
  if (raw < 0) return Failure{errno};
  return Fd(sys_, raw);
}

}  // namespace namoru
