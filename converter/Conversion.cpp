#include "Conversion.h"

#include <QCoreApplication>

#include <string>

#include "components/Scrolllistbox.h"
#include "result/Log.h"

namespace namoru {

namespace {

// Digits in groups of three: 12,345. The window's texts are fixed, whatever the locale.
QString Grouped(std::size_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return QString::fromLatin1(grouped.data(), static_cast<qsizetype>(grouped.size()));
}

}  // namespace

ConversionRun RunOverList(const TScrollListBox& list, const ChangeSettings& settings, const RunWatch& watch) {
  ConversionRun run;
  run.settings = settings;
  const PathSource paths = [&list, &watch](std::size_t i) -> std::optional<Text> {
    if (i >= static_cast<std::size_t>(list.Count())) return std::nullopt;
    if (watch.stop && watch.stop()) return std::nullopt;
    return list.Item(static_cast<int>(i));
  };
  RunConversion(paths, run, [&list, &watch](std::size_t i) {
    if (watch.progress) watch.progress(i + 1, static_cast<std::size_t>(list.Count()));
    QCoreApplication::processEvents();
  });
  return run;
}

std::vector<Text> Unconverted(const TScrollListBox& list, const ConversionRun& run) {
  const std::vector<Text>& entries = list.Items();
  const std::size_t done = std::min(run.records.Count(), entries.size());
  return std::vector<Text>(entries.begin() + static_cast<std::ptrdiff_t>(done), entries.end());
}

void ApplyOutcome(const RunOutcome& outcome, TScrollListBox& list, const std::vector<Text>& unconverted) {
  if (outcome.closedBy != RunOutcome::Closed::CloseButton) return;
  std::vector<Text> entries = outcome.failedPaths;
  entries.insert(entries.end(), unconverted.begin(), unconverted.end());
  list.Clear();
  list.AddRange(std::move(entries));
}

QString ProgressTitle(std::size_t done, std::size_t total) {
  return QStringLiteral("ナモル - 変換中 ") + Grouped(done) + QStringLiteral(" / ") + Grouped(total);
}

bool ProgressPace::Due() {
  const auto now = clock_ ? clock_() : std::chrono::steady_clock::now();
  if (started_ && now - last_ < std::chrono::milliseconds(100)) return false;
  started_ = true;
  last_ = now;
  return true;
}

}  // namespace namoru
