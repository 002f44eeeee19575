#include "Apply.h"

#include <string_view>
#include <utility>

#include "Path.h"
#include "FileTime.h"
#include "os/Lanes.h"
#include "os/Os.h"
#include "os/SmbPath.h"

namespace namoru {

namespace {

const ResultTexts& Texts() { return ResultLineTexts(); }

void EndWithShortLine(ChangeLog& r, std::size_t i, ResultLog& log) {
  r.NameFailed = r.AttrFailed = r.TimeFailed = 1;
  if (r.NameProblem.empty()) return log.Replace(i, r.OldPath + Texts().unchangeable);
  // A file left alone because its new name could not be made: the line says why.
  log.Replace(i, r.OldPath + Texts().unchangeable + SysText("（") + r.NameProblem + SysText("）"));
}

// The record's target times in UTC, nothing when one of them is no date.
struct UtcTimes {
  FileTime creation, access, write;
};
// A creation time the record keeps is 0, "as it is", on a local file; a
// share's request carries all three times anyway.
std::optional<UtcTimes> TargetTimes(const ChangeLog& r) {
  std::optional<FileTime> creation = SystemTimeToFileTime(r.NewMakeTime);
  std::optional<FileTime> write = SystemTimeToFileTime(r.NewUpdateTime);
  std::optional<FileTime> access = SystemTimeToFileTime(r.NewAccessTime);
  if (!creation || !write || !access) return std::nullopt;
  const bool keepCreation = r.KeepMakeTime && !IsSmbPath(r.OldPath);
  return UtcTimes{keepCreation ? 0 : LocalToUtc(*creation), LocalToUtc(*access), LocalToUtc(*write)};
}

bool WriteKeptTimes(Os& os, KeptFile& kept, const ChangeLog& r) {
  const std::optional<UtcTimes> t = TargetTimes(r);
  if (!t) return false;
  // The attribute step follows on this file: a stored value written for the
  // creation time may take its word as well.
  const WordAhead ahead{r.NewAttr, &r.OldPath, &r.NewPath};
  return os
      .SetKeptFileTimes(kept.file->fd, kept.file->state, t->creation, t->access, t->write,
                        kept.known ? &*kept.known : nullptr, &ahead)
      .ok();
}

// The read-only bit was cleared for the open, the open failed, and the bit
// could not be given back either (a volume remounted read-only meanwhile): the
// file was changed after all, so it is no refused file. The line says that
// nothing asked for was done; the record keeps the word the file has now, so
// that the undo looks for the file and gives the bit back.
void EndWithReadOnlyCleared(ChangeLog& r, std::size_t i, ResultLog& log) {
  const ResultTexts& t = Texts();
  r.NameFailed = r.TimeFailed = 1;
  r.AttrFailed = 0;
  r.NewAttr = r.OldAttr & ~kAttrReadOnly;
  Text line = r.OldPath;
  if (r.OldPath == r.NewPath) {
    line += t.nameUnchanged;
  } else {
    line += t.arrow;
    line += r.NewPath;
    line += t.renameFailed;
  }
  line += t.comma;
  line += t.timeFailed;
  line += t.comma;
  line += t.attrFailed;
  log.Replace(i, line);
}

bool WriteTimes(Os& os, const OpenedFile& file, const ChangeLog& r) {
  const std::optional<UtcTimes> t = TargetTimes(r);
  if (!t) return false;
  // The attribute step follows: on a share its word goes with the times.
  return SetFileTimesAhead(os, file.fd, file.state, t->creation, t->access, t->write, r.NewAttr).ok();
}

// The steps of one record. writeTimes is false where an undo leaves the times
// alone because the run could not set them.
void ApplyRecord(ChangeLog& r, std::size_t i, bool timeSetting, bool writeTimes, ResultLog& log,
                 std::optional<FileIdentity>* after = nullptr, KeptFile* kept = nullptr) {
  const SameLocalBias oneBias;
  Os& os = TheOs();
  const ResultTexts& t = Texts();
  const Text& p = r.OldPath;
  const Text& q = r.NewPath;

  if (r.OldAttr == kAttrFailed) return EndWithShortLine(r, i, log);
  if (timeSetting && r.TimeRefused != TimeRefusal::None) {
    // A time rule could not be met: the file is left as it is.
    r.NameFailed = r.AttrFailed = r.TimeFailed = 1;
    return log.Replace(i, r.OldPath + t.unchangeable + TimeRefusalText(r.TimeRefused));
  }
  if (r.OldAttr & kAttrReadOnly) {
    kept = nullptr;  // what was read before the bit is cleared no longer holds
    if (!os.SetFileAttributes(p, r.OldAttr & ~kAttrReadOnly)) return EndWithShortLine(r, i, log);
  }

  const Text* timePart = &t.timeUnchanged;
  // On a share the times go after the rename, in one request with the word
  // (the rename may change the word there); the file stays open across it.
  std::optional<OpenedFile> timesAfterRename;
  if (!timeSetting) {
    r.NewMakeTime = r.OldMakeTime;
    r.NewUpdateTime = r.OldUpdateTime;
    r.NewAccessTime = r.OldAccessTime;
  } else if (writeTimes && kept && kept->file) {
    // Open since the record was built, for reading and writing alike; it stays
    // open through the rename, for the attribute step.
    if (r.TimesRead && WriteKeptTimes(os, *kept, r)) {
      timePart = &t.timeWritten;
    } else {
      r.TimeFailed = 1;
      timePart = &t.timeFailed;
    }
  } else if (writeTimes) {
    Result<OpenedFile> file = os.OpenFile(p, Access::Write);
    if (!file) {
      // Give the file back the read-only bit that was cleared for the open.
      if ((r.OldAttr & kAttrReadOnly) && !os.SetFileAttributes(p, r.OldAttr)) {
        return EndWithReadOnlyCleared(r, i, log);
      }
      return EndWithShortLine(r, i, log);
    }
    // Times the run could not read mean nothing: write none of them.
    if (r.TimesRead && TimesAfterRename(p)) {
      timesAfterRename = std::move(*file);
    } else if (r.TimesRead && WriteTimes(os, *file, r)) {
      timePart = &t.timeWritten;
    } else {
      r.TimeFailed = 1;
      timePart = &t.timeFailed;
    }
  }  // the file is closed here, before it is renamed (but on a share)

  Text line;
  line.reserve(p.size() * 2 + 96);
  line += p;
  if (p == q) {
    line += t.nameUnchanged;
  } else {
    line += t.arrow;
    line += q;
    if (StaysInFolder(p, q) && os.MoveFile(p, q)) {
      line += t.renamed;
    } else {
      r.NameFailed = 1;
      line += t.renameFailed;
    }
  }

  if (timesAfterRename) {
    if (WriteTimes(os, *timesAfterRename, r)) {
      timePart = &t.timeWritten;
    } else {
      r.TimeFailed = 1;
      timePart = &t.timeFailed;
    }
    timesAfterRename.reset();
  }

  const Text& target = r.NameFailed ? p : q;
  const Text* attrPart;
  static const Fd kNoFile;
  const Status attrDone = kept && kept->known ? os.SetKnownFileAttributes(target, kept->file ? kept->file->fd : kNoFile,
                                                                          *kept->known, r.NewAttr, after)
                                              : os.SetFileAttributes(target, r.NewAttr, after);
  if (attrDone) {
    attrPart = r.NewAttr == r.OldAttr ? &t.attrUnchanged : &t.attrWritten;
  } else {
    r.AttrFailed = 1;
    attrPart = &t.attrFailed;
  }

  line += t.comma;
  line += *timePart;
  line += t.comma;
  line += *attrPart;
  log.Replace(i, line);
}

}  // namespace

const ResultTexts& ResultLineTexts() {
  auto make = [] {
    return ResultTexts{
        SysText(" ： 変更不可"),        SysText(" ： ファイル名変更なし"), SysText(" → "),
        SysText(" ： 変更成功"),        SysText(" ： 変更失敗"),           SysText("、"),
        SysText("ファイル日時変更なし"), SysText("ファイル日時変更成功"),   SysText("ファイル日時変更失敗"),
        SysText("属性変更なし"),        SysText("属性変更成功"),           SysText("属性変更失敗"),
        SysText("（撮影日時なし）"),    SysText("（撮影日時を読み取れません）"),
        SysText("（日時が1980年から2100年の範囲外になります）")};
  };
  // The code page is fixed at start-up; tests switch it, so keep one set per page.
  if (ActiveCodePage() == CodePage::Cp932) {
    static const ResultTexts cp932 = make();
    return cp932;
  }
  static const ResultTexts utf8 = make();
  return utf8;
}

const Text& TimeRefusalText(TimeRefusal refusal) {
  static const Text kNone;
  const ResultTexts& t = Texts();
  switch (refusal) {
    case TimeRefusal::NoDateTaken: return t.noDateTaken;
    case TimeRefusal::DateUnreadable: return t.dateUnreadable;
    case TimeRefusal::OutOfRange: return t.timeOutOfRange;
    case TimeRefusal::None: break;
  }
  return kNone;
}

// A new path must stay in the file's folder: same folder part, and a last
// element that is a name (not empty, "." or "..", which SplitPath files under
// the folder part). A text with a separator in it fails here, before the file
// system could take it as a move.
bool StaysInFolder(const Text& from, const Text& to) {
  // SplitPath's answer without its copies: in the host's syntax every "/" byte
  // separates (it is never part of a two-byte character), so the folder part
  // ends at the last one, except where the last element is "." or "..".
  static_assert(kHostSyntax == PathSyntax::Posix);
  const auto split = [](std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t end = slash == std::string_view::npos ? 0 : slash + 1;
    return std::pair{path.substr(0, end), path.substr(end)};
  };
  const auto [toFolder, toLast] = split(to);
  if (toLast.empty() || toLast == "." || toLast == "..") return false;
  const auto [fromFolder, fromLast] = split(from);
  if (fromLast == "." || fromLast == "..") return std::string_view(from) == toFolder;
  return fromFolder == toFolder;
}

void ApplyChange(ChangeLogList& records, std::size_t i, bool timeSetting, ResultLog& log,
                 std::optional<FileIdentity>* after) {
  ApplyChange(records, i, timeSetting, log, after, nullptr);
}

void ApplyChange(ChangeLogList& records, std::size_t i, bool timeSetting, ResultLog& log,
                 std::optional<FileIdentity>* after, KeptFile* kept) {
  if (after) after->reset();
  ApplyRecord(records.At(i), i, timeSetting, true, log, after, kept);
  if (kept) *kept = KeptFile();  // the file is closed here
}

void ReverseChange(ChangeLog& r) {
  if (!r.NameFailed) std::swap(r.OldPath, r.NewPath);
  if (!r.AttrFailed) std::swap(r.OldAttr, r.NewAttr);
  if (!r.TimeFailed) {
    std::swap(r.OldMakeTime, r.NewMakeTime);
    std::swap(r.OldUpdateTime, r.NewUpdateTime);
    std::swap(r.OldAccessTime, r.NewAccessTime);
  }
}

void UndoChanges(ChangeLogList& records, bool timeSetting, ResultLog& log) {
  const ResultTexts& t = Texts();
  for (std::size_t i = 0; i < log.Count() && i < records.Count(); ++i) {
    ChangeLog& r = records.At(i);
    if (NothingReached(r)) {
      // The undo has nothing to take back.
      log.Replace(i, r.OldPath + t.nameUnchanged + t.comma + t.timeUnchanged + t.comma +
                         t.attrUnchanged);
      continue;
    }
    ReverseChange(r);
    // A step that failed in the run is left alone rather than tried again: the
    // undo never makes a change that the run did not make.
    if (r.NameFailed) r.NewPath = r.OldPath;
    if (r.AttrFailed) r.OldAttr = r.NewAttr = TheOs().GetFileAttributes(r.OldPath);
    ApplyRecord(r, i, timeSetting, !r.TimeFailed, log);
  }
}

}  // namespace namoru
