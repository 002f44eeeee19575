// What a folder walk takes from one folder.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "FileFixture.h"
#include "engine/Listing.h"

namespace namoru {
namespace {

using test::TempFolder;

TEST(ListFolderEntriesTest, PlainFilesAndFoldersInOrder) {
  TempFolder dir;
  for (const char* name : {"b.txt", "A.txt", "_c", ".hidden", "sys"}) dir.MakeFile(name);
  ASSERT_TRUE(TheOs().SetFileAttributes(dir / "sys", kAttrSystem));
  for (const char* name : {"Sub2", "sub1", ".config"}) ASSERT_EQ(::mkdir((dir / name).c_str(), 0755), 0);
  ASSERT_TRUE(TheOs().SetFileAttributes(dir / "Sub2", kAttrDirectory | kAttrHidden));

  const std::optional<FolderEntries> listed = ListFolderEntries(dir.Path());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->files, (std::vector<Text>{"A.txt", "b.txt", "_c"}));
  EXPECT_EQ(listed->folders, (std::vector<Text>{"sub1", "Sub2"}));
}

TEST(ListFolderEntriesTest, UnreadableFolderGivesNothing) {
  TempFolder dir;
  EXPECT_FALSE(ListFolderEntries(dir / "missing"));
  EXPECT_FALSE(ListFolderEntries(dir.MakeFile("file")));
}

}  // namespace
}  // namespace namoru
