// namoru-crashstates: every crash state of a set of recorded runs, each taken
// back as a person would after the crash, and every file checked.
//
//   namoru-crashstates WORK [--batch PROGRAM] [--only NAME]... [--seed N]
//                           [--samples N] [--show N] [--calls]
//
// WORK: an empty folder of its own (the runs' files and journals go there).
// PROGRAM: namoru-batch, started for every 40th state in place of the same
// code in this process. --samples: states drawn per crash point where there
// are too many to try each (default 6). --show: failures reported in full per
// run (default 3). --calls: prints each run's record. --build N: only builds
// the state of a process crash after N calls of the first run, for a look. The last line:
//   crash states: <explored> explored, <checked> checked, <files> files checked, <failed> failed
// Exit status: 0 when every state came back, 1 when one did not, 2 on a usage
// error or a run that could not be recorded.

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/Text.h"
#include "tests/reliability/CrashExplorer.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace namoru::crash;

constexpr std::int64_t kSecond = 1'000'000'000;

std::string Numbered(const char* prefix, std::size_t i, const char* suffix) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%02zu%s", prefix, i, suffix);
  return name;
}

Scenario Plain(std::string name, std::size_t count, std::vector<std::string> options) {
  Scenario s;
  s.name = std::move(name);
  s.files = MakeFiles(count, [](std::size_t i) { return Numbered("f", i, ".txt"); });
  for (std::size_t i = 0; i < count; ++i) s.order.push_back(Numbered("f", i, ".txt"));
  s.options = std::move(options);
  return s;
}

std::vector<Scenario> Scenarios() {
  const std::vector<std::string> allFour = {"--name", "n", "--name-start", "01", "--ext", "x",
                                            "--modified", "2024-*-* 09:*:*", "--created", "2023-01-02 *:*:*",
                                            "--attr", "a"};
  std::vector<Scenario> list;
  list.push_back(Plain("all four conversions", 22, allFour));
  list.push_back(Plain("name only", 22, {"--name", "r", "--name-start", "001"}));
  list.push_back(Plain("extension", 20, {"--ext", "dat"}));
  list.push_back(Plain("times", 20, {"--modified", "2020-*-* *:*:*", "--created", "2020-06-01 12:00:00"}));
  list.push_back(Plain("attributes", 21, {"--attr", "rh"}));
  {
    // c02 -> c01, c03 -> c02 (the name c02 has just given up), ...
    Scenario s;
    s.name = "chain of renames";
    s.files = MakeFiles(20, [](std::size_t i) { return Numbered("c", i + 2, ".txt"); });
    for (std::size_t i = 0; i < 20; ++i) s.order.push_back(Numbered("c", i + 2, ".txt"));
    s.options = {"--name", "c", "--name-start", "01", "--attr", "a"};
    list.push_back(std::move(s));
  }
  {
    // Half of them read-only; the times change and the read-only bit goes.
    Scenario s = Plain("read-only files", 20, {"--modified", "2021-*-* *:*:*", "--attr", ""});
    std::size_t i = 0;
    for (auto& [name, f] : s.files) {
      if (i++ % 2 == 0) f.mode = 0444;
    }
    list.push_back(std::move(s));
  }
  {
    // a.e00 -> .e00: the name becomes a dot name.
    Scenario s;
    s.name = "names become dot names";
    s.files = MakeFiles(20, [](std::size_t i) { return Numbered("a.e", i, ""); });
    for (std::size_t i = 0; i < 20; ++i) s.order.push_back(Numbered("a.e", i, ""));
    s.options = {"--name", "", "--name-start", "", "--modified", "2022-*-* *:*:*"};
    list.push_back(std::move(s));
  }
  {
    Scenario s = Plain("stopped by the user", 22, allFour);
    s.stopBefore = 9;
    list.push_back(std::move(s));
  }
  {
    // File 12 was last written in April, which has no 31st: planning it stops the run.
    Scenario s;
    s.name = "stopped by an invalid date";
    const std::int64_t march = 1551434400LL * kSecond;  // 2019-03-01 10:00:00 UTC
    const std::int64_t april = 1554112800LL * kSecond;  // 2019-04-01 10:00:00 UTC
    s.files = MakeFiles(
        22, [](std::size_t i) { return Numbered("d", i, ".txt"); },
        [&](std::size_t i) { return (i == 12 ? april : march) + static_cast<std::int64_t>(i) * 3600 * kSecond + 4321; });
    for (std::size_t i = 0; i < 22; ++i) s.order.push_back(Numbered("d", i, ".txt"));
    s.options = {"--name", "d", "--name-start", "101", "--modified", "*-*-31 *:*:*", "--attr", "a"};
    list.push_back(std::move(s));
  }
  {
    Scenario s = Plain("the undo itself", 22, allFour);
    s.undoItself = true;
    list.push_back(std::move(s));
  }
  {
    // One file, every state: every subset, every tear of every write at every length.
    Scenario s = Plain("one file, exhaustively", 1, allFour);
    s.exploration.exhaustiveUpTo = UINT64_MAX;
    s.exploration.everyTear = true;
    list.push_back(std::move(s));
  }
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  namoru::InitCodePageFromLocale();
  if (argc < 2) {
    std::cerr << "usage: namoru-crashstates WORK [--batch PROGRAM] [--only NAME]... [--seed N] [--samples N] [--show N]\n";
    return 2;
  }
  const std::string work = argv[1];
  std::string batchProgram;
  std::set<std::string> only;
  std::uint64_t seed = 20251218;
  std::size_t samples = 6;
  std::size_t show = 3;
  bool printCalls = false;
  std::optional<std::size_t> buildOnly;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--batch" && hasValue) {
      batchProgram = argv[++i];
    } else if (a == "--only" && hasValue) {
      only.insert(argv[++i]);
    } else if (a == "--seed" && hasValue) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--samples" && hasValue) {
      samples = std::strtoul(argv[++i], nullptr, 10);
    } else if (a == "--build" && hasValue) {
      buildOnly = std::strtoul(argv[++i], nullptr, 10);
    } else if (a == "--calls") {
      printCalls = true;
    } else if (a == "--show" && hasValue) {
      show = std::strtoul(argv[++i], nullptr, 10);
    } else {
      std::cerr << "namoru-crashstates: unknown argument " << a << "\n";
      return 2;
    }
  }

  ::mkdir(work.c_str(), 0700);
  Explorer explorer(work, batchProgram);
  std::uint64_t explored = 0, checked = 0, files = 0, failed = 0;
  bool recordFailed = false;
  for (Scenario& s : Scenarios()) {
    if (!only.empty() && only.count(s.name) == 0) continue;
    const auto started = std::chrono::steady_clock::now();
    s.exploration.seed = seed ^ std::hash<std::string>()(s.name);
    if (s.exploration.samplesPerPrefix == Exploration().samplesPerPrefix) s.exploration.samplesPerPrefix = samples;
    const Recorded r = explorer.Record(s);
    if (!r.error.empty()) {
      std::cout << "  " << s.name << ": the run could not be recorded: " << r.error << std::endl;
      recordFailed = true;
      continue;
    }
    if (s.undoItself) s.exploration.durableBefore = r.undoFrom;
    if (printCalls) {
      for (std::size_t i = 0; i < r.calls.size(); ++i) std::cout << "    #" << i << ' ' << r.calls[i].Describe() << "\n";
    }
    if (buildOnly) {
      // The state of a process crash after that many calls, left for a look.
      CrashState state;
      state.made = std::min(*buildOnly, r.calls.size());
      for (std::size_t i = 0; i < state.made; ++i) state.reached.push_back(i);
      Replayer replay(explorer.Folder(), explorer.StateFolder(), s.files, r.calls, r.start);
      std::cout << "built in " << explorer.Folder() << ": " << replay.Build(state) << std::endl;
      return 0;
    }
    std::set<std::string> seen;
    std::uint64_t ownChecked = 0, ownFailed = 0, ownFiles = 0, n = 0;
    const ExplorationCounts counts = ForEachCrashState(r.calls, s.exploration, [&](const CrashState& state) {
      if (!seen.insert(state.Key()).second) return;
      const UndoWay way = !batchProgram.empty() && n % 40 == 39 ? UndoWay::BatchProgram
                          : n % 2 == 0                          ? UndoWay::BatchInProcess
                                                                : UndoWay::Window;
      ++n;
      const StateVerdict v = explorer.Check(s, r, state, way);
      ++ownChecked;
      ownFiles += v.files;
      if (!v.ok) {
        if (ownFailed < show) {
          std::cout << "FAIL " << s.name << ": " << DescribeState(r.calls, state) << "\n  undone by "
                    << (way == UndoWay::Window ? "the window's engine path" : "namoru-batch --undo-last") << "\n"
                    << v.detail << std::endl;
        }
        ++ownFailed;
      }
    });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("  %s: %zu files, %zu calls recorded, %llu states explored (%s), %llu checked, %llu failed, %.1f s\n",
                s.name.c_str(), s.files.size(), r.calls.size(), static_cast<unsigned long long>(counts.generated),
                counts.exhaustive ? "every one" : ("sampled, seed " + std::to_string(s.exploration.seed)).c_str(),
                static_cast<unsigned long long>(ownChecked), static_cast<unsigned long long>(ownFailed), seconds);
    std::fflush(stdout);
    explored += counts.generated;
    checked += ownChecked;
    files += ownFiles;
    failed += ownFailed;
  }
  namoru::test::RemoveTempFolder(explorer.Folder());
  std::printf("crash states: %llu explored, %llu checked, %llu files checked, %llu failed\n",
              static_cast<unsigned long long>(explored), static_cast<unsigned long long>(checked),
              static_cast<unsigned long long>(files), static_cast<unsigned long long>(failed));
  if (recordFailed) return 2;
  return failed == 0 ? 0 : 1;
}
