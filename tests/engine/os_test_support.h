#pragma once
// Shared by the tests of the operating-system layer: a temporary folder of real
// files, and small readers of what the kernel holds for a file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "tests/support/TempFolder.h"

namespace namoru::ostest {

// A fresh temporary folder per test, removed with everything in it.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = namoru::test::MakeTempFolder("namoru-os");
    ASSERT_FALSE(dir_.empty()) << "errno " << errno;
  }
  void TearDown() override {
    // Read-only folders and files must not stop the clean-up.
    namoru::test::RemoveTempFolder(dir_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string MakeFile(const std::string& name, const std::string& content = "data",
                       mode_t mode = 0644) const {
    const std::string p = Path(name);
    std::ofstream(p, std::ios::binary) << content;
    EXPECT_EQ(::chmod(p.c_str(), mode), 0) << p;
    return p;
  }

  std::string dir_;
};

inline std::optional<std::string> ReadContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

inline mode_t Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The raw user.DOSATTRIB of a file, or nothing when it has none.
inline std::optional<std::string> StoredDosAttrib(const std::string& path) {
  char buf[512];
  const ssize_t n = ::getxattr(path.c_str(), "user.DOSATTRIB", buf, sizeof buf);
  if (n < 0) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

inline void StoreDosAttrib(const std::string& path, const std::string& value) {
  ASSERT_EQ(::setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0), 0)
      << path << " errno " << errno;
}

}  // namespace namoru::ostest
