// How much the engine's run costs over the system calls a conversion needs.
//
//   namoru_bench [N] [--rounds=R] [--engine-only]
//
// N defaults to 100000 files, made in a folder under $TMPDIR or /tmp; R to 3.
// --engine-only skips the bare loops, for profiling the engine alone
// (perf record, strace -c).
//
// For each of two settings (all four conversions; name only) it runs R rounds;
// each round times a bare loop that makes the calls one conversion needs
// directly on N fresh files, then RunConversion on N fresh files, then
// RunConversion with its undo journal (as namoru-batch and the window run) on
// N fresh files. It prints each round, the medians, their ratios, what the
// journal costs per 100,000 files and the peak resident memory of the process.
// Files are made, and written out, outside the timed stretches.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Apply.h"
#include "engine/Run.h"
#include "engine/DosAttrib.h"
#include "engine/FileTime.h"
#include "engine/journal/JournalWriter.h"

namespace {

using namoru::Text;
using namoru::UnixStamp;
using Clock = std::chrono::steady_clock;

// The times and attributes both sides write: created 2001-02-03 04:05:06,
// modified 2002 with everything else as the file has it (fixed below), hidden.
constexpr std::int64_t kFileMtime = 1592222400;  // 2020-06-15 12:00:00 UTC
constexpr std::int64_t kCreated = 981173106;     // 2001-02-03 04:05:06 UTC
constexpr std::int64_t kModified = 1023796800;   // 2002-06-15 12:00:00 UTC

long PeakRssKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "namoru_bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

std::vector<Text> MakeFiles(const std::string& folder, std::size_t n) {
  std::filesystem::create_directory(folder);
  std::vector<Text> paths;
  paths.reserve(n);
  const UnixStamp times[2] = {{kFileMtime, 0}, {kFileMtime, 0}};
  for (std::size_t i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/DSC%07zu.JPG", i);
    paths.push_back(folder + name);
    const int fd = ::open(paths.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, "x", 1) != 1 || ::futimens(fd, times) != 0) Die("make " + paths.back());
    ::close(fd);
  }
  return paths;
}

Text NewPath(const Text& path, std::size_t i, bool withExt) {
  const Text folder = path.substr(0, path.rfind('/') + 1);
  return folder + "trip" + std::to_string(i) + (withExt ? ".bak" : ".JPG");
}

// The calls one full conversion needs, made directly: read the three times
// (open, statx for the birth time, the stored creation time, close), read the
// attribute word (stat, stored value), write the times (open for writing, store
// the creation time, futimens, close), rename without replacing, store the new
// attribute word.
void BareFull(const std::vector<Text>& paths) {
  const std::string created =
      namoru::EncodeDosAttrib({0x20, namoru::FileTimeFromUnix(kCreated, 0)});
  const std::string hidden = namoru::EncodeDosAttrib({0x02, namoru::FileTimeFromUnix(kCreated, 0)});
  const UnixStamp times[2] = {{UTIME_OMIT, 0}, {kModified, 0}};
  char buf[256];
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const char* p = paths[i].c_str();
    int fd = ::open(p, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct statx sx;
    if (fd < 0 || ::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) Die(p);
    ::fgetxattr(fd, namoru::kDosAttribName, buf, sizeof buf);
    ::close(fd);

    struct stat st;
    if (::stat(p, &st) != 0) Die(p);
    ::getxattr(p, namoru::kDosAttribName, buf, sizeof buf);

    fd = ::open(p, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || ::fsetxattr(fd, namoru::kDosAttribName, created.data(), created.size(), 0) != 0 ||
        ::futimens(fd, times) != 0) {
      Die(p);
    }
    ::close(fd);

    const Text q = NewPath(paths[i], i, true);
    if (::renameat2(AT_FDCWD, p, AT_FDCWD, q.c_str(), RENAME_NOREPLACE) != 0) Die(q);
    if (::setxattr(q.c_str(), namoru::kDosAttribName, hidden.data(), hidden.size(), 0) != 0) Die(q);
  }
}

// Name only: the attribute word is read for every file, then the rename.
void BareNameOnly(const std::vector<Text>& paths) {
  char buf[256];
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const char* p = paths[i].c_str();
    struct stat st;
    if (::stat(p, &st) != 0) Die(p);
    ::getxattr(p, namoru::kDosAttribName, buf, sizeof buf);
    const Text q = NewPath(paths[i], i, false);
    if (::renameat2(AT_FDCWD, p, AT_FDCWD, q.c_str(), RENAME_NOREPLACE) != 0) Die(q);
  }
}

// Counts lines and keeps none, as namoru-batch's log does.
class CountingLog : public namoru::ResultLog {
 public:
  void Append(const Text&) override { ++count_; }
  void Replace(std::size_t, const Text& line) override { bytes_ += line.size(); }
  std::size_t Count() const override { return count_; }

 private:
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
};

// The engine's run; with a journal at journalPath when one is given.
std::size_t EngineRun(const std::vector<Text>& paths, const namoru::ChangeSettings& settings,
                      const std::string& journalPath = {}) {
  namoru::ChangeLogList records;
  CountingLog log;
  std::unique_ptr<namoru::JournalWriter> journal;
  if (!journalPath.empty()) {
    namoru::JournalHeader header;
    header.timeSetting = settings.ChangeDateTime;
    header.startedNs = namoru::NowNs();
    int error = 0;
    journal = namoru::JournalWriter::Create(journalPath, header, &error);
    if (!journal) {
      errno = error;
      Die(journalPath);
    }
  }
  namoru::RunHooks hooks;
  hooks.journal = journal.get();
  namoru::RunConversion(paths, settings, records, log, hooks);
  if (journal && !journal->Finish()) Die(journalPath);
  std::size_t failed = 0;
  for (std::size_t i = 0; i < records.Count(); ++i) failed += namoru::HasFailure(records.At(i));
  return failed;
}

// CPU time of the process so far, user and system.
double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

// The CPU time of the last stretch TimeOnFreshFiles timed: steadier than
// the wall time on a shared machine, where other work shifts the clock.
double lastCpuSeconds = 0;

double Seconds(const std::function<void()>& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Times one side on a fresh folder of n files. The creation's dirty pages are
// written out first, so neither side pays for the other's writeback.
double TimeOnFreshFiles(const std::string& folder, std::size_t n,
                        const std::function<void(const std::vector<Text>&)>& work) {
  const std::vector<Text> files = MakeFiles(folder, n);
  ::sync();
  const double cpuBefore = CpuSeconds();
  const double seconds = Seconds([&] { work(files); });
  lastCpuSeconds = CpuSeconds() - cpuBefore;
  std::filesystem::remove_all(folder);
  ::sync();
  return seconds;
}

// Rounds alternate the bare loop and the engine, so that a slow stretch of a
// shared machine falls on both; the medians are compared.
void Compare(const char* title, const std::string& root, std::size_t n, int rounds,
             const std::function<void(const std::vector<Text>&)>& bare,
             const namoru::ChangeSettings& settings, bool engineOnly) {
  std::vector<double> bareTimes, engineTimes, journalTimes;
  std::vector<double> bareCpu, engineCpu, journalCpu;
  std::size_t failed = 0;
  std::printf("%s, %zu files, %d rounds\n", title, n, rounds);
  const std::string journalPath = root + "/run.undo";
  for (int r = 0; r < rounds; ++r) {
    if (!engineOnly) {
      bareTimes.push_back(TimeOnFreshFiles(root + "/bare", n, bare));
      bareCpu.push_back(lastCpuSeconds);
    }
    engineTimes.push_back(TimeOnFreshFiles(root + "/engine", n, [&](const std::vector<Text>& files) {
      failed += EngineRun(files, settings);
    }));
    engineCpu.push_back(lastCpuSeconds);
    journalTimes.push_back(TimeOnFreshFiles(root + "/journalled", n, [&](const std::vector<Text>& files) {
      failed += EngineRun(files, settings, journalPath);
    }));
    journalCpu.push_back(lastCpuSeconds);
    std::filesystem::remove(journalPath);
    std::printf("  round %d:  bare %7.3f s  engine %7.3f s  journalled %7.3f s   (CPU %6.3f / %6.3f / %6.3f s)\n",
                r + 1, engineOnly ? 0.0 : bareTimes.back(), engineTimes.back(), journalTimes.back(),
                engineOnly ? 0.0 : bareCpu.back(), engineCpu.back(), journalCpu.back());
  }
  const double engineSeconds = Median(engineTimes);
  if (!engineOnly) {
    const double bareSeconds = Median(bareTimes);
    std::printf("  bare loop   %8.3f s  %9.0f files/s  (median)\n", bareSeconds, n / bareSeconds);
  }
  std::printf("  engine run  %8.3f s  %9.0f files/s  (median; %zu files failed; peak RSS so far %ld KiB)\n",
              engineSeconds, n / engineSeconds, failed, PeakRssKiB());
  const double journalSeconds = Median(journalTimes);
  std::printf("  journalled  %8.3f s  %9.0f files/s  (median)\n", journalSeconds, n / journalSeconds);
  std::printf("  the journal %+8.3f s per 100,000 files  (%+.1f %% of the engine run)\n",
              (journalSeconds - engineSeconds) * 100000.0 / static_cast<double>(n),
              (journalSeconds / engineSeconds - 1) * 100);
  const double engineCpuSeconds = Median(engineCpu);
  const double journalCpuSeconds = Median(journalCpu);
  std::printf("  CPU time    engine %.3f s, journalled %.3f s (medians): the journal %+.3f s per 100,000 files (%+.1f %%)\n",
              engineCpuSeconds, journalCpuSeconds,
              (journalCpuSeconds - engineCpuSeconds) * 100000.0 / static_cast<double>(n),
              (journalCpuSeconds / engineCpuSeconds - 1) * 100);
  if (!engineOnly) {
    std::printf("  CPU ratio   %8.2f  (journalled %.2f)\n", engineCpuSeconds / Median(bareCpu),
                journalCpuSeconds / Median(bareCpu));
  }
  if (!engineOnly) {
    std::printf("  ratio       %8.2f  (journalled %.2f)\n", engineSeconds / Median(bareTimes),
                journalSeconds / Median(bareTimes));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t n = 100000;
  int rounds = 3;
  bool engineOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--engine-only") == 0) {
      engineOnly = true;
    } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      rounds = std::atoi(argv[i] + 9);
    } else {
      n = std::strtoul(argv[i], nullptr, 10);
    }
  }
  if (n == 0 || rounds < 1) {
    std::fprintf(stderr, "usage: namoru_bench [N] [--rounds=R] [--engine-only]\n");
    return 2;
  }
  // Local time is UTC here, so the times both sides write are the same.
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const char* tmp = std::getenv("TMPDIR");
  std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/namoru-bench-XXXXXX";
  if (!::mkdtemp(root.data())) Die("mkdtemp");

  namoru::ChangeSettings all;
  all.ChangeFileName = true;
  all.FileNameText = "trip";
  all.ChangeExtName = true;
  all.ExtNameText = "bak";
  all.ChangeDateTime = true;
  all.FileMake = {2001, 2, 3, 4, 5, 6};
  all.FileUpdate.Year = 2002;
  all.ChangeAttr = true;
  all.Hidden = true;
  namoru::ChangeSettings nameOnly;
  nameOnly.ChangeFileName = true;
  nameOnly.FileNameText = "trip";

  std::printf("namoru_bench in %s (peak RSS at start %ld KiB)\n", root.c_str(), PeakRssKiB());
  Compare("All four conversions", root, n, rounds, BareFull, all, engineOnly);
  Compare("Name only", root, n, rounds, BareNameOnly, nameOnly, engineOnly);
  std::printf("peak RSS %ld KiB (%.1f MiB)\n", PeakRssKiB(), PeakRssKiB() / 1024.0);
  std::filesystem::remove_all(root);
  return 0;
}
