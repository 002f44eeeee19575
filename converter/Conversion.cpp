#include "Conversion.h"

#include <QCoreApplication>

#include <string>

#include "components/Scrolllistbox.h"
#include "engine/Errors.h"
#include "engine/journal/JournalFolder.h"
#include "result/Log.h"

namespace namoru {


ConversionRun RunOverList(const TScrollListBox& list, const ChangeSettings& settings, const RunWatch& watch) {
  ConversionRun run;
  run.settings = settings;
  // Every run keeps its journal in the state folder, made before the first
  // file is touched: a run that could not be taken back does not start.
  JournalHeader header;
  header.codePage = ActiveCodePage();
  header.timeSetting = settings.ChangeDateTime;
  header.startedNs = NowNs();
  Text message;
  std::unique_ptr<JournalWriter> journal = CreateStateJournal(header, &run.journal, &message);
  if (!journal) {
    run.journal.clear();
    run.stoppedBy = message;
    return run;
  }
  const PathSource paths = [&list](std::size_t i) -> std::optional<Text> {
    if (i < static_cast<std::size_t>(list.Count())) return list.Item(static_cast<int>(i));
    return std::nullopt;
  };
  RunHooks hooks;
  hooks.journal = journal.get();
  hooks.afterFile = [&list, &watch, &run](std::size_t i) {
    if (watch.resultLine && !run.lines.Lines().empty()) watch.resultLine(run.lines.Lines().back());
    if (watch.progress) watch.progress(i + 1, static_cast<std::size_t>(list.Count()));
    QCoreApplication::processEvents();
  };
  // A stop takes effect before the next file is touched; the journal tells
  // that the files planned ahead were never reached.
  hooks.stopBefore = watch.stop;
  try {
    RunConversion(paths, run.settings, run.records, run.lines, hooks);
  } catch (const ConversionError& error) {
    // The files before it keep their changes, and their records and lines,
    // so that they can be seen and taken back.
    run.stoppedBy = error.Message();
  }
  if (std::optional<Text> unfinished = FinishStateJournal(*journal); unfinished && !run.stoppedBy) {
    run.stoppedBy = std::move(unfinished);
  }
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

QString GroupedNumber(std::uint64_t n) {
  // The window's texts are fixed, whatever the locale.
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return QString::fromLatin1(grouped.data(), static_cast<qsizetype>(grouped.size()));
}

QString ProgressTitle(std::size_t done, std::size_t total) {
  return QStringLiteral("ナモル - 変換中 ") + GroupedNumber(done) + QStringLiteral(" / ") + GroupedNumber(total);
}

bool ProgressPace::Due() {
  const auto now = clock_ ? clock_() : std::chrono::steady_clock::now();
  if (started_ && now - last_ < std::chrono::milliseconds(100)) return false;
  started_ = true;
  last_ = now;
  return true;
}

}  // namespace namoru
