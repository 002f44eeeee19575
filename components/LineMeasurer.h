#pragma once
// LineMeasurer: measures lines in a thread of its own while the program goes
// on, in the font a TScrollListBox draws them in, so that the widths are ready
// when the list needs them. The result window's lines come one per file during
// a run that waits on the disk: measured meanwhile on another core, a window of
// 100,000 lines opens without seconds of measuring.

#include <QFont>
#include <QFontMetrics>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/Text.h"

namespace namoru {

// The width of a line in pixels, in the code page cp: the one measure of every
// thread, so that a width is the same wherever it was taken.
int LineWidth(const QFontMetrics& metrics, const Text& line, CodePage cp);

// Measures in font every line whose width is -1 (widths parallel to lines), as
// QFontMetrics measures it; a long list on several threads at once, the
// calling one among them.
void MeasureLines(const QFont& font, CodePage cp, const std::vector<Text>& lines, std::vector<int>& widths);

class LineMeasurer {
 public:
  // Measures in font (as QFontMetrics measures it), lines in the code page cp.
  LineMeasurer(const QFont& font, CodePage cp);
  // Stops at once; widths not taken are dropped.
  ~LineMeasurer();
  LineMeasurer(const LineMeasurer&) = delete;
  LineMeasurer& operator=(const LineMeasurer&) = delete;

  // Hands over the next line; never waits for the measuring.
  void Add(Text line);
  // Waits until every line handed over has been measured and returns their
  // widths in pixels, in the order they came; the measurer is then done.
  std::vector<int> Take();
  const QFont& Font() const { return font_; }

 private:
  void Work();

  // The worker wakes for this many lines at a time, not for each: a wake-up
  // per line would cost the run a system call or two per file.
  static constexpr std::size_t kBatch = 256;

  const QFont font_;
  const CodePage cp_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Text> waiting_;  // handed over, not measured yet
  std::vector<int> widths_;
  bool closing_ = false;  // no more lines: measure what waits and end
  std::atomic<bool> dropping_ = false;  // end without measuring
  std::thread worker_;
};

}  // namespace namoru
