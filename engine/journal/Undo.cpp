#include "Undo.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "JournalFolder.h"
#include "JournalWriter.h"
#include "UndoDecision.h"
#include "engine/Apply.h"
#include "engine/os/Os.h"
#include "engine/os/VolumeSync.h"

namespace namoru {
namespace {

// Positions of a run, for counting its files. A run numbers its files 0, 1,
// 2 ..., so a bit per position holds a long run in little memory; a position
// far beyond the records read so far (only a damaged or foreign file has one)
// goes into a tree instead.
class Positions {
 public:
  // records: how many records have been read, this one included.
  void Insert(std::uint64_t position, std::uint64_t records) {
    if (far_.count(position) != 0) return;
    if (position < kDense + 4 * records) {
      if (position >= bits_.size()) bits_.resize(position + 1);
      bits_[position] = true;
    } else {
      far_.insert(position);
    }
  }
  bool Contains(std::uint64_t position) const {
    return (position < bits_.size() && bits_[position]) || far_.count(position) != 0;
  }
  // Calls f once for every position.
  template <class F>
  void ForEach(F f) const {
    for (std::uint64_t p = 0; p < bits_.size(); ++p) {
      if (bits_[p]) f(p);
    }
    for (const std::uint64_t p : far_) f(p);
  }

 private:
  static constexpr std::uint64_t kDense = 65536;
  std::vector<bool> bits_;
  std::set<std::uint64_t> far_;
};

// The journal's bytes through the layer, read in large pieces: the scanner
// asks for a few bytes at a time.
class FileSource : public ByteSource {
 public:
  explicit FileSource(const Fd& fd) : fd_(fd) {}
  std::optional<std::size_t> Read(char* out, std::size_t size) override {
    std::size_t given = 0;
    while (given < size) {
      if (pos_ == filled_) {
        const Result<std::size_t> n = TheOs().ReadSome(fd_, buffer_.data(), buffer_.size());
        if (!n) {
          error_ = n.Error();
          return std::nullopt;
        }
        if (*n == 0) break;
        pos_ = 0;
        filled_ = *n;
        total_ += filled_;
      }
      const std::size_t n = std::min(size - given, filled_ - pos_);
      std::copy_n(buffer_.data() + pos_, n, out + given);
      pos_ += n;
      given += n;
    }
    return given;
  }
  // Reads on to the end: the number of bytes the file holds.
  std::uint64_t Drain() {
    char sink[4096];
    while (Read(sink, sizeof sink).value_or(0) != 0) {
    }
    return total_;
  }
  int Error() const { return error_; }

 private:
  const Fd& fd_;
  std::vector<char> buffer_ = std::vector<char>(1 << 16);
  std::size_t pos_ = 0;
  std::size_t filled_ = 0;
  std::uint64_t total_ = 0;
  int error_ = 0;
};

// A journal opened to read; a FIFO or a device named by mistake must not
// hang the undo, and reads as no journal.
Result<Fd> OpenJournal(const Text& path) { return TheOs().OpenToRead(path, Wait::No); }

// Looks the paths up for the decision, keeping the status each look read, so
// that putting the file back needs no look of its own.
class Looks {
 public:
  std::optional<FileIdentity> operator()(const Text& path) {
    struct stat st;
    Result<FileIdentity> id = TheOs().Identify(path, &st);
    if (id) seen_.emplace_back(path, st);
    return id;
  }
  const struct stat* Of(const Text& path) const {
    for (const auto& [p, st] : seen_) {
      if (p == path) return &st;
    }
    return nullptr;
  }

 private:
  std::vector<std::pair<Text, struct stat>> seen_;
};

Text NoChangeLine(const Text& path) {
  const ResultTexts& t = ResultLineTexts();
  return path + t.nameUnchanged + t.comma + t.timeUnchanged + t.comma + t.attrUnchanged;
}

Text LeftAloneLine(const UndoDecision& d) {
  const char* reason = "";
  switch (d.reason) {
    case LeftAloneReason::NotFound:
      reason = " ： 変更なし（ファイルが見つかりません）";
      break;
    case LeftAloneReason::ChangedSince:
      reason = " ： 変更なし（ファイルが実行後に変更されています）";
      break;
    case LeftAloneReason::AfterUnknown:
    case LeftAloneReason::None:
      reason = " ： 変更なし（実行後のファイルを確認できません）";
      break;
  }
  return d.path + SysText(reason);
}

// The run's record turned around and applied once more, as undo files of
// version 1 have always been taken back.
class OneLine : public ResultLog {
 public:
  void Append(const Text&) override {}
  void Replace(std::size_t, const Text& line) override { line_ = line; }
  std::size_t Count() const override { return 1; }
  Text line_;
};

EntryUndone UndoAsBefore(const JournalEntry& e, bool timeSetting) {
  const ChangeLog& r = e.record;
  const std::uint8_t marks[] = {r.NameFailed, r.AttrFailed, r.TimeFailed};
  ChangeLogList one;
  one.Append() = r;
  OneLine log;
  UndoChanges(one, timeSetting, log);
  const ChangeLog& u = one.At(0);
  EntryUndone done;
  done.line = log.line_;
  done.failed = marks[0] != u.NameFailed || marks[1] != u.AttrFailed || marks[2] != u.TimeFailed;
  done.takenBack = !(r.NameFailed && r.AttrFailed && r.TimeFailed);
  return done;
}

EntryUndone TakeBackExactly(const JournalEntry& e, const UndoDecision& d, bool timeSetting, bool mayWait,
                            const struct stat* looked) {
  const ResultTexts& t = ResultLineTexts();
  const ChangeLog& r = e.record;
  Os& os = TheOs();
  EntryUndone done;
  done.takenBack = true;
  const Text* at = &d.path;  // where the file is once its name is back, or is not
  done.line.reserve(d.path.size() + r.OldPath.size() + 128);  // the texts after them fit in the rest
  done.line += d.path;
  if (d.renamed) {
    done.line += t.arrow;
    done.line += r.OldPath;
    const Status moved = StaysInFolder(d.path, r.OldPath) ? os.MoveFile(d.path, r.OldPath) : Status(Failure{EINVAL});
    if (moved) {
      done.line += t.renamed;
      at = &r.OldPath;
    } else if (moved.Error() == EEXIST && mayWait) {
      // The old name is still held, as by a later file of the run that took
      // the name this one gave up: tried again once the others are back.
      EntryUndone waiting;
      waiting.waiting = true;
      return waiting;
    } else {
      done.line += t.renameFailed;
      done.failed = true;
    }
  } else {
    done.line += t.nameUnchanged;
  }
  // Times only where the run may have written them; a step that failed in the
  // run changed nothing there.
  const bool times = timeSetting && r.TimesRead && !(e.hasOutcome && r.TimeFailed);
  // The status read for the decision still holds after the rename back: a
  // rename moves only the status-change time, which nothing here reads.
  // ntfs-3g moves the last-access time as well: there the file is looked at again.
  if (at != &d.path && e.before->nativeAttrib) looked = nullptr;
  const Os::Restored restored =
      looked ? os.RestoreFile(*at, *e.before, times, *looked) : os.RestoreFile(*at, *e.before, times);
  done.line += t.comma;
  done.line += !times ? t.timeUnchanged : restored.times.ok() ? t.timeWritten : t.timeFailed;
  done.line += t.comma;
  const bool attrChanged = r.OldAttr != r.NewAttr && !(e.hasOutcome && r.AttrFailed);
  done.line += !restored.attributes.ok() ? t.attrFailed : attrChanged ? t.attrWritten : t.attrUnchanged;
  done.failed = done.failed || !restored.attributes.ok() || (times && !restored.times.ok());
  return done;
}

Text Quoted(const Text& path) { return "'" + path + "'"; }

}  // namespace

Text FormatLocalTime(std::int64_t ns) {
  const std::int64_t second = 1'000'000'000;
  const time_t t = (ns - (ns % second + second) % second) / second;
  struct tm local {};
  localtime_r(&t, &local);
  char s[48];
  std::snprintf(s, sizeof s, "%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return s;
}

Text UndoRefusalText(const Text& path, const JournalCheck& check) {
  switch (check.refusal) {
    case UndoRefusal::CannotOpen:
      return SysText("取り消しファイルを開けません: ") + Quoted(path) + " (" + std::strerror(check.error) + ")";
    case UndoRefusal::NotJournal:
      return Quoted(path) + SysText(" は namoru-batch の取り消しファイルではありません（何も変更していません）");
    case UndoRefusal::UnknownVersion:
      return Quoted(path) + SysText(" はこの版では読めない取り消しファイルです（版 ") +
             std::to_string(check.header.version) + SysText("、何も変更していません）");
    case UndoRefusal::Damaged:
      return Quoted(path) + SysText(" は壊れているため使えません（何も変更していません）");
    case UndoRefusal::ReadError:
      return SysText("取り消しファイルを読めません: ") + Quoted(path) + " (" + std::strerror(check.error) + ")";
    case UndoRefusal::AlreadyTakenBack:
      return Quoted(path) + SysText(" の実行は ") + FormatLocalTime(check.takenBack->whenNs) +
             SysText(check.takenBack->by == TakenBackBy::Window
                         ? " に変換ウィンドウで元に戻しています（何も変更していません）"
                         : " に元に戻しています（何も変更していません）");
    case UndoRefusal::None:
      break;
  }
  return Text();
}

Text MarkErrorText(const Text& path, int error) {
  return SysText("元に戻したことを取り消しファイルに記録できませんでした: ") + Quoted(path) + " (" +
         std::strerror(error) + ")";
}

Text UndoProblemText(const Text& path, const UndoSummary& summary) {
  if (summary.readError != 0) return SysText("取り消しファイルを最後まで読めませんでした: ") + Quoted(path);
  if (summary.markError != 0) return MarkErrorText(path, summary.markError);
  return Text();
}

EntryUndone UndoEntry(const JournalEntry& e, bool timeSetting, bool mayWait, bool afterUnfinishedUndo) {
  Looks looks;
  const UndoDecision d = DecideUndo(e, std::ref(looks), afterUnfinishedUndo);
  EntryUndone done;
  switch (d.action) {
    case UndoAction::LeaveAlone:
      done.line = LeftAloneLine(d);
      done.failed = done.leftAlone = true;
      return done;
    case UndoAction::NothingToDo:
      if (e.legacy) return UndoAsBefore(e, timeSetting);
      done.untouched = true;
      // A file the run refused had its line; one it never reached had none.
      if (d.how == Resolution::Refused) done.line = NoChangeLine(d.path);
      return done;
    case UndoAction::TakeBack:
      if (e.legacy || !e.before) return UndoAsBefore(e, timeSetting);
      return TakeBackExactly(e, d, timeSetting, mayWait, looks.Of(d.path));
  }
  return done;
}

JournalCheck CheckJournal(const Text& path) {
  JournalCheck check;
  const Result<Fd> file = OpenJournal(path);
  if (!file) {
    check.refusal = UndoRefusal::CannotOpen;
    check.error = file.Error();
    return check;
  }
  FileSource source(*file);
  JournalScanner scanner(source);
  const HeaderCheck header = scanner.ReadHeader();
  check.header = scanner.Header();
  if (header != HeaderCheck::Ok) {
    check.refusal = source.Error() != 0                       ? UndoRefusal::ReadError
                    : header == HeaderCheck::NotJournal       ? UndoRefusal::NotJournal
                    : header == HeaderCheck::UnknownVersion   ? UndoRefusal::UnknownVersion
                                                              : UndoRefusal::Damaged;
    check.error = source.Error();
    return check;
  }
  Positions planned;
  Positions notReached;
  std::uint64_t records = 0;
  while (const std::optional<RecordGist> record = scanner.Skim()) {
    ++records;
    switch (record->kind) {
      case RecordGist::Kind::Intent:
        ++check.intents;
        planned.Insert(record->position, records);
        break;
      case RecordGist::Kind::Legacy:
        ++check.intents;
        ++check.files;
        break;
      case RecordGist::Kind::Outcome:
        if (!record->reached) notReached.Insert(record->position, records);
        break;
      case RecordGist::Kind::TakenBack:
        if (record->mark.begun) {
          if (!check.undoBegun) check.undoBegun = record->mark;
        } else if (!check.takenBack) {
          check.takenBack = record->mark;
        }
        break;
    }
  }
  planned.ForEach([&](std::uint64_t position) {
    if (!notReached.Contains(position)) ++check.files;
  });
  check.end = scanner.End();
  check.wholeRecords = scanner.WholeRecords();
  check.wholeLength = scanner.WholeLength();
  check.fileLength = source.Drain();
  if (check.end == JournalEnd::ReadError || source.Error() != 0) {
    check.refusal = UndoRefusal::ReadError;
    check.error = source.Error();
  } else if (check.header.version == kLegacyUndoVersion && check.end == JournalEnd::Damaged) {
    // Version 1 records carry no checksum of their own: only the trailer
    // vouches for them, and a trailer that does not check condemns the file.
    check.refusal = UndoRefusal::Damaged;
  } else if (check.takenBack) {
    check.refusal = UndoRefusal::AlreadyTakenBack;
  }
  return check;
}

UndoSummary TakeBackJournal(const Text& path, const JournalCheck& check, TakenBackBy by, const UndoLine& line,
                            const std::function<bool()>& stop) {
  UndoSummary summary;
  // Whether the run's records can be marked: a version 2 journal that is not
  // damaged (bytes after a damaged record may still mean something to someone).
  const bool markable = check.header.version == kJournalVersion && check.end != JournalEnd::Damaged;
  // On the disk before the first file is touched. Should it fail, the undo
  // goes on as before: only a crash in the middle would then leave files
  // part of the way back for the next undo to leave alone.
  if (markable && !check.undoBegun) AppendTakenBack(path, check.wholeLength, TakenBack{NowNs(), by, true});
  const bool afterUnfinishedUndo = check.undoBegun.has_value();
  const Result<Fd> file = OpenJournal(path);
  if (!file) {
    summary.readError = file.Error();
    return summary;
  }
  FileSource source(*file);
  JournalScanner scanner(source);
  if (scanner.ReadHeader() != HeaderCheck::Ok) {
    summary.readError = source.Error() != 0 ? source.Error() : EIO;
    return summary;
  }
  const bool timeSetting = scanner.Header().timeSetting;
  // Files whose old name was held when their turn came, and whether each was
  // resolved without an outcome; tried again at the end, the last first.
  std::vector<std::pair<JournalEntry, bool>> waiting;
  VolumeSync volumes;  // of the files put back
  auto undo = [&](const JournalEntry& e, bool resolved, bool mayWait) {
    if (stop && stop()) {
      summary.stopped = true;
      return false;
    }
    const EntryUndone done = UndoEntry(e, timeSetting, mayWait, afterUnfinishedUndo);
    if (done.waiting) {
      waiting.emplace_back(e, resolved);
      return true;
    }
    ++summary.files;
    if (resolved) ++summary.resolved;
    if (done.takenBack) {
      ++summary.takenBack;
      if (resolved) ++summary.resolvedTakenBack;
    }
    if (done.untouched) ++summary.untouched;
    if (done.takenBack && e.before) volumes.Add(e.before->identity.device, e.record.OldPath);
    if (done.leftAlone) ++summary.leftAlone;
    summary.anyFailed = summary.anyFailed || done.failed;
    if (!done.line.empty()) line(e.position, done.line);
    return true;
  };

  EntryPairing pairing;
  std::vector<JournalEntry> ready;
  while (std::optional<JournalRecord> record = scanner.Next()) {
    pairing.Add(std::move(*record), ready);
    for (const JournalEntry& e : ready) {
      if (!undo(e, false, true)) return summary;
    }
    ready.clear();
  }
  if (scanner.End() == JournalEnd::ReadError) {
    summary.readError = source.Error();
    return summary;
  }
  // Intents without an outcome: the run ended before it could write one.
  for (const JournalEntry& e : pairing.TakeUnpaired()) {
    if (!undo(e, true, true)) return summary;
  }
  // A chain of renames (b took the name a gave up) goes back the other way
  // round: the last of them first.
  for (auto it = waiting.rbegin(); it != waiting.rend(); ++it) {
    if (!undo(it->first, it->second, false)) return summary;
  }
  // Bytes after a damaged record may still mean something to someone; only a
  // journal that ends whole or cut short gets the mark.
  if (markable && scanner.End() != JournalEnd::Damaged) {
    // The files' names, times, modes and attributes first: the file system
    // may write them after the mark otherwise.
    const Status synced = volumes.SyncAll();
    summary.markError = synced ? AppendTakenBack(path, scanner.WholeLength(), TakenBack{NowNs(), by}) : synced.Error();
    summary.markWritten = summary.markError == 0;
  }
  return summary;
}

std::optional<LastRun> NewestRunNotTakenBack(const Text& folder) {
  for (const Text& path : ListJournals(folder)) {
    JournalCheck check = CheckJournal(path);
    if (check.refusal == UndoRefusal::AlreadyTakenBack) continue;
    return LastRun{path, std::move(check)};
  }
  return std::nullopt;
}

}  // namespace namoru
