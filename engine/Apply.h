#pragma once
// Carrying a record out on its file, and undoing a whole run.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "ChangeLog.h"
#include "os/FileSnapshot.h"
#include "os/Os.h"
#include "Text.h"

namespace namoru {

// The lines of the result window: line i belongs to record i. A window keeps
// them in its list; the command-line front prints each line when it is replaced.
class ResultLog {
 public:
  virtual ~ResultLog() = default;
  virtual void Append(const Text& line) = 0;
  virtual void Replace(std::size_t i, const Text& line) = 0;
  virtual std::size_t Count() const = 0;
};

// A result log that keeps its lines in memory.
class LinesResultLog : public ResultLog {
 public:
  void Append(const Text& line) override { lines_.push_back(line); }
  void Replace(std::size_t i, const Text& line) override { lines_.at(i) = line; }
  std::size_t Count() const override { return lines_.size(); }
  const std::vector<Text>& Lines() const { return lines_; }
  // Hands the lines over and leaves the log empty.
  std::vector<Text> TakeLines() { return std::exchange(lines_, {}); }
  void Clear() { lines_.clear(); }

 private:
  std::vector<Text> lines_;
};

// The parts of a result line, in the active code page.
struct ResultTexts {
  Text unchangeable, nameUnchanged, arrow, renamed, renameFailed, comma;
  Text timeUnchanged, timeWritten, timeFailed;
  Text attrUnchanged, attrWritten, attrFailed;
  // After unchangeable, why a time rule left the file alone: "（撮影日時なし）" ...
  Text noDateTaken, dateUnreadable, timeOutOfRange;
};
const ResultTexts& ResultLineTexts();

// The reason a time rule gives for leaving a file alone, as the lines say it
// after " ： 変更不可"; empty for TimeRefusal::None.
const Text& TimeRefusalText(TimeRefusal refusal);

// Applies record i: read-only bit, times (when timeSetting), rename, attribute
// word; sets failure marks and replaces line i of the log.
// after, when given, receives the file the record's path leads to once it is
// done, as the attribute step left it (nothing when that step failed or the
// file was refused).
void ApplyChange(ChangeLogList& records, std::size_t i, bool timeSetting, ResultLog& log,
                 std::optional<FileIdentity>* after = nullptr);

// What building a record read and keeps for applying it, so that nothing is
// opened or read twice: the file, open to read and checked as writable (none
// where it was not opened so), and its attribute word as read. Given to ApplyChange, it is used
// up there, the file closed once its record is done. A read-only file is never
// kept: its bit is cleared before anything else.
struct KeptFile {
  std::optional<OpenedFile> file;
  std::optional<KnownAttributes> known;
};
void ApplyChange(ChangeLogList& records, std::size_t i, bool timeSetting, ResultLog& log,
                 std::optional<FileIdentity>* after, KeptFile* kept);

// Exchanges old and new values of every step whose mark is clear.
void ReverseChange(ChangeLog& record);

// Undoes a run: for each line of the log, ReverseChange and apply again. A step
// that failed in the run, and a file that could not be changed at all, are left
// alone (their parts read "...変更なし").
void UndoChanges(ChangeLogList& records, bool timeSetting, ResultLog& log);

// Whether a rename from one path to the other keeps the file in its folder
// under a name (a run renames only so, and an undo only back so).
bool StaysInFolder(const Text& from, const Text& to);

// True when at least one mark of the record is set.
inline bool HasFailure(const ChangeLog& r) { return r.NameFailed || r.AttrFailed || r.TimeFailed; }

// True when every mark of the record is set: nothing of the run reached the
// file, so there is nothing to undo and no file to look for afterwards.
inline bool NothingReached(const ChangeLog& r) { return r.NameFailed && r.AttrFailed && r.TimeFailed; }

// The path the record's file has once the run is done with it.
inline const Text& PathAfterRun(const ChangeLog& r) { return r.NameFailed ? r.OldPath : r.NewPath; }

}  // namespace namoru
