// Folders, the current folder, deleting and creating, starting a program, and
// the layer's own installation.

#include <fcntl.h>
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
class CaseFoldingOs : public Os {
 public:
  std::map<std::string, std::string> aliases;
  int listings = 0;

 protected:
  int SysLstat(const char* path, struct stat* st) override { return Os::SysLstat(Resolve(path), st); }
  int SysStat(const char* path, struct stat* st) override { return Os::SysStat(Resolve(path), st); }
  ssize_t SysGetXattr(const char* path, const char* name, void* buf, size_t size) override {
    return Os::SysGetXattr(Resolve(path), name, buf, size);
  }
  DIR* SysOpenDir(const char* path) override {
    ++listings;
    return Os::SysOpenDir(path);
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
  CaseFoldingOs os;
  os.aliases[Path("REPORT.txt")] = Path("Report.TXT");
  os.aliases[Path("\x83\x41.txt")] = Path("\x83\x61.txt");  // a different character, "A" second
  os.aliases[Path("SUB/")] = Path("Sub");

  struct Case {
    const char* name;
    std::string path;
    std::optional<DirEntry> expected;
  };
  const Case cases[] = {
      {"exact-name-wins", Path("report.txt"), DirEntry{"report.txt", kAttrArchive}},
      {"exact-other-case", Path("Report.TXT"), DirEntry{"Report.TXT", kAttrArchive}},
      {"letter-case-folded", Path("REPORT.txt"), DirEntry{"Report.TXT", kAttrArchive}},
      {"folder-with-trailing-slash", Path("SUB/"), DirEntry{"Sub", kAttrDirectory}},
      {"second-byte-is-not-a-letter", Path("\x83\x41.txt"), DirEntry{"\x83\x41.txt", kAttrArchive}},
      {"missing", Path("nothing"), std::nullopt},
      {"root", "/", std::nullopt},
      {"dot", dir_ + "/.", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = os.FindEntry(c.path);
    EXPECT_EQ(found, c.expected) << c.name << ": " << (found ? found->name : "nothing");
  }

  // A folder that tells letter case apart is not listed to find a name.
  os.listings = 0;
  MakeFile("Plain.txt");
  EXPECT_EQ(os.FindEntry(Path("Plain.txt")), (DirEntry{"Plain.txt", kAttrArchive}));
  EXPECT_EQ(TheOs().FindEntry(Path("report.txt")), (DirEntry{"report.txt", kAttrArchive}));
  EXPECT_EQ(os.listings, 0);

  ASSERT_EQ(::symlink("missing", Path("dangling").c_str()), 0);
  const auto dangling = TheOs().FindEntry(Path("dangling"));
  ASSERT_TRUE(dangling);
  EXPECT_EQ(dangling->attr, kAttrArchive) << "a dangling link is found as a file";
}

TEST_F(OsFolderTest, FileIdTellsFilesApartAndFollowsLinks) {
  const std::string a = MakeFile("a");
  const std::string b = MakeFile("b");
  ASSERT_EQ(::symlink(dir_.c_str(), Path("loop").c_str()), 0);
  ASSERT_TRUE(TheOs().FileId(a) && TheOs().FileId(b));
  EXPECT_NE(TheOs().FileId(a), TheOs().FileId(b));
  EXPECT_EQ(TheOs().FileId(Path("loop")), TheOs().FileId(dir_));
  EXPECT_EQ(TheOs().FileId(Path("missing")), std::nullopt);
}

TEST_F(OsFolderTest, EntryDetailsGiveSizeAndLastWriteOfWhatThePathNames) {
  const std::string file = MakeFile("five", "12345");
  const timespec stamp[2] = {{1588748889, 0}, {1551675967, 987654321}};  // access, write
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), stamp, 0), 0);
  ASSERT_EQ(::symlink("five", Path("link").c_str()), 0);
  ASSERT_EQ(::symlink("missing", Path("dangling").c_str()), 0);
  const FileTime written = FileTimeFromTimespec(1551675967, 987654321);

  struct Case {
    const char* name;
    std::optional<EntryDetails> expected;
  };
  struct stat dangling {};
  ASSERT_EQ(::lstat(Path("dangling").c_str(), &dangling), 0);
  const Case cases[] = {
      {"five", EntryDetails{5, written, false}},
      {"link", EntryDetails{5, written, true}},  // the target's, marked as a link
      {"dangling",
       EntryDetails{static_cast<std::uint64_t>(dangling.st_size),
                    FileTimeFromTimespec(dangling.st_mtim.tv_sec, dangling.st_mtim.tv_nsec), true}},
      {"missing", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<EntryDetails> got = TheOs().GetEntryDetails(Path(c.name));
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->size, c.expected->size) << c.name;
    EXPECT_EQ(got->lastWrite, c.expected->lastWrite) << c.name;
    EXPECT_EQ(got->link, c.expected->link) << c.name;
  }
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
  EXPECT_FALSE(TheOs().CreateDirectory(Path("sub")));
  EXPECT_EQ(TheOs().LastError(), EEXIST);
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
  EXPECT_FALSE(TheOs().SetCurrentDirectory(dir_ + "/missing"));
  EXPECT_EQ(TheOs().LastError(), ENOENT);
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
class ReapingOs : public Os {
 public:
  std::promise<pid_t> reaped;
  pid_t started = 0;

 protected:
  int SysSpawn(pid_t* pid, const char* path, char* const argv[]) override {
    const int rc = Os::SysSpawn(pid, path, argv);
    started = *pid;
    return rc;
  }
  pid_t SysWaitpid(pid_t pid, int* status) override {
    const pid_t rc = Os::SysWaitpid(pid, status);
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
  ReapingOs os;
  std::future<pid_t> reaped = os.reaped.get_future();
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);  // as a program that writes to sockets does
  const bool started = os.StartProgram(program);
  ::sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_TRUE(started);
  ASSERT_EQ(reaped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(reaped.get(), os.started);
  EXPECT_EQ(::kill(os.started, 0), -1) << "no zombie left";
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(ReadContent(marker), std::optional<std::string>("0 " + program + " 0\n"));
}

TEST_F(OsFolderTest, MissingProgramDoesNotStart) {
  EXPECT_FALSE(TheOs().StartProgram(Path("missing")));
  EXPECT_EQ(TheOs().LastError(), ENOENT);
  EXPECT_FALSE(TheOs().StartProgram(MakeFile("not-executable", "x", 0644)));
  EXPECT_EQ(TheOs().LastError(), EACCES);
}

class NamedOs : public Os {};

TEST(OsScopedTest, InstallsAndPutsBack) {
  Os& real = TheOs();
  NamedOs a;
  NamedOs b;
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
