// What a folder walk takes from one folder.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "FileFixture.h"
#include "engine/Listing.h"

namespace namoru {
namespace {

using test::TempFolder;

// The expected order is neither plain byte order, which would put Sub2 before sub1, nor lower-case
// order, which would put _c before b.txt. Names compare as if in upper case, so B comes before the
// underscore.
TEST(ListFolderEntriesTest, PlainFilesAndFoldersInOrder) {
  TempFolder dir;
  for (const char* name : {"b.txt", "A.txt", "_c", ".hidden", "sys"}) dir.MakeFile(name);
  ASSERT_TRUE(TheOs().SetFileAttributes(dir / "sys", kAttrSystem));
  for (const char* name : {"Sub2", "sub1", ".config"}) ASSERT_EQ(::mkdir((dir / name).c_str(), 0755), 0);
  // The hidden attribute does not keep Sub2 out of the result, whereas the system attribute drops
  // sys and a leading dot drops .hidden and .config.
  ASSERT_TRUE(TheOs().SetFileAttributes(dir / "Sub2", kAttrDirectory | kAttrHidden));

  const std::optional<FolderEntries> listed = ListFolderEntries(dir.Path());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->files, (std::vector<Text>{"A.txt", "b.txt", "_c"}));
  EXPECT_EQ(listed->folders, (std::vector<Text>{"sub1", "Sub2"}));
}

TEST(ListFolderEntriesTest, AFolderWalkTakesRegularFilesOnly) {
  TempFolder dir;
  dir.MakeFile("file");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("file", (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
  const std::optional<FolderEntries> all = ListFolderEntries(dir.Path());
  // RegularOnly judges a link by its target: link leads to a regular file and stays, dangling
  // leads nowhere and goes, as does the fifo.
  const std::optional<FolderEntries> regular = ListFolderEntries(dir.Path(), FileKinds::RegularOnly);
  ASSERT_TRUE(all && regular);
  EXPECT_EQ(all->files, (std::vector<Text>{"dangling", "fifo", "file", "link"}));
  EXPECT_EQ(regular->files, (std::vector<Text>{"file", "link"}));
}

// Failure is an empty optional, distinct from a folder with no entries.
TEST(ListFolderEntriesTest, UnreadableFolderGivesNothing) {
  TempFolder dir;
  EXPECT_FALSE(ListFolderEntries(dir / "missing"));
  EXPECT_FALSE(ListFolderEntries(dir.MakeFile("file")));
}

}  // namespace
}  // namespace namoru
