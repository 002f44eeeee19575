#pragma once
// The one temporary-folder fixture of the tests: a fresh folder under $TMPDIR
// (else /tmp), removed with everything in it, even where a test locked a
// folder or left names that are no valid text.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace namoru::test {

// The folder new temporary folders go under.
inline std::string TempBase() {
  const char* base = std::getenv("TMPDIR");
  return base != nullptr && *base != '\0' ? base : "/tmp";
}

// Makes base/<prefix>-XXXXXX; empty when it cannot be made.
inline std::string MakeTempFolder(const std::string& prefix) {
  std::string pattern = TempBase() + "/" + prefix + "-XXXXXX";
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// Removes path and everything in it; folders a test made unreadable or
// unwritable are opened up first. Links are removed, never followed.
inline void RemoveTempFolder(const std::string& path) {
  if (path.empty()) return;
  std::error_code ignored;
  ::chmod(path.c_str(), 0700);
  for (auto it = std::filesystem::recursive_directory_iterator(
           path, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path, ignored);
}

// A fresh temporary folder for the lifetime of the object.
class TempFolderGuard {
 public:
  explicit TempFolderGuard(const std::string& prefix = "namoru-test") : path_(MakeTempFolder(prefix)) {}
  ~TempFolderGuard() { RemoveTempFolder(path_); }
  TempFolderGuard(const TempFolderGuard&) = delete;
  TempFolderGuard& operator=(const TempFolderGuard&) = delete;

  bool Made() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace namoru::test
