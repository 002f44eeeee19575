// namoru-batch against the bare system calls and other renamers, on fresh
// one-byte files, each program measured as a child of its own: wall time,
// CPU time (user + system) and peak resident memory of that child alone.
//
//   batch_bench [--files=N] [--rounds=R] [--batch=PATH]
//
// Every round makes fresh files for every job inside one temporary folder
// (under $TMPDIR, else /tmp) and removes them afterwards; the jobs take turns
// in a different order each round, so that a slow spell of a shared machine
// does not fall on one job alone. A run whose files were not converted, or
// whose lines are missing, fails the harness instead of showing as fast.
//
// Beside the bare loop, a loop of the very calls namoru-batch makes for each
// file shows how much of its time those calls take, and how much is its own.

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "engine/UnixStamp.h"

namespace {

using namespace namoru::bench;
using namoru::UnixStamp;

std::string FileName(long i) {
  char name[32];
  std::snprintf(name, sizeof name, "f%07ld", i);
  return name;
}

// The name every name-only job gives f<i>: the same for all of them, since
// how long a rename takes depends on the names the folder holds.
std::string NameOnlyTarget(long i) {
  char name[32];
  std::snprintf(name, sizeof name, "g%07ld", i);
  return name;
}

// --- The bare loop: the calls a conversion needs and nothing else ------------

// A user.DOSATTRIB value of the size the converter writes (version 5 with a
// creation time).
constexpr unsigned char kDosAttrib[] = {
    '0', 'x', '1', 0,   5,   0, 5, 0, 0, 0, 0x11, 0, 0, 0, 0x01, 0, 0, 0, 0,    0,    0,    0, 0, 0, 0, 0,
    0,   0,   0,   0,   0,   0, 0, 0, 0, 0, 0,    0, 0, 0, 0,    0, 0, 0, 0x80, 0x3e, 0xd5, 0xde, 0xb1, 0x9d, 0x01, 0};

// In the folder dir: every file f<i> gets what namoru-batch's all-four job
// gives it (times, user.DOSATTRIB, read-only), renamed to g<i>.txt; with
// nameOnly, only the rename.
int BareLoop(const std::string& dir, long files, bool nameOnly) {
  if (::chdir(dir.c_str()) != 0) return 3;
  char to[48];
  for (long i = 0; i < files; ++i) {
    const std::string from = FileName(i);
    if (nameOnly) {
      if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, NameOnlyTarget(i).c_str(), RENAME_NOREPLACE) != 0) return 4;
      continue;
    }
    std::snprintf(to, sizeof to, "g%ld.txt", i);
    struct statx sx;
    if (::statx(AT_FDCWD, from.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return 4;
    char old[128];
    (void)::getxattr(from.c_str(), "user.DOSATTRIB", old, sizeof old);  // none yet: ENODATA
    const int fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return 4;
    const UnixStamp times[2] = {{sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec}, {1577934245, 0}};
    if (::fsetxattr(fd, "user.DOSATTRIB", kDosAttrib, sizeof kDosAttrib, 0) != 0) return 4;
    if (::futimens(fd, times) != 0) return 4;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to, RENAME_NOREPLACE) != 0) return 4;
    if (::chmod(to, 0444) != 0) return 4;
    ::close(fd);
  }
  return 0;
}

// The same files converted with the calls namoru-batch makes for them and
// nothing else, as it makes them (whole paths, one descriptor open to read):
// what keeping every rule costs in system calls alone, without the
// journal, the records or the result lines. All four: the look that tells a
// file from a folder and checks it before the open; the open to read; the
// descriptor checked to be a regular file, which reads the times and shows
// that its owner may write it (the harness's files are its own, on a local
// disk); the stored value read for the record; the writes, the stored value
// created only where it is still absent; the look after, which the journal's
// outcome keeps for the undo. Name
// only: the look, the stored value for the attribute word, the rename and the
// look after.
int RulesLoop(const std::string& dir, long files, bool nameOnly) {
  std::string from = dir + "/", to = dir + "/";
  const std::size_t base = from.size();
  char buf[256];
  struct stat st;
  for (long i = 0; i < files; ++i) {
    from.resize(base);
    from += FileName(i);
    to.resize(base);
    to += nameOnly ? NameOnlyTarget(i) : "g" + std::to_string(i) + ".txt";
    if (::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 4;
    if (nameOnly) {
      (void)::getxattr(from.c_str(), "user.DOSATTRIB", buf, sizeof buf);
      if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return 4;
      if (::stat(to.c_str(), &st) != 0) return 4;
      continue;
    }
    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return 4;
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_ALL, &sx) != 0 || !S_ISREG(sx.stx_mode)) return 4;
    (void)::fgetxattr(fd, "user.DOSATTRIB", buf, sizeof buf);
    const UnixStamp times[2] = {{sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec}, {1577934245, 0}};
    if (::fsetxattr(fd, "user.DOSATTRIB", kDosAttrib, sizeof kDosAttrib, XATTR_CREATE) != 0) return 4;
    if (::futimens(fd, times) != 0) return 4;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return 4;
    if (::fchmod(fd, 0444) != 0 || ::fstat(fd, &st) != 0) return 4;
    ::close(fd);
  }
  return 0;
}

// --- Files, folders, children -------------------------------------------------

void MakeFiles(const std::string& dir, long files) {
  if (::mkdir(dir.c_str(), 0700) != 0) DieErrno("mkdir " + dir);
  for (long i = 0; i < files; ++i) {
    const std::string path = dir + "/" + FileName(i);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, "x", 1) != 1 || ::close(fd) != 0) DieErrno("making " + path);
  }
}

// The names in dir beginning with prefix.
long CountNames(const std::string& dir, const char* prefix) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) DieErrno("opendir " + dir);
  long n = 0;
  const std::size_t length = std::strlen(prefix);
  while (const dirent* e = ::readdir(d)) {
    if (std::strncmp(e->d_name, prefix, length) == 0) ++n;
  }
  ::closedir(d);
  return n;
}

// Whether the last of `files` files has the name-only jobs' name.
bool HasLastTarget(const std::string& dir, long files) {
  struct stat st;
  return ::stat((dir + "/" + NameOnlyTarget(files - 1)).c_str(), &st) == 0;
}

long CountLines(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  long n = 0;
  for (int c; (c = std::getc(f)) != EOF;) n += c == '\n';
  std::fclose(f);
  return n;
}

// Removes a tree made by this harness (files one level down at most, and the
// state folder's namoru/ below it).
void RemoveTree(const std::string& path) {
  if (DIR* d = ::opendir(path.c_str())) {
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    ::closedir(d);
    for (const std::string& name : names) {
      const std::string child = path + "/" + name;
      struct stat st;
      if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        RemoveTree(child);
      } else {
        ::unlink(child.c_str());
      }
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

// Several children one after another, as one job (a command line holds only
// so many names): times add up, the peak is the largest.
Measured Add(Measured a, const Measured& b) {
  a.wall += b.wall;
  a.cpu += b.cpu;
  a.user += b.user;
  a.sys += b.sys;
  a.peakMiB = std::max(a.peakMiB, b.peakMiB);
  return a;
}

std::string SelfPath() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) DieErrno("readlink /proc/self/exe");
  return std::string(path, static_cast<std::size_t>(n));
}

// util-linux rename: rename.ul where Debian names it so, else a rename that
// says it comes from util-linux (not the Perl one).
std::optional<std::string> FindUtilLinuxRename(const std::string& scratch) {
  if (auto ul = InPath("rename.ul")) return ul;
  auto plain = InPath("rename");
  if (!plain) return std::nullopt;
  Child c{{*plain, "--version"}, scratch, scratch + "/version.out", scratch + "/version.err", {}};
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(121);
    ::execl(plain->c_str(), plain->c_str(), "--version", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::string text;
  if (std::FILE* f = std::fopen(c.out.c_str(), "rb")) {
    char buffer[256];
    text.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
    std::fclose(f);
  }
  ::unlink(c.out.c_str());
  if (text.find("util-linux") != std::string::npos) return plain;
  return std::nullopt;
}

// --- The jobs -------------------------------------------------------------------

enum class Baseline { All, Name };

struct Job {
  std::string name;
  Baseline baseline;
  std::vector<Measured> rounds;
  bool installed = true;
};

struct Setup {
  std::string root;  // the harness's temporary folder
  std::string self;
  std::string batch;
  std::optional<std::string> mmv;
  std::optional<std::string> rename;
  long files = 100000;
};

// The options of namoru-batch's all-four job: name, extension, both times and
// the attribute word all change for every file.
const std::vector<std::string> kAllFour = {"--name",     "g",  "--ext", "txt", "--created", "2020-01-02 03:04:05",
                                           "--modified", "2020-01-02 03:04:05", "--attr", "r"};

void Check(bool ok, const std::string& what) {
  if (!ok) Die("check failed: " + what);
}

void WriteList(const std::string& path, long files) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) DieErrno("writing " + path);
  for (long i = 0; i < files; ++i) {
    const std::string name = FileName(i);
    std::fwrite(name.c_str(), 1, name.size() + 1, f);  // with its NUL
  }
  if (std::fclose(f) != 0) DieErrno("writing " + path);
}

// One unit of a round: makes its files, runs its jobs, checks and removes them.
using Unit = std::function<void(const Setup&, int round, std::map<std::string, Measured>& out)>;

Measured Batch(const Setup& s, const std::string& dir, const std::string& state, std::vector<std::string> args,
               const std::string& tag) {
  std::vector<std::string> argv = {s.batch};
  argv.insert(argv.end(), args.begin(), args.end());
  Child c{argv, dir, dir + ".out", dir + "." + tag + ".err", {{"XDG_STATE_HOME", state}, {"LC_ALL", "C.UTF-8"}, {"TZ", "UTC"}}};
  return RunChild(c);
}

void BatchAllFourAndUndo(const Setup& s, int round, std::map<std::string, Measured>& out) {
  const std::string dir = s.root + "/r" + std::to_string(round) + "-batch4";
  const std::string state = dir + ".state";
  MakeFiles(dir, s.files);
  WriteList(dir + ".list", s.files);
  std::vector<std::string> args = kAllFour;
  args.insert(args.end(), {"--files0-from", dir + ".list"});
  out["namoru-batch, all four"] = Batch(s, dir, state, args, "run");
  Check(CountNames(dir, "g") == s.files && CountLines(dir + ".out") == s.files, "all four: every file renamed, a line each");
  struct stat st;
  Check(::stat((dir + "/g0.txt").c_str(), &st) == 0 && (st.st_mode & 0777) == 0444 && st.st_mtime == 1577934245,
        "all four: read-only, the new last-write time");
  out["namoru-batch --undo"] = Batch(s, dir, state, {"--undo-last"}, "undo");
  Check(CountNames(dir, "f") == s.files && CountLines(dir + ".out") == s.files, "undo: every file back, a line each");
  RemoveTree(dir);
  RemoveTree(state);
  ::unlink((dir + ".list").c_str());
  ::unlink((dir + ".out").c_str());
  ::unlink((dir + ".run.err").c_str());
  ::unlink((dir + ".undo.err").c_str());
}

// A job that gives every f<i> the name g<i>, by the options given: the row's
// figures, checked for every file renamed and a line each.
void BatchNameJob(const Setup& s, int round, std::map<std::string, Measured>& out, const std::string& tag,
                  const std::string& row, std::vector<std::string> options) {
  const std::string dir = s.root + "/r" + std::to_string(round) + "-" + tag;
  const std::string state = dir + ".state";
  MakeFiles(dir, s.files);
  WriteList(dir + ".list", s.files);
  options.insert(options.end(), {"--files0-from", dir + ".list"});
  out[row] = Batch(s, dir, state, options, "run");
  Check(CountNames(dir, "g") == s.files && CountLines(dir + ".out") == s.files && HasLastTarget(dir, s.files),
        row + ": every file renamed");
  RemoveTree(dir);
  RemoveTree(state);
  for (const char* end : {".list", ".out", ".run.err"}) ::unlink((dir + end).c_str());
}

void BatchNameOnly(const Setup& s, int round, std::map<std::string, Measured>& out) {
  BatchNameJob(s, round, out, "batchname", "namoru-batch, name only", {"--name", "g", "--name-start", "0000000"});
}

// The same names as the name-only job, made by a template of name tokens and a
// regular expression: what rules beyond the serial number cost.
void BatchTemplate(const Setup& s, int round, std::map<std::string, Measured>& out) {
  BatchNameJob(s, round, out, "batchtemplate", "namoru-batch, template and regex",
               {"--template", "{name}_{n:0}", "--replace-regex", "^f(\\d+)_\\d+$", "g$1"});
}

void BatchDryRun(const Setup& s, int round, std::map<std::string, Measured>& out) {
  const std::string dir = s.root + "/r" + std::to_string(round) + "-batchdry";
  const std::string state = dir + ".state";
  MakeFiles(dir, s.files);
  WriteList(dir + ".list", s.files);
  std::vector<std::string> args = kAllFour;
  args.insert(args.end(), {"--dry-run", "--files0-from", dir + ".list"});
  out["namoru-batch --dry-run"] = Batch(s, dir, state, args, "run");
  Check(CountNames(dir, "f") == s.files && CountLines(dir + ".out") == s.files, "dry run: a line each, nothing renamed");
  RemoveTree(dir);
  RemoveTree(state);
  for (const char* end : {".list", ".out", ".run.err"}) ::unlink((dir + end).c_str());
}

// kind: "all" or "name" for the bare loop, "all-rules" or "name-rules" for the
// calls namoru-batch makes.
void Bare(const Setup& s, int round, std::map<std::string, Measured>& out, const std::string& kind) {
  const std::string dir = s.root + "/r" + std::to_string(round) + "-bare-" + kind;
  MakeFiles(dir, s.files);
  Child c{{s.self, "--bare-loop=" + kind, dir, std::to_string(s.files)}, dir, dir + ".out", dir + ".err", {}};
  static const std::map<std::string, std::string> kRow = {{"all", "bare loop, all four"},
                                                          {"name", "bare loop, name only"},
                                                          {"all-rules", "its calls alone, all four"},
                                                          {"name-rules", "its calls alone, name only"}};
  out[kRow.at(kind)] = RunChild(c);
  const bool nameOnly = kind == "name" || kind == "name-rules";
  Check(CountNames(dir, "g") == s.files && (!nameOnly || HasLastTarget(dir, s.files)), kind + " loop: every file renamed");
  RemoveTree(dir);
  ::unlink(c.out.c_str());
  ::unlink(c.err.c_str());
}

void Mmv(const Setup& s, int round, std::map<std::string, Measured>& out) {
  const std::string dir = s.root + "/r" + std::to_string(round) + "-mmv";
  MakeFiles(dir, s.files);
  Child c{{*s.mmv, "f*", "g#1"}, dir, dir + ".out", dir + ".err", {}};
  out["mmv"] = RunChild(c);
  Check(CountNames(dir, "g") == s.files && HasLastTarget(dir, s.files), "mmv: every file renamed");
  RemoveTree(dir);
  ::unlink(c.out.c_str());
  ::unlink(c.err.c_str());
}

void Rename(const Setup& s, int round, std::map<std::string, Measured>& out) {
  const std::string dir = s.root + "/r" + std::to_string(round) + "-rename";
  MakeFiles(dir, s.files);
  // As xargs would: as many names per command line as fit comfortably.
  const long perCall = 50000;
  Measured total;
  for (long first = 0; first < s.files; first += perCall) {
    std::vector<std::string> argv = {*s.rename, "f", "g"};
    for (long i = first; i < std::min(s.files, first + perCall); ++i) argv.push_back(FileName(i));
    total = Add(total, RunChild(Child{argv, dir, dir + ".out", dir + ".err", {}}));
  }
  out["util-linux rename"] = total;
  Check(CountNames(dir, "g") == s.files && HasLastTarget(dir, s.files), "rename: every file renamed");
  RemoveTree(dir);
  ::unlink((dir + ".out").c_str());
  ::unlink((dir + ".err").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // The child mode: a loop of system calls in a process of its own.
  if (argc == 4 && std::strncmp(argv[1], "--bare-loop=", 12) == 0) {
    const std::string kind = argv[1] + 12;
    const long files = ParseCount(argv[3], "count");
    if (kind == "all" || kind == "name") return BareLoop(argv[2], files, kind == "name");
    if (kind == "all-rules" || kind == "name-rules") return RulesLoop(argv[2], files, kind == "name-rules");
    Die("unknown loop: " + kind);
  }

  Setup s;
  s.self = SelfPath();
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--files=", 0) == 0) {
      s.files = ParseCount(a.c_str() + 8, "--files");
    } else if (a.rfind("--rounds=", 0) == 0) {
      rounds = static_cast<int>(ParseCount(a.c_str() + 9, "--rounds"));
    } else if (a.rfind("--batch=", 0) == 0) {
      s.batch = a.substr(8);
    } else {
      std::fprintf(stderr, "usage: batch_bench [--files=N] [--rounds=R] [--batch=PATH]\n");
      return 2;
    }
  }
  if (s.batch.empty()) {
    const std::string here = s.self.substr(0, s.self.rfind('/'));
    for (const std::string& candidate : {here + "/namoru-batch", here + "/../batch/namoru-batch"}) {
      if (Executable(candidate)) {
        s.batch = candidate;
        break;
      }
    }
  }
  if (s.batch.empty() || !Executable(s.batch)) Die("namoru-batch not found; give --batch=PATH");
  if (s.batch[0] != '/') {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) DieErrno("getcwd");
    s.batch = std::string(cwd) + "/" + s.batch;
  }

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/batch_bench.XXXXXX";
  if (!::mkdtemp(pattern.data())) DieErrno("mkdtemp " + pattern);
  s.root = pattern;
  s.mmv = InPath("mmv");
  s.rename = FindUtilLinuxRename(s.root);

  std::printf("batch_bench: %ld one-byte files, %d rounds, in %s\n", s.files, rounds, s.root.c_str());
  std::printf("namoru-batch: %s\nmmv: %s\nutil-linux rename: %s\n\n", s.batch.c_str(),
              s.mmv ? s.mmv->c_str() : "not installed", s.rename ? s.rename->c_str() : "not installed");

  struct NamedUnit {
    const char* name;
    Unit run;
  };
  std::vector<NamedUnit> units = {
      {"bare all", [](const Setup& st, int r, auto& o) { Bare(st, r, o, "all"); }},
      {"bare name", [](const Setup& st, int r, auto& o) { Bare(st, r, o, "name"); }},
      {"rules all", [](const Setup& st, int r, auto& o) { Bare(st, r, o, "all-rules"); }},
      {"rules name", [](const Setup& st, int r, auto& o) { Bare(st, r, o, "name-rules"); }},
      {"batch all+undo", BatchAllFourAndUndo},
      {"batch name", BatchNameOnly},
      {"batch template", BatchTemplate},
      {"batch dry", BatchDryRun},
  };
  if (s.mmv) units.push_back({"mmv", Mmv});
  if (s.rename) units.push_back({"rename", Rename});

  const std::vector<std::pair<std::string, Baseline>> order = {
      {"bare loop, all four", Baseline::All},     {"its calls alone, all four", Baseline::All},
      {"namoru-batch, all four", Baseline::All},
      {"namoru-batch --undo", Baseline::All},      {"namoru-batch --dry-run", Baseline::All},
      {"bare loop, name only", Baseline::Name},   {"its calls alone, name only", Baseline::Name},
      {"namoru-batch, name only", Baseline::Name},
      {"namoru-batch, template and regex", Baseline::Name},
      {"mmv", Baseline::Name},                    {"util-linux rename", Baseline::Name},
  };
  std::map<std::string, std::vector<Measured>> results;
  struct Row {
    double wall = 0, cpu = 0, wallRatio = 0, cpuRatio = 0, peak = 0;
  };
  std::map<std::string, Row> rows;
  for (int round = 0; round < rounds; ++round) {
    std::map<std::string, Measured> got;
    for (std::size_t k = 0; k < units.size(); ++k) {
      // Each round starts one unit further on.
      const NamedUnit& unit = units[(k + static_cast<std::size_t>(round)) % units.size()];
      unit.run(s, round, got);
    }
    for (const auto& [name, baseline] : order) {
      const auto it = got.find(name);
      if (it == got.end()) continue;
      const Measured& m = it->second;
      results[name].push_back(m);
      std::printf("round %d  %-24s wall %7.3f s  cpu %7.3f s (user %6.3f, sys %6.3f)  peak %7.1f MiB\n", round + 1,
                  name.c_str(), m.wall, m.cpu, m.user, m.sys, m.peakMiB);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  RemoveTree(s.root);

  // Ratios per round against the same round's bare loop, then their medians.
  std::printf("Medians of %d rounds, %ld files (ratios: against the bare loop of the same round)\n\n", rounds, s.files);
  // The lowest and highest of the rounds' CPU ratios show how far the
  // machine's load moved the figures.
  std::printf(
      "| job | wall s | CPU s | wall × bare | CPU × bare | CPU × bare, lowest–highest round | peak MiB |\n"
      "|---|---|---|---|---|---|---|\n");
  for (const auto& [name, baseline] : order) {
    const auto it = results.find(name);
    if (it == results.end()) {
      std::printf("| %s | not installed | | | | | |\n", name.c_str());
      continue;
    }
    const std::vector<Measured>& base =
        results.at(baseline == Baseline::All ? "bare loop, all four" : "bare loop, name only");
    std::vector<double> wall, cpu, wallRatio, cpuRatio, peak;
    for (std::size_t r = 0; r < it->second.size(); ++r) {
      const Measured& m = it->second[r];
      wall.push_back(m.wall);
      cpu.push_back(m.cpu);
      peak.push_back(m.peakMiB);
      wallRatio.push_back(m.wall / base[r].wall);
      cpuRatio.push_back(m.cpu / base[r].cpu);
    }
    const Row row{Median(wall), Median(cpu), Median(wallRatio), Median(cpuRatio), Median(peak)};
    rows[name] = row;
    const auto [lowest, highest] = std::minmax_element(cpuRatio.begin(), cpuRatio.end());
    std::printf("| %s | %.3f | %.3f | %.2f | %.2f | %.2f–%.2f | %.1f |\n", name.c_str(), row.wall, row.cpu,
                row.wallRatio, row.cpuRatio, *lowest, *highest, row.peak);
  }

  // The same figures side by side: CPU ratio first (the steadier one on a
  // shared machine), wall ratio in brackets.
  auto ratio = [&](const std::string& name) {
    const auto it = rows.find(name);
    if (it == rows.end()) return std::string("not installed");
    char text[64];
    std::snprintf(text, sizeof text, "%.2f × (wall %.2f ×)", it->second.cpuRatio, it->second.wallRatio);
    return std::string(text);
  };
  auto peak = [&](const std::string& name) {
    const auto it = rows.find(name);
    if (it == rows.end()) return std::string("not installed");
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", it->second.peak);
    return std::string(text);
  };
  std::printf("\n| job, %ld files | namoru-batch | its calls alone | bare loop | peers |\n|---|---|---|---|---|\n",
              s.files);
  std::printf("| all four conversions | %s | %s | 1.00 | – |\n", ratio("namoru-batch, all four").c_str(),
              ratio("its calls alone, all four").c_str());
  std::printf("| name only | %s | %s | 1.00 | mmv %s, util-linux rename %s |\n",
              ratio("namoru-batch, name only").c_str(), ratio("its calls alone, name only").c_str(),
              ratio("mmv").c_str(), ratio("util-linux rename").c_str());
  std::printf("| name only, by a template and a regular expression | %s | | 1.00 | – |\n",
              ratio("namoru-batch, template and regex").c_str());
  std::printf("| --undo of the all-four run | %s | | 1.00 (all four) | – |\n", ratio("namoru-batch --undo").c_str());
  std::printf("| --dry-run | %s | | 1.00 (all four) | – |\n", ratio("namoru-batch --dry-run").c_str());
  std::printf("| peak memory | all four %s, name only %s, undo %s, dry run %s | | %s | mmv %s, util-linux rename %s |\n",
              peak("namoru-batch, all four").c_str(), peak("namoru-batch, name only").c_str(),
              peak("namoru-batch --undo").c_str(), peak("namoru-batch --dry-run").c_str(),
              peak("bare loop, all four").c_str(), peak("mmv").c_str(), peak("util-linux rename").c_str());
  // What the rules beyond the serial number cost: the template job against
  // the serial-number job of the same round.
  if (results.count("namoru-batch, template and regex") && results.count("namoru-batch, name only")) {
    const std::vector<Measured>& rules = results.at("namoru-batch, template and regex");
    const std::vector<Measured>& serial = results.at("namoru-batch, name only");
    std::vector<double> cpu, wall;
    for (std::size_t r = 0; r < rules.size() && r < serial.size(); ++r) {
      cpu.push_back(rules[r].cpu / serial[r].cpu);
      wall.push_back(rules[r].wall / serial[r].wall);
    }
    const auto [lowest, highest] = std::minmax_element(cpu.begin(), cpu.end());
    std::printf("\ntemplate and regex against the serial-number name: CPU %.2f × (rounds %.2f–%.2f), wall %.2f ×\n",
                Median(cpu), *lowest, *highest, Median(wall));
  }
  return 0;
}
