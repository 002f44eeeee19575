// Snapshots of files and putting them back: what a run found of each file
// before touching it, and how an undo restores it exactly.

#include "../DosAttrib.h"
#include "../FileTime.h"
#include "Internal.h"
#include "Os.h"
#include "SmbBackend.h"
#include "Sys.h"

namespace namoru {
namespace {

using os_internal::kNativeAttribName;
using os_internal::kNativeCreationName;

// What reading user.DOSATTRIB gave, as the snapshot keeps it.
void TakeStoredValue(StoredValue stored, FileSnapshot& s) {
  switch (stored.error) {
    case 0:
      s.dosAttribState = StoredState::Present;
      s.dosAttrib = std::move(stored.bytes);
      break;
    case ENODATA:
      s.dosAttribState = StoredState::Absent;
      break;
    case ENOTSUP:
      s.dosAttribState = StoredState::Unsupported;
      break;
    default:
      s.dosAttribState = StoredState::Unreadable;
      break;
  }
}

}  // namespace

Result<FileSnapshot> Os::Snapshot(const Text& path, const struct stat* seen) {
  if (IsSmbPath(path)) return smb_layer::Snapshot(path);
  const char* p = path.c_str();
  struct stat st;
  if (seen) {
    st = *seen;
  } else if (sys_.Stat(p, &st) != 0) {
    return Failure{errno};
  }
  FileSnapshot s;
  s.identity.device = st.st_dev;
  s.identity.inode = st.st_ino;
  s.identity.size = static_cast<std::uint64_t>(st.st_size);
  s.identity.lastWriteNs = Nanoseconds(st.st_mtim);
  s.identity.statusChangeNs = Nanoseconds(st.st_ctim);
  s.mode = st.st_mode;
  s.lastAccessNs = Nanoseconds(st.st_atim);
  s.nativeAttrib = ReadNativeAttrib(p, st.st_dev);
  if (s.nativeAttrib) {
    unsigned char b[8];
    if (sys_.GetXattr(p, kNativeCreationName, b, sizeof b) == sizeof b) s.nativeCreation = FromBigEndian(b, 8);
    // ntfs-3g turns user attributes into data streams: none is read there.
    s.dosAttribState = StoredState::Unsupported;
    return s;
  }
  TakeStoredValue(ReadDosAttrib(p, -1), s);
  return s;
}

std::optional<FileSnapshot> Os::Snapshot(const OpenedFile& file) {
  if (SmbBackend::IsHandle(file.fd.Get())) return std::nullopt;
  const TimeState& t = file.state;
  FileSnapshot s;
  s.identity.device = t.dev;
  s.identity.inode = t.ino;
  s.identity.size = t.size;
  s.identity.lastWriteNs = Nanoseconds(t.write);
  s.identity.statusChangeNs = Nanoseconds(t.change);
  s.mode = t.mode;
  s.lastAccessNs = Nanoseconds(t.access);
  if (MayHaveNative(t.dev)) {
    unsigned char b[4];
    const ssize_t n = sys_.FgetXattr(file.fd.Get(), kNativeAttribName, b, sizeof b);
    if (n < 0) {
      NoteNativeAnswer(t.dev, errno);
    } else if (n == sizeof b) {
      s.nativeAttrib = static_cast<std::uint32_t>(FromBigEndian(b, 4));
    }
  }
  if (s.nativeAttrib) {
    s.nativeCreation = t.nativeCreation;
    // ntfs-3g turns user attributes into data streams: none is read there.
    s.dosAttribState = StoredState::Unsupported;
    return s;
  }
  TakeStoredValue(t.stored, s);
  return s;
}

Os::Restored Os::RestoreFile(const Text& path, const FileSnapshot& old, bool times) {
  if (IsSmbPath(path)) return smb_layer::RestoreFile(path, old, times);
  struct stat st;
  if (sys_.Stat(path.c_str(), &st) != 0) {
    const Failure failure{errno};
    return Restored{failure, times ? Status(failure) : Status()};
  }
  return RestoreFile(path, old, times, st);
}

Os::Restored Os::RestoreFile(const Text& path, const FileSnapshot& old, bool times, const struct stat& st) {
  if (IsSmbPath(path)) return smb_layer::RestoreFile(path, old, times);
  Restored done;
  const char* p = path.c_str();
  if (!SameDevice(st.st_dev, old.identity.device) || st.st_ino != old.identity.inode) {
    const Failure failure{ESTALE};  // another file took the name
    return Restored{failure, times ? Status(failure) : Status()};
  }
  const bool native = old.nativeAttrib.has_value();

  // The stored value: byte for byte as it was, or none where there was none.
  bool storeValue = false;
  bool removeValue = false;
  if (!native && (old.dosAttribState == StoredState::Present || old.dosAttribState == StoredState::Absent)) {
    const StoredValue now = ReadDosAttrib(p, -1);
    if (old.dosAttribState == StoredState::Present) {
      storeValue = now.error != 0 || now.bytes != old.dosAttrib;
    } else {
      removeValue = now.error == 0;
    }
  }
  // User attributes can be written only while the file is writable; the
  // permission bits are set exactly at the end in any case. Where they were
  // writable before the run, they are given back first: one change of mode
  // serves both.
  const mode_t mode = st.st_mode & 07777;
  const mode_t oldMode = old.mode & 07777;
  bool madeWritable = false;
  bool modeBack = false;
  if ((storeValue || removeValue) && (mode & S_IWUSR) == 0) {
    const bool early = !native && (oldMode & S_IWUSR) != 0;
    if (sys_.Chmod(p, early ? oldMode : mode | S_IWUSR) == 0) {
      (early ? modeBack : madeWritable) = true;
    } else {
      done.attributes = Failure{errno};
    }
  }
  if (done.attributes && storeValue) {
    if (Status s = WriteDosAttrib(p, -1, old.dosAttrib); !s) done.attributes = s;
  }
  if (done.attributes && removeValue && sys_.RemoveXattr(p, kDosAttribName) != 0 && errno != ENODATA) {
    done.attributes = Failure{errno};
  }
  if (native && ReadNativeAttrib(p, st.st_dev) != old.nativeAttrib) {
    const std::string bytes = ToBigEndian(*old.nativeAttrib, 4);
    if (sys_.SetXattr(p, kNativeAttribName, bytes.data(), bytes.size()) != 0) done.attributes = Failure{errno};
  }

  if (times) {
    const UnixStamp want[2] = {UnixTimeOf(old.lastAccessNs), UnixTimeOf(old.identity.lastWriteNs)};
    const bool same = Nanoseconds(st.st_atim) == old.lastAccessNs && Nanoseconds(st.st_mtim) == old.identity.lastWriteNs;
    if (!same && sys_.Utimens(p, want) != 0) done.times = Failure{errno};
    if (done.times && native && old.nativeCreation) {
      // After the times: on ntfs-3g a creation time written before them loses them.
      const std::string bytes = ToBigEndian(*old.nativeCreation, 8);
      if (sys_.SetXattr(p, kNativeCreationName, bytes.data(), bytes.size()) != 0) done.times = Failure{errno};
    }
    if (done.times && native) {
      // ntfs-3g has been seen to report times it did not keep: read them back,
      // to the 100 ns the volume keeps.
      struct stat after;
      if (sys_.Stat(p, &after) != 0) {
        done.times = Failure{errno};
      } else if (FileTimeFromUnix(after.st_mtim) != FileTimeFromUnix(want[1])) {
        done.times = Failure{EIO};
      }
    }
  }

  // The permission bits exactly as they were (ntfs-3g fixes them per volume).
  if (!native && !modeBack && (madeWritable || mode != oldMode)) {
    if (sys_.Chmod(p, oldMode) != 0 && done.attributes) done.attributes = Failure{errno};
  }
  return done;
}

}  // namespace namoru
