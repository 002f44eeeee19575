#pragma once
// Where namoru-batch writes: result lines on standard output, each as soon as its
// file is done, and a progress line on standard error when that is a terminal.

#include <chrono>
#include <cstddef>
#include <cstdio>

#include "engine/Apply.h"
#include "engine/Text.h"

namespace namoru::batch {

struct Streams {
  std::FILE* in = stdin;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  bool outIsTerminal = false;
  bool errIsTerminal = false;
};

// More files than this on a terminal get a progress line.
inline constexpr std::size_t kProgressThreshold = 300;

// Makes SIGINT, SIGTERM and SIGHUP ask the run to stop after the file in hand,
// so the undo file is completed and the lines are printed; ignores SIGPIPE, so
// a closed output shows up as a failed write instead of ending the process in
// the middle of a file.
void CatchStopSignals();
bool StopRequested();

class Printer {
 public:
  Printer(const Streams& streams, std::size_t total);
  ~Printer() { EndProgress(); }

  // One result line, flushed at once so a pipe sees each file as it is done.
  void Line(const Text& line);
  // True once a result line could not be written (a closed pipe, a full disk):
  // the run stops then rather than change files whose results nobody sees.
  bool OutputFailed() const { return outputFailed_; }
  // "namoru-batch: " + message on standard error.
  void Error(const Text& message);
  // After file `done` (1-based count): redraws the progress line, at most ten
  // times a second.
  void Progress(std::size_t done);
  void EndProgress();

 private:
  void EraseProgress();

  Streams streams_;
  std::size_t total_;
  bool progressOn_;
  bool progressShown_ = false;
  bool outputFailed_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

// A result log that keeps no lines: it counts them and prints each one when it
// is replaced, so memory does not grow with the number of files.
class PrintingLog : public ResultLog {
 public:
  explicit PrintingLog(Printer& printer) : printer_(printer) {}
  void Append(const Text&) override { ++count_; }
  void Replace(std::size_t, const Text& line) override { printer_.Line(line); }
  std::size_t Count() const override { return count_; }

 private:
  Printer& printer_;
  std::size_t count_ = 0;
};

}  // namespace namoru::batch
