// The layer on a real NTFS volume through ntfs-3g, mounted case-insensitive
// (lowntfs-3g -o ignore_case): native attribute words and creation times, a
// rename without RENAME_NOREPLACE (FUSE answers EINVAL), and letter-case
// changes of the same file. Skipped where the volume cannot be mounted
// (ntfs-3g not installed, no FUSE, no right to mount).

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/os/Os.h"
#include "os_test_support.h"

// Formats an NTFS image in a temporary folder, mounts it once for the whole suite, and checks the
// operating-system layer against real files on it. The suite set-up returns at the first step that
// fails and sets the mounted flag last, so a partial set-up leaves that flag false and each test
// skips itself. Each test works in a folder named after itself, so files of one test can't disturb
// the listing of another. Results are read back through the layer and, where it matters, straight
// from the extended attributes.
extern char** environ;

namespace namoru {
namespace {

using ostest::ReadContent;

// Runs a program without a shell, its output discarded; true on exit code 0.
bool RunProgram(std::vector<std::string> args) {
  // The pointers lead into the strings of args, which is taken by value so that they are writable
  // and outlive the spawn. The list must end in a null pointer.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // Looks the program up in PATH. One that is not installed gives false, here or through the
  // child's exit code.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // A child ended by a signal has no exit code and counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class OsNtfsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = "/tmp/namoru-ntfs-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    // mkdtemp has filled in the X's in place. Set before the later steps, so the folder is removed
    // even when formatting or mounting fails.
    root_ = pattern;
    const std::string image = root_ + "/volume.img";
    const std::string mount = root_ + "/mnt";
    ::mkdir(mount.c_str(), 0755);
    std::ofstream(image).close();
    // Extends the empty file to 16 << 20 = 16777216 bytes, the size of the volume.
    if (::truncate(image.c_str(), 16 << 20) != 0) return;
    // -F is needed because the target is a plain file, not a block device.
    if (!RunProgram({"mkntfs", "-F", "-q", "-f", image})) return;
    if (!RunProgram({"lowntfs-3g", "-o", "ignore_case", image, mount})) return;
    mounted_ = true;
  }
  static void TearDownTestSuite() {
    // Must come before the removal, which would otherwise walk into the mounted volume.
    if (mounted_) RunProgram({"umount", root_ + "/mnt"});
    mounted_ = false;
    if (!root_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(root_, ec);
    }
  }
  void SetUp() override {
    if (!mounted_) GTEST_SKIP() << "no NTFS volume: needs mkntfs, lowntfs-3g and FUSE";
    dir_ = root_ + "/mnt/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_EQ(::mkdir(dir_.c_str(), 0755), 0);
  }
  std::string MakeFile(const std::string& name, const std::string& content = "data") const {
    const std::string p = dir_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the content is written before
    // the path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  static std::uint32_t NativeWord(const std::string& path) {
    unsigned char b[4] = {};
    EXPECT_EQ(::getxattr(path.c_str(), "system.ntfs_attrib_be", b, 4), 4);
    // The attribute gives the word with its highest byte first: bytes 00 00 00 23 become 0x23.
    return static_cast<std::uint32_t>(b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]);
  }
  static bool HasDosAttrib(const std::string& path) {
    char b[256];
    return ::getxattr(path.c_str(), "user.DOSATTRIB", b, sizeof b) >= 0;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename());
    // A directory iterator promises no order, so sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  static inline std::string root_;
  static inline bool mounted_ = false;
  std::string dir_;
};

using Names_ = std::vector<std::string>;

TEST_F(OsNtfsTest, AttributeWordIsTheVolumesOwnReadOnlyIncluded) {
  Os& os = TheOs();
  const std::string p = MakeFile("a.txt");
  EXPECT_EQ(os.GetFileAttributes(p), kAttrArchive);

  // Permission bits are fixed on such a volume; read-only must still take.
  ASSERT_TRUE(os.SetFileAttributes(p, kAttrReadOnly | kAttrHidden | kAttrArchive));
  EXPECT_EQ(NativeWord(p), kAttrReadOnly | kAttrHidden | kAttrArchive);
  EXPECT_EQ(os.GetFileAttributes(p), kAttrReadOnly | kAttrHidden | kAttrArchive);
  // The new word replaces the old one: read-only, hidden and archive must all be gone, and the
  // read-only set before must not block the change.
  ASSERT_TRUE(os.SetFileAttributes(p, kAttrSystem));
  EXPECT_EQ(os.GetFileAttributes(p), kAttrSystem);
  ASSERT_TRUE(os.SetFileAttributes(p, kAttrNormal));
  EXPECT_EQ(os.GetFileAttributes(p), kAttrNormal);
  EXPECT_FALSE(HasDosAttrib(p)) << "user.* would become a data stream here";

  const std::string dot = MakeFile(".dot");
  ASSERT_TRUE(os.SetFileAttributes(dot, kAttrArchive));
  // Only archive was set, yet hidden comes back too for a name with a leading dot.
  EXPECT_EQ(os.GetFileAttributes(dot), kAttrArchive | kAttrHidden);

  const std::string folder = dir_ + "/sub";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_TRUE(os.SetFileAttributes(folder, kAttrDirectory | kAttrHidden));
  EXPECT_EQ(os.GetFileAttributes(folder), kAttrDirectory | kAttrHidden);
}

TEST_F(OsNtfsTest, CreationTimeIsTheVolumesOwn) {
  // Three different values, so that swapped times would show. Each is a multiple of 10000 units of
  // 100 ns, a whole millisecond.
  constexpr FileTime kCreation = 126256467067890000ULL;
  constexpr FileTime kAccess = 129203717501110000ULL;
  constexpr FileTime kWrite = 132496604559990000ULL;
  const std::string p = MakeFile("t.txt");
  const Result<OpenedFile> file = TheOs().OpenFile(p, Access::Write);
  ASSERT_TRUE(file);
  ASSERT_TRUE(TheOs().SetFileTimes(file->fd, file->state, kCreation, kAccess, kWrite));
  const Result<TimeState> now = TheOs().ReadTimeState(file->fd);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->Times(), (FileTimes{kCreation, kAccess, kWrite}));
  EXPECT_FALSE(HasDosAttrib(p));
}

TEST_F(OsNtfsTest, RenameWithoutTheFlagNeverReplaces) {
  const std::string a = MakeFile("a.txt", "A");
  const std::string b = MakeFile("b.txt", "B");
  EXPECT_FALSE(TheOs().MoveFile(a, b));
  // On this volume B.TXT finds b.txt, so the move must fail although no entry is spelled that way.
  EXPECT_FALSE(TheOs().MoveFile(a, dir_ + "/B.TXT")) << "another file in another letter case";
  EXPECT_TRUE(TheOs().MoveFile(a, dir_ + "/c.txt"));
  EXPECT_EQ(Names(), (Names_{"b.txt", "c.txt"}));
  EXPECT_EQ(ReadContent(dir_ + "/c.txt"), std::optional<std::string>("A"));
  EXPECT_EQ(ReadContent(b), std::optional<std::string>("B"));
}

// A plain rename fails here, since the volume finds the new name taken by the
// file itself. (This driver lists every name in lower case, so the new letter
// case itself does not show in the listing.)
TEST_F(OsNtfsTest, LetterCaseChangeOfTheSameFile) {
  const std::string p = MakeFile("photo.jpg", "P");
  const Status moved = TheOs().MoveFile(p, dir_ + "/PHOTO.JPG");
  ASSERT_TRUE(moved) << "errno " << moved.Error();
  EXPECT_EQ(Names(), (Names_{"photo.jpg"})) << "one file, no temporary name left";
  EXPECT_EQ(ReadContent(dir_ + "/PHOTO.JPG"), std::optional<std::string>("P"));

  // A third spelling still finds the file, but the entry must carry the listed name, not the one
  // asked for.
  const auto entry = TheOs().FindEntry(dir_ + "/Photo.Jpg");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->name, "photo.jpg") << "the name as the folder gives it";
}

}  // namespace
}  // namespace namoru
