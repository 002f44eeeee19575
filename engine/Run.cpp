#include "Run.h"

#include "Serial.h"
#include "Targets.h"
#include "os/Os.h"

namespace namoru {

ChangeLog BuildChangeLog(const Text& path, std::int64_t position, const ChangeSettings& settings) {
  ChangeLog r;
  r.OldPath = path;
  r.NewPath = MakeNewPath(path, position, settings);
  if (settings.ChangeDateTime && ReadOldTimes(r)) {
    r.NewMakeTime = MakeTargetTime(r.OldMakeTime, settings.FileMake);
    r.NewUpdateTime = MakeTargetTime(r.OldUpdateTime, settings.FileUpdate);
    r.NewAccessTime = r.OldAccessTime;
  }
  r.OldAttr = TheOs().GetFileAttributes(path);
  r.NewAttr = MakeTargetAttr(r.OldAttr, settings);
  return r;
}

void RunConversion(const PathSource& paths, const ChangeSettings& settings, ChangeLogList& records,
                   ResultLog& log, const AfterFile& afterFile) {
  if (!settings.AnySwitchOn()) return;
  // Each file is planned and changed before the next one is looked at, so a
  // rename into a name that an earlier file has just given up succeeds. A record
  // is kept only once it is complete: an error while building record i leaves
  // records and lines 0 .. i-1, the files that were changed.
  for (std::size_t i = 0;; ++i) {
    std::optional<Text> path = paths(i);
    if (!path) break;
    ChangeLog record = BuildChangeLog(*path, static_cast<std::int64_t>(i), settings);
    std::size_t index = records.Count();
    records.Append() = std::move(record);
    log.Append(*path);
    ApplyChange(records, index, settings.ChangeDateTime, log);
    if (afterFile) afterFile(i);
  }
}

void RunConversion(const std::vector<Text>& paths, const ChangeSettings& settings,
                   ChangeLogList& records, ResultLog& log, const AfterFile& afterFile) {
  RunConversion(
      [&paths](std::size_t i) -> std::optional<Text> {
        if (i >= paths.size()) return std::nullopt;
        return paths[i];
      },
      settings, records, log, afterFile);
}

void RunConversion(const PathSource& paths, ConversionRun& run, const AfterFile& afterFile) {
  RunConversion(paths, run.settings, run.records, run.lines, afterFile);
}

}  // namespace namoru
