// Registration hands each path it has just looked at with that look, so that
// planning need not look again; a path that waited behind others, or came out
// of a folder, goes without one.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "batch/Registration.h"
#include "tests/support/TempFolder.h"

namespace namoru::batch {
namespace {

class RegistrationLook : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.Made()); }
  std::string File(const std::string& name) {
    const std::string path = folder_.Path() + "/" + name;
    std::ofstream(path, std::ios::binary) << "x";
    return path;
  }
  static ino_t Inode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
  }
  test::TempFolderGuard folder_{"namoru-registration"};
};

TEST_F(RegistrationLook, APathTakenAsItIsAddedComesWithItsOwnStatus) {
  Registration r;
  for (const char* name : {"a.txt", "b.txt"}) {
    const std::string path = File(name);
    r.Add(path);
    ASSERT_EQ(r.Next(), path);
    ASSERT_NE(r.Seen(), nullptr) << name;
    EXPECT_EQ(r.Seen()->st_ino, Inode(path)) << name;
    EXPECT_TRUE(S_ISREG(r.Seen()->st_mode)) << name;
  }
  EXPECT_EQ(r.Next(), std::nullopt);
  EXPECT_EQ(r.Seen(), nullptr);
}

TEST_F(RegistrationLook, NoStatusForAPathThatWaitedOrCameFromAFolderOrIsMissing) {
  const std::string a = File("a.txt");
  const std::string b = File("b.txt");
  ASSERT_EQ(::mkdir((folder_.Path() + "/sub").c_str(), 0700), 0);
  const std::string inside = File("sub/c.txt");
  const std::string missing = folder_.Path() + "/missing.txt";

  Registration r;
  // Both added before either is taken: b's look would be old by the time b is
  // planned, after everything before it.
  r.Add(a);
  r.Add(b);
  EXPECT_EQ(r.Next(), a);
  EXPECT_EQ(r.Seen(), nullptr);
  EXPECT_EQ(r.Next(), b);
  EXPECT_EQ(r.Seen(), nullptr);

  r.Add(folder_.Path() + "/sub");
  EXPECT_EQ(r.Next(), inside);
  EXPECT_EQ(r.Seen(), nullptr);

  // Registered as it stands; planning finds it missing on its own look.
  r.Add(missing);
  EXPECT_EQ(r.Next(), missing);
  EXPECT_EQ(r.Seen(), nullptr);
}

}  // namespace
}  // namespace namoru::batch
