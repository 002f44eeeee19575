// Opening and renaming real files: only regular files open, never blocking;
// a rename never replaces a file, whatever the file system offers.

#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/os/Os.h"
#include "engine/os/Sys.h"
#include "os_test_support.h"

namespace namoru {
namespace {

using ostest::Exists;
using ostest::ReadContent;

// Runs the Os layer's opening, reading and renaming against real files in a temporary folder. Some
// tests go through TheOs(); others build an Os over a Sys subclass that overrides a few system
// calls to force an error, a short read or a missing feature. They then check the result, its
// errno and what the folder holds, and many of the rename tests also compare the exact order of
// calls. Settings changed on a fake after its Os is built still take effect, so the fake is
// declared first and must outlive the Os.
class OsOpenFileTest : public ostest::TempDirTest {};

TEST_F(OsOpenFileTest, OnlyRegularFilesOpenAndNothingBlocks) {
  const std::string file = MakeFile("file.txt", "content");
  const std::string fifo = Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string link = Path("link");
  ASSERT_EQ(::symlink("file.txt", link.c_str()), 0);
  const std::string dangling = Path("dangling");
  ASSERT_EQ(::symlink("missing", dangling.c_str()), 0);
  const std::string socketPath = Path("sock");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // bind creates the socket's entry in the folder. snprintf cuts a path that does not fit
  // sun_path, so the temporary folder's path has to stay short.
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  // A device node of its own (the null device's numbers), where one can be
  // made: as root.
  const std::string device = Path("null-device");
  const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

  struct Case {
    const char* name;
    std::string path;
    bool opens;
  };
  std::vector<Case> cases = {
      {"regular-file", file, true},
      {"link-to-regular-file", link, true},
      {"fifo-without-writer", fifo, false},  // would block a plain open for reading
      {"socket", socketPath, false},
      {"folder", dir_, false},
      {"dangling-link", dangling, false},
      {"missing", Path("missing"), false},
  };
  if (haveDevice) cases.push_back({"device", device, false});
  for (const Case& c : cases) {
    // Each kind is tried with every access because a plain open behaves differently for each: a
    // folder opens for reading but not for writing, and on Linux a FIFO opened for both succeeds
    // at once. The refusal therefore has to rest on the file type.
    for (Access access : {Access::Read, Access::Write, Access::ReadWrite}) {
      // This result hides the path string of the same name inside the loop; the content check at
      // the end of the test reads the outer one.
      const Result<OpenedFile> file = TheOs().OpenFile(c.path, access);
      EXPECT_EQ(file.has_value(), c.opens) << c.name << " access " << static_cast<int>(access);
      if (file) {
        // Close-on-exec keeps the descriptor from leaking into a program started while the file is
        // open.
        EXPECT_NE(::fcntl(file->fd.Get(), F_GETFD) & FD_CLOEXEC, 0) << c.name;
      }
    }
  }
  ::close(sock);
  EXPECT_EQ(ReadContent(file), std::optional<std::string>("content")) << "opening to write keeps the data";
}

TEST_F(OsOpenFileTest, AccessModeIsTheOneAskedFor) {
  const std::string file = MakeFile("file.txt", "content");
  // A file kept open from planning to applying is open to read only, checked
  // to be writable: held open for writing through a whole group, it would
  // keep the volume from being remounted read-only meanwhile.
  const std::pair<Access, int> cases[] = {
      {Access::Read, O_RDONLY}, {Access::Write, O_WRONLY}, {Access::ReadWrite, O_RDONLY}};
  for (const auto& [access, mode] : cases) {
    const Result<OpenedFile> r = TheOs().OpenFile(file, access);
    ASSERT_TRUE(r) << mode;
    // The access modes are values of a small field, not separate bits, and O_RDONLY is 0, so the
    // field is masked out and compared whole.
    EXPECT_EQ(::fcntl(r->fd.Get(), F_GETFL) & O_ACCMODE, mode);
  }
  EXPECT_EQ(ReadContent(file), std::optional<std::string>("content"));
}

TEST_F(OsOpenFileTest, DescriptorClosesWithItsOwner) {
  const std::string file = MakeFile("file.txt", "content");
  int raw = -1;
  {
    Result<OpenedFile> opened = TheOs().OpenFile(file, Access::Read);
    ASSERT_TRUE(opened);
    // The bare number is kept to ask the kernel about the descriptor after its owner is gone.
    // Nothing may open a file between the end of the block and that check, or the number could be
    // in use again.
    raw = opened->fd.Get();
    Fd moved = std::move(opened->fd);
    EXPECT_FALSE(opened->fd) << "the moved-from owner holds nothing";
    EXPECT_EQ(moved.Get(), raw);
    EXPECT_NE(::fcntl(raw, F_GETFD), -1);
  }
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1) << "closed when its owner went";
  EXPECT_EQ(errno, EBADF);
}

TEST_F(OsOpenFileTest, StreamsAndNewFiles) {
  const std::string list = MakeFile("list", "a\nb");
  const std::string fifo = Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

  Result<Fd> read = TheOs().OpenToRead(list, Wait::Yes);
  ASSERT_TRUE(read);
  // Both flags are compared at once: read-only, and O_NONBLOCK clear, so that a caller who may
  // wait gets blocking reads.
  EXPECT_EQ(::fcntl(read->Get(), F_GETFL) & (O_ACCMODE | O_NONBLOCK), O_RDONLY);
  EXPECT_NE(::fcntl(read->Get(), F_GETFD) & FD_CLOEXEC, 0);
  // A FIFO without a writer opens at once when the caller may not wait.
  Result<Fd> pipe = TheOs().OpenToRead(fifo, Wait::No);
  ASSERT_TRUE(pipe);
  EXPECT_NE(::fcntl(pipe->Get(), F_GETFL) & O_NONBLOCK, 0);
  const Result<Fd> missing = TheOs().OpenToRead(Path("missing"), Wait::No);
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.Error(), ENOENT);

  // The mask is fixed so the expected mode does not depend on the environment: 0640 & ~022 is
  // still 0640, while a mask of 077 would leave 0600. It belongs to the whole process, so it is
  // put back before an assertion can leave the test.
  const mode_t mask = ::umask(022);
  Result<Fd> created = TheOs().CreateFile(Path("new"), 0640);
  ::umask(mask);
  ASSERT_TRUE(created);
  EXPECT_EQ(::fcntl(created->Get(), F_GETFL) & O_ACCMODE, O_WRONLY);
  EXPECT_EQ(ostest::Mode(Path("new")), 0640u);
  // Never an existing file, nor one a link points at.
  ASSERT_EQ(::symlink("elsewhere", Path("link").c_str()), 0);
  for (const std::string& taken : {list, Path("new"), Path("link")}) {
    const Result<Fd> again = TheOs().CreateFile(taken, 0600);
    EXPECT_FALSE(again) << taken;
    EXPECT_EQ(again.Error(), EEXIST) << taken;
  }
  EXPECT_EQ(ReadContent(list), std::optional<std::string>("a\nb"));
  EXPECT_FALSE(Exists(Path("elsewhere")));
}

// Claims every path is a regular file, as if a FIFO replaced a file between
// the check and the open.
class SwappedSys : public Sys {
 public:
  // Keeps the permission bits and replaces the type bits, so a check by path accepts a FIFO or a
  // folder. The other calls are inherited unchanged.
  int Stat(const char* path, struct stat* st) override {
    const int rc = Sys::Stat(path, st);
    st->st_mode = (st->st_mode & ~S_IFMT) | S_IFREG;
    return rc;
  }
};

TEST_F(OsOpenFileTest, DescriptorIsCheckedAgainAfterOpening) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  SwappedSys sys;
  Os swapped(sys);
  // The open itself must not wait either: there is no writer, so a blocking open for reading would
  // hang the test here.
  EXPECT_FALSE(swapped.OpenFile(fifo, Access::Read));
  EXPECT_FALSE(swapped.OpenFile(dir_, Access::Read));
}

// pread in short pieces and interrupted once, as a slow file system may answer.
class ShortReadSys : public Sys {
 public:
  // After the one interruption each call gives at most 3 bytes, so a read of 10 bytes arrives as
  // 3, 3, 3 and 1. The caller has to retry on EINTR and keep advancing both the buffer and the
  // offset.
  ssize_t Pread(int fd, void* buf, size_t size, off_t offset) override {
    if (!interrupted_) {
      interrupted_ = true;
      errno = EINTR;
      return -1;
    }
    return Sys::Pread(fd, buf, std::min<size_t>(size, 3), offset);
  }
  bool interrupted_ = false;
};

// Unlike EINTR, EIO must not be retried: a reader that looped on it would never end, as each call
// here fails.
class FailingReadSys : public Sys {
 public:
  ssize_t Pread(int, void*, size_t, off_t) override {
    errno = EIO;
    return -1;
  }
};

TEST_F(OsOpenFileTest, ReadAtReadsFromAnOffsetAndLeavesThePosition) {
  const std::string path = MakeFile("bytes", "0123456789");
  // The null pointer stands for the short-read fake, which is made anew inside the loop so that
  // each round starts with its interruption still to come.
  for (Sys* sys : {&RealSys(), static_cast<Sys*>(nullptr)}) {
    ShortReadSys shortReads;
    Os os(sys ? *sys : shortReads);
    Result<OpenedFile> file = os.OpenFile(path, Access::Read);
    ASSERT_TRUE(file);
    // From offset 8 just two of the ten bytes remain, so asking for 4 gives "89". At offset 10,
    // the end, and at 2^62, far past it but still within a signed 64-bit offset, the read succeeds
    // with 0 bytes.
    struct Case {
      std::uint64_t offset;
      std::size_t size;
      std::string expected;
    } cases[] = {{3, 4, "3456"}, {0, 10, "0123456789"}, {8, 4, "89"}, {10, 4, ""}, {1ull << 62, 4, ""}};
    for (const Case& c : cases) {
      std::string buffer(c.size, '\0');
      const Result<std::size_t> n = os.ReadAt(file->fd, buffer.data(), buffer.size(), c.offset);
      ASSERT_TRUE(n) << c.offset;
      EXPECT_EQ(buffer.substr(0, *n), c.expected) << c.offset;
    }
    // The position is where it was: a stream read starts at the beginning.
    char first[4];
    ASSERT_TRUE(os.ReadSome(file->fd, first, 4));
    EXPECT_EQ(std::string(first, 4), "0123");
  }
  FailingReadSys failing;
  Os os(failing);
  Result<OpenedFile> file = os.OpenFile(path, Access::Read);
  ASSERT_TRUE(file);
  char buffer[4];
  const Result<std::size_t> n = os.ReadAt(file->fd, buffer, 4, 0);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.Error(), EIO);
}

class OsMoveFileTest : public ostest::TempDirTest {
 protected:
  // Sorted because a folder is listed in no particular order. Comparing all names also reveals a
  // leftover temporary or second name.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

using Names_ = std::vector<std::string>;

TEST_F(OsMoveFileTest, RenamesAndNeverReplaces) {
  const std::string a = MakeFile("a.txt", "A");
  const std::string b = MakeFile("b.txt", "B");
  EXPECT_EQ(TheOs().MoveFile(a, b).Error(), EEXIST);
  EXPECT_EQ(ReadContent(a), std::optional<std::string>("A"));
  EXPECT_EQ(ReadContent(b), std::optional<std::string>("B"));

  EXPECT_TRUE(TheOs().MoveFile(a, Path("c.txt")));
  EXPECT_EQ(Names(), (Names_{"b.txt", "c.txt"}));
  EXPECT_EQ(ReadContent(Path("c.txt")), std::optional<std::string>("A"));

  EXPECT_EQ(TheOs().MoveFile(Path("missing"), Path("d.txt")).Error(), ENOENT);

  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0755), 0);
  EXPECT_TRUE(TheOs().MoveFile(Path("sub"), Path("sub2")));
  EXPECT_EQ(Names(), (Names_{"b.txt", "c.txt", "sub2"}));
}

TEST_F(OsMoveFileTest, TargetMustNameAnEntryInAFolder) {
  const std::string a = MakeFile("a.txt", "A");
  // None of these ends in a name that a new entry could take, so the move is refused and the
  // source stays.
  for (const std::string& to : {Path(""), Path("."), Path(".."), Path("x/")}) {
    EXPECT_FALSE(TheOs().MoveFile(a, to)) << to;
  }
  EXPECT_EQ(Names(), (Names_{"a.txt"}));
}

TEST_F(OsMoveFileTest, NamesOf255BytesWorkAndLongerOnesFailCleanly) {
  const std::string longest(255, 'n');
  // 254 bytes plus one makes 255, the longest name allowed. The byte 0x82 alone is not valid
  // UTF-8, so any conversion on the way would change the name or fail.
  const std::string other = std::string(254, 'o') + "\x82";  // bytes are passed unconverted
  const std::string a = MakeFile("a.txt", "A");
  ASSERT_TRUE(TheOs().MoveFile(a, Path(longest)));
  ASSERT_TRUE(TheOs().MoveFile(Path(longest), Path(other)));
  EXPECT_EQ(TheOs().MoveFile(Path(other), Path(longest + "x")).Error(), ENAMETOOLONG);
  EXPECT_EQ(Names(), (Names_{other}));
  EXPECT_EQ(ReadContent(Path(other)), std::optional<std::string>("A"));
}

TEST_F(OsMoveFileTest, TwoHardLinksInOneFolderAreNotCollapsed) {
  const std::string a = MakeFile("a.txt", "A");
  ASSERT_EQ(::link(a.c_str(), Path("b.txt").c_str()), 0);
  // POSIX rename does nothing and reports success when both names are links to the same file.
  // Equal identity must not be mistaken for a change of letter case either, since here the folder
  // really stores two entries.
  EXPECT_FALSE(TheOs().MoveFile(a, Path("b.txt")));
  EXPECT_EQ(Names(), (Names_{"a.txt", "b.txt"}));
}

// A file system without some of what renaming uses, and a log of the calls.
class FallbackSys : public Sys {
 public:
  bool noReplaceFlag = false;  // renameat2 answers EINVAL
  int linkError = 0;           // link fails with this errno
  std::string failUnlinkOf;    // unlinking this path fails with EROFS
  std::string failRenameTo;    // any rename to this path fails with EIO
  // Works both ways: a value that exists makes an absent name appear to exist, and a value that
  // does not exist hides a name that is there.
  std::map<std::string, std::string> aliases;  // lstat of key answers for value
  std::vector<std::string> calls;

  // The call is logged before any failure is decided, so refused attempts count too. The alias
  // test comes before failRenameTo: while the alias still finds a file the answer is EEXIST, and
  // EIO comes once that file has moved away.
  int RenameNoReplace(const char* from, const char* to) override {
    calls.push_back("renameat2");
    if (noReplaceFlag) return errno = EINVAL, -1;
    struct stat st;
    if (aliases.count(to) && Lstat(to, &st) == 0) return errno = EEXIST, -1;
    if (failRenameTo == to) return errno = EIO, -1;
    return Sys::RenameNoReplace(from, to);
  }
  int Rename(const char* from, const char* to) override {
    calls.push_back("rename");
    if (failRenameTo == to) return errno = EIO, -1;
    return Sys::Rename(from, to);
  }
  int Link(const char* from, const char* to) override {
    calls.push_back("link");
    if (linkError) return errno = linkError, -1;
    return Sys::Link(from, to);
  }
  // Fails for the one chosen path, so removing a different name, as a cleanup does, still works.
  int Unlink(const char* path) override {
    calls.push_back("unlink");
    if (failUnlinkOf == path) return errno = EROFS, -1;
    return Sys::Unlink(path);
  }
  // Not logged, so existence checks do not show up in the expected call lists.
  int Lstat(const char* path, struct stat* st) override {
    auto it = aliases.find(path);
    return Sys::Lstat(it == aliases.end() ? path : it->second.c_str(), st);
  }
};

using Calls = std::vector<std::string>;

TEST_F(OsMoveFileTest, WithoutTheFlagLinkAndUnlinkRename) {
  FallbackSys sys;
  Os os(sys);
  sys.noReplaceFlag = true;
  const std::string a = MakeFile("a.txt", "A");
  MakeFile("b.txt", "B");
  EXPECT_TRUE(os.MoveFile(a, Path("c.txt")));
  EXPECT_EQ(sys.calls, (Calls{"renameat2", "link", "unlink"}));
  EXPECT_EQ(Names(), (Names_{"b.txt", "c.txt"}));

  // A target that appears after the check still is not replaced: link refuses.
  sys.calls.clear();
  // lstat now reports b.txt as missing although it is there, as if it had been created just after
  // the check.
  sys.aliases[Path("b.txt")] = Path("absent");
  EXPECT_EQ(os.MoveFile(Path("c.txt"), Path("b.txt")).Error(), EEXIST);
  EXPECT_EQ(sys.calls, (Calls{"renameat2", "link"}));
  EXPECT_EQ(ReadContent(Path("b.txt")), std::optional<std::string>("B"));
  EXPECT_EQ(ReadContent(Path("c.txt")), std::optional<std::string>("A"));
}

TEST_F(OsMoveFileTest, FailedUnlinkRemovesTheNewName) {
  FallbackSys sys;
  Os os(sys);
  sys.noReplaceFlag = true;
  const std::string a = MakeFile("a.txt", "A");
  sys.failUnlinkOf = a;
  EXPECT_EQ(os.MoveFile(a, Path("c.txt")).Error(), EROFS);
  // The first unlink fails on the old name and the second takes back the new link. The error
  // returned is that of the first, EROFS, not the outcome of the cleanup.
  EXPECT_EQ(sys.calls, (Calls{"renameat2", "link", "unlink", "unlink"}));
  EXPECT_EQ(Names(), (Names_{"a.txt"})) << "no second name left behind";
  EXPECT_EQ(ReadContent(a), std::optional<std::string>("A"));
}

TEST_F(OsMoveFileTest, WithoutHardLinksCheckThenRename) {
  // Errors by which a file system says that it cannot make this hard link. They permit the
  // fallback to a plain rename, which would replace a target, so existence has to be checked
  // before it.
  for (int linkError : {EPERM, EOPNOTSUPP, EXDEV}) {
    FallbackSys sys;
    Os os(sys);
    sys.noReplaceFlag = true;
    sys.linkError = linkError;
    const std::string a = MakeFile("a.txt", "A");
    MakeFile("b.txt", "B");
    EXPECT_EQ(os.MoveFile(a, Path("b.txt")).Error(), EEXIST) << linkError;
    sys.calls.clear();
    EXPECT_TRUE(os.MoveFile(a, Path("c.txt"))) << linkError;
    EXPECT_EQ(sys.calls, (Calls{"renameat2", "link", "rename"})) << linkError;
    EXPECT_EQ(Names(), (Names_{"b.txt", "c.txt"})) << linkError;
    ::unlink(Path("b.txt").c_str());
    ::unlink(Path("c.txt").c_str());
  }
}

TEST_F(OsMoveFileTest, OtherLinkErrorsFailWithoutRenaming) {
  FallbackSys sys;
  Os os(sys);
  sys.noReplaceFlag = true;
  // A refusal of permission says nothing about whether hard links are supported, so it is returned
  // as it is and no plain rename is tried.
  sys.linkError = EACCES;
  const std::string a = MakeFile("a.txt", "A");
  EXPECT_EQ(os.MoveFile(a, Path("c.txt")).Error(), EACCES);
  EXPECT_EQ(sys.calls, (Calls{"renameat2", "link"}));
  EXPECT_EQ(Names(), (Names_{"a.txt"}));
}

TEST_F(OsMoveFileTest, FolderWithoutTheFlagIsCheckedThenRenamed) {
  FallbackSys sys;
  Os os(sys);
  sys.noReplaceFlag = true;
  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0755), 0);
  EXPECT_TRUE(os.MoveFile(Path("sub"), Path("sub2")));
  // No link is tried, since Linux does not allow hard links to folders.
  EXPECT_EQ(sys.calls, (Calls{"renameat2", "rename"}));
  EXPECT_EQ(Names(), (Names_{"sub2"}));
}

// On a case-insensitive file system "File.TXT" finds the entry "file.txt":
// the same file answers under both names, though the folder stores only one.
TEST_F(OsMoveFileTest, LetterCaseChangeGoesThroughATemporaryName) {
  FallbackSys sys;
  Os os(sys);
  const std::string stored = MakeFile("file.txt", "A");
  sys.aliases[Path("File.TXT")] = stored;
  ASSERT_TRUE(os.MoveFile(stored, Path("File.TXT")));
  // The first call gets EEXIST because the alias finds file.txt. The second moves the file to a
  // temporary name, after which the alias finds nothing, and the third gives it the new spelling.
  EXPECT_EQ(sys.calls, (Calls{"renameat2", "renameat2", "renameat2"}));
  EXPECT_EQ(Names(), (Names_{"File.TXT"}));
  EXPECT_EQ(ReadContent(Path("File.TXT")), std::optional<std::string>("A"));
}

TEST_F(OsMoveFileTest, LetterCaseChangeRollsBackWhenTheSecondStepFails) {
  FallbackSys sys;
  Os os(sys);
  const std::string stored = MakeFile("file.txt", "A");
  sys.aliases[Path("File.TXT")] = stored;
  sys.failRenameTo = Path("File.TXT");
  EXPECT_EQ(os.MoveFile(stored, Path("File.TXT")).Error(), EIO);
  // The third call fails with EIO and the fourth moves the temporary name back to file.txt. The
  // caller still gets the EIO, not the success of the way back.
  EXPECT_EQ(sys.calls, (Calls{"renameat2", "renameat2", "renameat2", "renameat2"}));
  EXPECT_EQ(Names(), (Names_{"file.txt"})) << "back under its name, no temporary left";
}

}  // namespace
}  // namespace namoru

namespace namoru {
namespace {

class OsLongPathTest : public ostest::TempDirTest {};

TEST_F(OsLongPathTest, PathsNearTheLimitWorkAndLongerOnesFailCleanly) {
  // Folders of 200 bytes until the path is a little under PATH_MAX (4,096).
  std::string deep = dir_;
  // 201 is a separator and one more folder, 256 a separator and a 255-byte name. The loop
  // therefore stops with deep between 3,639 and 3,839 bytes: the 250-byte name below gives at
  // least 3,890, and the 255-byte one at most 4,095, leaving room for the ending null.
  while (deep.size() + 201 + 256 < PATH_MAX) {
    deep += "/" + std::string(200, 'p');
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  }
  const std::string file = deep + "/" + std::string(250, 'f');
  std::ofstream(file) << "x";
  ASSERT_GT(file.size(), 3800u);
  ASSERT_LT(file.size(), static_cast<std::size_t>(PATH_MAX));

  Os& os = TheOs();
  EXPECT_TRUE(os.OpenFile(file, Access::Write));
  EXPECT_TRUE(os.SetFileAttributes(file, kAttrHidden | kAttrReadOnly));
  EXPECT_EQ(os.GetFileAttributes(file), kAttrHidden | kAttrReadOnly);
  const std::string renamed = deep + "/" + std::string(255, 'g');
  // The file is marked read-only by now; renaming depends on the folder's permissions, not the
  // file's.
  EXPECT_TRUE(os.MoveFile(file, renamed));
  const auto entry = os.FindEntry(renamed);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->name, std::string(255, 'g'));
  const auto listing = os.ListDirectory(deep);
  ASSERT_TRUE(listing);
  // One entry means the rename left neither the old name nor a temporary one.
  EXPECT_EQ(listing->size(), 1u);

  // Past the limit every operation fails with the reason, and nothing breaks.
  std::string tooLong = deep;
  while (tooLong.size() <= PATH_MAX) tooLong += "/" + std::string(200, 'q');
  // Each part is 200 bytes, within the limit for a name, so it is the length of the whole path
  // that is refused. The added folders do not exist, which makes ENAMETOOLONG, rather than ENOENT,
  // the proof that the limit was met.
  ASSERT_GT(tooLong.size(), static_cast<std::size_t>(PATH_MAX));
  EXPECT_EQ(os.OpenFile(tooLong, Access::Read).Error(), ENAMETOOLONG);
  // Attributes come back as a plain word, so failure is a reserved value here instead of an error
  // code.
  EXPECT_EQ(os.GetFileAttributes(tooLong), kAttrFailed);
  EXPECT_FALSE(os.SetFileAttributes(tooLong, kAttrArchive));
  EXPECT_EQ(os.MoveFile(renamed, tooLong).Error(), ENAMETOOLONG);
  EXPECT_FALSE(os.FindEntry(tooLong));
  EXPECT_FALSE(os.ListDirectory(tooLong));
  EXPECT_FALSE(os.CreateDirectory(tooLong));
  EXPECT_TRUE(ostest::Exists(renamed));
}

}  // namespace
}  // namespace namoru
