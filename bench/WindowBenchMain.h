#pragma once
// The main of the windows' benchmarks: the offscreen platform unless another
// is chosen, the application object, Google Benchmark's own main, then the
// benchmark's folder removed. Included by the one file of each benchmark
// program.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace namoru::bench {

// Google Benchmark's main (flags, the chosen benchmarks, an unknown flag
// refused), under a name of its own so that it can run inside ours.
#define main RunGoogleBenchmark
BENCHMARK_MAIN();
#undef main

inline std::string& MadeFolder() {
  static std::string folder;
  return folder;
}

// The benchmark's own folder, made on first use (mkdtemp under $TMPDIR, else
// /tmp): every file a benchmark makes, converts or lists is inside it, and it
// goes when the benchmarks end.
inline const std::string& BenchFolder() {
  std::string& folder = MadeFolder();
  if (folder.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/namoru-bench.XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::exit(2);
    }
    folder = pattern;
  }
  return folder;
}

inline int RunWindowBenchmarks(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int status = 0;
  {
    QApplication app(argc, argv);
    status = RunGoogleBenchmark(argc, argv);
  }
  if (!MadeFolder().empty()) std::filesystem::remove_all(MadeFolder());
  return status;
}

}  // namespace namoru::bench
