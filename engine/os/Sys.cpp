/*
 * Passes requests for files, attributes, processes and time on to the system. Most methods hand
 * back the result and errno just as the call left them, so a caller has to read errno before doing
 * anything else. A few do more: the file mask is read once and kept, a started program gets fresh
 * signal settings, and waiting goes on after an interruption. A program started with Spawn is
 * collected with Waitpid.
 */
#include "Sys.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

// POSIX leaves this declaration to the program; Spawn hands the variable on, so that the new
// program gets this process's environment.
extern char** environ;

namespace namoru {

int Sys::Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int Sys::Close(int fd) { return ::close(fd); }
int Sys::Stat(const char* path, struct stat* st) { return ::stat(path, st); }
int Sys::Lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int Sys::Fstat(int fd, struct stat* st) { return ::fstat(fd, st); }

int Sys::Statx(int fd, unsigned int mask, struct statx* stx) {
  // With AT_EMPTY_PATH the empty name stands for the descriptor itself, so no path is looked up.
  return ::statx(fd, "", AT_EMPTY_PATH, mask, stx);
}

// Returns the length of the value, which may be less than size; callers that expect a fixed width
// must compare it. A value too large for the buffer fails with ERANGE.
ssize_t Sys::GetXattr(const char* path, const char* name, void* buf, size_t size) {
  return ::getxattr(path, name, buf, size);
}
ssize_t Sys::FgetXattr(int fd, const char* name, void* buf, size_t size) {
  return ::fgetxattr(fd, name, buf, size);
}
int Sys::SetXattr(const char* path, const char* name, const void* buf, size_t size) {
  // Flags of 0 create the attribute or replace it, whichever is needed; FsetXattr leaves that
  // choice to its caller.
  return ::setxattr(path, name, buf, size, 0);
}
int Sys::FsetXattr(int fd, const char* name, const void* buf, size_t size, int flags) {
  return ::fsetxattr(fd, name, buf, size, flags);
}
int Sys::RemoveXattr(const char* path, const char* name) { return ::removexattr(path, name); }
int Sys::FremoveXattr(int fd, const char* name) { return ::fremovexattr(fd, name); }

int Sys::Chmod(const char* path, mode_t mode) { return ::chmod(path, mode); }
int Sys::Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
// Gives 0 when writing is allowed and -1 when not, so it must not be tested like a bool.
// AT_EACCESS asks for the effective user, the one that real writes are checked against.
int Sys::MayWrite(int fd) { return ::faccessat(fd, "", W_OK, AT_EMPTY_PATH | AT_EACCESS); }
int Sys::Fstatfs(int fd, struct statfs* st) { return ::fstatfs(fd, st); }
uid_t Sys::EffectiveUser() { return ::geteuid(); }
int Sys::Futimens(int fd, const UnixStamp times[2]) { return ::futimens(fd, times); }
// times[0] is the access time and times[1] the write time. With flags of 0 a symbolic link is
// followed to its target.
int Sys::Utimens(const char* path, const UnixStamp times[2]) { return ::utimensat(AT_FDCWD, path, times, 0); }
ssize_t Sys::Read(int fd, void* buf, size_t size) { return ::read(fd, buf, size); }
ssize_t Sys::Pread(int fd, void* buf, size_t size, off_t offset) { return ::pread(fd, buf, size, offset); }
ssize_t Sys::Write(int fd, const void* buf, size_t size) { return ::write(fd, buf, size); }
int Sys::Ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int Sys::Fdatasync(int fd) { return ::fdatasync(fd); }
int Sys::Fsync(int fd) { return ::fsync(fd); }
int Sys::SyncFs(int fd) { return ::syncfs(fd); }

mode_t Sys::GetUmask() {
  // Read from /proc where it is shown, so the mask never changes even for an
  // instant; else set and put back once, before other threads could create files.
  static const mode_t mask = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      // Skips the six characters of the label and reads the rest as octal: "Umask:" followed by
      // 0022 gives 022, the mask for group and other writes.
      if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return mask;
}

int Sys::RenameNoReplace(const char* from, const char* to) {
  // Fails with EEXIST when the target exists, where Rename below would replace it.
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int Sys::Rename(const char* from, const char* to) { return ::rename(from, to); }
int Sys::Link(const char* from, const char* to) { return ::link(from, to); }
int Sys::Unlink(const char* path) { return ::unlink(path); }
int Sys::Mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
// The text is not ended with a NUL; a count equal to size may mean that it was cut off.
ssize_t Sys::ReadLink(const char* path, char* buf, size_t size) { return ::readlink(path, buf, size); }

DIR* Sys::OpenDir(const char* path) { return ::opendir(path); }
// Null means the end or an error; to tell them apart, errno has to be set to 0 before the call.
struct dirent* Sys::ReadDir(DIR* dir) { return ::readdir(dir); }
int Sys::CloseDir(DIR* dir) { return ::closedir(dir); }
char* Sys::Getcwd(char* buf, size_t size) { return ::getcwd(buf, size); }
int Sys::Chdir(const char* path) { return ::chdir(path); }

int Sys::Spawn(pid_t* pid, const char* path, char* const argv[]) {
  // The program starts with no signal blocked or ignored, whatever this
  // process blocks or ignores (an ignored SIGPIPE would otherwise carry over).
  posix_spawnattr_t attr;
  if (int rc = posix_spawnattr_init(&attr); rc != 0) return rc;
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Returns the error number itself, 0 for success, and not -1 with errno. The path is used as
  // given, without a search through PATH.
  const int rc = posix_spawn(pid, path, nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  return rc;
}

pid_t Sys::Waitpid(pid_t pid, int* status) {
  pid_t rc;
  do {
    // A signal handler can interrupt the wait before the program has ended, so EINTR starts it
    // again.
    rc = ::waitpid(pid, status, 0);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// Gives the soft limit, the one in force; on failure *soft is left untouched.
int Sys::GetDescriptorLimit(rlim_t* soft) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  *soft = limit.rlim_cur;
  return 0;
}

time_t Sys::Now() { return ::time(nullptr); }

// Sets the time zone first, because localtime_r need not do so itself. The result is out, or null
// on failure.
struct tm* Sys::LocalTime(time_t t, struct tm* out) {
  ::tzset();
  return ::localtime_r(&t, out);
}

}  // namespace namoru
