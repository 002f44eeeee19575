// File times: last access and last write in the inode, the creation time in
// user.DOSATTRIB (on ntfs-3g the volume's own), and the time-zone bias.

#include <sys/sysmacros.h>

#include <cstdlib>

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
using os_internal::kNativeCreationName;
using os_internal::PlanWordChange;
using os_internal::WordChange;

constexpr mode_t kWriteBits = 0222;

// The word a file without a stored value has, as the attribute field of a
// value that is stored only for a creation time.
std::uint32_t SynthesisedStoredWord(mode_t mode) {
  std::uint32_t word = S_ISDIR(mode) ? kAttrDirectory : S_ISREG(mode) ? kAttrArchive : 0;
  if ((mode & kWriteBits) == 0) word |= kAttrReadOnly;
  return word;
}

UnixStamp TimeOrOmit(FileTime t) {
  // A zero file time leaves that time as it is, as on the old platform.
  if (t == 0) return UnixStamp{0, UTIME_OMIT};
  return UnixTimeFromFileTime(t);
}

// 1980-01-01 to 2038-01-19 03:14:07 UTC, or 0 (left as it is).
bool InSafeRange(FileTime t) {
  return t == 0 || (t >= 119'600'064'000'000'000ULL && t <= 137'919'572'470'000'000ULL);
}

// Whether a time the file now holds is far from the one that was written; the
// tolerance leaves room for coarse clocks (FAT keeps the day of last access).
bool Misses(FileTime wanted, const UnixStamp& held) {
  constexpr std::uint64_t kTolerance = 2ULL * 86'400 * 10'000'000;  // two days in ticks
  if (wanted == 0) return false;  // left as it was
  const FileTime got = FileTimeFromUnix(held);
  return (got > wanted ? got - wanted : wanted - got) > kTolerance;
}

}  // namespace

FileTimes TimeState::Times() const {
  return FileTimes{creation, FileTimeFromUnix(access), FileTimeFromUnix(write)};
}

Result<TimeState> Os::ReadTimeState(const Fd& fd) {
  if (SmbBackend::IsHandle(fd.Get())) return smb_layer::ReadTimeState(fd);
  // One statx gives all three times; fstat would need a second call for the birth time.
  struct statx stx {};
  // It gives which file it is as well, so that a snapshot needs no other look.
  if (sys_.Statx(fd.Get(), STATX_BASIC_STATS | STATX_BTIME | STATX_MNT_ID, &stx) != 0) {
    return Failure{errno};
  }
  TimeState t;
  t.mode = stx.stx_mode;
  t.dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  t.ino = stx.stx_ino;
  t.size = stx.stx_size;
  t.owner = stx.stx_uid;
  constexpr std::uint64_t kLocked = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  t.mayBeLocked = (stx.stx_attributes_mask & kLocked) != kLocked || (stx.stx_attributes & kLocked) != 0;
  if (stx.stx_mask & STATX_MNT_ID) t.mount = stx.stx_mnt_id;
  t.change = UnixStamp{stx.stx_ctime.tv_sec, stx.stx_ctime.tv_nsec};
  t.access = UnixStamp{stx.stx_atime.tv_sec, stx.stx_atime.tv_nsec};
  t.write = UnixStamp{stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec};
  t.nativeCreation = ReadNativeCreation(fd.Get(), t.dev);
  t.stored = ReadDosAttrib(nullptr, fd.Get());
  const std::optional<DosAttrib> a = t.stored.error == 0 ? DecodeDosAttrib(t.stored.bytes) : std::nullopt;
  if (t.nativeCreation) {
    t.creation = *t.nativeCreation;
  } else if (a && a->createTime) {
    t.creation = *a->createTime;
  } else if (stx.stx_mask & STATX_BTIME) {
    t.creation = FileTimeFromUnix(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec);
  } else {
    t.creation = FileTimeFromUnix(t.write);  // no birth time kept
  }
  return t;
}

Status Os::SetFileTimes(const Fd& fd, const TimeState& present, FileTime creation, FileTime lastAccess,
                        FileTime lastWrite) {
  return SetFileTimes(fd, present, creation, lastAccess, lastWrite, nullptr);
}

Status Os::SetKeptFileTimes(const Fd& fd, const TimeState& opened, FileTime creation, FileTime lastAccess,
                            FileTime lastWrite, KnownAttributes* known, const WordAhead* ahead) {
  if (!fd) return Failure{EBADF};
  if (SmbBackend::IsHandle(fd.Get())) return smb_layer::SetFileTimes(fd, creation, lastAccess, lastWrite);
  if (opened.nativeCreation || creation == 0 || creation == opened.creation) {
    return SetFileTimes(fd, opened, creation, lastAccess, lastWrite, nullptr);
  }
  // A new creation time goes into the stored value as the file holds it now,
  // so that a change made since the file was opened is kept. A file that had
  // none then gets one only if it still has none, which the file system checks
  // in the same call that writes it; a file that had one, or one that has
  // gained one since, is read again first.
  TimeState present = opened;
  StoredWrite write;
  if (known && ahead) {
    // Only where the rename leaves the name's hidden mark as it is: the word
    // is decided before the rename.
    const bool dotName = IsDotName(LastElementView(*ahead->oldPath));
    if (dotName == IsDotName(LastElementView(*ahead->newPath))) {
      write.ahead = WordChangeAhead{ahead->attr, dotName};
    }
  }
  if (opened.stored.error != ENODATA) present.stored = ReadDosAttrib(nullptr, fd.Get());
  Status done = SetFileTimes(fd, present, creation, lastAccess, lastWrite, &write);
  if (done.Error() == EEXIST && present.stored.error == ENODATA) {
    // Another program stored a value meanwhile: planned again from that one.
    present.stored = ReadDosAttrib(nullptr, fd.Get());
    write = StoredWrite{.ahead = write.ahead, .written = {}, .withoutWord = {}};
    done = SetFileTimes(fd, present, creation, lastAccess, lastWrite, &write);
  }
  if (known) {
    if (done) {
      known->stored = StoredValue{0, std::move(write.written)};
      if (write.withoutWord) known->withoutWord = StoredValue{0, std::move(*write.withoutWord)};
    } else {
      known->stored = std::move(present.stored);
    }
  }
  return done;
}

Status Os::SetFileTimes(const Fd& fd, const TimeState& present, FileTime creation, FileTime lastAccess,
                        FileTime lastWrite, StoredWrite* stored) {
  if (SmbBackend::IsHandle(fd.Get())) return smb_layer::SetFileTimes(fd, creation, lastAccess, lastWrite);
  if (!fd) return Failure{EBADF};
  if (present.nativeCreation) return SetNativeFileTimes(fd, present, creation, lastAccess, lastWrite);
  // Linux cannot set a birth time, so a new creation time goes into the stored
  // value, before anything else changes: if it cannot be kept, nothing changes.
  const bool storeCreation = creation != 0 && creation != present.creation;
  if (storeCreation) {
    const StoredValue& previous = present.stored;
    if (previous.error != 0 && previous.error != ENODATA) return Failure{previous.error};
    std::optional<DosAttrib> next = previous.error == 0 ? DecodeDosAttrib(previous.bytes) : std::nullopt;
    if (!next) next = DosAttrib{SynthesisedStoredWord(present.mode), std::nullopt};
    next->createTime = creation;
    if (stored && stored->ahead) {
      // The attribute step would find this value and write its word anew:
      // the one write holds both.
      const WordChange c = PlanWordChange(stored->ahead->dotName, present.mode, next, stored->ahead->attr);
      if (c.storeNeeded) {
        stored->withoutWord = EncodeDosAttrib(*next);
        next->attrib = c.storedWord;
      }
    }
    std::string bytes = EncodeDosAttrib(*next);
    // A file that had no value gets one only if it still has none: one that
    // another program stored since present was read is never written over.
    const Status written = previous.error == ENODATA ? CreateDosAttrib(fd.Get(), bytes)
                                                     : WriteDosAttrib(nullptr, fd.Get(), bytes);
    if (!written) return written;
    if (stored) stored->written = std::move(bytes);
  }
  ScopeExit putCreationBack([&] {
    if (storeCreation) RestoreDosAttrib(nullptr, fd.Get(), present.stored);
  });

  const UnixStamp times[2] = {TimeOrOmit(lastAccess), TimeOrOmit(lastWrite)};
  if (sys_.Futimens(fd.Get(), times) != 0) return Failure{errno};
  // The kernel silently clamps a time outside the file system's range (ext4:
  // 1901 to 2446, FAT: 1980 to 2107); such a write did not do what was asked and
  // must not count as done. Every file system holds 1980 to 2038, so only times
  // outside it are read back.
  if (!InSafeRange(lastAccess) || !InSafeRange(lastWrite)) {
    struct stat after;
    if (sys_.Fstat(fd.Get(), &after) == 0 && (Misses(lastAccess, after.st_atim) || Misses(lastWrite, after.st_mtim))) {
      const UnixStamp old[2] = {present.access, present.write};
      sys_.Futimens(fd.Get(), old);
      return Failure{EOVERFLOW};
    }
  }
  putCreationBack.Dismiss();
  return Status();
}

Status Os::SetNativeFileTimes(const Fd& fd, const TimeState& present, FileTime creation, FileTime lastAccess,
                              FileTime lastWrite) {
  // ntfs-3g loses a last-write time written after the creation time: every
  // call reported success and, once the volume was mounted again, no file had
  // its new time. Written in the other order, both are kept. What the driver
  // gives back afterwards is checked as well, so that a time it did not keep
  // is reported as a failure, never as written.
  const UnixStamp times[2] = {TimeOrOmit(lastAccess), TimeOrOmit(lastWrite)};
  const UnixStamp old[2] = {present.access, present.write};
  if (sys_.Futimens(fd.Get(), times) != 0) return Failure{errno};
  ScopeExit timesBack([&] { sys_.Futimens(fd.Get(), old); });
  const bool storeCreation = creation != 0 && creation != present.creation;
  if (storeCreation) {
    if (Status s = WriteNativeCreation(fd.Get(), creation); !s) return s;
  }
  ScopeExit creationBack([&] {
    if (storeCreation) WriteNativeCreation(fd.Get(), *present.nativeCreation);
  });
  struct stat after;
  if (sys_.Fstat(fd.Get(), &after) != 0) return Failure{errno};
  // The volume keeps 100 ns: a time it holds is the one written to the tick.
  const auto kept = [](FileTime wanted, const UnixStamp& held) {
    return wanted == 0 || FileTimeFromUnix(held) == wanted;
  };
  if (!kept(lastWrite, after.st_mtim) || !kept(lastAccess, after.st_atim)) return Failure{EIO};
  if (storeCreation && ReadNativeCreation(fd.Get(), present.dev) != creation) return Failure{EIO};
  creationBack.Dismiss();
  timesBack.Dismiss();
  return Status();
}

Status Os::WriteNativeCreation(int fd, FileTime creation) {
  const std::string bytes = ToBigEndian(creation, 8);
  if (sys_.FsetXattr(fd, kNativeCreationName, bytes.data(), bytes.size(), 0) != 0) return Failure{errno};
  return Status();
}

std::int64_t Os::LocalBiasSeconds() {
  const time_t now = sys_.Now();
  const char* tz = std::getenv("TZ");
  if (now == bias_.second && (tz != nullptr) == bias_.tzSet && (!tz || bias_.tz == tz)) {
    return bias_.bias;
  }
  struct tm local {};
  if (sys_.LocalTime(now, &local) == nullptr) return 0;
  bias_ = BiasReading{now, tz ? tz : "", tz != nullptr, local.tm_gmtoff};
  return local.tm_gmtoff;
}

}  // namespace namoru
