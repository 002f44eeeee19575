/*
 * Writes result lines to the output stream and messages and a progress line to the error stream,
 * and turns stop signals into a flag that StopRequested reports. The progress line is drawn
 * without a newline, so results bound for a terminal and error messages erase it first;
 * progressShown_ tells whether there is anything to erase.
 */
#include "batch/Output.h"

#include <csignal>
#include <string>

namespace namoru::batch {
namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void OnStopSignal(int) { stopRequested = 1; }

}  // namespace

void CatchStopSignals() {
  // The empty braces leave sa_flags zero, so SA_RESTART is off and a blocking call that a signal
  // interrupts can return EINTR instead of resuming.
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() { return stopRequested != 0; }

// lastDraw_ begins one second before start_, so the first Progress call passes the 100 ms test and
// draws at once.
Printer::Printer(const Streams& streams, std::size_t total)
    : streams_(streams),
      total_(total),
      progressOn_(streams.errIsTerminal && total > kProgressThreshold),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_ - std::chrono::seconds(1)) {}

void Printer::EraseProgress() {
  if (!progressShown_) return;
  std::fputs("\r\x1b[K", streams_.err);
  std::fflush(streams_.err);
  progressShown_ = false;
}

void Printer::Line(const Text& line) {
  // On one terminal the result line would run into the progress line; take
  // the progress line away first, the next tick draws it again.
  if (streams_.outIsTerminal) EraseProgress();
  if (outputFailed_) return;
  if (std::fwrite(line.data(), 1, line.size(), streams_.out) != line.size() ||
      std::fputc('\n', streams_.out) == EOF || std::fflush(streams_.out) != 0) {
    outputFailed_ = true;
  }
}

void Printer::Error(const Text& message) {
  EraseProgress();
  const Text text = "namoru-batch: " + message + "\n";
  std::fwrite(text.data(), 1, text.size(), streams_.err);
  std::fflush(streams_.err);
}

void Printer::Progress(std::size_t done) {
  if (!progressOn_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastDraw_ < std::chrono::milliseconds(100) && done != total_) return;
  lastDraw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // For example, 600 files in 2.5 seconds give 240; the test avoids dividing by zero when the
  // clock has not advanced.
  const long rate = seconds > 0 ? static_cast<long>(static_cast<double>(done) / seconds) : 0;
  const Text text = "\r" + SysText("処理中 ") + std::to_string(done) + "/" + std::to_string(total_) +
                    SysText(" 件（") + std::to_string(rate) + SysText(" 件/秒）") + "\x1b[K";
  std::fwrite(text.data(), 1, text.size(), streams_.err);
  std::fflush(streams_.err);
  progressShown_ = true;
}

void Printer::EndProgress() { EraseProgress(); }

}  // namespace namoru::batch
