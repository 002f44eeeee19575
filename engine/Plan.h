#pragma once
// What a run would do, told before it runs, without touching any file: the
// dry run of namoru-batch line by line, and the converter's plan of a whole
// list, which also foresees the renames that would fail and the error that
// would stop the run.

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "ChangeLog.h"
#include "Run.h"
#include "Settings.h"
#include "Text.h"

namespace namoru {

// The line a dry run gives for a built record:
// "P → Q ： 変更予定、作成 YYYY/MM/DD hh:mm:ss 更新 YYYY/MM/DD hh:mm:ss、属性 0x20",
// "P ： ファイル名変更なし、ファイル日時変更なし、属性 0x20", or "P ： 変更不可"
// for a file the run would refuse.
Text DryRunLine(const ChangeLog& record, const ChangeSettings& settings);

struct RunPlan {
  // One line per registered file, in list order: its dry-run line, followed
  // by what the run would meet there in "（…）" (why a file is refused, why
  // its rename would fail, the error that would stop the run there).
  std::vector<Text> lines;
  // The position at which an error would stop the run; nothing when it would
  // reach the end of the list.
  std::optional<std::size_t> stopsAt;
  // Whether the run would refuse a file or fail to rename one.
  bool anyFails = false;
};

// Plans the run over the paths as it would go with these settings, file by
// file in list order: each record is built as the run builds it, and the
// renames are replayed in order against the folders as they are now, so that
// a name still held by a file that has not been renamed away earlier in the
// run, or given to an earlier file of the run, shows up as a failing rename.
// Touches no file. Nothing when no switch is on.
RunPlan PlanConversion(const PathSource& paths, const ChangeSettings& settings);

// What the plan says of one file.
struct PlannedFile {
  std::size_t position = 0;
  // The file's record as the run would build it; nothing where the run would
  // not build one (it stops before or at the file, or an earlier file of the
  // run took the file away). Valid during the call only.
  const ChangeLog* record = nullptr;
  Text line;        // the file's line of the plan
  Text note;        // what the run would meet there, as the line tells it in "（…）"; empty: nothing
  bool fails = false;       // the run would refuse the file or fail to rename it
  bool stopsHere = false;   // an error would stop the run at this file
  bool notReached = false;  // the run would stop before this file
};

// The same plan, file by file, as it is made: eachFile gets each file in list
// order and ends the plan early by giving false.
void PlanFiles(const PathSource& paths, const ChangeSettings& settings,
               const std::function<bool(const PlannedFile&)>& eachFile);

}  // namespace namoru
