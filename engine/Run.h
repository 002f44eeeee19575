#pragma once
// The conversion run over a list of registered paths.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Apply.h"
#include "ChangeLog.h"
#include "Settings.h"
#include "Text.h"

namespace namoru {

// The record of the file at position: new path, present and target times (when
// the timestamp switch is on), present and target attribute word. Throws
// ConversionError for an invalid start value or an impossible date; nothing of
// the file has been changed then.
ChangeLog BuildChangeLog(const Text& path, std::int64_t position, const ChangeSettings& settings);

// Entry i of the registered list, or nothing past its end; asked afresh before
// each file.
using PathSource = std::function<std::optional<Text>(std::size_t)>;
// Called after each file has been applied, with its position.
using AfterFile = std::function<void(std::size_t)>;

// Builds record i, appends line i (the registered path), applies it, calls
// afterFile, for i = 0, 1, ... while the source has entries. A ConversionError
// propagates; the files before it keep their changes and their records and lines.
// Does nothing when no switch is on.
void RunConversion(const PathSource& paths, const ChangeSettings& settings,
                   ChangeLogList& records, ResultLog& log, const AfterFile& afterFile = {});
void RunConversion(const std::vector<Text>& paths, const ChangeSettings& settings,
                   ChangeLogList& records, ResultLog& log, const AfterFile& afterFile = {});

// One run as the windows hand it on: the settings it ran with, the record of
// each file and the result lines, line i belonging to record i.
struct ConversionRun {
  ChangeSettings settings;
  ChangeLogList records;
  LinesResultLog lines;
};

// RunConversion with run's settings, into its records and lines.
void RunConversion(const PathSource& paths, ConversionRun& run, const AfterFile& afterFile = {});

}  // namespace namoru
