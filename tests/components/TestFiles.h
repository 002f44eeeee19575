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

namespace namoru::testing {

// A fresh folder under the temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/namoru-comp-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    // A test may have locked a folder; open everything up so it can go.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0700);
    }
    chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, ignored);
  }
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
