#pragma once
// Real temporary folders and files for the component tests.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/Text.h"
#include "tests/support/TempFolder.h"

namespace namoru::testing {

// A fresh folder under the temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    path_ = test::MakeTempFolder("namoru-comp");
    if (path_.empty()) ADD_FAILURE() << "mkdtemp failed";
  }
  // A test may have locked a folder; it goes all the same.
  ~TempDir() { test::RemoveTempFolder(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const Text& path() const { return path_; }
  Text operator/(const Text& name) const { return path_ + "/" + name; }

 private:
  Text path_;
};

inline void WriteFile(const Text& path, const std::string& content = "x") {
  std::ofstream out(path, std::ios::binary);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

inline bool Exists(const Text& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline Text CurrentDirectory() {
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

// Makes the tests' own choice of code page and puts the previous one back.
class ScopedCodePage {
 public:
  explicit ScopedCodePage(CodePage cp) : previous_(ActiveCodePage()) { SetActiveCodePage(cp); }
  ~ScopedCodePage() { SetActiveCodePage(previous_); }
  ScopedCodePage(const ScopedCodePage&) = delete;
  ScopedCodePage& operator=(const ScopedCodePage&) = delete;

 private:
  CodePage previous_;
};

// Changes into a folder and back again at the end of the scope.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const Text& path) : previous_(CurrentDirectory()) {
    if (chdir(path.c_str()) != 0) ADD_FAILURE() << "chdir " << path;
  }
  ~ScopedCurrentDirectory() {
    if (chdir(previous_.c_str()) != 0) ADD_FAILURE() << "chdir back " << previous_;
  }
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  Text previous_;
};

}  // namespace namoru::testing
