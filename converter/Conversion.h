#pragma once
// The run from the main window: over the entries of the registered list as
// they stand, with the windows repainted after each file, its progress told
// and a stop asked for between files, and what the result window's closing
// leaves in the list.

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/Run.h"
#include "engine/Settings.h"

namespace namoru {

class TScrollListBox;
struct RunOutcome;

// What the window does while the run goes on.
struct RunWatch {
  // After each file, with the number of files done and the number registered.
  std::function<void(std::size_t done, std::size_t total)> progress;
  // Asked before each file: true stops the run there, the files done keep
  // their changes, records and lines.
  std::function<bool()> stop;
  // After each file, its result line as the result window will show it.
  std::function<void(const Text& line)> resultLine;
};

// Runs the conversion over the list's entries, entry i asked for afresh before
// file i, with its journal in the state folder. After each file the windows
// repaint; holding input back meanwhile is left to the caller. An error that
// stops the run (an invalid start, an impossible date, a journal that cannot
// be made or written) is kept in the run, with the files done before it.
ConversionRun RunOverList(const TScrollListBox& list, const ChangeSettings& settings, const RunWatch& watch = {});

// The entries of the list that a run with these records did not reach (after a
// stop, by the user or by an error), in list order.
std::vector<Text> Unconverted(const TScrollListBox& list, const ConversionRun& run);

// After the close button the list holds exactly the files with a failure,
// under their present paths, followed by the entries the run did not reach;
// after any other way of closing it stays as it is.
void ApplyOutcome(const RunOutcome& outcome, TScrollListBox& list, const std::vector<Text>& unconverted = {});

// A number with its digits in groups of three: 12,345.
QString GroupedNumber(std::uint64_t n);

// "ナモル - 変換中 12,345 / 100,000".
QString ProgressTitle(std::size_t done, std::size_t total);

// Says when a progress display is due: at the first call, then at most ten
// times a second.
class ProgressPace {
 public:
  // The clock it goes by; tests give one of their own.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit ProgressPace(Clock clock = {}) : clock_(std::move(clock)) {}

  bool Due();

 private:
  Clock clock_;
  bool started_ = false;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace namoru
