// Opening and renaming real files: only regular files open, never blocking;
// a rename never replaces a file, whatever the file system offers.

#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/os/Os.h"
#include "os_test_support.h"

namespace namoru {
namespace {

using ostest::Exists;
using ostest::ReadContent;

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
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  struct Case {
    const char* name;
    std::string path;
    bool opens;
  };
  const Case cases[] = {
      {"regular-file", file, true},
      {"link-to-regular-file", link, true},
      {"fifo-without-writer", fifo, false},  // would block a plain open for reading
      {"socket", socketPath, false},
      {"folder", dir_, false},
      {"dangling-link", dangling, false},
      {"missing", Path("missing"), false},
      {"terminal-device", "/dev/null", false},
  };
  for (const Case& c : cases) {
    for (Access access : {Access::Read, Access::Write}) {
      const int fd = TheOs().OpenFile(c.path, access);
      EXPECT_EQ(fd >= 0, c.opens) << c.name << (access == Access::Read ? " read" : " write");
      if (fd >= 0) {
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << c.name;
        TheOs().CloseFile(fd);
      }
    }
  }
  ::close(sock);
  EXPECT_EQ(ReadContent(file), std::optional<std::string>("content")) << "opening to write keeps the data";
}

TEST_F(OsOpenFileTest, AccessModeIsTheOneAskedFor) {
  const std::string file = MakeFile("file.txt", "content");
  const int r = TheOs().OpenFile(file, Access::Read);
  ASSERT_GE(r, 0);
  EXPECT_EQ(::fcntl(r, F_GETFL) & O_ACCMODE, O_RDONLY);
  TheOs().CloseFile(r);
  const int w = TheOs().OpenFile(file, Access::Write);
  ASSERT_GE(w, 0);
  EXPECT_EQ(::fcntl(w, F_GETFL) & O_ACCMODE, O_WRONLY);
  TheOs().CloseFile(w);
}

// Claims every path is a regular file, as if a FIFO replaced a file between
// the check and the open.
class SwappedOs : public Os {
 protected:
  int SysStat(const char* path, struct stat* st) override {
    const int rc = Os::SysStat(path, st);
    st->st_mode = (st->st_mode & ~S_IFMT) | S_IFREG;
    return rc;
  }
};

TEST_F(OsOpenFileTest, DescriptorIsCheckedAgainAfterOpening) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  SwappedOs swapped;
  EXPECT_EQ(swapped.OpenFile(fifo, Access::Read), -1);
  EXPECT_EQ(swapped.OpenFile(dir_, Access::Read), -1);
}

class OsMoveFileTest : public ostest::TempDirTest {
 protected:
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
  EXPECT_FALSE(TheOs().MoveFile(a, b));
  EXPECT_EQ(TheOs().LastError(), EEXIST);
  EXPECT_EQ(ReadContent(a), std::optional<std::string>("A"));
  EXPECT_EQ(ReadContent(b), std::optional<std::string>("B"));

  EXPECT_TRUE(TheOs().MoveFile(a, Path("c.txt")));
  EXPECT_EQ(Names(), (Names_{"b.txt", "c.txt"}));
  EXPECT_EQ(ReadContent(Path("c.txt")), std::optional<std::string>("A"));

  EXPECT_FALSE(TheOs().MoveFile(Path("missing"), Path("d.txt")));
  EXPECT_EQ(TheOs().LastError(), ENOENT);

  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0755), 0);
  EXPECT_TRUE(TheOs().MoveFile(Path("sub"), Path("sub2")));
  EXPECT_EQ(Names(), (Names_{"b.txt", "c.txt", "sub2"}));
}

TEST_F(OsMoveFileTest, TargetMustNameAnEntryInAFolder) {
  const std::string a = MakeFile("a.txt", "A");
  for (const std::string& to : {Path(""), Path("."), Path(".."), Path("x/")}) {
    EXPECT_FALSE(TheOs().MoveFile(a, to)) << to;
  }
  EXPECT_EQ(Names(), (Names_{"a.txt"}));
}

TEST_F(OsMoveFileTest, NamesOf255BytesWorkAndLongerOnesFailCleanly) {
  const std::string longest(255, 'n');
  const std::string other = std::string(254, 'o') + "\x82";  // bytes are passed unconverted
  const std::string a = MakeFile("a.txt", "A");
  ASSERT_TRUE(TheOs().MoveFile(a, Path(longest)));
  ASSERT_TRUE(TheOs().MoveFile(Path(longest), Path(other)));
  EXPECT_FALSE(TheOs().MoveFile(Path(other), Path(longest + "x")));
  EXPECT_EQ(TheOs().LastError(), ENAMETOOLONG);
  EXPECT_EQ(Names(), (Names_{other}));
  EXPECT_EQ(ReadContent(Path(other)), std::optional<std::string>("A"));
}

TEST_F(OsMoveFileTest, TwoHardLinksInOneFolderAreNotCollapsed) {
  const std::string a = MakeFile("a.txt", "A");
  ASSERT_EQ(::link(a.c_str(), Path("b.txt").c_str()), 0);
  EXPECT_FALSE(TheOs().MoveFile(a, Path("b.txt")));
  EXPECT_EQ(Names(), (Names_{"a.txt", "b.txt"}));
}

// A file system without some of what renaming uses, and a log of the calls.
class FallbackOs : public Os {
 public:
  bool noReplaceFlag = false;  // renameat2 answers EINVAL
  int linkError = 0;           // link fails with this errno
  std::string failUnlinkOf;    // unlinking this path fails with EROFS
  std::string failRenameTo;    // any rename to this path fails with EIO
  std::map<std::string, std::string> aliases;  // lstat of key answers for value
  std::vector<std::string> calls;

 protected:
  int SysRenameNoReplace(const char* from, const char* to) override {
    calls.push_back("renameat2");
    if (noReplaceFlag) return errno = EINVAL, -1;
    struct stat st;
    if (aliases.count(to) && SysLstat(to, &st) == 0) return errno = EEXIST, -1;
    if (failRenameTo == to) return errno = EIO, -1;
    return Os::SysRenameNoReplace(from, to);
  }
  int SysRename(const char* from, const char* to) override {
    calls.push_back("rename");
    if (failRenameTo == to) return errno = EIO, -1;
    return Os::SysRename(from, to);
  }
  int SysLink(const char* from, const char* to) override {
    calls.push_back("link");
    if (linkError) return errno = linkError, -1;
    return Os::SysLink(from, to);
  }
  int SysUnlink(const char* path) override {
    calls.push_back("unlink");
    if (failUnlinkOf == path) return errno = EROFS, -1;
    return Os::SysUnlink(path);
  }
  int SysLstat(const char* path, struct stat* st) override {
    auto it = aliases.find(path);
    return Os::SysLstat(it == aliases.end() ? path : it->second.c_str(), st);
  }
};

using Calls = std::vector<std::string>;

TEST_F(OsMoveFileTest, WithoutTheFlagLinkAndUnlinkRename) {
  FallbackOs os;
  os.noReplaceFlag = true;
  const std::string a = MakeFile("a.txt", "A");
  MakeFile("b.txt", "B");
  EXPECT_TRUE(os.MoveFile(a, Path("c.txt")));
  EXPECT_EQ(os.calls, (Calls{"renameat2", "link", "unlink"}));
  EXPECT_EQ(Names(), (Names_{"b.txt", "c.txt"}));

  // A target that appears after the check still is not replaced: link refuses.
  os.calls.clear();
  os.aliases[Path("b.txt")] = Path("absent");
  EXPECT_FALSE(os.MoveFile(Path("c.txt"), Path("b.txt")));
  EXPECT_EQ(os.LastError(), EEXIST);
  EXPECT_EQ(os.calls, (Calls{"renameat2", "link"}));
  EXPECT_EQ(ReadContent(Path("b.txt")), std::optional<std::string>("B"));
  EXPECT_EQ(ReadContent(Path("c.txt")), std::optional<std::string>("A"));
}

TEST_F(OsMoveFileTest, FailedUnlinkRemovesTheNewName) {
  FallbackOs os;
  os.noReplaceFlag = true;
  const std::string a = MakeFile("a.txt", "A");
  os.failUnlinkOf = a;
  EXPECT_FALSE(os.MoveFile(a, Path("c.txt")));
  EXPECT_EQ(os.LastError(), EROFS);
  EXPECT_EQ(os.calls, (Calls{"renameat2", "link", "unlink", "unlink"}));
  EXPECT_EQ(Names(), (Names_{"a.txt"})) << "no second name left behind";
  EXPECT_EQ(ReadContent(a), std::optional<std::string>("A"));
}

TEST_F(OsMoveFileTest, WithoutHardLinksCheckThenRename) {
  for (int linkError : {EPERM, EOPNOTSUPP, EXDEV}) {
    FallbackOs os;
    os.noReplaceFlag = true;
    os.linkError = linkError;
    const std::string a = MakeFile("a.txt", "A");
    MakeFile("b.txt", "B");
    EXPECT_FALSE(os.MoveFile(a, Path("b.txt"))) << linkError;
    EXPECT_EQ(os.LastError(), EEXIST) << linkError;
    os.calls.clear();
    EXPECT_TRUE(os.MoveFile(a, Path("c.txt"))) << linkError;
    EXPECT_EQ(os.calls, (Calls{"renameat2", "link", "rename"})) << linkError;
    EXPECT_EQ(Names(), (Names_{"b.txt", "c.txt"})) << linkError;
    ::unlink(Path("b.txt").c_str());
    ::unlink(Path("c.txt").c_str());
  }
}

TEST_F(OsMoveFileTest, OtherLinkErrorsFailWithoutRenaming) {
  FallbackOs os;
  os.noReplaceFlag = true;
  os.linkError = EACCES;
  const std::string a = MakeFile("a.txt", "A");
  EXPECT_FALSE(os.MoveFile(a, Path("c.txt")));
  EXPECT_EQ(os.LastError(), EACCES);
  EXPECT_EQ(os.calls, (Calls{"renameat2", "link"}));
  EXPECT_EQ(Names(), (Names_{"a.txt"}));
}

TEST_F(OsMoveFileTest, FolderWithoutTheFlagIsCheckedThenRenamed) {
  FallbackOs os;
  os.noReplaceFlag = true;
  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0755), 0);
  EXPECT_TRUE(os.MoveFile(Path("sub"), Path("sub2")));
  EXPECT_EQ(os.calls, (Calls{"renameat2", "rename"}));
  EXPECT_EQ(Names(), (Names_{"sub2"}));
}

// On a case-insensitive file system "File.TXT" finds the entry "file.txt":
// the same file answers under both names, though the folder stores only one.
TEST_F(OsMoveFileTest, LetterCaseChangeGoesThroughATemporaryName) {
  FallbackOs os;
  const std::string stored = MakeFile("file.txt", "A");
  os.aliases[Path("File.TXT")] = stored;
  ASSERT_TRUE(os.MoveFile(stored, Path("File.TXT")));
  EXPECT_EQ(os.calls, (Calls{"renameat2", "renameat2", "renameat2"}));
  EXPECT_EQ(Names(), (Names_{"File.TXT"}));
  EXPECT_EQ(ReadContent(Path("File.TXT")), std::optional<std::string>("A"));
}

TEST_F(OsMoveFileTest, LetterCaseChangeRollsBackWhenTheSecondStepFails) {
  FallbackOs os;
  const std::string stored = MakeFile("file.txt", "A");
  os.aliases[Path("File.TXT")] = stored;
  os.failRenameTo = Path("File.TXT");
  EXPECT_FALSE(os.MoveFile(stored, Path("File.TXT")));
  EXPECT_EQ(os.LastError(), EIO);
  EXPECT_EQ(os.calls, (Calls{"renameat2", "renameat2", "renameat2", "renameat2"}));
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
  while (deep.size() + 201 + 256 < PATH_MAX) {
    deep += "/" + std::string(200, 'p');
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  }
  const std::string file = deep + "/" + std::string(250, 'f');
  std::ofstream(file) << "x";
  ASSERT_GT(file.size(), 3800u);
  ASSERT_LT(file.size(), static_cast<std::size_t>(PATH_MAX));

  Os& os = TheOs();
  const int fd = os.OpenFile(file, Access::Write);
  EXPECT_GE(fd, 0);
  os.CloseFile(fd);
  EXPECT_TRUE(os.SetFileAttributes(file, kAttrHidden | kAttrReadOnly));
  EXPECT_EQ(os.GetFileAttributes(file), kAttrHidden | kAttrReadOnly);
  const std::string renamed = deep + "/" + std::string(255, 'g');
  EXPECT_TRUE(os.MoveFile(file, renamed));
  const auto entry = os.FindEntry(renamed);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->name, std::string(255, 'g'));
  const auto listing = os.ListDirectory(deep);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->size(), 1u);

  // Past the limit every operation fails with the reason, and nothing breaks.
  std::string tooLong = deep;
  while (tooLong.size() <= PATH_MAX) tooLong += "/" + std::string(200, 'q');
  ASSERT_GT(tooLong.size(), static_cast<std::size_t>(PATH_MAX));
  EXPECT_EQ(os.OpenFile(tooLong, Access::Read), -1);
  EXPECT_EQ(os.LastError(), ENAMETOOLONG);
  EXPECT_EQ(os.GetFileAttributes(tooLong), kAttrFailed);
  EXPECT_FALSE(os.SetFileAttributes(tooLong, kAttrArchive));
  EXPECT_FALSE(os.MoveFile(renamed, tooLong));
  EXPECT_EQ(os.LastError(), ENAMETOOLONG);
  EXPECT_FALSE(os.FindEntry(tooLong));
  EXPECT_FALSE(os.ListDirectory(tooLong));
  EXPECT_FALSE(os.CreateDirectory(tooLong));
  EXPECT_TRUE(ostest::Exists(renamed));
}

}  // namespace
}  // namespace namoru
