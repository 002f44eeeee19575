/*
 * Runs a program as a child process on files in a temporary folder and gathers what it printed,
 * how it ended and what it left on the disk. SetUp stores the folder's path in dir_, from which
 * the test paths, the state folder and the stream files beside it are derived, so it has to come
 * first. A test makes files, takes a State, calls Run, and compares the Outcome and a second State
 * with what it expects. Run rebuilds the child's environment and can put a pipe or a
 * pseudo-terminal in place of the plain output files.
 */
#include "BatchFixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <csignal>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>

#include "engine/os/Os.h"
#include "tests/support/TempFolder.h"

// POSIX leaves this declaration to the program; Run copies the child's environment from it.
extern char** environ;

namespace namoru::batch::test {
namespace {

// A file that cannot be opened reads as an empty string, without an error.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void MakeParents(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
}

}  // namespace

// A last line without a line end still counts, and a final line end adds no empty entry: "a\n\nb"
// and "a\n\nb\n" both give "a", "", "b".
std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < out.size()) {
    std::size_t end = out.find('\n', begin);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

// tm counts years from 1900 and months from 0, so June 2020 goes in as 120 and 5. timegm reads the
// fields as UTC whatever TZ says, where mktime would apply the local zone.
std::int64_t Utc(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return ::timegm(&tm);
}

void BatchTest::SetUp() {
  // Local time is UTC for the tests and for the program they start, so a time
  // given on the command line is the time the file gets.
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  dir_ = namoru::test::MakeTempFolder("namoru-batch");
  ASSERT_FALSE(dir_.empty()) << std::strerror(errno);
}

void BatchTest::TearDown() {
  // TearDown runs even when SetUp has failed. With an empty dir_ the names below would shrink to
  // ".state" and ".out" in the current directory.
  if (dir_.empty()) return;
  namoru::test::RemoveTempFolder(dir_);
  namoru::test::RemoveTempFolder(StateHome());
  // The streams a program was run with, beside the folder.
  for (const char* stream : {".out", ".err", ".in"}) ::unlink((dir_ + stream).c_str());
}

std::vector<std::string> BatchTest::Journals() const {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code a missing folder gives an empty list instead of an exception, so a test
  // can ask before any journal exists.
  for (const auto& e : std::filesystem::directory_iterator(StateHome() + "/namoru", ec)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string BatchTest::MakeFile(const std::string& relative, std::int64_t mtime,
                                const std::string& content) {
  const std::string path = P(relative);
  MakeParents(path);
  WriteFile(path, content);
  // The stamp has to follow the write, which would otherwise move the last-write time again.
  Stamp(path, mtime);
  return path;
}

void BatchTest::MakeFolder(const std::string& relative) {
  std::filesystem::create_directories(P(relative));
}

void BatchTest::Stamp(const std::string& path, std::int64_t mtime, std::int64_t nsec) {
  // The first entry is last access, the second last write; both get the same time. A symbolic link
  // is stamped itself, not its target.
  const UnixStamp times[2] = {{static_cast<time_t>(mtime), nsec},
                              {static_cast<time_t>(mtime), nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::string BatchTest::ReadFile(const std::string& path) const { return Slurp(path); }

void BatchTest::WriteFile(const std::string& path, const std::string& bytes) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// Takes the invocation by value because argv points into its own copy of the arguments. The three
// stream files lie beside dir_, not in it, so they do not show up in State.
Outcome BatchTest::Run(Invocation inv) {
  const std::string outPath = dir_ + ".out", errPath = dir_ + ".err", inPath = dir_ + ".in";
  WriteFile(inPath, inv.stdinData);
  const std::string cwd = inv.cwd.empty() ? dir_ : inv.cwd;

  std::vector<std::string> env;
  // The variables that Run sets itself are left out, so none appears twice. The LC_ ones must go
  // as well, since LC_ALL and LC_CTYPE take precedence over LANG and would defeat inv.locale.
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    if (v.starts_with("LANG=") || v.starts_with("LC_") || v.starts_with("TZ=") ||
        v.starts_with("XDG_STATE_HOME=") || v.starts_with("HOME=")) {
      continue;
    }
    env.emplace_back(v);
  }
  env.push_back("LANG=" + inv.locale);
  env.push_back("TZ=UTC");
  // Journals go to the test's own state folder, never the user's.
  const std::string stateHome = inv.stateHome.value_or(StateHome());
  // No value in inv.stateHome means the test's own folder; an empty string leaves the variable out
  // altogether.
  if (!stateHome.empty()) env.push_back("XDG_STATE_HOME=" + stateHome);
  env.push_back("HOME=" + (inv.home ? *inv.home : StateHome() + "/home"));
  // These hold bare pointers into env, program and inv.args, none of which may change from here to
  // the execve. Building them before the fork keeps allocation out of the child.
  std::vector<char*> envp, argv;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = NAMORU_BATCH_PATH;
  argv.push_back(program.data());
  for (auto& a : inv.args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The terminal's far side is opened before the fork, so it is open from the
  // start and reading ends exactly when the program has closed it.
  int terminal = -1, terminalSide = -1;
  // O_CLOEXEC keeps the originals out of the program, which gets only the copy that dup2 puts on
  // descriptor 2.
  if (inv.stderrOnTerminal) {
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(terminal, 0);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) return {};
    terminalSide = ::open(::ptsname(terminal), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(terminalSide, 0);
  }

  int closedPipe[2] = {-1, -1};
  if (inv.stdoutClosed) {
    EXPECT_EQ(::pipe2(closedPipe, O_CLOEXEC), 0);
    ::close(closedPipe[0]);  // every write to the other end now fails with EPIPE
  }
  const bool reading = inv.killAfterLines > 0 || inv.actAfterLines > 0;
  int readPipe[2] = {-1, -1};
  if (reading) {
    EXPECT_EQ(::pipe2(readPipe, O_CLOEXEC), 0);
  }

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(inPath.c_str(), O_RDONLY);
    // stdoutClosed wins over the pipe that the test reads, and the plain file is the default.
    const int out = inv.stdoutClosed             ? closedPipe[1]
                    : reading                ? readPipe[1]
                                             : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = inv.stderrOnTerminal ? terminalSide
                                         : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Any failure here ends the child with 127, as does an execve that returns. _exit skips the
    // exit handlers and stream buffers inherited from the test process.
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0 || ::chdir(cwd.c_str()) != 0) {
      ::_exit(127);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  Outcome o;
  // The parent has to give up its copies of the writing ends, or its reads below would never see
  // the end.
  if (terminalSide >= 0) ::close(terminalSide);
  if (closedPipe[1] >= 0) ::close(closedPipe[1]);
  if (readPipe[0] >= 0) {
    // Lines come as each file is done; the kill or the action lands in the
    // middle of the run.
    ::close(readPipe[1]);
    // Line ends are counted across reads. One read may bring several lines and jump past the
    // limit, hence the comparisons with >= and the flag that keeps the action to a single call.
    std::size_t lines = 0;
    bool acted = false;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(readPipe[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      o.out.append(buffer, static_cast<std::size_t>(n));
      for (ssize_t i = 0; i < n; ++i) lines += buffer[i] == '\n';
      if (inv.killAfterLines > 0 && lines >= inv.killAfterLines) {
        ::kill(pid, SIGKILL);
        break;
      }
      // The program is not paused while atLines runs; reading then goes on to the end of its
      // output.
      if (inv.actAfterLines > 0 && !acted && lines >= inv.actAfterLines) {
        acted = true;
        if (inv.atLines) inv.atLines();
      }
    }
    ::close(readPipe[0]);
    if (inv.actAfterLines > 0) {
      // A program that printed too few lines would otherwise pass without the action having
      // happened.
      EXPECT_TRUE(acted) << o.out;
    }
  }
  if (terminal >= 0) {
    // Drain the terminal while the program runs, so it never blocks on a full
    // buffer; the read ends with EIO once the program has closed its side.
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(terminal, buffer, sizeof buffer);
      if (n > 0) {
        o.err.append(buffer, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    ::close(terminal);
  }
  int wstatus = 0;
  // The status stays -1 after a death by signal, which is also what a run cut short by
  // killAfterLines reports.
  if (pid > 0 && ::waitpid(pid, &wstatus, 0) == pid) {
    if (WIFEXITED(wstatus)) o.status = WEXITSTATUS(wstatus);
    if (inv.actAfterLines > 0) {
      EXPECT_FALSE(WIFSIGNALED(wstatus)) << "signal " << WTERMSIG(wstatus);
    }
  }
  if (!inv.stdoutClosed && !reading) o.out = Slurp(outPath);
  if (terminal < 0) o.err = Slurp(errPath);
  ::unlink(outPath.c_str());
  ::unlink(errPath.c_str());
  ::unlink(inPath.c_str());
  return o;
}

// Walks the tree with a stack of folders still to read, "" being the root. The map sorts by name,
// so the order in which readdir delivers entries has no effect. Entries that cannot be read are
// passed over.
TreeState BatchTest::State(const std::string& relative, bool withAccess) const {
  TreeState state;
  const std::string root = relative.empty() ? dir_ : P(relative);
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string sub = pending.back();
    pending.pop_back();
    DIR* d = ::opendir((root + "/" + sub).c_str());
    if (!d) continue;
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == ".." || name.ends_with(".undo")) continue;
      const std::string rel = sub.empty() ? name : sub + "/" + name;
      const std::string full = root + "/" + rel;
      struct stat st {};
      // lstat describes a link itself, so a link to a folder is recorded but not entered, and a
      // link back up the tree cannot make the walk endless.
      if (::lstat(full.c_str(), &st) != 0) continue;
      FileState fs;
      fs.attr = TheOs().GetFileAttributes(full);
      fs.mode = st.st_mode;
      fs.mtimeNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
      // Left at 0 unless asked for, so that two snapshots compare equal after mere reading.
      if (withAccess) fs.atimeNs = st.st_atim.tv_sec * 1000000000LL + st.st_atim.tv_nsec;
      if (S_ISREG(st.st_mode)) {
        FileTime creation = 0;
        if (const Result<OpenedFile> file = TheOs().OpenFile(full, Access::Read)) {
          creation = file->state.Times().creation;
        }
        // From units of 100 ns to milliseconds. A file that could not be opened keeps 0.
        fs.creationMs = static_cast<std::int64_t>(creation / 10000);
        char value[512];
        const ssize_t n = ::getxattr(full.c_str(), "user.DOSATTRIB", value, sizeof value);
        // A missing attribute stays without a value, which differs from one that is present but
        // empty.
        if (n >= 0) fs.dosAttrib = std::string(value, static_cast<std::size_t>(n));
      }
      state[rel] = fs;
      if (S_ISDIR(st.st_mode)) pending.push_back(rel);
    }
    ::closedir(d);
  }
  return state;
}

std::vector<std::string> BatchTest::Names(const std::string& relative) const {
  std::vector<std::string> names;
  for (const auto& [name, st] : State(relative)) names.push_back(name);
  return names;
}

void BatchTest::ExpectNamesAfterRun(const std::vector<std::string>& options, const std::vector<std::string>& files,
                                    std::vector<std::string> expected) {
  MakeFolder("t");
  std::vector<std::string> args = options;
  // The files are created and passed in the same order, which decides the serial each one gets.
  for (const std::string& f : files) args.push_back(MakeFile("t/" + f));
  const Outcome o = Run(args);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Lines(o.out).size(), files.size()) << o.out;
  // Names comes out of a sorted map, so the expected names need the same order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names("t"), expected);
  // Leftovers would show up among the names of the next case, as callers run several cases in one
  // test.
  std::filesystem::remove_all(P("t"));
}

}  // namespace namoru::batch::test
