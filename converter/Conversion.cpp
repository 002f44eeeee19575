#include "Conversion.h"

#include <QCoreApplication>

#include "components/Scrolllistbox.h"
#include "engine/Errors.h"
#include "engine/journal/JournalFolder.h"
#include "result/Log.h"

namespace namoru {

ConversionRun RunOverList(const TScrollListBox& list, const ChangeSettings& settings) {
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
  hooks.afterFile = [](std::size_t) { QCoreApplication::processEvents(); };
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

void ApplyOutcome(const RunOutcome& outcome, TScrollListBox& list) {
  if (outcome.closedBy != RunOutcome::Closed::CloseButton) return;
  list.Clear();
  list.AddRange(outcome.failedPaths);
}

}  // namespace namoru
