// TFolder on real temporary folders; the OS seam makes single operations fail
// where the file system itself cannot be made to (the tests may run as root).

#include "components/Folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "TestFiles.h"
#include "engine/os/Os.h"
#include "engine/os/Sys.h"

namespace namoru {
namespace {

using testing::CurrentDirectory;
using testing::Exists;
using testing::ScopedCodePage;
using testing::ScopedCurrentDirectory;
using testing::TempDir;
using testing::WriteFile;
using Names = std::vector<Text>;

Text RealPath(const Text& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return Text();
  Text result(resolved);
  free(resolved);
  return result;
}

// Hidden and system as file servers store them; the layer reads the plain form.
void SetDosAttrib(const Text& path, const char* word) {
  ASSERT_EQ(setxattr(path.c_str(), "user.DOSATTRIB", word, strlen(word) + 1, 0), 0) << path;
}

Names FilesOf(const TFolder& folder) {
  Names names;
  for (int i = 0; i < folder.GetFileNo(); ++i) names.push_back(folder.Files(i));
  return names;
}

Names FoldersOf(const TFolder& folder) {
  Names names;
  for (int i = 0; i < folder.GetFolderNo(); ++i) names.push_back(folder.Folders(i));
  return names;
}

// --- Seams: one system call fails, everything else is real. ---

class SysCallFailsSys : public Sys {
 public:
  Text unlinkFails;  // the one path whose unlink is refused
  Text chdirFails;   // the one path that cannot be entered

  int Unlink(const char* path) override {
    if (path == unlinkFails) {
      errno = EACCES;
      return -1;
    }
    return Sys::Unlink(path);
  }
  int Chdir(const char* path) override {
    if (path == chdirFails) {
      errno = EACCES;
      return -1;
    }
    return Sys::Chdir(path);
  }
};

// A folder that can be entered but not read.
class ListingFailsSys : public Sys {
 public:
  DIR* OpenDir(const char*) override {
    errno = EACCES;
    return nullptr;
  }
};

// One read of the current directory fails: the first (before changing into the
// folder) or the second (the folder's absolute form). The paths are short, so
// each read is one getcwd.
class CwdReadFailsSys : public Sys {
 public:
  explicit CwdReadFailsSys(int failingRead) : failingRead_(failingRead) {}
  char* Getcwd(char* buf, size_t size) override {
    if (++reads_ == failingRead_) {
      errno = EACCES;
      return nullptr;
    }
    return Sys::Getcwd(buf, size);
  }

 private:
  int failingRead_;
  int reads_ = 0;
};

// Records every path whose status is asked for (links followed).
class RecordingSys : public Sys {
 public:
  std::vector<Text> examined;
  int Stat(const char* path, struct stat* st) override {
    examined.emplace_back(path);
    return Sys::Stat(path, st);
  }
};

// --- Fixture: a folder with plain, hidden and system files and folders. ---

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    real_ = RealPath(dir_.path());
    ASSERT_FALSE(real_.empty());
  }

  // Plain files in a deliberately unsorted order of creation.
  void MakePlainFiles(const Names& names) {
    for (const Text& name : names) WriteFile(dir_ / name);
  }
  void MakeFolders(const Names& names) {
    for (const Text& name : names) ASSERT_EQ(mkdir((dir_ / name).c_str(), 0755), 0) << name;
  }

  TempDir dir_;
  Text real_;
};

TEST_F(FolderTest, NewComponentHoldsNothing) {
  TFolder folder;
  EXPECT_EQ(folder.GetStatus(), eFStatusNop);
  EXPECT_EQ(folder.GetFileNo(), 0);
  EXPECT_EQ(folder.GetFolderNo(), 0);
  EXPECT_EQ(folder.GetFolderName(), "");
  EXPECT_EQ(folder.Files(0), "");
  EXPECT_EQ(folder.FindFile("a.txt"), -1);
  EXPECT_FALSE(folder.MakeFolder("new"));
  EXPECT_FALSE(folder.GetFolderId().has_value());
}

TEST_F(FolderTest, OwnerDestroysTheComponent) {
  auto* owner = new QObject;
  QPointer<TFolder> folder = new TFolder(owner);
  ASSERT_TRUE(folder->Open(dir_.path()));
  delete owner;
  EXPECT_TRUE(folder.isNull());
}

TEST_F(FolderTest, OpenListsPlainFilesAndFoldersSortedByUpperCase) {
  // Upper-case order: "A.TXT" < "AB" < "ABC" < "B.TXT" < "C" < "_X" < 0xC3..
  // A case-sensitive sort would put "_x" before "ab"; a signed one "é" first.
  MakePlainFiles({"c", "b.txt", "\xC3\xA9.txt", "abc", "_x", "A.txt", "ab"});
  WriteFile(dir_ / ".profile");  // a dot name reads as hidden
  WriteFile(dir_ / "hidden.bin");
  SetDosAttrib(dir_ / "hidden.bin", "0x22");
  WriteFile(dir_ / "system.bin");
  SetDosAttrib(dir_ / "system.bin", "0x24");
  MakeFolders({"zeta", "Sub", ".git", "HiddenDir", "SystemDir"});
  SetDosAttrib(dir_ / "HiddenDir", "0x12");
  SetDosAttrib(dir_ / "SystemDir", "0x14");

  TFolder folder;
  ASSERT_TRUE(folder.Open(dir_.path()));
  EXPECT_EQ(folder.GetStatus(), eFStatusOpen);
  EXPECT_EQ(folder.GetFolderName(), real_);
  EXPECT_EQ(FilesOf(folder), (Names{"A.txt", "ab", "abc", "b.txt", "c", "_x", "\xC3\xA9.txt"}));
  EXPECT_EQ(FoldersOf(folder), (Names{"HiddenDir", "Sub", "SystemDir", "zeta"}));
  EXPECT_EQ(folder.Files(-1), "");
  EXPECT_EQ(folder.Files(folder.GetFileNo()), "");
  EXPECT_EQ(folder.Folders(folder.GetFolderNo()), "");
}

TEST_F(FolderTest, EmptyFolderOpensWithEmptyLists) {
  TFolder folder;
  EXPECT_TRUE(folder.Open(dir_.path()));
  EXPECT_EQ(folder.GetFileNo(), 0);
  EXPECT_EQ(folder.GetFolderNo(), 0);
  EXPECT_EQ(folder.GetFolderName(), real_);
}

TEST_F(FolderTest, OpenResolvesRelativeNamesAndLeavesTheCurrentDirectory) {
  MakeFolders({"sub"});
  WriteFile(dir_ / "sub/inner.txt");
  ScopedCurrentDirectory inside(dir_.path());
  const Text before = CurrentDirectory();

  TFolder folder;
  ASSERT_TRUE(folder.Open("sub/../sub"));
  EXPECT_EQ(folder.GetFolderName(), real_ + "/sub");
  EXPECT_EQ(FilesOf(folder), Names{"inner.txt"});
  EXPECT_EQ(CurrentDirectory(), before);

  ASSERT_TRUE(folder.Open());  // the current directory itself
  EXPECT_EQ(folder.GetFolderName(), before);
  EXPECT_EQ(FoldersOf(folder), Names{"sub"});
  EXPECT_EQ(CurrentDirectory(), before);
}

TEST_F(FolderTest, FailedOpensReportNothingAndKeepTheCurrentDirectory) {
  WriteFile(dir_ / "plain.txt");
  MakeFolders({"locked"});
  WriteFile(dir_ / "locked/inside.txt");
  const Text locked = dir_ / "locked";
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  // Permissions do not stop root: then the seam refuses to enter the folder.
  SysCallFailsSys lockedSys;
  lockedSys.chdirFails = locked;
  ListingFailsSys unreadable;
  CwdReadFailsSys noWayBack(1);
  CwdReadFailsSys lostCwd(2);

  struct Case {
    const char* what;
    Text path;
    Sys* sys;  // nullptr: the real system calls
  };
  const Case cases[] = {
      {"missing folder", dir_ / "missing", nullptr},
      {"a file, not a folder", dir_ / "plain.txt", nullptr},
      {"empty path", "", nullptr},
      {"folder without access", locked, geteuid() == 0 ? &lockedSys : nullptr},
      {"folder entered but not readable", dir_.path(), &unreadable},
      {"present directory not readable", dir_.path(), &noWayBack},
      {"absolute form not readable", dir_.path(), &lostCwd},
  };
  const Text before = CurrentDirectory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedOs os(c.sys != nullptr ? *c.sys : RealSys());
    TFolder folder;
    EXPECT_FALSE(folder.Open(c.path));
    EXPECT_EQ(folder.GetStatus(), eFStatusClose);
    EXPECT_EQ(folder.GetFolderName(), "");
    EXPECT_EQ(folder.GetFileNo(), 0);
    EXPECT_EQ(folder.GetFolderNo(), 0);
    EXPECT_EQ(folder.Files(0), "");
    EXPECT_EQ(folder.FindFile("plain.txt"), -1);
    EXPECT_FALSE(folder.GetFolderId().has_value());
    EXPECT_EQ(CurrentDirectory(), before);
  }
}

TEST_F(FolderTest, FailedOpenKeepsThePathAsPassedForUpdate) {
  const Text later = dir_ / "later";
  TFolder folder;
  ASSERT_FALSE(folder.Open(later));
  MakeFolders({"later"});
  WriteFile(later + "/new.txt");
  EXPECT_TRUE(folder.Update());
  EXPECT_EQ(folder.GetFolderName(), real_ + "/later");
  EXPECT_EQ(FilesOf(folder), Names{"new.txt"});
}

TEST_F(FolderTest, StatusFollowsEveryChange) {
  MakeFolders({"gone"});
  TFolder folder;
  // Each step: what to do, then what two reads of the status give and whether
  // the lists are loaded afterwards.
  struct Step {
    const char* what;
    std::function<void()> act;
    eFolderStatus first;
    eFolderStatus second;
    bool loaded;
  };
  const Text gone = dir_ / "gone";
  const Step steps[] = {
      {"open", [&] { folder.Open(dir_.path()); }, eFStatusOpen, eFStatusOpen, true},
      {"clear keeps status", [&] { folder.Clear(); }, eFStatusOpen, eFStatusOpen, false},
      {"update reports once", [&] { folder.Update(); }, eFStatusUpdate, eFStatusOpen, true},
      {"close", [&] { folder.Close(); }, eFStatusClose, eFStatusClose, false},
      {"update after close reopens", [&] { folder.Update(); }, eFStatusUpdate, eFStatusOpen, true},
      {"load keeps status", [&] { folder.Clear(); folder.Load(); }, eFStatusOpen, eFStatusOpen,
       true},
      {"failed open", [&] { folder.Open(dir_ / "missing"); }, eFStatusClose, eFStatusClose, false},
      {"open again", [&] { folder.Open(gone); }, eFStatusOpen, eFStatusOpen, true},
      {"update of a vanished folder", [&] { rmdir(gone.c_str()); folder.Update(); },
       eFStatusUpdate, eFStatusClose, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(folder.GetStatus(), step.first);
    EXPECT_EQ(folder.GetStatus(), step.second);
    EXPECT_EQ(folder.GetFolderName().empty(), !step.loaded);
  }
}

TEST_F(FolderTest, LoadTwiceListsEveryNameTwice) {
  MakePlainFiles({"b", "a"});
  MakeFolders({"d"});
  TFolder folder;
  ASSERT_TRUE(folder.Open(dir_.path()));
  folder.Load();
  EXPECT_EQ(FilesOf(folder), (Names{"a", "a", "b", "b"}));
  EXPECT_EQ(FoldersOf(folder), (Names{"d", "d"}));
}

TEST_F(FolderTest, FindFileChecksTheDiskAndKeepsSlots) {
  MakePlainFiles({"a.txt", "b.txt"});
  WriteFile(dir_ / ".secret");
  WriteFile(dir_ / "system.bin");
  SetDosAttrib(dir_ / "system.bin", "0x24");
  MakeFolders({"Sub"});

  struct Case {
    const char* what;
    Text name;
    std::function<void()> before;  // done after the open
    int result;                    // kAppended: the index of a new last slot
    int fileNo;
  };
  constexpr int kAppended = 100;
  const Case cases[] = {
      {"listed file", "b.txt", nullptr, 1, 2},
      {"hidden file on disk", ".secret", nullptr, kAppended, 3},
      {"system file on disk", "system.bin", nullptr, kAppended, 3},
      {"file made after the open", "new.txt", [&] { WriteFile(dir_ / "new.txt"); }, kAppended, 3},
      // Linux names are case-sensitive: another letter case is another name,
      // found only when such a file exists.
      {"other letter case, no such file", "A.TXT", nullptr, -1, 2},
      {"other letter case, file exists", "A.TXT", [&] { WriteFile(dir_ / "A.TXT"); }, kAppended,
       3},
      {"a folder is no file", "Sub", nullptr, -1, 2},
      {"parent is no file", "..", nullptr, -1, 2},
      {"missing", "nothere", nullptr, -1, 2},
      {"invalid name", "a;b", nullptr, -1, 2},
      {"empty name", "", nullptr, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFolder folder;
    ASSERT_TRUE(folder.Open(dir_.path()));
    if (c.before) c.before();
    const int expected = c.result == kAppended ? c.fileNo - 1 : c.result;
    EXPECT_EQ(folder.FindFile(c.name), expected);
    EXPECT_EQ(folder.GetFileNo(), c.fileNo);
    if (expected >= 0) {
      EXPECT_EQ(folder.Files(expected), c.name);
    }
    std::remove((dir_ / "new.txt").c_str());
    std::remove((dir_ / "A.TXT").c_str());
  }
}

TEST_F(FolderTest, FileDeletedBehindTheBackEmptiesItsSlot) {
  MakePlainFiles({"a.txt", "b.txt", "c.txt"});
  TFolder folder;
  ASSERT_TRUE(folder.Open(dir_.path()));
  ASSERT_EQ(unlink((dir_ / "b.txt").c_str()), 0);

  EXPECT_EQ(folder.FindFile("b.txt"), -1);
  EXPECT_EQ(FilesOf(folder), (Names{"a.txt", "", "c.txt"}));
  EXPECT_EQ(folder.FindFile("c.txt"), 2);  // later indexes keep their meaning
  EXPECT_EQ(folder.FindFile("b.txt"), -1);  // the empty slot matches nothing
  EXPECT_EQ(folder.GetFileNo(), 3);
  EXPECT_FALSE(folder.DeleteFile(1));
  EXPECT_FALSE(folder.RenameFile(1, "x.txt"));
}

TEST_F(FolderTest, FindFolderChecksTheDisk) {
  MakeFolders({"Sub", ".cache"});
  WriteFile(dir_ / "file.txt");

  struct Case {
    const char* what;
    Text name;
    int result;  // -2: appended as the new last slot
    int folderNo;
  };
  const Case cases[] = {
      {"listed folder", "Sub", 0, 1},
      {"parent exists as a folder", "..", -2, 2},
      {"dot-folder on disk", ".cache", -2, 2},
      {"a file is no folder", "file.txt", -1, 1},
      {"other letter case", "SUB", -1, 1},
      {"invalid name", "a:b", -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFolder folder;
    ASSERT_TRUE(folder.Open(dir_.path()));
    const int expected = c.result == -2 ? c.folderNo - 1 : c.result;
    EXPECT_EQ(folder.FindFolder(c.name), expected);
    EXPECT_EQ(folder.GetFolderNo(), c.folderNo);
    if (expected >= 0) {
      EXPECT_EQ(folder.Folders(expected), c.name);
    }
  }

  TFolder folder;
  ASSERT_TRUE(folder.Open(dir_.path()));
  ASSERT_EQ(rmdir((dir_ / "Sub").c_str()), 0);
  EXPECT_EQ(folder.FindFolder("Sub"), -1);
  EXPECT_EQ(FoldersOf(folder), Names{""});
}

TEST_F(FolderTest, DeleteFileByIndex) {
  MakePlainFiles({"a.txt", "b.txt"});
  TFolder folder;
  ASSERT_TRUE(folder.Open(dir_.path()));

  EXPECT_TRUE(folder.DeleteFile(0));
  EXPECT_FALSE(Exists(dir_ / "a.txt"));
  EXPECT_EQ(FilesOf(folder), (Names{"", "b.txt"}));
  EXPECT_FALSE(folder.DeleteFile(0));  // twice: the slot is empty now
  EXPECT_FALSE(folder.DeleteFile(-1));
  EXPECT_FALSE(folder.DeleteFile(2));
  EXPECT_TRUE(Exists(dir_ / "b.txt"));

  folder.Close();
  EXPECT_FALSE(folder.DeleteFile(0));
  EXPECT_TRUE(Exists(dir_ / "b.txt"));
}

TEST_F(FolderTest, FailedDeleteLeavesFileAndList) {
  MakePlainFiles({"a.txt", "b.txt"});
  SysCallFailsSys failing;
  failing.unlinkFails = real_ + "/a.txt";
  ScopedOs os(failing);
  TFolder folder;
  ASSERT_TRUE(folder.Open(dir_.path()));
  EXPECT_FALSE(folder.DeleteFile(0));
  EXPECT_TRUE(Exists(dir_ / "a.txt"));
  EXPECT_EQ(FilesOf(folder), (Names{"a.txt", "b.txt"}));
}

TEST_F(FolderTest, DeleteFileByPattern) {
  struct Case {
    const char* what;
    Text pattern;
    bool result;
    Names deleted;
    Names kept;
    Text opened = "";  // a subfolder to open instead of the folder itself
  };
  const Case cases[] = {
      {"extension", "*.txt", true, {"a.txt", "ab.txt", "[a].txt"}, {"c.log", "sub/in.txt"}},
      {"one character", "?.txt", true, {"a.txt"}, {"ab.txt", "[a].txt", "c.log"}},
      {"brackets are plain characters", "[a].txt", true, {"[a].txt"}, {"a.txt"}},
      {"letter case counts", "*.TXT", false, {}, {"a.txt", "ab.txt"}},
      {"everything but hidden, system and folders", "*", false,
       {"a.txt", "ab.txt", "[a].txt", "c.log"},
       {".hidden", "system.bin", "sub/in.txt", "semi;colon.dat"}},
      {"a name the component refuses stays", "semi*", false, {}, {"semi;colon.dat"}},
      {"nothing matches", "*.doc", false, {}, {"a.txt"}},
      {"empty pattern", "", false, {}, {"a.txt"}},
      {"pattern reaching into a subfolder", "sub/*", false, {}, {"sub/in.txt"}},
      {"pattern reaching into the parent", "../*", false, {}, {"a.txt", "c.log"}, "sub"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const char* name : {"a.txt", "ab.txt", "[a].txt", "c.log", ".hidden", "system.bin",
                             "semi;colon.dat"}) {
      WriteFile(dir / name);
    }
    SetDosAttrib(dir / "system.bin", "0x24");
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    WriteFile(dir / "sub/in.txt");

    TFolder folder;
    ASSERT_TRUE(folder.Open(c.opened.empty() ? dir.path() : dir / c.opened));
    const Names before = FilesOf(folder);
    EXPECT_EQ(folder.DeleteFile(c.pattern), c.result);
    for (const Text& name : c.deleted) EXPECT_FALSE(Exists(dir / name)) << name;
    for (const Text& name : c.kept) EXPECT_TRUE(Exists(dir / name)) << name;
    // Deleted files leave empty slots; nothing else moves.
    Names expected = before;
    for (Text& slot : expected) {
      if (std::find(c.deleted.begin(), c.deleted.end(), slot) != c.deleted.end()) slot.clear();
    }
    EXPECT_EQ(FilesOf(folder), expected);
  }
}

TEST_F(FolderTest, DeleteByPatternGoesOnPastAFailure) {
  // A read-only file in a writable folder can be unlinked on Linux, so the one
  // file that cannot be deleted is refused through the seam.
  MakePlainFiles({"a.txt", "locked.txt", "z.txt"});
  SysCallFailsSys failing;
  failing.unlinkFails = real_ + "/locked.txt";
  ScopedOs os(failing);
  TFolder folder;
  ASSERT_TRUE(folder.Open(dir_.path()));

  EXPECT_FALSE(folder.DeleteFile("*.*"));
  EXPECT_FALSE(Exists(dir_ / "a.txt"));
  EXPECT_FALSE(Exists(dir_ / "z.txt"));
  EXPECT_TRUE(Exists(dir_ / "locked.txt"));
  EXPECT_EQ(FilesOf(folder), (Names{"", "locked.txt", ""}));
}

TEST_F(FolderTest, QuestionMarkMatchesOneCp932Character) {
  ScopedCodePage cp932(CodePage::Cp932);
  const Text kana = "\x83\x41";  // one two-byte character
  MakePlainFiles({kana + ".txt", "ab.txt"});
  TFolder folder;
  ASSERT_TRUE(folder.Open(dir_.path()));
  EXPECT_TRUE(folder.DeleteFile("?.txt"));
  EXPECT_FALSE(Exists(dir_ / (kana + ".txt")));
  EXPECT_TRUE(Exists(dir_ / "ab.txt"));
}

TEST_F(FolderTest, RenameFile) {
  MakePlainFiles({"a.txt", "b.txt"});
  MakeFolders({"dir"});
  TFolder folder;
  ASSERT_TRUE(folder.Open(dir_.path()));

  struct Case {
    const char* what;
    int index;
    Text newName;
  };
  const Case refused[] = {
      {"existing file", 0, "b.txt"},     {"existing folder", 0, "dir"},
      {"semicolon", 0, "a;b.txt"},       {"separator", 0, "dir/a.txt"},
      {"empty name", 0, ""},             {"index below", -1, "x.txt"},
      {"index past the end", 2, "x.txt"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(folder.RenameFile(c.index, c.newName));
    EXPECT_EQ(FilesOf(folder), (Names{"a.txt", "b.txt"}));
    EXPECT_TRUE(Exists(dir_ / "a.txt"));
    EXPECT_TRUE(Exists(dir_ / "b.txt"));
  }

  // The renamed file keeps its slot; the list is not sorted again.
  EXPECT_TRUE(folder.RenameFile(0, "z.txt"));
  EXPECT_FALSE(Exists(dir_ / "a.txt"));
  EXPECT_TRUE(Exists(dir_ / "z.txt"));
  EXPECT_EQ(FilesOf(folder), (Names{"z.txt", "b.txt"}));
  EXPECT_EQ(folder.FindFile("z.txt"), 0);
}

TEST_F(FolderTest, MakeFolder) {
  MakeFolders({"b"});
  TFolder folder;
  ASSERT_TRUE(folder.Open(dir_.path()));

  EXPECT_TRUE(folder.MakeFolder("a"));
  struct stat st;
  ASSERT_EQ(stat((dir_ / "a").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(FoldersOf(folder), (Names{"b", "a"}));  // appended, not sorted

  EXPECT_FALSE(folder.MakeFolder("b"));  // exists already
  EXPECT_FALSE(folder.MakeFolder("x/y"));
  EXPECT_FALSE(folder.MakeFolder("x,y"));
  EXPECT_FALSE(Exists(dir_ / "x,y"));
  EXPECT_EQ(FoldersOf(folder), (Names{"b", "a"}));
}

TEST_F(FolderTest, RootJoinsWithTwoSeparators) {
  RecordingSys recording;
  ScopedOs os(recording);
  TFolder folder;
  ASSERT_TRUE(folder.Open("/"));
  EXPECT_EQ(folder.GetFolderName(), "/");
  const int tmp = folder.FindFolder("tmp");
  ASSERT_GE(tmp, 0);
  EXPECT_EQ(folder.Folders(tmp), "tmp");
  EXPECT_NE(std::find(recording.examined.begin(), recording.examined.end(), "//tmp"),
            recording.examined.end());
}

TEST_F(FolderTest, FolderIdNamesTheLoadedFolder) {
  MakeFolders({"real"});
  ASSERT_EQ(symlink("real", (dir_ / "link").c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat((dir_ / "real").c_str(), &st), 0);
  const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};

  TFolder folder;
  ASSERT_TRUE(folder.Open(dir_ / "link"));  // a walk through a link sees the same folder
  EXPECT_EQ(folder.GetFolderId(), id);
  ASSERT_TRUE(folder.Open(dir_ / "real"));
  EXPECT_EQ(folder.GetFolderId(), id);
  folder.Close();
  EXPECT_FALSE(folder.GetFolderId().has_value());

  ASSERT_TRUE(folder.Open(dir_ / "real"));
  ASSERT_EQ(rmdir((dir_ / "real").c_str()), 0);
  EXPECT_FALSE(folder.GetFolderId().has_value());  // no identity to remember
}

TEST(FolderNameTest, ValidNames) {
  struct Case {
    const char* what;
    CodePage cp;
    Text name;
    bool valid;
  };
  const Case cases[] = {
      {"plain", CodePage::Utf8, "DSC0001.JPG", true},
      {"dots", CodePage::Utf8, "..", true},
      {"empty", CodePage::Utf8, "", false},
      {"quote", CodePage::Utf8, "a\"b", false},
      {"slash", CodePage::Utf8, "a/b", false},
      {"colon", CodePage::Utf8, "a:b", false},
      {"comma", CodePage::Utf8, "a,b", false},
      {"semicolon", CodePage::Utf8, "a;b", false},
      {"star", CodePage::Utf8, "a*", false},
      {"question mark", CodePage::Utf8, "a?", false},
      {"backslash", CodePage::Utf8, "a\\b", false},
      {"less", CodePage::Utf8, "<a", false},
      {"greater", CodePage::Utf8, "a>", false},
      {"bar", CodePage::Utf8, "|", false},
      {"UTF-8 kanji", CodePage::Utf8, "\xE8\xA1\xA8.txt", true},
      // CP932 characters whose second byte is 0x5C or 0x7C.
      {"CP932 kanji with 0x5C", CodePage::Cp932, "\x95\x5C.txt", true},
      {"CP932 kana with 0x7C", CodePage::Cp932, "\x83\x7C", true},
      {"CP932 lone backslash", CodePage::Cp932, "\x95\x5C\\", false},
      {"same bytes in UTF-8", CodePage::Utf8, "\x95\x5C.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedCodePage cp(c.cp);
    EXPECT_EQ(TFolder::IsValidName(c.name), c.valid);
  }
}

}  // namespace
}  // namespace namoru
