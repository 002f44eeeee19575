// Deliberately breaks the rule that only engine/os/ asks the system for
// files, so the check can show that it catches such code. Built for the test
// of the check only; no program links it.

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

int OffendingRename(const char* from, const char* to) { return std::rename(from, to); }

int OffendingStat(const char* path) {
  struct stat st;
  return ::stat(path, &st);
}

bool OffendingExists(const char* path) { return std::filesystem::exists(path); }
