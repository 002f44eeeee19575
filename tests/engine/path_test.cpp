#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "engine/Path.h"

namespace namoru {
namespace {

using test::In;

struct SplitCase {
  const char* what;
  PathSyntax syntax;
  std::string path, folder, name, ext;  // UTF-8; converted to the code page under test
};

const SplitCase kSplitCases[] = {
    {"dos drive and folder", PathSyntax::Dos, "C:\\写真\\DSC0001.JPG", "C:\\写真\\", "DSC0001", ".JPG"},
    {"dos trail byte is a backslash", PathSyntax::Dos, "C:\\ソフト\\表.txt", "C:\\ソフト\\", "表", ".txt"},
    {"dos slash separates too", PathSyntax::Dos, "C:/a/b.c", "C:/a/", "b", ".c"},
    {"dos bare drive", PathSyntax::Dos, "C:memo.txt", "C:", "memo", ".txt"},
    {"dos no folder", PathSyntax::Dos, "README", "", "README", ""},
    {"posix folder", PathSyntax::Posix, "/home/u/写真/DSC0001.JPG", "/home/u/写真/", "DSC0001", ".JPG"},
    {"posix backslash is a name byte", PathSyntax::Posix, "/a/b\\c.d", "/a/", "b\\c", ".d"},
    {"posix no drive", PathSyntax::Posix, "C:memo.txt", "", "C:memo", ".txt"},
    {"last dot wins", PathSyntax::Posix, "/x/archive.tar.gz", "/x/", "archive.tar", ".gz"},
    {"dot file is all extension", PathSyntax::Posix, "/x/.profile", "/x/", "", ".profile"},
    {"trailing dot", PathSyntax::Posix, "/x/name.", "/x/", "name", "."},
    {"dot in the folder only", PathSyntax::Posix, "/x.d/README", "/x.d/", "README", ""},
    {"one dot is a folder", PathSyntax::Posix, "/x/.", "/x/.", "", ""},
    {"two dots are a folder", PathSyntax::Dos, "C:\\x\\..", "C:\\x\\..", "", ""},
    {"ends in a separator", PathSyntax::Posix, "/x/", "/x/", "", ""},
    {"root file", PathSyntax::Posix, "//name.txt", "//", "name", ".txt"},
    {"empty", PathSyntax::Posix, "", "", "", ""},
};

class SplitPathTest : public ::testing::TestWithParam<CodePage> {};

TEST_P(SplitPathTest, CaseTable) {
  CodePage cp = GetParam();
  for (const SplitCase& c : kSplitCases) {
    Text path = In(cp, c.path);
    PathParts parts = SplitPath(path, c.syntax, cp);
    EXPECT_EQ(parts.folder, In(cp, c.folder)) << c.what;
    EXPECT_EQ(parts.name, In(cp, c.name)) << c.what;
    EXPECT_EQ(parts.ext, In(cp, c.ext)) << c.what;
    EXPECT_EQ(parts.folder + parts.name + parts.ext, path) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(BothCodePages, SplitPathTest,
                         ::testing::Values(CodePage::Utf8, CodePage::Cp932),
                         [](const auto& info) { return std::string(test::Name(info.param)); });

TEST(SplitPathTest, Cp932TrailBytesAreNotSeparatorsOrDots) {
  // 0x83 0x5C is ソ and 0x95 0x5C is 表: both end in the byte of the backslash.
  Text path = "C:\\\x83\x5C\\\x95\x5C.txt";
  PathParts parts = SplitPath(path, PathSyntax::Dos, CodePage::Cp932);
  EXPECT_EQ(parts.folder, "C:\\\x83\x5C\\");
  EXPECT_EQ(parts.name, "\x95\x5C");
  // Read as UTF-8 bytes the same path splits at every 0x5C.
  EXPECT_EQ(SplitPath(path, PathSyntax::Dos, CodePage::Utf8).name, "");
}

TEST(SplitPathTest, SlashAfterALoneLeadByteStillSeparates) {
  // A folder name may end in a byte that CP932 reads as a lead byte; the "/"
  // after it is no trail byte, and the kernel takes it as a separator. Read as
  // one character, the file's new path would lie in the folder above.
  for (PathSyntax syntax : {PathSyntax::Posix, PathSyntax::Dos}) {
    const Text path = "/tmp/dir\x81/sub\xE0/file.txt";
    PathParts parts = SplitPath(path, syntax, CodePage::Cp932);
    EXPECT_EQ(parts.folder, "/tmp/dir\x81/sub\xE0/");
    EXPECT_EQ(parts.name, "file");
    EXPECT_EQ(parts.ext, ".txt");
  }
  // A lead byte at the very end of a name stays a byte of the name.
  EXPECT_EQ(SplitPath("/tmp/end\x81", PathSyntax::Posix, CodePage::Cp932).name, "end\x81");
}

TEST(PathTest, JoinAlwaysPutsTheSeparator) {
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
  EXPECT_EQ(JoinPath("/", "b"), "//b");
}

TEST(PathTest, MakeAbsoluteFoldsRelativeArguments) {
  struct Case {
    const char* arg;
    const char* cwd;
    const char* expected;
  } cases[] = {
      {"a.txt", "/home/u", "/home/u/a.txt"},
      {"./a.txt", "/home/u", "/home/u/a.txt"},
      {"../a.txt", "/home/u", "/home/a.txt"},
      {"x/../../y", "/home/u", "/home/y"},
      {"../../../a", "/home", "/a"},
      {"d//e/", "/", "/d/e"},
      {"/abs/../kept", "/home", "/abs/../kept"},
      // Joined as they stand only where neither side has anything to fold.
      {"a/b.txt", "/", "/a/b.txt"},
      {"a/b.txt", "/home/u/", "/home/u/a/b.txt"},
      {"a/b.txt", "/home/./u/../v", "/home/v/a/b.txt"},
      {"a.txt", "//home//u", "/home/u/a.txt"},
      {"a", "/h/.x/..y/...", "/h/.x/..y/.../a"},
      {"a", "/h/..", "/a"},
      {"a", "/h/.", "/h/a"},
      {"a", "/h/../", "/a"},
      {"a/.", "/home/u", "/home/u/a"},
      {"a/..", "/home/u", "/home/u"},
      {"a/", "/home/u", "/home/u/a"},
      {"...", "/home/u", "/home/u/..."},
      {".a/..b", "/home/u", "/home/u/.a/..b"},
      // A share's path: absolute, decoded and folded inside the share.
      {"smb://h/s/a/../%E5%86%99.txt", "/home/u", "smb://h/s/写.txt"},
      {"smb://h:4450/s/./x", "/home/u", "smb://h:4450/s/x"},
      {"smb://h/s/bad%2Fname", "/home/u", "smb://h/s/bad%2Fname"},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeAbsolute(c.arg, c.cwd), c.expected) << c.arg;
}

TEST(PathElementsTest, LastElementParentAndChild) {
  struct Case {
    const char* path;
    const char* last;
    const char* parent;
  };
  const Case cases[] = {
      {"/home/u/a.txt", "a.txt", "/home/u"},
      {"/home/u/sub/", "sub", "/home/u"},
      {"/home//u//", "u", "/home"},
      {"/a", "a", "/"},
      {"//a", "a", "/"},
      {"a", "a", "."},
      {"a/", "a", "."},
      {"/", "", "/"},
      {"/x/.", ".", "/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LastElement(c.path), c.last) << c.path;
    EXPECT_EQ(ParentFolder(c.path), c.parent) << c.path;
  }
  // The layer's own joining never doubles a separator; the registered paths'
  // joining always puts one in.
  EXPECT_EQ(ChildPath("/", "tmp"), "/tmp");
  EXPECT_EQ(ChildPath("/home", "u"), "/home/u");
  EXPECT_EQ(ChildPath("/home/", "u"), "/home/u");
  EXPECT_EQ(ChildPath("", "u"), "u");
  EXPECT_EQ(JoinPath("/", "tmp"), "//tmp");
}

class LongPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("namoru-longpath-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "Sub");
    std::ofstream(root_ / "Sub" / "File.txt") << "x";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path root_;
};

TEST_F(LongPathTest, ExistingPathsComeBackAsStored) {
  Text existing = (root_ / "Sub" / "File.txt").string();
  EXPECT_EQ(GetLongPath(existing), existing);
  EXPECT_EQ(GetLongName(existing), "File.txt");
}

TEST_F(LongPathTest, MissingOrOddPathsComeBackUnchanged) {
  Text missing = (root_ / "Sub" / "none.txt").string();
  EXPECT_EQ(GetLongPath(missing), missing);
  EXPECT_EQ(GetLongName(missing), "");
  EXPECT_EQ(GetLongPath("/"), "/");
  Text trailing = (root_ / "Sub").string() + "/";
  EXPECT_EQ(GetLongPath(trailing), trailing);
  EXPECT_EQ(GetLongName(""), "");
}

}  // namespace
}  // namespace namoru
