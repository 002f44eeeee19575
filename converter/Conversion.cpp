#include "Conversion.h"

#include <QCoreApplication>

#include "components/Scrolllistbox.h"
#include "result/Log.h"

namespace namoru {

ConversionRun RunOverList(const TScrollListBox& list, const ChangeSettings& settings) {
  ConversionRun run;
  run.settings = settings;
  const PathSource paths = [&list](std::size_t i) -> std::optional<Text> {
    if (i < static_cast<std::size_t>(list.Count())) return list.Item(static_cast<int>(i));
    return std::nullopt;
  };
  RunConversion(paths, run, [](std::size_t) { QCoreApplication::processEvents(); });
  return run;
}

void ApplyOutcome(const RunOutcome& outcome, TScrollListBox& list) {
  if (outcome.closedBy != RunOutcome::Closed::CloseButton) return;
  list.Clear();
  list.AddRange(outcome.failedPaths);
}

}  // namespace namoru
