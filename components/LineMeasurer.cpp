#include "LineMeasurer.h"

#include <QFontMetrics>

#include <utility>

#include "QtText.h"

namespace namoru {

LineMeasurer::LineMeasurer(const QFont& font, CodePage cp) : font_(font), cp_(cp) {
  worker_ = std::thread([this] { Work(); });
}

LineMeasurer::~LineMeasurer() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
    dropping_ = true;
  }
  ready_.notify_one();
  if (worker_.joinable()) worker_.join();
}

void LineMeasurer::Add(Text line) {
  {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(line));
  }
  ready_.notify_one();
}

std::vector<int> LineMeasurer::Take() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  ready_.notify_one();
  if (worker_.joinable()) worker_.join();
  return std::exchange(widths_, {});
}

void LineMeasurer::Work() {
  // The thread's own font object and metrics: Qt keeps the font engines of
  // each thread apart, and measures exactly as in the thread of the windows.
  const QFont font(font_);
  const QFontMetrics metrics(font);
  std::vector<Text> batch;
  std::vector<int> measured;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
      if (dropping_) return;
      if (waiting_.empty()) return;  // closing, and everything measured
      batch.swap(waiting_);
    }
    measured.clear();
    for (const Text& line : batch) {
      if (dropping_) return;
      measured.push_back(metrics.horizontalAdvance(ToQString(line, cp_)));
    }
    batch.clear();
    const std::lock_guard lock(mutex_);
    widths_.insert(widths_.end(), measured.begin(), measured.end());
  }
}

}  // namespace namoru
