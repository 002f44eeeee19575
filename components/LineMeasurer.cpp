#include "LineMeasurer.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "QtText.h"

namespace namoru {

int LineWidth(const QFontMetrics& metrics, const Text& line, CodePage cp) {
  return metrics.horizontalAdvance(ToQString(line, cp));
}

void MeasureLines(const QFont& font, CodePage cp, const std::vector<Text>& lines, std::vector<int>& widths) {
  std::vector<std::size_t> todo;
  for (std::size_t i = 0; i < lines.size() && i < widths.size(); ++i) {
    if (widths[i] < 0) todo.push_back(i);
  }
  // Each thread takes the next piece of the lines as it gets done with one, so
  // that a slow thread holds nobody up. Every line goes to one thread, which
  // alone writes its width.
  constexpr std::size_t kPiece = 512;
  constexpr std::size_t kLinesForHelpers = 4096;  // below, starting threads costs more than it gains
  std::atomic<std::size_t> next = 0;
  const auto work = [&](const QFont& own) {
    const QFontMetrics metrics(own);
    for (;;) {
      const std::size_t from = next.fetch_add(kPiece);
      if (from >= todo.size()) return;
      const std::size_t to = std::min(from + kPiece, todo.size());
      for (std::size_t k = from; k < to; ++k) {
        widths[todo[k]] = LineWidth(metrics, lines[todo[k]], cp);
      }
    }
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned helpers = todo.size() >= kLinesForHelpers ? std::min(3u, cores - 1) : 0;
  // Each thread its own copy of the font, made here.
  std::vector<QFont> fonts(helpers, font);
  std::vector<std::thread> threads;
  for (unsigned h = 0; h < helpers; ++h) {
    try {
      threads.emplace_back(work, std::cref(fonts[h]));
    } catch (const std::system_error&) {
      break;  // no thread to be had: fewer hands, the same widths
    }
  }
  work(font);
  for (std::thread& t : threads) t.join();
}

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
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(line));
    wake = waiting_.size() >= kBatch;
  }
  if (wake) ready_.notify_one();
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
      ready_.wait(lock, [this] { return closing_ || waiting_.size() >= kBatch; });
      if (dropping_) return;
      if (waiting_.empty()) return;  // closing, and everything measured
      batch.swap(waiting_);
    }
    measured.clear();
    for (const Text& line : batch) {
      if (dropping_) return;
      measured.push_back(LineWidth(metrics, line, cp_));
    }
    batch.clear();
    const std::lock_guard lock(mutex_);
    widths_.insert(widths_.end(), measured.begin(), measured.end());
  }
}

}  // namespace namoru
