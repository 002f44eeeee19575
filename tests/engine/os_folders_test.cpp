// Folders, the current folder, deleting and creating, starting a program, and
// the layer's own installation.

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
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
using ostest::StoreDosAttrib;

using Listing = std::vector<std::pair<std::string, std::uint32_t>>;

Listing Sorted(const std::vector<DirEntry>& entries) {
  Listing l;
  for (const DirEntry& e : entries) l.emplace_back(e.name, e.attr);
  std::sort(l.begin(), l.end());
  return l;
}

// The names of the entries that are regular files, sorted.
std::vector<std::string> RegularFiles(const std::vector<DirEntry>& entries) {
  std::vector<std::string> names;
  for (const DirEntry& e : entries) {
    if (e.regularFile) names.push_back(e.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class OsFolderTest : public ostest::TempDirTest {};

TEST_F(OsFolderTest, ListsEveryEntryWithItsAttributeWord) {
  MakeFile("plain.txt");
  MakeFile("locked.txt", "x", 0444);
  MakeFile(".hidden");
  StoreDosAttrib(MakeFile("system.sys"), "0x4");
  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("plain.txt", Path("link").c_str()), 0);
  ASSERT_EQ(::symlink("missing", Path("dangling").c_str()), 0);
  ASSERT_EQ(::symlink("missing", Path(".dangling").c_str()), 0);

  const auto entries = TheOs().ListDirectory(dir_);
  ASSERT_TRUE(entries);
  EXPECT_EQ(Sorted(*entries), (Listing{
                                  {".dangling", kAttrArchive | kAttrHidden},
                                  {".hidden", kAttrArchive | kAttrHidden},
                                  {"dangling", kAttrArchive},
                                  {"link", kAttrArchive},
                                  {"locked.txt", kAttrArchive | kAttrReadOnly},
                                  {"plain.txt", kAttrArchive},
                                  {"sub", kAttrDirectory},
                                  {"system.sys", kAttrSystem},
                              }));
  // Links are followed: to a file it is one; a dangling one is not.
  EXPECT_EQ(RegularFiles(*entries), (std::vector<std::string>{".hidden", "link", "locked.txt", "plain.txt",
                                                              "system.sys"}));
  // The root's entries join without a doubled separator and still read.
  const auto root = TheOs().ListDirectory("/");
  ASSERT_TRUE(root);
  EXPECT_NE(std::find_if(root->begin(), root->end(),
                         [](const DirEntry& e) { return e.name == "tmp" && (e.attr & kAttrDirectory); }),
            root->end());
}

TEST_F(OsFolderTest, UnreadableFolderGivesNothing) {
  EXPECT_EQ(TheOs().ListDirectory(Path("missing")), std::nullopt);
  EXPECT_EQ(TheOs().ListDirectory(MakeFile("file")), std::nullopt);
  EXPECT_EQ(TheOs().ListDirectory(Path("empty")), std::nullopt);
  ASSERT_EQ(::mkdir(Path("empty").c_str(), 0755), 0);
  EXPECT_EQ(TheOs().ListDirectory(Path("empty")), std::optional<std::vector<DirEntry>>(std::vector<DirEntry>{}));
}

// Answers lstat and stat of a name that does not exist with the entry an alias
// names when the two differ only in ASCII letter case, as a case-insensitive
// file system answers "A.TXT" with the entry "a.txt". Counts folder listings.
class CaseFoldingSys : public Sys {
 public:
  std::map<std::string, std::string> aliases;
  int listings = 0;

  int Lstat(const char* path, struct stat* st) override { return Sys::Lstat(Resolve(path), st); }
  int Stat(const char* path, struct stat* st) override { return Sys::Stat(Resolve(path), st); }
  ssize_t GetXattr(const char* path, const char* name, void* buf, size_t size) override {
    return Sys::GetXattr(Resolve(path), name, buf, size);
  }
  DIR* OpenDir(const char* path) override {
    ++listings;
    return Sys::OpenDir(path);
  }

 private:
  static std::string Folded(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    bool afterLead = false;
    for (char& c : p) {
      auto x = static_cast<unsigned char>(c);
      if (!afterLead && x >= 'A' && x <= 'Z') c = static_cast<char>(x - 'A' + 'a');
      afterLead = !afterLead && ((x >= 0x81 && x <= 0x9F) || (x >= 0xE0 && x <= 0xFC));
    }
    return p;
  }
  const char* Resolve(const char* path) {
    struct stat st;
    if (::lstat(path, &st) == 0) return path;
    for (const auto& [alias, target] : aliases) {
      if (Folded(alias) == Folded(path)) return target.c_str();
    }
    return path;
  }
};

TEST_F(OsFolderTest, FindEntryGivesTheStoredName) {
  MakeFile("Report.TXT");
  MakeFile("report.txt");
  MakeFile("\x83\x61.txt");  // CP932: a character whose second byte is "a"
  ASSERT_EQ(::mkdir(Path("Sub").c_str(), 0755), 0);
  CaseFoldingSys sys;
  Os os(sys);
  sys.aliases[Path("REPORT.txt")] = Path("Report.TXT");
  sys.aliases[Path("\x83\x41.txt")] = Path("\x83\x61.txt");  // a different character, "A" second
  sys.aliases[Path("SUB/")] = Path("Sub");

  struct Case {
    const char* name;
    std::string path;
    std::optional<DirEntry> expected;
  };
  const Case cases[] = {
      {"exact-name-wins", Path("report.txt"), DirEntry{"report.txt", kAttrArchive, true}},
      {"exact-other-case", Path("Report.TXT"), DirEntry{"Report.TXT", kAttrArchive, true}},
      {"letter-case-folded", Path("REPORT.txt"), DirEntry{"Report.TXT", kAttrArchive, true}},
      {"folder-with-trailing-slash", Path("SUB/"), DirEntry{"Sub", kAttrDirectory, false}},
      {"second-byte-is-not-a-letter", Path("\x83\x41.txt"), DirEntry{"\x83\x41.txt", kAttrArchive, true}},
      {"missing", Path("nothing"), std::nullopt},
      {"root", "/", std::nullopt},
      {"dot", dir_ + "/.", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = os.FindEntry(c.path);
    EXPECT_EQ(found, c.expected) << c.name << ": " << (found ? found->name : "nothing");
  }

  // A folder that tells letter case apart is not listed to find a name.
  sys.listings = 0;
  MakeFile("Plain.txt");
  EXPECT_EQ(os.FindEntry(Path("Plain.txt")), (DirEntry{"Plain.txt", kAttrArchive, true}));
  EXPECT_EQ(TheOs().FindEntry(Path("report.txt")), (DirEntry{"report.txt", kAttrArchive, true}));
  EXPECT_EQ(sys.listings, 0);

  ASSERT_EQ(::symlink("missing", Path("dangling").c_str()), 0);
  const auto dangling = TheOs().FindEntry(Path("dangling"));
  ASSERT_TRUE(dangling);
  EXPECT_EQ(dangling->attr, kAttrArchive) << "a dangling link is found as a file";
  EXPECT_FALSE(dangling->regularFile) << "but not as a regular one";
}

TEST_F(OsFolderTest, IdentityTellsFilesApartAndFollowsLinks) {
  const std::string a = MakeFile("a", "four");
  const std::string b = MakeFile("b");
  ASSERT_EQ(::symlink(dir_.c_str(), Path("loop").c_str()), 0);
  const Result<FileIdentity> idA = TheOs().Identify(a);
  const Result<FileIdentity> idB = TheOs().Identify(b);
  ASSERT_TRUE(idA && idB);
  EXPECT_NE(idA->Key(), idB->Key());
  ASSERT_TRUE(TheOs().Identify(Path("loop")) && TheOs().Identify(dir_));
  EXPECT_EQ(TheOs().Identify(Path("loop"))->Key(), TheOs().Identify(dir_)->Key());
  EXPECT_EQ(TheOs().Identify(Path("missing")).Error(), ENOENT);

  // What the kernel holds, to the nanosecond.
  ASSERT_EQ(::chmod(a.c_str(), 0600), 0);
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  const Result<FileIdentity> now = TheOs().Identify(a);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->Key(), std::make_pair(st.st_dev, st.st_ino));
  EXPECT_EQ(now->size, 4u);
  EXPECT_EQ(now->lastWriteNs, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec);
  EXPECT_EQ(now->statusChangeNs, st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec);
  // The file open at a descriptor is the same file, seen the same way.
  const Result<OpenedFile> opened = TheOs().OpenFile(a, Access::Read);
  ASSERT_TRUE(opened);
  EXPECT_EQ(TheOs().Identify(opened->fd), now);
}

TEST_F(OsFolderTest, LinkTargetsOfAnyLength) {
  const std::string longTarget = std::string(300, 't') + "/" + std::string(200, 'u');
  ASSERT_EQ(::symlink(longTarget.c_str(), Path("long").c_str()), 0);
  EXPECT_EQ(TheOs().ReadLink(Path("long")), std::optional<std::string>(longTarget));
  EXPECT_EQ(TheOs().ReadLink(MakeFile("plain")).Error(), EINVAL) << "not a link";
  EXPECT_EQ(TheOs().ReadLink(Path("missing")).Error(), ENOENT);

  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
  ASSERT_GT(n, 0);
  EXPECT_EQ(TheOs().ProgramPath(), std::optional<std::string>(std::string(self, static_cast<std::size_t>(n))));
}

// Reads a folder's entries until a chosen one, then fails the next read; counts
// the folders opened and closed.
class BrokenReadSys : public Sys {
 public:
  int failAfter = -1;  // entries read before a read fails with EIO; -1 never
  int opened = 0, closed = 0, read = 0;

  DIR* OpenDir(const char* path) override {
    DIR* dir = Sys::OpenDir(path);
    if (dir != nullptr) ++opened;
    return dir;
  }
  struct dirent* ReadDir(DIR* dir) override {
    if (read++ == failAfter) return errno = EIO, nullptr;
    return Sys::ReadDir(dir);
  }
  int CloseDir(DIR* dir) override {
    ++closed;
    return Sys::CloseDir(dir);
  }
};

TEST_F(OsFolderTest, NamesOfAFolderAndAReadThatFails) {
  MakeFile("a");
  MakeFile(".b");
  ASSERT_EQ(::mkdir(Path("c").c_str(), 0755), 0);
  BrokenReadSys sys;
  Os os(sys);
  Result<std::vector<std::string>> names = os.ListNames(dir_);
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{".b", "a", "c"}));
  EXPECT_EQ(os.ListNames(Path("missing")).Error(), ENOENT);
  EXPECT_EQ(os.ListNames(Path("a")).Error(), ENOTDIR);

  // A read that fails halfway gives nothing rather than part of the folder,
  // and the folder is closed all the same.
  for (int failAfter : {0, 2}) {
    sys.failAfter = failAfter;
    sys.read = 0;
    EXPECT_EQ(os.ListNames(dir_).Error(), EIO) << failAfter;
    sys.read = 0;
    EXPECT_EQ(os.ListDirectory(dir_).Error(), EIO) << failAfter;
  }
  EXPECT_EQ(sys.opened, 5);
  EXPECT_EQ(sys.closed, sys.opened);
}

TEST_F(OsFolderTest, DeleteAndCreate) {
  const std::string f = MakeFile("f");
  EXPECT_TRUE(TheOs().DeleteFile(f));
  EXPECT_FALSE(Exists(f));
  EXPECT_FALSE(TheOs().DeleteFile(f));

  EXPECT_TRUE(TheOs().CreateDirectory(Path("sub")));
  struct stat st {};
  ASSERT_EQ(::stat(Path("sub").c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 07777, 0777 & ~mask);
  EXPECT_EQ(TheOs().CreateDirectory(Path("sub")).Error(), EEXIST);
  EXPECT_FALSE(TheOs().DeleteFile(Path("sub"))) << "a folder is not deleted as a file";
  EXPECT_TRUE(Exists(Path("sub")));
}

class OsCurrentDirectoryTest : public ostest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    char* cwd = ::getcwd(nullptr, 0);
    saved_ = cwd;
    std::free(cwd);
  }
  void TearDown() override {
    EXPECT_EQ(::chdir(saved_.c_str()), 0);
    TempDirTest::TearDown();
  }
  std::string saved_;
};

TEST_F(OsCurrentDirectoryTest, DeepPathIsNotCut) {
  // Twelve folders of 100 bytes: well past 1,024 bytes.
  std::string deep = dir_;
  for (int i = 0; i < 12; ++i) {
    deep += "/" + std::string(99, 'd') + std::to_string(i % 10);
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  }
  ASSERT_GT(deep.size(), 1024u);
  ASSERT_TRUE(TheOs().SetCurrentDirectory(deep));
  EXPECT_EQ(TheOs().GetCurrentDirectory(), std::optional<std::string>(deep));

  ASSERT_TRUE(TheOs().SetCurrentDirectory(".."));
  EXPECT_EQ(TheOs().GetCurrentDirectory(), std::optional<std::string>(deep.substr(0, deep.rfind('/'))));
  EXPECT_EQ(TheOs().SetCurrentDirectory(dir_ + "/missing").Error(), ENOENT);
}

TEST_F(OsCurrentDirectoryTest, PathBeyondPathMaxIsNotCutEither) {
  // Reached one folder at a time, as no single path that long can be used.
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  const std::string name(200, 'e');
  std::string deep = dir_;
  int depth = 0;
  for (; deep.size() <= PATH_MAX + 200; ++depth) {
    ASSERT_EQ(::mkdir(name.c_str(), 0755), 0);
    ASSERT_EQ(::chdir(name.c_str()), 0);
    deep += "/" + name;
  }
  EXPECT_EQ(TheOs().GetCurrentDirectory(), std::optional<std::string>(deep));
  // Climb back, removing each folder by its short name.
  for (; depth > 0; --depth) {
    ASSERT_EQ(::chdir(".."), 0);
    ASSERT_EQ(::rmdir(name.c_str()), 0);
  }
}

// Tells the test when the started program has been reaped.
class ReapingSys : public Sys {
 public:
  std::promise<pid_t> reaped;
  pid_t started = 0;

  int Spawn(pid_t* pid, const char* path, char* const argv[]) override {
    const int rc = Sys::Spawn(pid, path, argv);
    started = *pid;
    return rc;
  }
  pid_t Waitpid(pid_t pid, int* status) override {
    const pid_t rc = Sys::Waitpid(pid, status);
    reaped.set_value(rc);
    return rc;
  }
};

TEST_F(OsFolderTest, StartedProgramGetsNoArgumentsAndIsReaped) {
  // The program writes its argument count, its own path and whether it
  // ignores SIGPIPE (bit 13 of SigIgn), then ends.
  const std::string marker = Path("marker");
  const std::string program = MakeFile(
      "program",
      "#!/bin/sh\nignored=$(sed -n 's/^SigIgn:\\t//p' /proc/$$/status)\n"
      "echo \"$# $0 $(( 0x$ignored >> 12 & 1 ))\" > '" + marker + "'\n",
      0755);
  ReapingSys sys;
  Os os(sys);
  std::future<pid_t> reaped = sys.reaped.get_future();
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);  // as a program that writes to sockets does
  const bool started = os.StartProgram(program).ok();
  ::sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_TRUE(started);
  ASSERT_EQ(reaped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(reaped.get(), sys.started);
  EXPECT_EQ(::kill(sys.started, 0), -1) << "no zombie left";
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(ReadContent(marker), std::optional<std::string>("0 " + program + " 0\n"));
}

TEST_F(OsFolderTest, MissingProgramDoesNotStart) {
  EXPECT_EQ(TheOs().StartProgram(Path("missing")).Error(), ENOENT);
  EXPECT_EQ(TheOs().StartProgram(MakeFile("not-executable", "x", 0644)).Error(), EACCES);
}

TEST(OsScopedTest, InstallsAndPutsBack) {
  Os& real = TheOs();
  Sys sys;
  Os a(sys);
  Os b(sys);
  {
    ScopedOs own(sys);  // a layer of its own over the given calls
    EXPECT_NE(&TheOs(), &real);
  }
  EXPECT_EQ(&TheOs(), &real);
  {
    ScopedOs outer(a);
    EXPECT_EQ(&TheOs(), &a);
    {
      ScopedOs inner(b);
      EXPECT_EQ(&TheOs(), &b);
    }
    EXPECT_EQ(&TheOs(), &a);
  }
  EXPECT_EQ(&TheOs(), &real);
}

}  // namespace
}  // namespace namoru
