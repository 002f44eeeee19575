// The layer's operations for files on shares: the SMB backend's answers in the
// layer's terms (results with their errno, owned descriptors, time states).

#include <cerrno>

#include "Os.h"
#include "SmbBackend.h"

namespace namoru::smb_layer {
namespace {

// Reads the error the backend kept for its last call, so it has to run straight after the call
// that failed, before another backend call can replace it. A kept error of 0 becomes EIO, so a
// failure here never carries an errno that means success.
Failure Why() {
  const int error = TheSmbBackend().LastError();
  return Failure{error != 0 ? error : EIO};
}

Status Done(bool ok) {
  if (!ok) return Why();
  return Status();
}

// A FileTime of 0 counts as no time and gives a zero stamp instead of a date in 1601.
UnixStamp UnixTime(FileTime t) { return t == 0 ? UnixStamp{} : UnixTimeFromFileTime(t); }

// FileTime counts 100 ns steps from 1601, so the seconds up to 1970 are taken off as steps before
// scaling. One second past 1970 leaves 10,000,000 steps, which gives 1,000,000,000 ns. A missing
// time stays 0.
std::int64_t Nanoseconds(FileTime t) {
  if (t == 0) return 0;
  return (static_cast<std::int64_t>(t) - kEpochDifferenceSeconds * 10'000'000LL) * 100;
}

FileIdentity LayerIdentity(const SmbIdentity& id) {
  FileIdentity out;
  out.device = static_cast<dev_t>(id.device);
  out.inode = static_cast<ino_t>(id.fileId);
  out.size = id.size;
  out.lastWriteNs = Nanoseconds(id.write);
  out.statusChangeNs = Nanoseconds(id.change);
  return out;
}

// Builds the state from one request on the open handle. The mode is made up, a plain file with
// 0644 whatever its attributes say, and the device, inode and change time are not filled in, so
// callers that need those use Identify.
Result<TimeState> StateOf(int handle) {
  FileTime creation = 0, access = 0, write = 0;
  std::uint64_t size = 0;
  if (!TheSmbBackend().GetFileTimes(handle, &creation, &access, &write, &size)) return Why();
  TimeState state;
  state.mode = S_IFREG | 0644;
  state.size = size;
  state.access = UnixTime(access);
  state.write = UnixTime(write);
  state.creation = creation;
  state.stored.error = ENOTSUP;  // a share keeps its own words, not user.DOSATTRIB
  return state;
}

}  // namespace

Result<OpenedFile> OpenFile(const Text& path) {
  SmbBackend& smb = TheSmbBackend();
  const int handle = smb.OpenFile(path);
  if (handle < 0) return Why();
  // The handle goes into fd together with the backend's Sys before the times are read, so the
  // early return below leaves it with an owner.
  Fd fd(smb.HandleSys(), handle);
  Result<TimeState> state = StateOf(handle);
  if (!state) return Failure{state.Error()};
  return OpenedFile{std::move(fd), std::move(*state)};
}

Result<TimeState> ReadTimeState(const Fd& fd) { return StateOf(fd.Get()); }

Result<std::size_t> ReadAt(const Fd& fd, void* buffer, std::size_t size, std::uint64_t offset) {
  std::optional<std::size_t> n = TheSmbBackend().ReadAt(fd.Get(), buffer, size, offset);
  // Only an empty answer is a failure; a count of 0 is passed on as a result.
  if (!n) return Why();
  return *n;
}

Status SetFileTimes(const Fd& fd, FileTime creation, FileTime lastAccess, FileTime lastWrite,
                    std::optional<std::uint32_t> word) {
  return Done(TheSmbBackend().SetFileTimes(fd.Get(), creation, lastAccess, lastWrite, word));
}

Result<std::uint32_t> ReadAttributes(const Text& path) {
  const std::uint32_t attr = TheSmbBackend().GetFileAttributes(path);
  if (attr == kAttrFailed) return Why();
  return attr;
}

Status SetFileAttributes(const Text& path, std::uint32_t attr) {
  return Done(TheSmbBackend().SetFileAttributes(path, attr));
}

Status MoveFile(const Text& from, const Text& to) {
  // Both names must be on shares. Otherwise the answer is EXDEV, as rename gives between file
  // systems, and the backend is not asked.
  if (!IsSmbPath(from) || !IsSmbPath(to)) return Failure{EXDEV};
  return Done(TheSmbBackend().MoveFile(from, to));
}

Result<std::vector<DirEntry>> ListDirectory(const Text& folder) {
  std::optional<std::vector<DirEntry>> entries = TheSmbBackend().ListDirectory(folder);
  if (!entries) return Why();
  return std::move(*entries);
}

Result<DirEntry> FindEntry(const Text& path) {
  std::optional<DirEntry> entry = TheSmbBackend().FindEntry(path);
  if (!entry) return Why();
  return std::move(*entry);
}

Status DeleteFile(const Text& path) { return Done(TheSmbBackend().DeleteFile(path)); }
Status CreateDirectory(const Text& path) { return Done(TheSmbBackend().CreateDirectory(path)); }

Result<FileIdentity> Identify(const Text& path) {
  std::optional<SmbIdentity> id = TheSmbBackend().Identity(path);
  if (!id) return Why();
  return LayerIdentity(*id);
}

Result<FileIdentity> Identify(const Fd& fd) {
  std::optional<SmbIdentity> id = TheSmbBackend().Identity(fd.Get());
  if (!id) return Why();
  return LayerIdentity(*id);
}

// Gathers the snapshot from separate requests: identity, attributes and, for a plain file, its
// times through an open handle. If one of them fails, the whole snapshot fails with that error.
Result<FileSnapshot> Snapshot(const Text& path) {
  SmbBackend& smb = TheSmbBackend();
  const std::optional<SmbIdentity> id = smb.Identity(path);
  if (!id) return Why();
  const std::uint32_t attr = smb.GetFileAttributes(path);
  if (attr == kAttrFailed) return Why();
  FileSnapshot s;
  s.identity = LayerIdentity(*id);
  s.dosAttribState = StoredState::Unsupported;
  s.nativeAttrib = attr;
  // A folder returns before the open below, so its snapshot has no access or creation time.
  if (attr & kAttrDirectory) {
    s.mode = S_IFDIR | 0755;
    return s;
  }
  // The permission bits are derived from the read-only attribute alone: 0444 with it, 0644
  // without.
  s.mode = S_IFREG | ((attr & kAttrReadOnly) ? 0444 : 0644);
  Result<OpenedFile> opened = OpenFile(path);
  if (!opened) return Failure{opened.Error()};
  s.lastAccessNs = Nanoseconds(FileTimeFromUnix(opened->state.access));
  s.nativeCreation = opened->state.creation;
  return s;
}

std::uint32_t AttributesOf(const FileSnapshot& snapshot) { return snapshot.nativeAttrib.value_or(kAttrFailed); }

// Puts back times and attributes, but only if the name still leads to the file of the snapshot.
// Device and inode decide that; size and write time are left out of the check, since a changed
// file is just what is to be restored.
Os::Restored RestoreFile(const Text& path, const FileSnapshot& old, bool times) {
  SmbBackend& smb = TheSmbBackend();
  const std::optional<SmbIdentity> now = smb.Identity(path);
  if (!now || static_cast<dev_t>(now->device) != old.identity.device ||
      static_cast<ino_t>(now->fileId) != old.identity.inode) {
    // No identity at all gives the backend's error, another identity gives ESTALE. The times
    // report it only if they were asked for.
    const Failure failure = now ? Failure{ESTALE} : Why();  // another file took the name
    return Os::Restored{failure, times ? Status(failure) : Status()};
  }
  Os::Restored done;
  if (times) {
    // The times first: their request carries the word the file has now, which
    // the attributes then set back.
    auto fileTime = [](std::int64_t ns) -> FileTime {
      const std::int64_t second = 1'000'000'000;
      // Rounds down to whole seconds for times before 1970 too, so the rest is never negative. For
      // -1 ns the inner remainder is 999,999,999, s becomes -1 and the rest passed on is
      // 999,999,999.
      const std::int64_t s = (ns - (ns % second + second) % second) / second;
      return FileTimeFromUnix(s, ns - s * second);
    };
    Result<OpenedFile> opened = OpenFile(path);
    if (!opened) {
      // A failed open is noted for the times only; the attributes below are still tried, as they
      // go by path.
      done.times = Failure{opened.Error()};
    } else {
      done.times = SetFileTimes(opened->fd, old.nativeCreation.value_or(0), fileTime(old.lastAccessNs),
                                fileTime(old.identity.lastWriteNs));
    }
  }
  if (old.nativeAttrib) done.attributes = SetFileAttributes(path, *old.nativeAttrib);
  return done;
}

}  // namespace namoru::smb_layer
