// File times on real files: last access and last write in the inode, the
// creation time in user.DOSATTRIB, and a write that fails as a whole.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/os/DosAttrib.h"
#include "engine/os/Os.h"
#include "os_test_support.h"

namespace namoru {
namespace {

using ostest::StoredDosAttrib;
using ostest::StoreDosAttrib;

// 2001-02-03 04:05:06.789, 2010-06-07 08:09:10.111, 2020-11-12 13:14:15.999 UTC.
constexpr FileTime kCreation = 126256467067890000ULL;
constexpr FileTime kAccess = 129203717501110000ULL;
constexpr FileTime kWrite = 132496604559990000ULL;

// Opens a file for the test's lifetime, so each test reads as a sentence.
class OsTimesTest : public ostest::TempDirTest {
 protected:
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
    TempDirTest::TearDown();
  }
  int Open(const std::string& path, Os& os = TheOs()) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = os.OpenFile(path, Access::Write);
    EXPECT_GE(fd_, 0) << path;
    return fd_;
  }
  struct Times {
    FileTime creation = 0, access = 0, write = 0;
    bool operator==(const Times&) const = default;
  };
  Times Read(int fd) {
    Times t;
    EXPECT_TRUE(TheOs().GetFileTimes(fd, &t.creation, &t.access, &t.write));
    return t;
  }
  static timespec Mtime(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtim;
  }
  int fd_ = -1;
};

TEST_F(OsTimesTest, RoundTripToTheMillisecondWithTheCreationTime) {
  const std::string p = MakeFile("t.txt");
  const int fd = Open(p);
  ASSERT_TRUE(TheOs().SetFileTimes(fd, kCreation, kAccess, kWrite));
  EXPECT_EQ(Read(fd), (Times{kCreation, kAccess, kWrite}));

  // What other programs see: the inode's times and a version 3 value.
  const timespec m = Mtime(p);
  EXPECT_EQ(m.tv_sec, 1605186855);
  EXPECT_EQ(m.tv_nsec, 999'000'000);
  EXPECT_EQ(StoredDosAttrib(p), std::optional<std::string>(EncodeDosAttrib({kAttrArchive, kCreation})));

  // A later change of the creation time alone keeps the stored attribute word.
  ASSERT_TRUE(TheOs().SetFileAttributes(p, kAttrHidden | kAttrSystem));
  ASSERT_TRUE(TheOs().SetFileTimes(fd, kCreation + 10'000, kAccess, kWrite));
  EXPECT_EQ(Read(fd).creation, kCreation + 10'000);
  EXPECT_EQ(TheOs().GetFileAttributes(p), kAttrHidden | kAttrSystem);
}

TEST_F(OsTimesTest, SynthesisedWordGoesWithAFirstCreationTime) {
  const std::string p = MakeFile("r.txt", "x", 0444);
  const int fd = Open(p);  // the run clears read-only first; root may open it anyway
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(TheOs().SetFileTimes(fd, kCreation, kAccess, kWrite));
  EXPECT_EQ(DecodeDosAttrib(*StoredDosAttrib(p)), (DosAttrib{kAttrArchive | kAttrReadOnly, kCreation}));
  EXPECT_EQ(TheOs().GetFileAttributes(p), kAttrArchive | kAttrReadOnly);
}

TEST_F(OsTimesTest, UnchangedCreationTimeWritesNoValue) {
  const std::string p = MakeFile("u.txt");
  const int fd = Open(p);
  const Times before = Read(fd);
  ASSERT_TRUE(TheOs().SetFileTimes(fd, before.creation, kAccess, kWrite));
  EXPECT_EQ(StoredDosAttrib(p), std::nullopt);
  EXPECT_EQ(Read(fd), (Times{before.creation, kAccess, kWrite}));
}

TEST_F(OsTimesTest, ZeroLeavesThatTimeAsItIs) {
  const std::string p = MakeFile("z.txt");
  const int fd = Open(p);
  ASSERT_TRUE(TheOs().SetFileTimes(fd, kCreation, kAccess, kWrite));
  ASSERT_TRUE(TheOs().SetFileTimes(fd, 0, 0, kWrite + 10'000));
  EXPECT_EQ(Read(fd), (Times{kCreation, kAccess, kWrite + 10'000}));
}

// Fails chosen calls, and can hide the birth time.
class FailingTimesOs : public Os {
 public:
  int failFsetXattr = 0;
  int failFutimens = 0;
  bool noBirthTime = false;

 protected:
  int SysFsetXattr(int fd, const char* name, const void* buf, size_t size) override {
    if (failFsetXattr) return errno = failFsetXattr, -1;
    return Os::SysFsetXattr(fd, name, buf, size);
  }
  int SysFutimens(int fd, const timespec times[2]) override {
    if (failFutimens) return errno = failFutimens, -1;
    return Os::SysFutimens(fd, times);
  }
  int SysStatx(int fd, unsigned int mask, struct statx* stx) override {
    const int rc = Os::SysStatx(fd, mask, stx);
    if (noBirthTime) stx->stx_mask &= ~STATX_BTIME;
    return rc;
  }
};

TEST_F(OsTimesTest, CreationTimeThatCannotBeStoredFailsTheWholeCall) {
  const std::string p = MakeFile("n.txt");
  const int fd = Open(p);
  const Times before = Read(fd);
  FailingTimesOs os;
  os.failFsetXattr = ENOTSUP;
  EXPECT_FALSE(os.SetFileTimes(fd, kCreation, kAccess, kWrite));
  EXPECT_EQ(os.LastError(), ENOTSUP);
  EXPECT_EQ(Read(fd), before);
  EXPECT_EQ(StoredDosAttrib(p), std::nullopt);

  // Without a new creation time nothing needs storing, so the rest still works.
  EXPECT_TRUE(os.SetFileTimes(fd, before.creation, kAccess, kWrite));
  EXPECT_EQ(Read(fd), (Times{before.creation, kAccess, kWrite}));
}

TEST_F(OsTimesTest, FailedTimeWritePutsTheStoredValueBack) {
  FailingTimesOs os;
  os.failFutimens = EPERM;

  const std::string fresh = MakeFile("fresh.txt");
  int fd = Open(fresh);
  const Times before = Read(fd);
  EXPECT_FALSE(os.SetFileTimes(fd, kCreation, kAccess, kWrite));
  EXPECT_EQ(os.LastError(), EPERM);
  EXPECT_EQ(StoredDosAttrib(fresh), std::nullopt) << "removed, as there was none";
  EXPECT_EQ(Read(fd), before);

  const std::string old = MakeFile("old.txt");
  const std::string value = EncodeDosAttrib({kAttrHidden, kCreation - 1});
  StoreDosAttrib(old, value);
  fd = Open(old);
  EXPECT_FALSE(os.SetFileTimes(fd, kCreation, kAccess, kWrite));
  EXPECT_EQ(StoredDosAttrib(old), std::optional<std::string>(value));
}

TEST_F(OsTimesTest, CreationTimeFallsBackToBirthTimeThenLastWrite) {
  const std::string p = MakeFile("b.txt");
  const int fd = Open(p);
  ASSERT_TRUE(TheOs().SetFileTimes(fd, 0, kAccess, kWrite));

  FailingTimesOs os;
  FileTime creation = 0;
  ASSERT_TRUE(os.GetFileTimes(fd, &creation, nullptr, nullptr));
  std::int64_t sec = 0;
  struct statx stx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &stx) == 0 && (stx.stx_mask & STATX_BTIME)) {
    sec = stx.stx_btime.tv_sec;
    EXPECT_EQ(creation, FileTimeFromTimespec(sec, stx.stx_btime.tv_nsec)) << "birth time";
  }
  os.noBirthTime = true;
  ASSERT_TRUE(os.GetFileTimes(fd, &creation, nullptr, nullptr));
  EXPECT_EQ(creation, kWrite) << "no birth time: the last write";

  // A stored value without the creation flag does not count either.
  StoreDosAttrib(p, "0x20");
  ASSERT_TRUE(os.GetFileTimes(fd, &creation, nullptr, nullptr));
  EXPECT_EQ(creation, kWrite);
}

TEST_F(OsTimesTest, TimeTheFileSystemCannotHoldFailsAndChangesNothing) {
  // ext4 keeps 1901 to 2446 and clamps anything else without an error.
  constexpr FileTime k1711 = 34'712'064'000'000'000ULL;  // 1711-01-01
  constexpr FileTime k2496 = 282'434'688'000'000'000ULL;  // 2496-01-01
  const std::string p = MakeFile("range.txt");
  const int fd = Open(p);
  ASSERT_TRUE(TheOs().SetFileTimes(fd, kCreation, kAccess, kWrite));
  const std::optional<std::string> stored = StoredDosAttrib(p);
  const Times outOfRange[] = {{kCreation + 10'000, kAccess, k1711}, {kCreation + 10'000, k2496, kWrite}};
  for (const Times& wanted : outOfRange) {
    EXPECT_FALSE(TheOs().SetFileTimes(fd, wanted.creation, wanted.access, wanted.write));
    EXPECT_EQ(TheOs().LastError(), EOVERFLOW);
    EXPECT_EQ(Read(fd), (Times{kCreation, kAccess, kWrite}));
    EXPECT_EQ(StoredDosAttrib(p), stored);
  }
}

TEST_F(OsTimesTest, ClosedDescriptorFails) {
  FileTime t = 0;
  EXPECT_FALSE(TheOs().GetFileTimes(-1, &t, &t, &t));
  EXPECT_FALSE(TheOs().SetFileTimes(-1, kCreation, kAccess, kWrite));
  EXPECT_EQ(TheOs().LastError(), EBADF);
}

}  // namespace
}  // namespace namoru
