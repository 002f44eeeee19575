// The attribute word: read-only in the permission bits, hidden, system and
// archive in user.DOSATTRIB, and on ntfs-3g the volume's own word.

#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <algorithm>

#include "../DosAttrib.h"
#include "../Path.h"
#include "../ScopeExit.h"
#include "Internal.h"
#include "Os.h"
#include "SmbBackend.h"
#include "Sys.h"

namespace namoru {
namespace {

using os_internal::IsDotName;
using os_internal::IsUnsupported;
using os_internal::kNativeAttribName;
using os_internal::kNativeCreationName;

// Bits that follow from the file itself, never from a stored word.
constexpr std::uint32_t kAttrDerived = kAttrReadOnly | kAttrDirectory | kAttrNormal;
constexpr mode_t kWriteBits = 0222;

// The attribute word of a file from its status and the stored value, if any.
std::uint32_t ComposeWord(const struct stat& st, bool dotName, const std::optional<DosAttrib>& stored) {
  std::uint32_t word;
  if (stored) {
    // The permission bits rule read-only; the file type rules the folder bit.
    word = stored->attrib & ~kAttrDerived;
  } else {
    word = S_ISREG(st.st_mode) ? kAttrArchive : 0;
  }
  if (S_ISDIR(st.st_mode)) word |= kAttrDirectory;
  if (dotName) word |= kAttrHidden;
  if ((st.st_mode & kWriteBits) == 0) word |= kAttrReadOnly;
  return word == 0 ? kAttrNormal : word;
}

}  // namespace

// --- user.DOSATTRIB -------------------------------------------------------------

StoredValue Os::ReadDosAttrib(const char* path, int fd) {
  StoredValue v;
  // The value fits in a block on the stack, as every value a file system
  // writes for itself does; a longer one is read into a string of its size.
  char block[256];
  char* into = block;
  std::size_t room = sizeof block;
  // A value that grows between the size query and the read is asked for again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t n = fd >= 0 ? sys_.FgetXattr(fd, kDosAttribName, into, room)
                              : sys_.GetXattr(path, kDosAttribName, into, room);
    if (n >= 0) {
      if (into == block) {
        v.bytes.assign(block, static_cast<std::size_t>(n));
      } else {
        v.bytes.resize(static_cast<std::size_t>(n));
      }
      v.error = 0;
      return v;
    }
    v.error = errno;
    if (v.error != ERANGE) break;
    const ssize_t size = fd >= 0 ? sys_.FgetXattr(fd, kDosAttribName, nullptr, 0)
                                 : sys_.GetXattr(path, kDosAttribName, nullptr, 0);
    if (size < 0) {
      v.error = errno;
      break;
    }
    v.bytes.resize(static_cast<std::size_t>(size) + 1);
    into = v.bytes.data();
    room = v.bytes.size();
  }
  if (IsUnsupported(v.error)) v.error = ENOTSUP;
  v.bytes.clear();
  return v;
}

Status Os::WriteDosAttrib(const char* path, int fd, const std::string& bytes) {
  const int rc = fd >= 0 ? sys_.FsetXattr(fd, kDosAttribName, bytes.data(), bytes.size(), 0)
                         : sys_.SetXattr(path, kDosAttribName, bytes.data(), bytes.size());
  if (rc != 0) return Failure{errno};
  return Status();
}

Status Os::CreateDosAttrib(int fd, const std::string& bytes) {
  if (sys_.FsetXattr(fd, kDosAttribName, bytes.data(), bytes.size(), XATTR_CREATE) != 0) return Failure{errno};
  return Status();
}

void Os::RestoreDosAttrib(const char* path, int fd, const StoredValue& previous) {
  if (previous.error == 0) {
    WriteDosAttrib(path, fd, previous.bytes);
  } else if (fd >= 0) {
    sys_.FremoveXattr(fd, kDosAttribName);
  } else {
    sys_.RemoveXattr(path, kDosAttribName);
  }
}

// --- The ntfs-3g words ------------------------------------------------------------

bool Os::MayHaveNative(dev_t dev) const {
  return std::find(devicesWithoutNative_.begin(), devicesWithoutNative_.end(), dev) ==
         devicesWithoutNative_.end();
}

void Os::NoteNativeAnswer(dev_t dev, int error) {
  if (IsUnsupported(error) && major(dev) != 0) devicesWithoutNative_.push_back(dev);
}

std::optional<std::uint32_t> Os::ReadNativeAttrib(const char* path, dev_t dev) {
  if (!MayHaveNative(dev)) return std::nullopt;
  unsigned char b[4];
  const ssize_t n = sys_.GetXattr(path, kNativeAttribName, b, sizeof b);
  if (n < 0) {
    NoteNativeAnswer(dev, errno);
    return std::nullopt;
  }
  if (n != sizeof b) return std::nullopt;
  return static_cast<std::uint32_t>(FromBigEndian(b, 4));
}

std::optional<FileTime> Os::ReadNativeCreation(int fd, dev_t dev) {
  if (!MayHaveNative(dev)) return std::nullopt;
  unsigned char b[8];
  const ssize_t n = sys_.FgetXattr(fd, kNativeCreationName, b, sizeof b);
  if (n < 0) {
    NoteNativeAnswer(dev, errno);
    return std::nullopt;
  }
  if (n != sizeof b) return std::nullopt;
  return FromBigEndian(b, 8);
}

Status Os::SetNativeAttributes(const char* path, const struct stat& st, std::uint32_t native, std::uint32_t attr,
                               bool* untouched) {
  std::uint32_t want = attr & ~(kAttrDirectory | kAttrNormal);
  const std::uint32_t have = native & ~(kAttrDirectory | kAttrNormal);
  if (IsDotName(LastElementView(path))) want |= kAttrHidden;
  if (want == have) {
    *untouched = true;  // leave the file alone
    return Status();
  }
  // The file system keeps the folder bit itself and makes an empty word normal.
  const std::string bytes = ToBigEndian(want | (S_ISDIR(st.st_mode) ? kAttrDirectory : 0), 4);
  if (sys_.SetXattr(path, kNativeAttribName, bytes.data(), bytes.size()) != 0) return Failure{errno};
  return Status();
}

// --- The word -----------------------------------------------------------------------

Result<std::uint32_t> Os::ReadAttributes(const Text& path) { return ReadAttributes(path, nullptr); }

Result<std::uint32_t> Os::ReadAttributes(const Text& path, mode_t* mode) {
  if (IsSmbPath(path)) {
    Result<std::uint32_t> word = smb_layer::ReadAttributes(path);
    if (word && mode) *mode = (*word & kAttrDirectory) ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    return word;
  }
  struct stat st;
  if (sys_.Stat(path.c_str(), &st) != 0) return Failure{errno};
  if (mode) *mode = st.st_mode;
  const bool dotName = IsDotName(LastElementView(path));
  if (const std::optional<std::uint32_t> native = ReadNativeAttrib(path.c_str(), st.st_dev)) {
    std::uint32_t word = *native & ~(kAttrDirectory | kAttrNormal);
    if (S_ISDIR(st.st_mode)) word |= kAttrDirectory;
    if (dotName) word |= kAttrHidden;
    return word == 0 ? kAttrNormal : word;
  }
  const StoredValue stored = ReadDosAttrib(path.c_str(), -1);
  if (stored.error != 0 && stored.error != ENODATA && stored.error != ENOTSUP) return Failure{stored.error};
  const std::optional<DosAttrib> a = stored.error == 0 ? DecodeDosAttrib(stored.bytes) : std::nullopt;
  return ComposeWord(st, dotName, a);
}

std::uint32_t Os::AttributesOf(const Text& path, const FileSnapshot& s) {
  if (IsSmbPath(path)) return smb_layer::AttributesOf(s);  // the server's word, as it is
  const bool dotName = IsDotName(LastElementView(path));
  if (s.nativeAttrib) {
    std::uint32_t word = *s.nativeAttrib & ~(kAttrDirectory | kAttrNormal);
    if (S_ISDIR(s.mode)) word |= kAttrDirectory;
    if (dotName) word |= kAttrHidden;
    return word == 0 ? kAttrNormal : word;
  }
  if (s.dosAttribState == StoredState::Unreadable) return kAttrFailed;
  struct stat st {};
  st.st_mode = static_cast<mode_t>(s.mode);
  const std::optional<DosAttrib> a =
      s.dosAttribState == StoredState::Present ? DecodeDosAttrib(s.dosAttrib) : std::nullopt;
  return ComposeWord(st, dotName, a);
}

Status Os::SetFileAttributes(const Text& path, std::uint32_t attr) { return SetFileAttributes(path, attr, nullptr); }

Status Os::SetFileAttributes(const Text& path, std::uint32_t attr, std::optional<FileIdentity>* left) {
  if (left) left->reset();
  if (IsSmbPath(path)) {
    const Status done = smb_layer::SetFileAttributes(path, attr);
    if (left && done) {
      // The server's file as it is now (the backend keeps what it read).
      if (Result<FileIdentity> now = smb_layer::Identify(path)) *left = *now;
    }
    return done;
  }
  struct stat st;
  if (sys_.Stat(path.c_str(), &st) != 0) return Failure{errno};
  bool untouched = false;
  const Status done = WriteAttributes(path, st, attr, &untouched);
  if (left && done) {
    // Left alone, the file is as its status read first says; else as it is now.
    struct stat now;
    if (untouched) {
      *left = os_internal::IdentityOfStat(st);
    } else if (sys_.Stat(path.c_str(), &now) == 0) {
      *left = os_internal::IdentityOfStat(now);
    }
  }
  return done;
}

Status Os::WriteAttributes(const Text& path, const struct stat& st, std::uint32_t attr, bool* untouched) {
  const char* p = path.c_str();
  if (const std::optional<std::uint32_t> native = ReadNativeAttrib(p, st.st_dev)) {
    return SetNativeAttributes(p, st, *native, attr, untouched);
  }
  return WriteKnownAttributes(path, -1, st.st_mode, ReadDosAttrib(p, -1), attr, untouched);
}

std::optional<KnownAttributes> Os::KnownFrom(const FileSnapshot& s) {
  if (s.nativeAttrib) return std::nullopt;
  KnownAttributes k;
  k.mode = static_cast<mode_t>(s.mode);
  switch (s.dosAttribState) {
    case StoredState::Present:
      k.stored.bytes = s.dosAttrib;
      break;
    case StoredState::Absent:
      k.stored.error = ENODATA;
      break;
    case StoredState::Unsupported:
      k.stored.error = ENOTSUP;
      break;
    case StoredState::Unreadable:
      return std::nullopt;
  }
  return k;
}

Status Os::SetKnownFileAttributes(const Text& path, const Fd& fd, const KnownAttributes& known, std::uint32_t attr,
                                  std::optional<FileIdentity>* left) {
  // A share's word is the server's own: written as any other there.
  if (IsSmbPath(path)) return SetFileAttributes(path, attr, left);
  if (left) left->reset();
  bool untouched = false;
  const Status done = WriteKnownAttributes(path, fd.Get(), known.mode, known.stored, attr, &untouched,
                                           known.withoutWord ? &*known.withoutWord : nullptr);
  if (!done) return done;
  // The one look at the file: which file the path leads to now (a rename or a
  // write since the word was read has moved its status-change time).
  struct stat now;
  if ((fd ? sys_.Fstat(fd.Get(), &now) : sys_.Stat(path.c_str(), &now)) != 0) return Failure{errno};
  if (left) *left = os_internal::IdentityOfStat(now);
  return done;
}

os_internal::WordChange os_internal::PlanWordChange(bool dotName, mode_t mode,
                                                   const std::optional<DosAttrib>& decoded, std::uint32_t attr) {
  struct stat st {};
  st.st_mode = mode;
  WordChange c;
  const std::uint32_t present = ComposeWord(st, dotName, decoded);
  // The name of a dot file is its hidden mark and cannot be cleared, so that
  // bit counts as satisfied; the folder and normal bits follow from the file.
  std::uint32_t want = attr & ~kAttrDerived;
  if (dotName) want |= kAttrHidden;
  c.wantReadOnly = attr & kAttrReadOnly;
  c.haveReadOnly = present & kAttrReadOnly;
  // A stored value keeps its read-only bit in step with the permission bits, as
  // Samba (map readonly = no) takes read-only from it.
  const bool staleReadOnly = decoded && ((decoded->attrib & kAttrReadOnly) != 0) != c.wantReadOnly;
  c.storeNeeded = want != (present & ~kAttrDerived) || staleReadOnly;
  c.storedWord = want | (c.wantReadOnly ? kAttrReadOnly : 0) | (S_ISDIR(mode) ? kAttrDirectory : 0);
  return c;
}

Status Os::WriteKnownAttributes(const Text& path, int fd, mode_t mode, const StoredValue& stored, std::uint32_t attr,
                                bool* untouched, const StoredValue* withoutWord) {
  const char* p = path.c_str();
  if (stored.error != 0 && stored.error != ENODATA && stored.error != ENOTSUP) return Failure{stored.error};
  const std::optional<DosAttrib> decoded = stored.error == 0 ? DecodeDosAttrib(stored.bytes) : std::nullopt;
  const auto [wantReadOnly, haveReadOnly, storeNeeded, storedWord] =
      os_internal::PlanWordChange(IsDotName(LastElementView(path)), mode, decoded, attr);
  if (!storeNeeded && wantReadOnly == haveReadOnly) {
    *untouched = true;  // leave the file alone
    return Status();
  }
  if (storeNeeded && stored.error == ENOTSUP) return Failure{ENOTSUP};

  const mode_t oldMode = mode & 07777;
  // User attributes can be written only while the file is writable, so write
  // bits come back before the value is stored and go after it. Whatever fails
  // puts back what was done before it, the stored value first: as it was, or
  // without the word stored ahead by the times.
  bool madeWritable = false;
  bool valueWritten = false;
  const auto changeMode = [&](mode_t m) { return fd >= 0 ? sys_.Fchmod(fd, m) : sys_.Chmod(p, m); };
  ScopeExit modeBack([&] {
    if (madeWritable) changeMode(oldMode);
  });
  ScopeExit valueBack([&] {
    if (withoutWord) {
      RestoreDosAttrib(p, fd, *withoutWord);
    } else if (valueWritten) {
      RestoreDosAttrib(p, fd, stored);
    }
  });
  if (haveReadOnly && (storeNeeded || !wantReadOnly)) {
    const mode_t added = wantReadOnly ? S_IWUSR : ((S_IRUSR | S_IWUSR | ((oldMode & 044) >> 1)) & ~sys_.GetUmask());
    if (changeMode(oldMode | added) != 0) return Failure{errno};
    madeWritable = true;
  }
  if (storeNeeded) {
    DosAttrib next;
    next.attrib = storedWord;
    if (decoded) next.createTime = decoded->createTime;
    if (Status s = WriteDosAttrib(p, fd, EncodeDosAttrib(next)); !s) return s;
    valueWritten = true;
  }
  if (wantReadOnly && (!haveReadOnly || madeWritable)) {
    if (changeMode(oldMode & ~kWriteBits) != 0) return Failure{errno};
  }
  valueBack.Dismiss();
  modeBack.Dismiss();
  return Status();
}

}  // namespace namoru
