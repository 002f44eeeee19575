#pragma once
// A temporary folder with real files for the engine's tests, its files stamped
// to fixed times, and a snapshot of what the tests compare: names, times to the
// millisecond, attribute words and contents.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "engine/Text.h"
#include "engine/FileTime.h"
#include "engine/os/Os.h"
#include "tests/support/TempFolder.h"

namespace namoru::test {

// Fixes the time zone for one test (a POSIX rule, so no zone database is needed).
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) saved_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_) setenv("TZ", saved_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string saved_;
};

class TempFolder {
 public:
  TempFolder() {
    path_ = MakeTempFolder("namoru-test");
    EXPECT_FALSE(path_.empty());
  }
  ~TempFolder() {
    RemoveTempFolder(path_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const Text& Path() const { return path_; }
  Text operator/(const Text& name) const { return path_ + "/" + name; }

  // A regular file with the given content, stamped to the reference times.
  Text MakeFile(const Text& name, const std::string& content = "content") const {
    Text p = *this / name;
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    EXPECT_GE(fd, 0) << p;
    if (fd >= 0) {
      EXPECT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
      ::close(fd);
    }
    Stamp(p);
    return p;
  }

  // 2020-05-06 07:08:09.123456789 UTC for the last access and 2019-03-04 05:06:07.987654321
  // UTC for the last write: fractions below the millisecond on purpose.
  static void Stamp(const Text& p) {
    UnixStamp times[2] = {{1588748889, 123456789}, {1551675967, 987654321}};
    EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
  }

 private:
  Text path_;
};

struct FileState {
  std::uint64_t creationMs = 0, accessMs = 0, writeMs = 0;
  std::uint32_t attr = 0;
  std::string content;
  friend bool operator==(const FileState&, const FileState&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const FileState& s) {
  return os << "{creation " << s.creationMs << " access " << s.accessMs << " write " << s.writeMs
            << " attr 0x" << std::hex << s.attr << std::dec << " content " << s.content.size()
            << " bytes}";
}

// Every entry of a folder by name, with its state as the engine's layer reads it.
inline std::map<Text, FileState> Snapshot(const Text& folder) {
  std::map<Text, FileState> files;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return files;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    Text p = folder + "/" + n;
    FileState s;
    s.attr = TheOs().GetFileAttributes(p);
    // O_NOATIME: reading the content must not move the access time it compares.
    int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOATIME);
    if (fd >= 0) {
      char buf[4096];
      ssize_t got;
      while ((got = ::read(fd, buf, sizeof buf)) > 0) s.content.append(buf, got);
      ::close(fd);
    }
    if (const Result<OpenedFile> file = TheOs().OpenFile(p, Access::Read)) {
      const FileTimes t = file->state.Times();
      s.creationMs = t.creation / 10000;
      s.accessMs = t.lastAccess / 10000;
      s.writeMs = t.lastWrite / 10000;
    }
    files[n] = s;
  }
  ::closedir(d);
  return files;
}

}  // namespace namoru::test
