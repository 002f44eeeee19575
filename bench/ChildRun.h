#pragma once
// What the benchmarks that measure whole programs share: each program runs as
// a child of its own, and its wall time, CPU time and peak memory are its
// alone; medians over the rounds; a harness that stops with a word where
// anything goes wrong rather than show a figure for work not done. Headers
// only: a harness links nothing of the program it measures.

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace namoru::bench {

// Stops the harness, saying why (after the harness's own name).
[[noreturn]] inline void Die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(2);
}

[[noreturn]] inline void DieErrno(const std::string& what) { Die(what + ": " + std::strerror(errno)); }

struct Measured {
  double wall = 0;  // seconds
  double cpu = 0;   // user + system, seconds
  double user = 0;
  double sys = 0;
  double peakMiB = 0;
};

struct Child {
  std::vector<std::string> argv;  // argv[0] a path to the program
  std::string cwd;
  std::string out;  // standard output goes to this file
  std::string err;
  std::map<std::string, std::string> env;  // set in the child
};

// Runs the child and waits for it; its own resource use only. A child that
// does not end with status 0 stops the harness.
inline Measured RunChild(const Child& c) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) DieErrno("fork");
  if (pid == 0) {
    for (const auto& [name, value] : c.env) ::setenv(name.c_str(), value.c_str(), 1);
    if (!c.cwd.empty() && ::chdir(c.cwd.c_str()) != 0) ::_exit(120);
    const int out = ::open(c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(121);
    ::close(0);  // nothing reads standard input
    std::vector<char*> argv;
    for (const std::string& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage ru{};
  if (::wait4(pid, &status, 0, &ru) != pid) DieErrno("wait4");
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string err;
    if (std::FILE* f = std::fopen(c.err.c_str(), "rb")) {
      char buffer[512];
      err.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
      std::fclose(f);
    }
    Die(c.argv[0] + " ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
        (err.empty() ? "" : ": " + err));
  }
  Measured m;
  m.wall = std::chrono::duration<double>(end - start).count();
  m.user = static_cast<double>(ru.ru_utime.tv_sec) + static_cast<double>(ru.ru_utime.tv_usec) / 1e6;
  m.sys = static_cast<double>(ru.ru_stime.tv_sec) + static_cast<double>(ru.ru_stime.tv_usec) / 1e6;
  m.cpu = m.user + m.sys;
  m.peakMiB = static_cast<double>(ru.ru_maxrss) / 1024.0;
  return m;
}

inline bool Executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// The program of that name on the PATH, as a shell would find it.
inline std::optional<std::string> InPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "/usr/bin:/bin";
  std::size_t begin = 0;
  while (begin <= rest.size()) {
    std::size_t end = rest.find(':', begin);
    if (end == std::string::npos) end = rest.size();
    const std::string candidate = rest.substr(begin, end - begin) + "/" + name;
    if (end > begin && Executable(candidate)) return candidate;
    begin = end + 1;
  }
  return std::nullopt;
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A count given on the command line: a whole number above 0.
inline long ParseCount(const char* text, const char* what) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || n <= 0) Die(std::string("bad ") + what + ": " + text);
  return n;
}

}  // namespace namoru::bench
