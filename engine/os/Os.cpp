#include "Os.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <system_error>
#include <thread>

#include "DosAttrib.h"
#include "SmbBackend.h"
#include "SmbPath.h"

extern char** environ;

namespace namoru {
namespace {

// Bits that follow from the file itself, never from a stored word.
constexpr std::uint32_t kAttrDerived = kAttrReadOnly | kAttrDirectory | kAttrNormal;
constexpr mode_t kWriteBits = 0222;
constexpr const char* kNativeAttribName = "system.ntfs_attrib_be";
constexpr const char* kNativeCreationName = "system.ntfs_crtime_be";

std::uint64_t FromBigEndian(const unsigned char* b, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b[i];
  return v;
}

std::string ToBigEndian(std::uint64_t v, int n) {
  std::string out(static_cast<std::size_t>(n), '\0');
  for (int i = n - 1; i >= 0; --i, v >>= 8) out[static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
  return out;
}

Os*& InstalledOs() {
  // Never destroyed: a reaper thread may still use it while the process exits.
  static Os* const real = new Os;
  static Os* installed = real;
  return installed;
}

bool IsUnsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// The last element of a path, trailing separators ignored ("" for a root).
Text LastComponent(const Text& path) {
  const std::size_t end = path.find_last_not_of('/');
  if (end == Text::npos) return Text();
  const std::size_t slash = path.rfind('/', end);
  const std::size_t start = slash == Text::npos ? 0 : slash + 1;
  return path.substr(start, end - start + 1);
}

// The folder that holds the last element: "." for a bare name, "/" for an
// element of the root.
Text ParentFolder(const Text& path) {
  const std::size_t end = path.find_last_not_of('/');
  if (end == Text::npos) return "/";
  const std::size_t slash = path.rfind('/', end);
  if (slash == Text::npos) return ".";
  const std::size_t keep = path.find_last_not_of('/', slash);
  return keep == Text::npos ? Text("/") : path.substr(0, keep + 1);
}

// A name inside a folder, for the layer's own look-ups (no "//" after the root;
// the registered paths are joined by JoinPath of the path helpers instead).
Text ChildPath(const Text& folder, const Text& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A name that begins with "." is hidden, as the file managers treat it; "."
// and ".." name folders, not hidden files.
bool IsDotName(const Text& name) { return !name.empty() && name[0] == '.' && name != "." && name != ".."; }

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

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

// The word a file without a stored value has, as the attribute field of a
// value that is stored only for a creation time.
std::uint32_t SynthesisedStoredWord(mode_t mode) {
  std::uint32_t word = S_ISDIR(mode) ? kAttrDirectory : S_ISREG(mode) ? kAttrArchive : 0;
  if ((mode & kWriteBits) == 0) word |= kAttrReadOnly;
  return word;
}

// Letter case is ignored for ASCII letters only, and never for a byte that
// follows a possible double-byte lead byte (0x81-0x9F, 0xE0-0xFC): in CP932 that
// byte is the second half of a character, and may look like a letter. In UTF-8
// the rule only makes a rare letter after a multi-byte character count exactly,
// so it can miss a match but never invent one, in either code page.
bool SameIgnoringAsciiCase(const Text& a, const Text& b) {
  if (a.size() != b.size()) return false;
  bool afterLead = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (!afterLead) {
      if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    }
    if (x != y) return false;
    afterLead = (x >= 0x81 && x <= 0x9F) || (x >= 0xE0 && x <= 0xFC);
  }
  return true;
}

// The name with the letter case of every ASCII letter turned over, under the
// same rule as SameIgnoringAsciiCase for bytes after a possible lead byte.
Text FlipAsciiCase(const Text& name) {
  Text flipped = name;
  bool afterLead = false;
  for (char& c : flipped) {
    auto x = static_cast<unsigned char>(c);
    if (!afterLead) {
      if (x >= 'A' && x <= 'Z') c = static_cast<char>(x - 'A' + 'a');
      else if (x >= 'a' && x <= 'z') c = static_cast<char>(x - 'a' + 'A');
    }
    afterLead = !afterLead && ((x >= 0x81 && x <= 0x9F) || (x >= 0xE0 && x <= 0xFC));
  }
  return flipped;
}

timespec TimeOrOmit(FileTime t) {
  // A zero file time leaves that time as it is, as on the old platform.
  if (t == 0) return timespec{0, UTIME_OMIT};
  return TimespecFromFileTime(t);
}

// 1980-01-01 to 2038-01-19 03:14:07 UTC, or 0 (left as it is).
bool InSafeRange(FileTime t) {
  return t == 0 || (t >= 119'600'064'000'000'000ULL && t <= 137'919'572'470'000'000ULL);
}

// Whether a time the file now holds is far from the one that was written; the
// tolerance leaves room for coarse clocks (FAT keeps the day of last access).
bool Misses(FileTime wanted, const timespec& held) {
  constexpr std::uint64_t kTolerance = 2ULL * 86'400 * 10'000'000;  // two days in ticks
  if (wanted == 0) return false;  // left as it was
  const FileTime got = FileTimeFromTimespec(held.tv_sec, held.tv_nsec);
  return (got > wanted ? got - wanted : wanted - got) > kTolerance;
}

}  // namespace

Os& TheOs() { return *InstalledOs(); }

SmbBackend& Os::Smb() { return TheSmbBackend(); }

bool Os::FromSmb(bool ok) {
  if (!ok) lastError_ = TheSmbBackend().LastError();
  return ok;
}

ScopedOs::ScopedOs(Os& os) : previous_(InstalledOs()) { InstalledOs() = &os; }
ScopedOs::~ScopedOs() { InstalledOs() = previous_; }

// --- Files --------------------------------------------------------------------

int Os::OpenFile(const Text& path, Access access) {
  if (IsSmbPath(path)) {
    opened_.fd = -1;
    const int handle = Smb().OpenFile(path);
    if (handle < 0) lastError_ = Smb().LastError();
    return handle;
  }
  // Refuse anything but a regular file before opening it: opening a FIFO or a
  // device could block or have effects of its own.
  struct stat st;
  if (SysStat(path.c_str(), &st) != 0) {
    lastError_ = errno;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    lastError_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  const int mode = access == Access::Read ? O_RDONLY : O_WRONLY;
  const int fd = SysOpen(path.c_str(), mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) {
    lastError_ = errno;
    return -1;
  }
  // The name may have been replaced by something else between the two calls.
  // The check reads the times as well: the caller asks for them next.
  opened_.fd = -1;
  TimesRead t;
  const bool read = ReadTimes(fd, &t);  // sets lastError_ when it fails
  if (!read || !S_ISREG(t.mode)) {
    if (read) lastError_ = EINVAL;
    SysClose(fd);
    return -1;
  }
  opened_ = OpenedTimes{fd, std::move(t)};
  return fd;
}

void Os::CloseFile(int fd) {
  if (SmbBackend::IsHandle(fd)) return Smb().CloseFile(fd);
  if (opened_.fd == fd) opened_.fd = -1;
  if (fd >= 0 && SysClose(fd) != 0) lastError_ = errno;
}

// --- Times --------------------------------------------------------------------

bool Os::ReadTimes(int fd, TimesRead* out) {
  // One statx gives all three times; fstat would need a second call for the birth time.
  struct statx stx {};
  if (SysStatx(fd, STATX_TYPE | STATX_MODE | STATX_ATIME | STATX_MTIME | STATX_BTIME, &stx) != 0) {
    lastError_ = errno;
    return false;
  }
  out->mode = stx.stx_mode;
  out->dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  out->access = timespec{stx.stx_atime.tv_sec, stx.stx_atime.tv_nsec};
  out->write = timespec{stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec};
  out->nativeCreation = ReadNativeCreation(fd, out->dev);
  out->stored = ReadDosAttrib(nullptr, fd);
  const std::optional<DosAttrib> a = out->stored.error == 0 ? DecodeDosAttrib(out->stored.bytes) : std::nullopt;
  if (out->nativeCreation) {
    out->creation = *out->nativeCreation;
  } else if (a && a->createTime) {
    out->creation = *a->createTime;
  } else if (stx.stx_mask & STATX_BTIME) {
    out->creation = FileTimeFromTimespec(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec);
  } else {
    out->creation = FileTimeFromTimespec(out->write.tv_sec, out->write.tv_nsec);  // no birth time kept
  }
  return true;
}

bool Os::TakeTimes(int fd, TimesRead* out) {
  if (fd >= 0 && opened_.fd == fd) {
    *out = std::move(opened_.times);
    opened_.fd = -1;
    return true;
  }
  return ReadTimes(fd, out);
}

bool Os::GetFileTimes(int fd, FileTime* creation, FileTime* lastAccess, FileTime* lastWrite) {
  if (SmbBackend::IsHandle(fd)) return FromSmb(Smb().GetFileTimes(fd, creation, lastAccess, lastWrite));
  TimesRead t;
  if (!TakeTimes(fd, &t)) return false;
  if (creation) *creation = t.creation;
  if (lastAccess) *lastAccess = FileTimeFromTimespec(t.access.tv_sec, t.access.tv_nsec);
  if (lastWrite) *lastWrite = FileTimeFromTimespec(t.write.tv_sec, t.write.tv_nsec);
  return true;
}

bool Os::SetFileTimes(int fd, FileTime creation, FileTime lastAccess, FileTime lastWrite) {
  if (SmbBackend::IsHandle(fd)) return FromSmb(Smb().SetFileTimes(fd, creation, lastAccess, lastWrite));
  TimesRead present;
  if (!TakeTimes(fd, &present)) return false;

  // Linux cannot set a birth time, so a new creation time goes into the stored
  // value, before anything else changes: if it cannot be kept, nothing changes.
  const bool storeCreation = creation != 0 && creation != present.creation;
  if (storeCreation && present.nativeCreation) {
    const std::string bytes = ToBigEndian(creation, 8);
    if (SysFsetXattr(fd, kNativeCreationName, bytes.data(), bytes.size()) != 0) {
      lastError_ = errno;
      return false;
    }
  } else if (storeCreation) {
    const StoredValue& previous = present.stored;
    if (previous.error != 0 && previous.error != ENODATA) {
      lastError_ = previous.error;
      return false;
    }
    std::optional<DosAttrib> next = previous.error == 0 ? DecodeDosAttrib(previous.bytes) : std::nullopt;
    if (!next) next = DosAttrib{SynthesisedStoredWord(present.mode), std::nullopt};
    next->createTime = creation;
    if (!WriteDosAttrib(nullptr, fd, EncodeDosAttrib(*next))) return false;
  }
  auto putCreationBack = [&] {
    if (!storeCreation) return;
    if (present.nativeCreation) {
      const std::string bytes = ToBigEndian(*present.nativeCreation, 8);
      SysFsetXattr(fd, kNativeCreationName, bytes.data(), bytes.size());
    } else {
      RestoreDosAttrib(nullptr, fd, present.stored);
    }
  };

  const timespec times[2] = {TimeOrOmit(lastAccess), TimeOrOmit(lastWrite)};
  if (SysFutimens(fd, times) != 0) {
    lastError_ = errno;
    putCreationBack();
    return false;
  }
  // The kernel silently clamps a time outside the file system's range (ext4:
  // 1901 to 2446, FAT: 1980 to 2107); such a write did not do what was asked and
  // must not count as done. Every file system holds 1980 to 2038, so only times
  // outside it are read back.
  if (!InSafeRange(lastAccess) || !InSafeRange(lastWrite)) {
    struct stat after;
    if (SysFstat(fd, &after) == 0 && (Misses(lastAccess, after.st_atim) || Misses(lastWrite, after.st_mtim))) {
      const timespec old[2] = {present.access, present.write};
      SysFutimens(fd, old);
      putCreationBack();
      lastError_ = EOVERFLOW;
      return false;
    }
  }
  return true;
}

std::int64_t Os::LocalBiasSeconds() {
  const time_t now = time(nullptr);
  const char* tz = std::getenv("TZ");
  if (now == bias_.second && (tz != nullptr) == bias_.tzSet && (!tz || bias_.tz == tz)) {
    return bias_.bias;
  }
  tzset();
  struct tm local {};
  if (localtime_r(&now, &local) == nullptr) return 0;
  bias_ = BiasReading{now, tz ? tz : "", tz != nullptr, local.tm_gmtoff};
  return local.tm_gmtoff;
}

// --- Attributes ---------------------------------------------------------------

Os::StoredValue Os::ReadDosAttrib(const char* path, int fd) {
  StoredValue v;
  v.bytes.resize(256);
  // A value that grows between the size query and the read is asked for again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t n = fd >= 0 ? SysFgetXattr(fd, kDosAttribName, v.bytes.data(), v.bytes.size())
                              : SysGetXattr(path, kDosAttribName, v.bytes.data(), v.bytes.size());
    if (n >= 0) {
      v.bytes.resize(static_cast<std::size_t>(n));
      v.error = 0;
      return v;
    }
    v.error = errno;
    if (v.error != ERANGE) break;
    const ssize_t size = fd >= 0 ? SysFgetXattr(fd, kDosAttribName, nullptr, 0)
                                 : SysGetXattr(path, kDosAttribName, nullptr, 0);
    if (size < 0) {
      v.error = errno;
      break;
    }
    v.bytes.resize(static_cast<std::size_t>(size) + 1);
  }
  if (IsUnsupported(v.error)) v.error = ENOTSUP;
  v.bytes.clear();
  return v;
}

bool Os::WriteDosAttrib(const char* path, int fd, const std::string& bytes) {
  const int rc = fd >= 0 ? SysFsetXattr(fd, kDosAttribName, bytes.data(), bytes.size())
                         : SysSetXattr(path, kDosAttribName, bytes.data(), bytes.size());
  if (rc != 0) {
    lastError_ = errno;
    return false;
  }
  return true;
}

void Os::RestoreDosAttrib(const char* path, int fd, const StoredValue& previous) {
  const int saved = lastError_;
  if (previous.error == 0) {
    WriteDosAttrib(path, fd, previous.bytes);
  } else if (fd >= 0) {
    SysFremoveXattr(fd, kDosAttribName);
  } else {
    SysRemoveXattr(path, kDosAttribName);
  }
  lastError_ = saved;  // the first failure is the one worth reporting
}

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
  if (SysGetXattr(path, kNativeAttribName, b, sizeof b) != sizeof b) {
    NoteNativeAnswer(dev, errno);
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(FromBigEndian(b, 4));
}

std::optional<FileTime> Os::ReadNativeCreation(int fd, dev_t dev) {
  if (!MayHaveNative(dev)) return std::nullopt;
  unsigned char b[8];
  if (SysFgetXattr(fd, kNativeCreationName, b, sizeof b) != sizeof b) {
    NoteNativeAnswer(dev, errno);
    return std::nullopt;
  }
  return FromBigEndian(b, 8);
}

bool Os::SetNativeAttributes(const char* path, const struct stat& st, std::uint32_t native, std::uint32_t attr) {
  std::uint32_t want = attr & ~(kAttrDirectory | kAttrNormal);
  const std::uint32_t have = native & ~(kAttrDirectory | kAttrNormal);
  if (IsDotName(LastComponent(path))) want |= kAttrHidden;
  if (want == have) return true;  // leave the file alone
  // The file system keeps the folder bit itself and makes an empty word normal.
  const std::string bytes = ToBigEndian(want | (S_ISDIR(st.st_mode) ? kAttrDirectory : 0), 4);
  if (SysSetXattr(path, kNativeAttribName, bytes.data(), bytes.size()) != 0) {
    lastError_ = errno;
    return false;
  }
  return true;
}

std::uint32_t Os::GetFileAttributes(const Text& path) {
  if (IsSmbPath(path)) {
    const std::uint32_t attr = Smb().GetFileAttributes(path);
    if (attr == kAttrFailed) lastError_ = Smb().LastError();
    return attr;
  }
  struct stat st;
  if (SysStat(path.c_str(), &st) != 0) {
    lastError_ = errno;
    return kAttrFailed;
  }
  if (const std::optional<std::uint32_t> native = ReadNativeAttrib(path.c_str(), st.st_dev)) {
    std::uint32_t word = *native & ~(kAttrDirectory | kAttrNormal);
    if (S_ISDIR(st.st_mode)) word |= kAttrDirectory;
    if (IsDotName(LastComponent(path))) word |= kAttrHidden;
    return word == 0 ? kAttrNormal : word;
  }
  const StoredValue stored = ReadDosAttrib(path.c_str(), -1);
  if (stored.error != 0 && stored.error != ENODATA && stored.error != ENOTSUP) {
    lastError_ = stored.error;
    return kAttrFailed;
  }
  const std::optional<DosAttrib> a = stored.error == 0 ? DecodeDosAttrib(stored.bytes) : std::nullopt;
  return ComposeWord(st, IsDotName(LastComponent(path)), a);
}

bool Os::SetFileAttributes(const Text& path, std::uint32_t attr) {
  if (IsSmbPath(path)) return FromSmb(Smb().SetFileAttributes(path, attr));
  const char* p = path.c_str();
  struct stat st;
  if (SysStat(p, &st) != 0) {
    lastError_ = errno;
    return false;
  }
  if (const std::optional<std::uint32_t> native = ReadNativeAttrib(p, st.st_dev)) {
    return SetNativeAttributes(p, st, *native, attr);
  }
  const StoredValue stored = ReadDosAttrib(p, -1);
  if (stored.error != 0 && stored.error != ENODATA && stored.error != ENOTSUP) {
    lastError_ = stored.error;
    return false;
  }
  const std::optional<DosAttrib> decoded = stored.error == 0 ? DecodeDosAttrib(stored.bytes) : std::nullopt;
  const bool dotName = IsDotName(LastComponent(path));
  const std::uint32_t present = ComposeWord(st, dotName, decoded);

  // The name of a dot file is its hidden mark and cannot be cleared, so that
  // bit counts as satisfied; the folder and normal bits follow from the file.
  std::uint32_t want = attr & ~kAttrDerived;
  if (dotName) want |= kAttrHidden;
  const bool wantReadOnly = attr & kAttrReadOnly;
  const bool haveReadOnly = present & kAttrReadOnly;
  // A stored value keeps its read-only bit in step with the permission bits, as
  // Samba (map readonly = no) takes read-only from it.
  const bool staleReadOnly = decoded && ((decoded->attrib & kAttrReadOnly) != 0) != wantReadOnly;
  const bool storeNeeded = want != (present & ~kAttrDerived) || staleReadOnly;
  if (!storeNeeded && wantReadOnly == haveReadOnly) return true;  // leave the file alone
  if (storeNeeded && stored.error == ENOTSUP) {
    lastError_ = ENOTSUP;
    return false;
  }

  const mode_t oldMode = st.st_mode & 07777;
  // User attributes can be written only while the file is writable, so write
  // bits come back before the value is stored and go after it.
  bool madeWritable = false;
  if (haveReadOnly && (storeNeeded || !wantReadOnly)) {
    const mode_t added = wantReadOnly ? S_IWUSR : ((S_IRUSR | S_IWUSR | ((oldMode & 044) >> 1)) & ~SysGetUmask());
    if (SysChmod(p, oldMode | added) != 0) {
      lastError_ = errno;
      return false;
    }
    madeWritable = true;
  }
  if (storeNeeded) {
    DosAttrib next;
    next.attrib = want | (wantReadOnly ? kAttrReadOnly : 0) | (S_ISDIR(st.st_mode) ? kAttrDirectory : 0);
    if (decoded) next.createTime = decoded->createTime;
    if (!WriteDosAttrib(p, -1, EncodeDosAttrib(next))) {
      if (madeWritable) SysChmod(p, oldMode);
      return false;
    }
  }
  if (wantReadOnly && (!haveReadOnly || madeWritable)) {
    if (SysChmod(p, oldMode & ~kWriteBits) != 0) {
      lastError_ = errno;
      if (storeNeeded) RestoreDosAttrib(p, -1, stored);
      if (madeWritable) SysChmod(p, oldMode);
      return false;
    }
  }
  return true;
}

// --- Renaming -----------------------------------------------------------------

bool Os::MoveFile(const Text& from, const Text& to) {
  if (IsSmbPath(from) || IsSmbPath(to)) {
    if (!IsSmbPath(from) || !IsSmbPath(to)) {
      lastError_ = EXDEV;
      return false;
    }
    return FromSmb(Smb().MoveFile(from, to));
  }
  // The new last element must name a file in a folder, never the folder itself.
  const std::size_t slash = to.rfind('/');
  const Text last = slash == Text::npos ? to : to.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") {
    lastError_ = EINVAL;
    return false;
  }
  if (from == to) {
    struct stat st;
    if (SysLstat(from.c_str(), &st) == 0) return true;
    lastError_ = errno;
    return false;
  }
  // The rename itself refuses an existing target; only then is it worth
  // looking at what the target is.
  if (RenameNoReplace(from.c_str(), to.c_str())) return true;
  if (lastError_ != EEXIST) return false;

  // The target name answers with the very same file: either another name of it
  // (a hard link, which must survive), or the same entry looked up in another
  // letter case on a case-insensitive file system.
  struct stat fromSt;
  struct stat toSt;
  if (SysLstat(from.c_str(), &fromSt) == 0 && SysLstat(to.c_str(), &toSt) == 0 &&
      toSt.st_dev == fromSt.st_dev && toSt.st_ino == fromSt.st_ino &&
      !FolderHoldsName(ParentFolder(to), LastComponent(to))) {
    return RenameThroughTemporary(from, to);
  }
  lastError_ = EEXIST;
  return false;
}

bool Os::RenameNoReplace(const char* from, const char* to) {
  if (SysRenameNoReplace(from, to) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) {
    lastError_ = errno;
    return false;
  }
  struct stat fromSt;
  if (SysLstat(from, &fromSt) != 0) {
    lastError_ = errno;
    return false;
  }
  // The file system refuses the flag. A hard link cannot replace anything, so
  // link + unlink renames safely where links exist.
  if (!S_ISDIR(fromSt.st_mode)) {
    if (SysLink(from, to) == 0) {
      if (SysUnlink(from) == 0) return true;
      lastError_ = errno;
      SysUnlink(to);  // two names would be a copy the user never asked for
      return false;
    }
    const int e = errno;
    if (e != EPERM && e != EOPNOTSUPP && e != EXDEV && e != EMLINK && e != ENOSYS && e != EINVAL) {
      lastError_ = e;
      return false;
    }
  }
  // No links either: check that the target is absent, then rename.
  struct stat st;
  if (SysLstat(to, &st) == 0) {
    lastError_ = EEXIST;
    return false;
  }
  if (errno != ENOENT) {
    lastError_ = errno;
    return false;
  }
  if (SysRename(from, to) != 0) {
    lastError_ = errno;
    return false;
  }
  return true;
}

bool Os::RenameThroughTemporary(const Text& from, const Text& to) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = from.rfind('/');
  const Text folder = slash == Text::npos ? Text() : from.substr(0, slash + 1);
  Text temporary;
  bool moved = false;
  for (int attempt = 0; attempt < 100 && !moved; ++attempt) {
    temporary = folder + ".namoru-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
    moved = RenameNoReplace(from.c_str(), temporary.c_str());
    if (!moved && lastError_ != EEXIST) return false;
  }
  if (!moved) return false;
  if (RenameNoReplace(temporary.c_str(), to.c_str())) return true;
  const int e = lastError_;
  RenameNoReplace(temporary.c_str(), from.c_str());  // roll back to the old name
  lastError_ = e;
  return false;
}

// --- Folders ------------------------------------------------------------------

bool Os::FolderHoldsName(const Text& folder, const Text& name) {
  DIR* dir = SysOpenDir(folder.c_str());
  if (dir == nullptr) return true;
  bool found = false;
  while (struct dirent* e = SysReadDir(dir)) {
    if (name == e->d_name) {
      found = true;
      break;
    }
  }
  SysCloseDir(dir);
  return found;
}

std::uint32_t Os::EntryAttributes(const Text& path, const Text& name) {
  const std::uint32_t attr = GetFileAttributes(path);
  if (attr != kAttrFailed) return attr;
  // A dangling link has no target to examine; it lists as the plain file it is.
  struct stat st;
  if (SysLstat(path.c_str(), &st) != 0) return kAttrFailed;
  return kAttrArchive | (IsDotName(name) ? kAttrHidden : 0);
}

std::optional<std::vector<DirEntry>> Os::ListDirectory(const Text& folder) {
  if (IsSmbPath(folder)) {
    auto entries = Smb().ListDirectory(folder);
    if (!entries) lastError_ = Smb().LastError();
    return entries;
  }
  DIR* dir = SysOpenDir(folder.c_str());
  if (dir == nullptr) {
    lastError_ = errno;
    return std::nullopt;
  }
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    struct dirent* e = SysReadDir(dir);
    if (e == nullptr) break;
    if (IsDotOrDotDot(e->d_name)) continue;
    Text name = e->d_name;
    const std::uint32_t attr = EntryAttributes(ChildPath(folder, name), name);
    if (attr == kAttrFailed) continue;  // gone since the folder was read
    entries.push_back(DirEntry{std::move(name), attr});
  }
  const int readError = errno;
  SysCloseDir(dir);
  if (readError != 0) {
    lastError_ = readError;
    return std::nullopt;
  }
  return entries;
}

std::optional<DirEntry> Os::FindEntry(const Text& path) {
  if (IsSmbPath(path)) {
    auto entry = Smb().FindEntry(path);
    if (!entry) lastError_ = Smb().LastError();
    return entry;
  }
  const Text name = LastComponent(path);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  struct stat st;
  if (SysLstat(path.c_str(), &st) != 0) {
    lastError_ = errno;
    return std::nullopt;
  }
  // Only a folder that answers to the name in other letter case can store it
  // in another spelling; one more lstat tells, where listing the folder for
  // every path would make registering many files of a large folder quadratic.
  Text stored = name;
  const Text folder = ParentFolder(path);
  const Text flipped = FlipAsciiCase(name);
  struct stat other;
  const bool foldsCase = flipped != name &&
                         SysLstat(ChildPath(folder, flipped).c_str(), &other) == 0 &&
                         other.st_dev == st.st_dev && other.st_ino == st.st_ino;
  if (foldsCase) {
    if (DIR* dir = SysOpenDir(folder.c_str())) {
      // The exact name wins; else the entry of the same file that differs only
      // in letter case is the one the file system found.
      std::optional<Text> caseMatch;
      while (struct dirent* e = SysReadDir(dir)) {
        if (name == e->d_name) {
          caseMatch.reset();
          break;
        }
        if (!caseMatch && e->d_ino == st.st_ino && SameIgnoringAsciiCase(name, e->d_name)) {
          caseMatch = Text(e->d_name);
        }
      }
      SysCloseDir(dir);
      if (caseMatch) stored = *caseMatch;
    }
  }
  const std::uint32_t attr = EntryAttributes(path, stored);
  if (attr == kAttrFailed) return std::nullopt;
  return DirEntry{stored, attr};
}

std::optional<std::pair<dev_t, ino_t>> Os::FileId(const Text& path) {
  if (IsSmbPath(path)) {
    auto id = Smb().FileId(path);
    if (!id) {
      lastError_ = Smb().LastError();
      return std::nullopt;
    }
    return std::make_pair(static_cast<dev_t>(id->first), static_cast<ino_t>(id->second));
  }
  struct stat st;
  if (SysStat(path.c_str(), &st) != 0) {
    lastError_ = errno;
    return std::nullopt;
  }
  return std::make_pair(st.st_dev, st.st_ino);
}

std::optional<Text> Os::GetCurrentDirectory() {
  // No fixed limit: the buffer grows until the whole path fits.
  std::string buf(256, '\0');
  for (;;) {
    if (SysGetcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(buf.find('\0'));
      return buf;
    }
    if (errno != ERANGE) {
      lastError_ = errno;
      return std::nullopt;
    }
    buf.assign(buf.size() * 2, '\0');
  }
}

bool Os::SetCurrentDirectory(const Text& path) {
  if (IsSmbPath(path)) {
    lastError_ = ENOTSUP;  // a share is no place for the process's current folder
    return false;
  }
  if (SysChdir(path.c_str()) != 0) {
    lastError_ = errno;
    return false;
  }
  return true;
}

bool Os::DeleteFile(const Text& path) {
  if (IsSmbPath(path)) return FromSmb(Smb().DeleteFile(path));
  if (SysUnlink(path.c_str()) != 0) {
    lastError_ = errno;
    return false;
  }
  return true;
}

bool Os::CreateDirectory(const Text& path) {
  if (IsSmbPath(path)) return FromSmb(Smb().CreateDirectory(path));
  if (SysMkdir(path.c_str(), 0777) != 0) {
    lastError_ = errno;
    return false;
  }
  return true;
}

// --- Programs -----------------------------------------------------------------

bool Os::StartProgram(const Text& path) {
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = SysSpawn(&pid, path.c_str(), argv);
  if (rc != 0) {
    lastError_ = rc;
    return false;
  }
  // Nobody waits for the program, but its exit status must be collected or it
  // stays a zombie as long as we run.
  try {
    std::thread([this, pid] {
      int status = 0;
      SysWaitpid(pid, &status);
    }).detach();
  } catch (const std::system_error& e) {
    // Out of threads: the program runs all the same; only its exit status waits
    // for us to end. Starting it was what was asked, so that still succeeded.
    lastError_ = e.code().value();
  }
  return true;
}

// --- System calls -------------------------------------------------------------

int Os::SysOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int Os::SysClose(int fd) { return ::close(fd); }
int Os::SysStat(const char* path, struct stat* st) { return ::stat(path, st); }
int Os::SysLstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int Os::SysFstat(int fd, struct stat* st) { return ::fstat(fd, st); }

int Os::SysStatx(int fd, unsigned int mask, struct statx* stx) {
  return ::statx(fd, "", AT_EMPTY_PATH, mask, stx);
}

ssize_t Os::SysGetXattr(const char* path, const char* name, void* buf, size_t size) {
  return ::getxattr(path, name, buf, size);
}
ssize_t Os::SysFgetXattr(int fd, const char* name, void* buf, size_t size) {
  return ::fgetxattr(fd, name, buf, size);
}
int Os::SysSetXattr(const char* path, const char* name, const void* buf, size_t size) {
  return ::setxattr(path, name, buf, size, 0);
}
int Os::SysFsetXattr(int fd, const char* name, const void* buf, size_t size) {
  return ::fsetxattr(fd, name, buf, size, 0);
}
int Os::SysRemoveXattr(const char* path, const char* name) { return ::removexattr(path, name); }
int Os::SysFremoveXattr(int fd, const char* name) { return ::fremovexattr(fd, name); }
int Os::SysChmod(const char* path, mode_t mode) { return ::chmod(path, mode); }
int Os::SysFutimens(int fd, const timespec times[2]) { return ::futimens(fd, times); }
int Os::SysRenameNoReplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int Os::SysRename(const char* from, const char* to) { return ::rename(from, to); }
int Os::SysLink(const char* from, const char* to) { return ::link(from, to); }
int Os::SysUnlink(const char* path) { return ::unlink(path); }
int Os::SysMkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int Os::SysChdir(const char* path) { return ::chdir(path); }
DIR* Os::SysOpenDir(const char* path) { return ::opendir(path); }
struct dirent* Os::SysReadDir(DIR* dir) { return ::readdir(dir); }
int Os::SysCloseDir(DIR* dir) { return ::closedir(dir); }
char* Os::SysGetcwd(char* buf, size_t size) { return ::getcwd(buf, size); }

int Os::SysSpawn(pid_t* pid, const char* path, char* const argv[]) {
  // The program starts with no signal blocked or ignored, whatever this
  // process blocks or ignores (an ignored SIGPIPE would otherwise carry over).
  posix_spawnattr_t attr;
  if (int rc = posix_spawnattr_init(&attr); rc != 0) return rc;
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int rc = posix_spawn(pid, path, nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  return rc;
}

pid_t Os::SysWaitpid(pid_t pid, int* status) {
  pid_t rc;
  do {
    rc = ::waitpid(pid, status, 0);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

mode_t Os::SysGetUmask() {
  // Read from /proc where it is shown, so the mask never changes even for an
  // instant; else set and put back once, before other threads could create files.
  static const mode_t mask = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return mask;
}

}  // namespace namoru
