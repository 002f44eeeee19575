#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>

#include "FileFixture.h"
#include "TestSupport.h"
#include "engine/Apply.h"
#include "engine/Errors.h"
#include "engine/Path.h"
#include "engine/Run.h"
#include "engine/ScopeExit.h"
#include "engine/os/Sys.h"

namespace namoru {
namespace {

using test::FileState;
using test::In;
using test::ScopedCodePage;
using test::ScopedTimeZone;
using test::Snapshot;
using test::TempFolder;

// System calls that fail on purpose where asked; everything else is real.
class FaultySys : public Sys {
 public:
  bool failOpenRead = false, failOpenWrite = false;  // open for reading / writing (or both): EACCES
  bool failSetTimes = false;                         // futimens: EPERM
  bool failChmod = false;                            // chmod, fchmod: EPERM
  int chmodsBeforeReadOnly = -1;                     // after this many chmods: EROFS
  Text failStatOf;                                   // stat of this one path: EIO
  bool noXattrs = false;                             // no user extended attributes

  int Open(const char* path, int flags, mode_t mode) override {
    const int access = flags & O_ACCMODE;
    if ((access != O_WRONLY && failOpenRead) || (access != O_RDONLY && failOpenWrite)) {
      return errno = EACCES, -1;
    }
    return Sys::Open(path, flags, mode);
  }
  // A file opened to read and checked to be writable fails as an open for
  // writing would. The file is then someone else's, so that the check is made.
  int MayWrite(int fd) override {
    if (failOpenWrite) return errno = EACCES, -1;
    return Sys::MayWrite(fd);
  }
  uid_t EffectiveUser() override { return failOpenWrite ? Sys::EffectiveUser() + 1 : Sys::EffectiveUser(); }
  int Futimens(int fd, const UnixStamp times[2]) override {
    if (failSetTimes) return errno = EPERM, -1;
    return Sys::Futimens(fd, times);
  }
  int Chmod(const char* path, mode_t mode) override {
    if (failChmod) return errno = EPERM, -1;
    if (chmodsBeforeReadOnly == 0) return errno = EROFS, -1;
    if (chmodsBeforeReadOnly > 0) --chmodsBeforeReadOnly;
    return Sys::Chmod(path, mode);
  }
  int Fchmod(int fd, mode_t mode) override {
    if (failChmod) return errno = EPERM, -1;
    if (chmodsBeforeReadOnly == 0) return errno = EROFS, -1;
    if (chmodsBeforeReadOnly > 0) --chmodsBeforeReadOnly;
    return Sys::Fchmod(fd, mode);
  }
  int Stat(const char* path, struct stat* st) override {
    if (failStatOf == path) return errno = EIO, -1;
    return Sys::Stat(path, st);
  }
  ssize_t GetXattr(const char* p, const char* n, void* b, size_t s) override {
    if (noXattrs) return errno = ENOTSUP, -1;
    return Sys::GetXattr(p, n, b, s);
  }
  ssize_t FgetXattr(int fd, const char* n, void* b, size_t s) override {
    if (noXattrs) return errno = ENOTSUP, -1;
    return Sys::FgetXattr(fd, n, b, s);
  }
  int SetXattr(const char* p, const char* n, const void* b, size_t s) override {
    if (noXattrs) return errno = ENOTSUP, -1;
    return Sys::SetXattr(p, n, b, s);
  }
  int FsetXattr(int fd, const char* n, const void* b, size_t s, int flags) override {
    if (noXattrs) return errno = ENOTSUP, -1;
    return Sys::FsetXattr(fd, n, b, s, flags);
  }
};

ChangeSettings NameOn(const char* text, const char* start) {
  ChangeSettings s;
  s.ChangeFileName = true;
  s.FileNameText = text;
  s.FileNameStart = start;
  s.FileNameStart.resize(10, ' ');
  return s;
}

ChangeSettings AttrOn(bool r, bool h, bool sys, bool a, ChangeSettings s = {}) {
  s.ChangeAttr = true;
  s.ReadOnly = r;
  s.Hidden = h;
  s.System = sys;
  s.Archive = a;
  return s;
}

ChangeSettings TimesOn(TimeChoice make, TimeChoice update, ChangeSettings s = {}) {
  s.ChangeDateTime = true;
  s.FileMake = make;
  s.FileUpdate = update;
  return s;
}

bool IsReadOnly(const Text& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

bool Exists(const Text& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// A line's pattern with <P> and <Q> standing for the old and the new path.
Text Filled(Text pattern, const Text& p, const Text& q) {
  pattern.replace(pattern.find("<P>"), 3, p);
  if (std::size_t at = pattern.find("<Q>"); at != Text::npos) pattern.replace(at, 3, q);
  return pattern;
}

// One run over real files; the log keeps its lines for comparison.
struct RealRun {
  ChangeLogList records;
  LinesResultLog log;
  void Go(const std::vector<Text>& paths, const ChangeSettings& s) {
    RunConversion(paths, s, records, log);
  }
  void Undo(const ChangeSettings& s) { UndoChanges(records, s.ChangeDateTime, log); }
};

class ApplyTest : public ::testing::TestWithParam<CodePage> {
 protected:
  ApplyTest() : page_(GetParam()), zone_("JST-9") {}
  Text L(std::string_view utf8) { return In(GetParam(), utf8); }
  ScopedCodePage page_;
  ScopedTimeZone zone_;
  TempFolder dir_;
};

TEST_P(ApplyTest, ResultLineForms) {
  struct Case {
    const char* what;
    std::function<void(FaultySys&, const TempFolder&)> fault;
    ChangeSettings settings;
    const char* expected;  // <P> and <Q> stand for the paths
    std::uint8_t marks[3];  // NameFailed, AttrFailed, TimeFailed
  };
  const Case cases[] = {
      {"renamed only", {}, NameOn("renamed", "1"),
       "<P> → <Q> ： 変更成功、ファイル日時変更なし、属性変更なし", {0, 0, 0}},
      {"attribute only", {}, AttrOn(false, true, false, true),
       "<P> ： ファイル名変更なし、ファイル日時変更なし、属性変更成功", {0, 0, 0}},
      {"attribute switch on, word unchanged", {}, AttrOn(false, false, false, true),
       "<P> ： ファイル名変更なし、ファイル日時変更なし、属性変更なし", {0, 0, 0}},
      {"times written", {}, TimesOn({.Year = 2001}, {.Month = 7}),
       "<P> ： ファイル名変更なし、ファイル日時変更成功、属性変更なし", {0, 0, 0}},
      {"times fail", [](FaultySys& sys, const TempFolder&) { sys.failSetTimes = true; }, TimesOn({}, {}),
       "<P> ： ファイル名変更なし、ファイル日時変更失敗、属性変更なし", {0, 0, 1}},
      {"times unreadable", [](FaultySys& sys, const TempFolder&) { sys.failOpenRead = true; }, TimesOn({}, {}),
       "<P> ： ファイル名変更なし、ファイル日時変更失敗、属性変更なし", {0, 0, 1}},
      {"attribute write fails although unchanged", [](FaultySys& sys, const TempFolder& dir) { sys.failStatOf = dir / "other.txt"; },
       NameOn("other", ""), "<P> → <Q> ： 変更成功、ファイル日時変更なし、属性変更失敗", {0, 1, 0}},
      {"hidden without extended attributes", [](FaultySys& sys, const TempFolder&) { sys.noXattrs = true; },
       AttrOn(false, true, false, true),
       "<P> ： ファイル名変更なし、ファイル日時変更なし、属性変更失敗", {0, 1, 0}},
      {"cannot open for writing", [](FaultySys& sys, const TempFolder&) { sys.failOpenWrite = true; }, TimesOn({}, {}),
       "<P> ： 変更不可", {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    Text p = dir.MakeFile(L("元のファイル.txt"));
    FaultySys sys;
    if (c.fault) c.fault(sys, dir);
    ScopedOs use(sys);
    RealRun run;
    run.Go({p}, c.settings);
    ASSERT_EQ(run.log.Count(), 1u);
    const ChangeLog& r = run.records.At(0);
    EXPECT_EQ(run.log.Lines()[0], Filled(L(c.expected), p, r.NewPath));
    EXPECT_EQ(r.NameFailed, c.marks[0]);
    EXPECT_EQ(r.AttrFailed, c.marks[1]);
    EXPECT_EQ(r.TimeFailed, c.marks[2]);
    EXPECT_TRUE(Exists(r.NameFailed ? r.OldPath : r.NewPath));
  }
}

TEST_P(ApplyTest, SeparatorsAreTheExactBytes) {
  Text p = dir_.MakeFile("a.txt");
  RealRun run;
  run.Go({p}, NameOn("b", ""));
  const Text& line = run.log.Lines()[0];
  if (GetParam() == CodePage::Cp932) {
    EXPECT_EQ(line.substr(p.size(), 4), " \x81\xA8 ");
    EXPECT_NE(line.find(" \x81\x46 "), Text::npos);
    EXPECT_NE(line.find("\x81\x41"), Text::npos);
  } else {
    EXPECT_EQ(line.substr(p.size(), 5), " → ");
  }
}

TEST_P(ApplyTest, MissingFileAndOddEntriesCannotBeChanged) {
  Text missing = dir_ / "none.txt";
  Text fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  Text dangling = dir_ / "dangling";
  ASSERT_EQ(::symlink("/nonexistent/target", dangling.c_str()), 0);
  Text folder = dir_ / "folder";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  RealRun run;
  // With the timestamp switch on, each of them must fail to open for writing, and
  // the FIFO must not block the run.
  run.Go({missing, fifo, dangling, folder}, TimesOn({}, {}, NameOn("x", "1")));
  ASSERT_EQ(run.log.Count(), 4u);
  EXPECT_EQ(run.log.Lines()[0], missing + L(" ： 変更不可"));
  EXPECT_EQ(run.log.Lines()[1], fifo + L(" ： 変更不可"));
  EXPECT_EQ(run.log.Lines()[2], dangling + L(" ： 変更不可"));
  EXPECT_EQ(run.log.Lines()[3], folder + L(" ： 変更不可"));
  for (std::size_t i = 0; i < 4; ++i) {
    const ChangeLog& r = run.records.At(i);
    EXPECT_TRUE(r.NameFailed && r.AttrFailed && r.TimeFailed) << i;
  }
  EXPECT_TRUE(Exists(fifo) && Exists(dangling) && Exists(folder));
  EXPECT_FALSE(Exists(dir_ / "x2") || Exists(dir_ / "x3") || Exists(dir_ / "x4"));
}

TEST_P(ApplyTest, ReadOnlyFileKeepsItsBitThroughATimeChange) {
  Text p = dir_.MakeFile("ro.txt");
  ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
  RealRun run;
  run.Go({p}, TimesOn({}, {.Year = 2005}));
  EXPECT_EQ(run.log.Lines()[0], p + L(" ： ファイル名変更なし、ファイル日時変更成功、属性変更なし"));
  EXPECT_TRUE(IsReadOnly(p));
  struct stat st;
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // 2005-03-04 14:06:07 in Tokyo (UTC+9) is 05:06:07 UTC.
  EXPECT_EQ(st.st_mtim.tv_sec, 1109912767);
  EXPECT_EQ(st.st_mtim.tv_nsec, 0);
}

TEST_P(ApplyTest, ReadOnlyBitComesBackWhenTheOpenFails) {
  Text p = dir_.MakeFile("ro.txt");
  ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
  FaultySys sys;
  sys.failOpenWrite = true;
  ScopedOs use(sys);
  RealRun run;
  run.Go({p}, TimesOn({}, {}));
  EXPECT_EQ(run.log.Lines()[0], p + L(" ： 変更不可"));
  EXPECT_TRUE(IsReadOnly(p));
}

// An immutable file takes no write at all, whatever its permission bits say:
// the kernel is asked, and the file is refused whole, as one that cannot be
// opened for writing is.
TEST_P(ApplyTest, ImmutableFileIsRefusedWhole) {
  Text p = dir_.MakeFile("locked.txt");
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags)) != 0) {
    const int error = errno;
    ::close(fd);
    GTEST_SKIP() << "the immutable flag cannot be set here: " << std::strerror(error);
  }
  ScopeExit unlock([&] {
    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
  });
  RealRun run;
  run.Go({p}, TimesOn({.Year = 2001}, {}, NameOn("new", "")));
  EXPECT_EQ(run.log.Lines()[0], p + L(" ： 変更不可"));
  EXPECT_TRUE(Exists(p));
  EXPECT_FALSE(Exists(dir_ / "new.txt"));
}

// One folder seen twice in a run, through its own mount and through a
// read-only bind mount of it: the same device, two mounts. A file reached
// through the read-only one is refused whole, as one that cannot be opened
// for writing is, even after a file of the writable one was converted.
TEST_P(ApplyTest, FileOnAReadOnlyMountOfAWritableDeviceIsRefusedWhole) {
  const Text seen = dir_ / "seen";
  const Text ro = dir_ / "ro";
  ASSERT_EQ(::mkdir(seen.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(ro.c_str(), 0755), 0);
  const Text a = seen + "/a.txt", b = seen + "/b.txt";
  std::ofstream(a) << "a";
  std::ofstream(b) << "b";
  if (::mount(seen.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
  }
  ScopeExit unmount([&] { ::umount2(ro.c_str(), MNT_DETACH); });
  ASSERT_EQ(::mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  RealRun run;
  run.Go({a, ro + "/b.txt"}, TimesOn({.Year = 2001}, {}));
  ASSERT_EQ(run.log.Lines().size(), 2u);
  EXPECT_EQ(run.log.Lines()[0], a + L(" ： ファイル名変更なし、ファイル日時変更成功、属性変更なし"));
  EXPECT_EQ(run.log.Lines()[1], ro + "/b.txt" + L(" ： 変更不可"));
}

// The volume turns read-only between clearing the bit and opening the file:
// the bit cannot be given back. The file is no refused file then: its line
// says nothing asked for was done, and the undo gives the bit back.
TEST_P(ApplyTest, ReadOnlyBitLostToAFailingOpenIsReportedAndUndone) {
  struct Case {
    const char* name;
    ChangeSettings settings;
    const char* line;  // <P> and <Q>: the old and the new path
  };
  const Case cases[] = {
      {"times", TimesOn({}, {}), "<P> ： ファイル名変更なし、ファイル日時変更失敗、属性変更失敗"},
      {"name and times", TimesOn({}, {}, NameOn("new", "")),
       "<P> → <Q> ： 変更失敗、ファイル日時変更失敗、属性変更失敗"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Text p = dir_.MakeFile("ro.txt");
    ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
    RealRun run;
    {
      FaultySys sys;
      sys.failOpenWrite = true;
      sys.chmodsBeforeReadOnly = 1;  // the bit is cleared; giving it back fails
      ScopedOs use(sys);
      run.Go({p}, c.settings);
    }
    EXPECT_EQ(run.log.Lines()[0], Filled(L(c.line), p, dir_ / "new.txt"));
    EXPECT_FALSE(IsReadOnly(p));
    const ChangeLog& r = run.records.At(0);
    EXPECT_FALSE(NothingReached(r));
    EXPECT_EQ(PathAfterRun(r), p);

    run.Undo(c.settings);
    EXPECT_TRUE(IsReadOnly(p));
    EXPECT_FALSE(Exists(dir_ / "new.txt"));
    ASSERT_EQ(::chmod(p.c_str(), 0644), 0);
    ASSERT_EQ(::unlink(p.c_str()), 0);
  }
}

TEST_P(ApplyTest, ReadOnlyBitThatCannotBeClearedRefusesTheFile) {
  Text p = dir_.MakeFile("ro.txt");
  ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
  FaultySys sys;
  sys.failChmod = true;  // read-only cannot be cleared
  ScopedOs use(sys);
  RealRun run;
  run.Go({p}, NameOn("new", ""));
  EXPECT_EQ(run.log.Lines()[0], p + L(" ： 変更不可"));
  EXPECT_TRUE(Exists(p));
}

TEST_P(ApplyTest, RenameChainFailsOnTheNameStillHeld) {
  Text one = dir_.MakeFile("1.txt", "one");
  Text two = dir_.MakeFile("2.txt", "two");
  RealRun run;
  run.Go({one, two}, AttrOn(false, true, false, false, NameOn("", "2")));
  EXPECT_EQ(run.log.Lines()[0],
            one + L(" → ") + two + L(" ： 変更失敗、ファイル日時変更なし、属性変更成功"));
  EXPECT_EQ(run.log.Lines()[1], two + L(" → ") + (dir_ / "3.txt") +
                                    L(" ： 変更成功、ファイル日時変更なし、属性変更成功"));
  auto files = Snapshot(dir_.Path());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files["1.txt"].content, "one");
  EXPECT_EQ(files["3.txt"].content, "two");
  // The failed rename's attributes went to the registered path.
  EXPECT_EQ(files["1.txt"].attr, kAttrHidden);
}

TEST_P(ApplyTest, NamesThatLeaveTheFolderFailWithoutTouchingTheFile) {
  Text withExt = dir_.MakeFile("a.txt");
  Text bare = dir_.MakeFile("a");
  ASSERT_EQ(::mkdir((dir_ / "sub").c_str(), 0755), 0);
  struct Case {
    Text path;
    const char* text;
  } cases[] = {{withExt, "sub/b"}, {withExt, "../escaped"}, {bare, ".."}, {bare, "."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RealRun run;
    run.Go({c.path}, NameOn(c.text, ""));
    EXPECT_EQ(run.records.At(0).NameFailed, 1);
    EXPECT_TRUE(Exists(c.path));
  }
  EXPECT_FALSE(Exists(dir_ / "sub/b.txt"));
  EXPECT_FALSE(Exists(dir_.Path() + "/../escaped.txt"));
}

TEST_P(ApplyTest, StayingInTheFolderIsTheAnswerOfSplittingBothPaths) {
  // The check looks for the last "/" alone; splitting both paths the long way
  // must agree on every case, two-byte characters whose second byte is a backslash
  // (ソ, 表) included.
  struct Case {
    Text from, to;
    bool stays;
  };
  const Text so = L("ソ"), hyo = L("表");
  const Case cases[] = {
      {"/d/a.txt", "/d/b.txt", true},     {"/d/a.txt", "/d/sub/b.txt", false}, {"/d/a.txt", "/e/a.txt", false},
      {"/d/a.txt", "/d/", false},         {"/d/a.txt", "/d/.", false},         {"/d/a.txt", "/d/..", false},
      {"/d/a", "/d/.b", true},            {"a.txt", "b.txt", true},            {"a.txt", "x/b.txt", false},
      {"/d/.", "/d/./x", false},          {"/d/..", "/d/x", false},            {"/d/" + so, "/d/" + hyo, true},
      {"/" + so + "/a", "/" + so + "/b", true}, {"/" + so + "/a", "/" + hyo + "/a", false},
      {"//a", "//b", true},               {"/d/a", "/d/a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    const PathParts a = SplitPath(c.from, kHostSyntax, ActiveCodePage());
    const PathParts b = SplitPath(c.to, kHostSyntax, ActiveCodePage());
    EXPECT_EQ(a.folder == b.folder && !(b.name.empty() && b.ext.empty()), c.stays);
    EXPECT_EQ(StaysInFolder(c.from, c.to), c.stays);
  }
}

TEST_P(ApplyTest, LongNamesFailAsARenameAndUseUpTheirSerial) {
  Text p1 = dir_.MakeFile(std::string(250, 'a') + ".txt");  // 254 bytes
  Text p2 = dir_.MakeFile("b.txt");
  RealRun run;
  run.Go({p1, p2}, NameOn(std::string(254, 'n').c_str(), "1"));
  EXPECT_EQ(run.records.At(0).NameFailed, 1);  // 255 + ".txt" is too long for a name
  EXPECT_EQ(run.records.At(1).NameFailed, 1);
  EXPECT_NE(run.log.Lines()[1].find(std::string(254, 'n') + "2.txt"), Text::npos);
  EXPECT_TRUE(Exists(p1) && Exists(p2));
}

TEST_P(ApplyTest, NamesWithAnyBytesRenameAndComeBack) {
  // Every byte a name may hold, in two names (a name is at most 255 bytes).
  std::string low, high;
  for (int b = 1; b < 0x80; ++b) {
    if (b != '/' && b != '.') low.push_back(char(b));
  }
  for (int b = 0x80; b < 0x100; ++b) high.push_back(char(b));
  Text p1 = dir_.MakeFile(low + "a.x", "low");
  Text p2 = dir_.MakeFile(high + "a.y", "high");
  auto before = Snapshot(dir_.Path());
  ChangeSettings s = NameOn("n", "1");
  RealRun run;
  run.Go({p1, p2}, s);
  EXPECT_EQ(run.records.At(0).NewPath, dir_ / "n1.x");
  EXPECT_EQ(run.records.At(1).NewPath, dir_ / "n2.y");
  EXPECT_FALSE(namoru::HasFailure(run.records.At(0)));
  EXPECT_FALSE(namoru::HasFailure(run.records.At(1)));
  run.Undo(s);
  EXPECT_EQ(Snapshot(dir_.Path()), before);
}

TEST_P(ApplyTest, PathsNearTheSystemLimitAreNotCut) {
  // Nested folders up to about 4,000 bytes of path, a file at the bottom.
  Text folder = dir_.Path();
  while (folder.size() < 3900) {
    folder += "/" + std::string(200, 'd');
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << folder.size();
  }
  Text p = folder + "/file.txt";
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ChangeSettings s = AttrOn(false, true, false, true, TimesOn({.Year = 2001}, {}, NameOn("renamed", "")));
  RealRun run;
  run.Go({p}, s);
  EXPECT_EQ(run.log.Lines()[0], p + L(" → ") + folder + "/renamed.txt" +
                                    L(" ： 変更成功、ファイル日時変更成功、属性変更成功"));
  run.Undo(s);
  EXPECT_TRUE(Exists(p));
}

TEST_P(ApplyTest, InvalidStartStopsTheRunBeforeAnyFile) {
  Text p = dir_.MakeFile("a.txt");
  auto before = Snapshot(dir_.Path());
  RealRun run;
  try {
    run.Go({p}, NameOn("x", "12 3"));
    FAIL() << "no error";
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.Message(), L("'12 3' は数値ではありません"));
  }
  EXPECT_EQ(run.records.Count(), 0u);
  EXPECT_EQ(run.log.Count(), 0u);
  EXPECT_EQ(Snapshot(dir_.Path()), before);
}

TEST_P(ApplyTest, ImpossibleDateStopsAtTheFileThatHasNoSuchDay) {
  // Last-write months: January, March, April (no 31st), May.
  std::vector<Text> paths;
  const std::int64_t writes[] = {1579000000, 1584000000, 1587000000, 1589000000};
  for (int i = 0; i < 4; ++i) {
    Text p = dir_.MakeFile("f" + std::to_string(i) + ".txt");
    UnixStamp t[2] = {{writes[i], 0}, {writes[i], 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
    paths.push_back(p);
  }
  RealRun run;
  EXPECT_THROW(run.Go(paths, TimesOn({}, {.Day = 31}, NameOn("g", "0"))), ConversionError);
  EXPECT_EQ(run.records.Count(), 2u);
  EXPECT_EQ(run.log.Count(), 2u);
  EXPECT_TRUE(Exists(dir_ / "g0.txt") && Exists(dir_ / "g1.txt"));
  EXPECT_TRUE(Exists(paths[2]) && Exists(paths[3]));
  EXPECT_FALSE(Exists(dir_ / "g2.txt"));
}

TEST_P(ApplyTest, AllFourConversionsUndoneLeaveEveryFileAsItWas) {
  std::vector<Text> paths;
  paths.push_back(dir_.MakeFile(L("写真一.JPG"), "1"));
  paths.push_back(dir_.MakeFile(L("表ソ.txt"), "22"));
  paths.push_back(dir_.MakeFile("README", "333"));
  paths.push_back(dir_.MakeFile(".profile", "4444"));
  paths.push_back(dir_.MakeFile("ro.dat", "55555"));
  ASSERT_EQ(::chmod(paths[4].c_str(), 0444), 0);
  auto before = Snapshot(dir_.Path());

  ChangeSettings s = AttrOn(true, false, true, false,
                            TimesOn({2001, 2, 3, 4, 5, 6}, {.Year = 2010, .Hour = 0},
                                    NameOn(L("旅行").c_str(), "001")));
  s.ChangeExtName = true;
  s.ExtNameText = "bak";
  s.ExtNameStart = "          ";
  RealRun run;
  run.Go(paths, s);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_FALSE(namoru::HasFailure(run.records.At(i))) << run.log.Lines()[i];
  }
  auto after = Snapshot(dir_.Path());
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.count(L("旅行001.bak")), 1u);
  EXPECT_EQ(after.count(L("旅行005.bak")), 1u);
  EXPECT_EQ(after[L("旅行002.bak")].attr, kAttrReadOnly | kAttrSystem);
  EXPECT_NE(after, before);

  run.Undo(s);
  EXPECT_EQ(Snapshot(dir_.Path()), before);
  EXPECT_EQ(run.log.Lines()[1], dir_ / L("旅行002.bak") + L(" → ") + paths[1] +
                                    L(" ： 変更成功、ファイル日時変更成功、属性変更成功"));
}

TEST_P(ApplyTest, UndoLeavesFailedStepsAlone) {
  Text one = dir_.MakeFile("1.txt", "one");
  Text two = dir_.MakeFile("2.txt", "two");
  Text gone = dir_ / "gone.txt";
  ChangeSettings s = AttrOn(false, true, false, true, NameOn("", "2"));
  RealRun run;
  run.Go({one, two, gone}, s);
  auto afterRun = Snapshot(dir_.Path());
  run.Undo(s);
  // 1.txt kept its name (its rename failed) and gets its attribute word back;
  // 3.txt is renamed back to 2.txt; the missing file is left alone.
  EXPECT_EQ(run.log.Lines()[0], one + L(" ： ファイル名変更なし、ファイル日時変更なし、属性変更成功"));
  EXPECT_EQ(run.log.Lines()[1], (dir_ / "3.txt") + L(" → ") + two +
                                    L(" ： 変更成功、ファイル日時変更なし、属性変更成功"));
  EXPECT_EQ(run.log.Lines()[2],
            gone + L(" ： ファイル名変更なし、ファイル日時変更なし、属性変更なし"));
  auto files = Snapshot(dir_.Path());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files["1.txt"].attr, kAttrArchive);
  EXPECT_EQ(files["2.txt"].attr, kAttrArchive);
  EXPECT_EQ(files["2.txt"].content, "two");
}

TEST_P(ApplyTest, UndoDoesNotRetryAFailedAttributeOrTimeStep) {
  Text p = dir_.MakeFile("a.txt");
  FaultySys sys;
  sys.failSetTimes = true;
  sys.noXattrs = true;
  ScopedOs use(sys);
  ChangeSettings s = AttrOn(false, true, false, true, TimesOn({}, {.Year = 2001}, NameOn("b", "")));
  RealRun run;
  run.Go({p}, s);
  EXPECT_EQ(run.records.At(0).TimeFailed, 1);
  EXPECT_EQ(run.records.At(0).AttrFailed, 1);
  sys.failSetTimes = false;
  sys.noXattrs = false;
  run.Undo(s);
  EXPECT_EQ(run.log.Lines()[0], (dir_ / "b.txt") + L(" → ") + p +
                                    L(" ： 変更成功、ファイル日時変更なし、属性変更なし"));
  auto files = Snapshot(dir_.Path());
  EXPECT_EQ(files["a.txt"].attr, kAttrArchive);
  // The last write is still the fixture's stamp, to the millisecond.
  EXPECT_EQ(files["a.txt"].writeMs, (1551675967ULL + kEpochDifferenceSeconds) * 1000 + 987);
}

// The marks of a record as the windows and namoru-batch read them: whether
// anything failed, whether nothing of the run reached the file, and the path
// the file has after the run.
TEST(ChangeLogMarksTest, FailureNothingReachedAndThePathAfterTheRun) {
  const struct {
    std::uint8_t name, attr, time;
    bool failure, nothingReached;
    const char* after;
  } cases[] = {
      {0, 0, 0, false, false, "/d/new"}, {1, 0, 0, true, false, "/d/old"}, {0, 1, 0, true, false, "/d/new"},
      {0, 0, 1, true, false, "/d/new"},  {1, 1, 0, true, false, "/d/old"}, {1, 0, 1, true, false, "/d/old"},
      {0, 1, 1, true, false, "/d/new"},  {1, 1, 1, true, true, "/d/old"},
  };
  for (const auto& c : cases) {
    ChangeLog r;
    r.OldPath = "/d/old";
    r.NewPath = "/d/new";
    r.NameFailed = c.name;
    r.AttrFailed = c.attr;
    r.TimeFailed = c.time;
    SCOPED_TRACE(testing::Message() << "marks " << int(c.name) << int(c.attr) << int(c.time));
    EXPECT_EQ(namoru::HasFailure(r), c.failure);
    EXPECT_EQ(NothingReached(r), c.nothingReached);
    EXPECT_EQ(PathAfterRun(r), Text(c.after));
  }
}

INSTANTIATE_TEST_SUITE_P(BothCodePages, ApplyTest,
                         ::testing::Values(CodePage::Utf8, CodePage::Cp932),
                         [](const auto& info) { return std::string(test::Name(info.param)); });

}  // namespace
}  // namespace namoru
