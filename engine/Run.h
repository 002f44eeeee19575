#pragma once
// The conversion run over a list of registered paths.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Apply.h"
#include "ChangeLog.h"
#include "Settings.h"
#include "Text.h"
#include "os/FileSnapshot.h"

namespace namoru {

class RunJournal;

// The record of the file at position: new path, present and target times (when
// the timestamp switch is on), present and target attribute word. Throws
// ConversionError for an invalid start value or an impossible date; nothing of
// the file has been changed then. Only a regular file (or a link to one) is
// converted: anything else, and a path that cannot be examined, gets the
// attribute word kAttrFailed, and the run refuses it whole. found, when given,
// receives what the path named as the record was built (nothing when it could
// not be examined).
ChangeLog BuildChangeLog(const Text& path, std::int64_t position, const ChangeSettings& settings,
                         std::optional<FileSnapshot>* found = nullptr);
// The same, keeping for ApplyChange what it read (with the timestamp switch
// on, the file open to read and write): kept is filled where the record can be
// applied from it, and left empty otherwise. seen: the status of path that its
// registration has just read, taken in place of a look of its own.
ChangeLog BuildChangeLog(const Text& path, std::int64_t position, const ChangeSettings& settings,
                         std::optional<FileSnapshot>* found, KeptFile* kept, const struct stat* seen = nullptr);

// Entry i of the registered list, or nothing past its end.
using PathSource = std::function<std::optional<Text>(std::size_t)>;
// Called after each file has been applied, with its position.
using AfterFile = std::function<void(std::size_t)>;

struct RunHooks {
  AfterFile afterFile;
  // Asked before each file is touched; true stops the run there (the files
  // before keep their changes, records and lines).
  std::function<bool()> stopBefore;
  // Where the run's journal goes; none: the run keeps none.
  RunJournal* journal = nullptr;
  // Asked before a file is planned ahead of one that waits to be changed (the
  // files of a group after its first): false ends the group there, so that a
  // source whose next path is still to come (a pipe) never keeps the files
  // already planned waiting for it.
  std::function<bool()> nextPathAtHand;
  // Asked right after the source has handed a path: the status its
  // registration read of it just before, if any. Planning takes it in place of
  // a look of its own; a file planned again looks afresh.
  std::function<const struct stat*()> seenOfPath;
};

// Builds record i, appends line i (the registered path), applies it, calls
// afterFile, for i = 0, 1, ... while the source has entries. Each file is
// changed exactly as if it had been planned right before it is touched (so a
// rename into a name that an earlier file has just given up succeeds).
//
// With a journal, files are planned in groups ahead of the changes: the
// group's intents are on the disk before its first file is touched, and the
// outcomes follow the group. A journal that cannot be written throws
// JournalError before the next file is touched.
//
// A ConversionError propagates; the files before it keep their changes and
// their records and lines (and, with a journal, their records in it). Does
// nothing when no switch is on.
void RunConversion(const PathSource& paths, const ChangeSettings& settings, ChangeLogList& records,
                   ResultLog& log, const RunHooks& hooks);
void RunConversion(const PathSource& paths, const ChangeSettings& settings,
                   ChangeLogList& records, ResultLog& log, const AfterFile& afterFile = {});
void RunConversion(const std::vector<Text>& paths, const ChangeSettings& settings,
                   ChangeLogList& records, ResultLog& log, const AfterFile& afterFile = {});
void RunConversion(const std::vector<Text>& paths, const ChangeSettings& settings, ChangeLogList& records,
                   ResultLog& log, const RunHooks& hooks);

// The UTC last-write time (ns since 1970) that applying the record writes, or
// nothing when it writes none.
std::optional<std::int64_t> PlannedLastWriteNs(const ChangeLog& record, bool timeSetting);

// One run as the windows hand it on: the settings it ran with, the record of
// each file and the result lines, line i belonging to record i; where its
// journal is, and the message of the error that stopped it (the files before
// it have their records and lines).
struct ConversionRun {
  ChangeSettings settings;
  ChangeLogList records;
  LinesResultLog lines;
  Text journal;  // empty: the run keeps none
  std::optional<Text> stoppedBy;
};

// RunConversion with run's settings, into its records and lines.
void RunConversion(const PathSource& paths, ConversionRun& run, const AfterFile& afterFile = {});

}  // namespace namoru
