#pragma once
// Shared by the journal's tests: the exact state of a folder's files (names,
// permission bits, times to the nanosecond, user.DOSATTRIB byte for byte), and
// a layer whose changing system calls end the "process" at a chosen one.

#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "engine/os/Os.h"
#include "engine/os/Sys.h"

namespace namoru::test {

struct ExactState {
  unsigned mode = 0;
  std::int64_t accessNs = 0;
  std::int64_t writeNs = 0;
  std::optional<std::string> dosAttrib;
  friend bool operator==(const ExactState&, const ExactState&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const ExactState& s) {
  os << "{mode " << std::oct << s.mode << std::dec << " access " << s.accessNs << " write " << s.writeNs;
  if (s.dosAttrib) {
    os << " DOSATTRIB";
    for (unsigned char c : *s.dosAttrib) os << ' ' << std::hex << unsigned(c) << std::dec;
  }
  return os << "}";
}

// Every entry of a folder but the ones whose names end in ".undo".
inline std::map<std::string, ExactState> ExactStates(const std::string& folder) {
  std::map<std::string, ExactState> states;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return states;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || name.ends_with(".undo")) continue;
    const std::string p = folder + "/" + name;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) continue;
    ExactState s;
    s.mode = st.st_mode;
    s.accessNs = st.st_atim.tv_sec * 1'000'000'000LL + st.st_atim.tv_nsec;
    s.writeNs = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
    char buf[512];
    const ssize_t n = ::lgetxattr(p.c_str(), "user.DOSATTRIB", buf, sizeof buf);
    if (n >= 0) s.dosAttrib = std::string(buf, static_cast<std::size_t>(n));
    states[name] = s;
  }
  ::closedir(d);
  return states;
}

// Thrown by CrashingOs: the process ends here, nothing after it runs.
struct Crash {};

// System calls that end the process at the crashAt-th call that changes
// something (counted from 0): a write to the journal is cut in the middle
// then, as a kill can cut it. With crashAt beyond the calls made, they only
// count them.
class CrashingSys : public Sys {
 public:
  explicit CrashingSys(long crashAt) : crashAt_(crashAt) {}
  long Calls() const { return calls_; }

  ssize_t Write(int fd, const void* buf, size_t size) override {
    if (Next()) {
      if (size > 1) Sys::Write(fd, buf, size / 2);
      throw Crash{};
    }
    return Sys::Write(fd, buf, size);
  }
  int RenameNoReplace(const char* from, const char* to) override {
    Step();
    return Sys::RenameNoReplace(from, to);
  }
  int Chmod(const char* path, mode_t mode) override {
    Step();
    return Sys::Chmod(path, mode);
  }
  int Fchmod(int fd, mode_t mode) override {
    Step();
    return Sys::Fchmod(fd, mode);
  }
  int SetXattr(const char* path, const char* name, const void* buf, size_t size) override {
    Step();
    return Sys::SetXattr(path, name, buf, size);
  }
  int FsetXattr(int fd, const char* name, const void* buf, size_t size, int flags) override {
    Step();
    return Sys::FsetXattr(fd, name, buf, size, flags);
  }
  int RemoveXattr(const char* path, const char* name) override {
    Step();
    return Sys::RemoveXattr(path, name);
  }
  int FremoveXattr(int fd, const char* name) override {
    Step();
    return Sys::FremoveXattr(fd, name);
  }
  int Futimens(int fd, const UnixStamp times[2]) override {
    Step();
    return Sys::Futimens(fd, times);
  }
  int Utimens(const char* path, const UnixStamp times[2]) override {
    Step();
    return Sys::Utimens(path, times);
  }
  int Rename(const char* from, const char* to) override {
    Step();
    return Sys::Rename(from, to);
  }
  int Link(const char* from, const char* to) override {
    Step();
    return Sys::Link(from, to);
  }
  int Unlink(const char* path) override {
    Step();
    return Sys::Unlink(path);
  }
  int Ftruncate(int fd, off_t length) override {
    Step();
    return Sys::Ftruncate(fd, length);
  }

 private:
  bool Next() { return calls_++ == crashAt_; }
  void Step() {
    if (Next()) throw Crash{};
  }
  long crashAt_;
  long calls_ = 0;
};

}  // namespace namoru::test
