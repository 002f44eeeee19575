// File times on real files: last access and last write in the inode, the
// creation time in user.DOSATTRIB, and a write that fails as a whole.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "engine/DosAttrib.h"
#include "engine/os/Os.h"
#include "engine/os/Sys.h"
#include "os_test_support.h"

namespace namoru {
namespace {

using ostest::StoredDosAttrib;
using ostest::StoreDosAttrib;

// 2001-02-03 04:05:06.789, 2010-06-07 08:09:10.111, 2020-11-12 13:14:15.999 UTC.
constexpr FileTime kCreation = 126256467067890000ULL;
constexpr FileTime kAccess = 129203717501110000ULL;
constexpr FileTime kWrite = 132496604559990000ULL;

using Times = FileTimes;

// Keeps one file open for the test's lifetime, so each test reads as a sentence.
class OsTimesTest : public ostest::TempDirTest {
 protected:
  // Opens for writing; gives the state the check after opening read.
  TimeState Open(const std::string& path) {
    Result<OpenedFile> file = TheOs().OpenFile(path, Access::Write);
    EXPECT_TRUE(file) << path << " errno " << file.Error();
    if (!file) return TimeState{};
    fd_ = std::move(file->fd);
    return file->state;
  }
  // The times the file has now, read through os.
  Times Read(Os& os = TheOs()) {
    const Result<TimeState> state = os.ReadTimeState(fd_);
    EXPECT_TRUE(state) << "errno " << state.Error();
    return state ? state->Times() : Times{};
  }
  // Sets the times through os, from the state the file has now.
  Status Set(FileTime creation, FileTime access, FileTime write, Os& os = TheOs()) {
    const Result<TimeState> present = os.ReadTimeState(fd_);
    if (!present) return Failure{present.Error()};
    return os.SetFileTimes(fd_, *present, creation, access, write);
  }
  static UnixStamp Mtime(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtim;
  }
  Fd fd_;
};

TEST_F(OsTimesTest, RoundTripToTheMillisecondWithTheCreationTime) {
  const std::string p = MakeFile("t.txt");
  const TimeState opened = Open(p);  // what opening read is the file's present state
  ASSERT_TRUE(TheOs().SetFileTimes(fd_, opened, kCreation, kAccess, kWrite));
  EXPECT_EQ(Read(), (Times{kCreation, kAccess, kWrite}));

  // What other programs see: the inode's times and a version 3 value.
  const UnixStamp m = Mtime(p);
  EXPECT_EQ(m.tv_sec, 1605186855);
  EXPECT_EQ(m.tv_nsec, 999'000'000);
  EXPECT_EQ(StoredDosAttrib(p), std::optional<std::string>(EncodeDosAttrib({kAttrArchive, kCreation})));

  // A later change of the creation time alone keeps the stored attribute word.
  ASSERT_TRUE(TheOs().SetFileAttributes(p, kAttrHidden | kAttrSystem));
  ASSERT_TRUE(Set(kCreation + 10'000, kAccess, kWrite));
  EXPECT_EQ(Read().creation, kCreation + 10'000);
  EXPECT_EQ(TheOs().GetFileAttributes(p), kAttrHidden | kAttrSystem);
}

TEST_F(OsTimesTest, SynthesisedWordGoesWithAFirstCreationTime) {
  const std::string p = MakeFile("r.txt", "x", 0444);
  Open(p);  // the run clears read-only first; root may open it anyway
  ASSERT_TRUE(fd_);
  ASSERT_TRUE(Set(kCreation, kAccess, kWrite));
  EXPECT_EQ(DecodeDosAttrib(*StoredDosAttrib(p)), (DosAttrib{kAttrArchive | kAttrReadOnly, kCreation}));
  EXPECT_EQ(TheOs().GetFileAttributes(p), kAttrArchive | kAttrReadOnly);
}

TEST_F(OsTimesTest, UnchangedCreationTimeWritesNoValue) {
  const std::string p = MakeFile("u.txt");
  Open(p);
  const Times before = Read();
  ASSERT_TRUE(Set(before.creation, kAccess, kWrite));
  EXPECT_EQ(StoredDosAttrib(p), std::nullopt);
  EXPECT_EQ(Read(), (Times{before.creation, kAccess, kWrite}));
}

TEST_F(OsTimesTest, ZeroLeavesThatTimeAsItIs) {
  const std::string p = MakeFile("z.txt");
  Open(p);
  ASSERT_TRUE(Set(kCreation, kAccess, kWrite));
  ASSERT_TRUE(Set(0, 0, kWrite + 10'000));
  EXPECT_EQ(Read(), (Times{kCreation, kAccess, kWrite + 10'000}));
}

// Fails chosen calls, and can hide the birth time.
class FailingTimesSys : public Sys {
 public:
  int failFsetXattr = 0;
  int failFutimens = 0;
  bool noBirthTime = false;

  int FsetXattr(int fd, const char* name, const void* buf, size_t size, int flags) override {
    if (failFsetXattr) return errno = failFsetXattr, -1;
    return Sys::FsetXattr(fd, name, buf, size, flags);
  }
  int Futimens(int fd, const UnixStamp times[2]) override {
    if (failFutimens) return errno = failFutimens, -1;
    return Sys::Futimens(fd, times);
  }
  int Statx(int fd, unsigned int mask, struct statx* stx) override {
    const int rc = Sys::Statx(fd, mask, stx);
    if (noBirthTime) stx->stx_mask &= ~STATX_BTIME;
    return rc;
  }
};

TEST_F(OsTimesTest, CreationTimeThatCannotBeStoredFailsTheWholeCall) {
  const std::string p = MakeFile("n.txt");
  Open(p);
  const Times before = Read();
  FailingTimesSys sys;
  Os os(sys);
  sys.failFsetXattr = ENOTSUP;
  EXPECT_EQ(Set(kCreation, kAccess, kWrite, os).Error(), ENOTSUP);
  EXPECT_EQ(Read(), before);
  EXPECT_EQ(StoredDosAttrib(p), std::nullopt);

  // Without a new creation time nothing needs storing, so the rest still works.
  EXPECT_TRUE(Set(before.creation, kAccess, kWrite, os));
  EXPECT_EQ(Read(), (Times{before.creation, kAccess, kWrite}));
}

TEST_F(OsTimesTest, FailedTimeWritePutsTheStoredValueBack) {
  FailingTimesSys sys;
  Os os(sys);
  sys.failFutimens = EPERM;

  const std::string fresh = MakeFile("fresh.txt");
  Open(fresh);
  const Times before = Read();
  EXPECT_EQ(Set(kCreation, kAccess, kWrite, os).Error(), EPERM);
  EXPECT_EQ(StoredDosAttrib(fresh), std::nullopt) << "removed, as there was none";
  EXPECT_EQ(Read(), before);

  const std::string old = MakeFile("old.txt");
  const std::string value = EncodeDosAttrib({kAttrHidden, kCreation - 1});
  StoreDosAttrib(old, value);
  Open(old);
  EXPECT_FALSE(Set(kCreation, kAccess, kWrite, os));
  EXPECT_EQ(StoredDosAttrib(old), std::optional<std::string>(value));
}

// A file kept open from planning to applying: another program may store a
// value in between. The new creation time goes in beside what it stored, and
// a write of the times that fails puts that value back, not the one planning saw.
TEST_F(OsTimesTest, KeptFileKeepsAValueStoredSinceItWasOpened) {
  struct Case {
    const char* what;
    std::optional<DosAttrib> atOpen;  // the value when the file is opened
    std::optional<DosAttrib> since;   // stored after that, before the times go
    int failFutimens;
    std::optional<DosAttrib> after;  // what the file holds at the end
  };
  const Case cases[] = {
      {"none then, none since", std::nullopt, std::nullopt, 0, DosAttrib{kAttrArchive, kCreation}},
      {"none then, one since", std::nullopt, DosAttrib{kAttrHidden, std::nullopt}, 0,
       DosAttrib{kAttrHidden, kCreation}},
      {"one then, another since", DosAttrib{kAttrArchive, kCreation - 1}, DosAttrib{kAttrSystem, kCreation - 1}, 0,
       DosAttrib{kAttrSystem, kCreation}},
      {"none then, one since, the times fail", std::nullopt, DosAttrib{kAttrHidden, std::nullopt}, EPERM,
       DosAttrib{kAttrHidden, std::nullopt}},
      {"none then, none since, the times fail", std::nullopt, std::nullopt, EPERM, std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string p = MakeFile("kept" + std::to_string(n++) + ".txt");
    if (c.atOpen) StoreDosAttrib(p, EncodeDosAttrib(*c.atOpen));
    FailingTimesSys sys;
    Os os(sys);
    Result<OpenedFile> file = os.OpenFile(p, Access::ReadWrite);
    ASSERT_TRUE(file) << file.Error();
    if (c.since) StoreDosAttrib(p, EncodeDosAttrib(*c.since));
    sys.failFutimens = c.failFutimens;
    const Status done = os.SetKeptFileTimes(file->fd, file->state, kCreation, kAccess, kWrite, nullptr);
    EXPECT_EQ(done.ok(), c.failFutimens == 0) << done.Error();
    const std::optional<std::string> stored = StoredDosAttrib(p);
    EXPECT_EQ(stored ? DecodeDosAttrib(*stored) : std::nullopt, c.after);
  }
}

// A file opened afresh to write its times, with no stored value then: a value
// another program stores before the creation time goes in is not written
// over, and nothing of the call is done.
TEST_F(OsTimesTest, ValueStoredAfterTheFileWasReadIsNotWrittenOver) {
  const std::string p = MakeFile("raced.txt");
  const TimeState opened = Open(p);
  const Times before = Read();
  const std::string theirs = EncodeDosAttrib({kAttrSystem, std::nullopt});
  StoreDosAttrib(p, theirs);
  EXPECT_EQ(TheOs().SetFileTimes(fd_, opened, kCreation, kAccess, kWrite).Error(), EEXIST);
  EXPECT_EQ(StoredDosAttrib(p), std::optional<std::string>(theirs));
  EXPECT_EQ(Read().lastWrite, before.lastWrite);
}

TEST_F(OsTimesTest, CreationTimeFallsBackToBirthTimeThenLastWrite) {
  const std::string p = MakeFile("b.txt");
  Open(p);
  ASSERT_TRUE(Set(0, kAccess, kWrite));

  FailingTimesSys sys;
  Os os(sys);
  std::int64_t sec = 0;
  struct statx stx {};
  if (::statx(fd_.Get(), "", AT_EMPTY_PATH, STATX_BTIME, &stx) == 0 && (stx.stx_mask & STATX_BTIME)) {
    sec = stx.stx_btime.tv_sec;
    EXPECT_EQ(Read(os).creation, FileTimeFromUnix(sec, stx.stx_btime.tv_nsec)) << "birth time";
  }
  sys.noBirthTime = true;
  EXPECT_EQ(Read(os).creation, kWrite) << "no birth time: the last write";

  // A stored value without the creation flag does not count either.
  StoreDosAttrib(p, "0x20");
  EXPECT_EQ(Read(os).creation, kWrite);
}

TEST_F(OsTimesTest, TimeTheFileSystemCannotHoldFailsAndChangesNothing) {
  // ext4 keeps 1901 to 2446 and clamps anything else without an error.
  constexpr FileTime k1711 = 34'712'064'000'000'000ULL;  // 1711-01-01
  constexpr FileTime k2496 = 282'434'688'000'000'000ULL;  // 2496-01-01
  const std::string p = MakeFile("range.txt");
  Open(p);
  ASSERT_TRUE(Set(kCreation, kAccess, kWrite));
  const std::optional<std::string> stored = StoredDosAttrib(p);
  const Times outOfRange[] = {{kCreation + 10'000, kAccess, k1711}, {kCreation + 10'000, k2496, kWrite}};
  for (const Times& wanted : outOfRange) {
    EXPECT_EQ(Set(wanted.creation, wanted.lastAccess, wanted.lastWrite).Error(), EOVERFLOW);
    EXPECT_EQ(Read(), (Times{kCreation, kAccess, kWrite}));
    EXPECT_EQ(StoredDosAttrib(p), stored);
  }
}

TEST_F(OsTimesTest, ClosedDescriptorFails) {
  const Fd closed;
  const Result<TimeState> state = TheOs().ReadTimeState(closed);
  EXPECT_FALSE(state);
  EXPECT_EQ(state.Error(), EBADF);
  EXPECT_EQ(TheOs().SetFileTimes(closed, TimeState{}, kCreation, kAccess, kWrite).Error(), EBADF);
}

}  // namespace
}  // namespace namoru
