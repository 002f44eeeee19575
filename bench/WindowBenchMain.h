#pragma once
// The main of the windows' benchmarks: the offscreen platform unless another
// is chosen, the application object, Google Benchmark's own main, then the
// benchmark's cleanup. Included by the one file of each benchmark program.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <functional>

namespace namoru::bench {

// Google Benchmark's main (flags, the chosen benchmarks, an unknown flag
// refused), under a name of its own so that it can run inside ours.
#define main RunGoogleBenchmark
BENCHMARK_MAIN();
#undef main

inline int RunWindowBenchmarks(int argc, char** argv, const std::function<void()>& cleanup) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int status = 0;
  {
    QApplication app(argc, argv);
    status = RunGoogleBenchmark(argc, argv);
  }
  cleanup();
  return status;
}

}  // namespace namoru::bench
