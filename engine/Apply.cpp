#include "Apply.h"

#include "Path.h"
#include "FileTime.h"
#include "os/Os.h"

namespace namoru {

namespace {

const ResultTexts& Texts() { return ResultLineTexts(); }

void EndWithShortLine(ChangeLog& r, std::size_t i, ResultLog& log) {
  r.NameFailed = r.AttrFailed = r.TimeFailed = 1;
  log.Replace(i, r.OldPath + Texts().unchangeable);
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
  auto utc = [](const SystemTime& local) -> std::optional<FileTime> {
    std::optional<FileTime> t = SystemTimeToFileTime(local);
    if (!t) return std::nullopt;
    return LocalToUtc(*t);
  };
  std::optional<FileTime> creation = utc(r.NewMakeTime);
  std::optional<FileTime> write = utc(r.NewUpdateTime);
  std::optional<FileTime> access = utc(r.NewAccessTime);
  if (!creation || !write || !access) return false;
  return os.SetFileTimes(file.fd, file.state, *creation, *access, *write).ok();
}

// The steps of one record. writeTimes is false where an undo leaves the times
// alone because the run could not set them.
void ApplyRecord(ChangeLog& r, std::size_t i, bool timeSetting, bool writeTimes, ResultLog& log,
                 std::optional<FileIdentity>* after = nullptr) {
  Os& os = TheOs();
  const ResultTexts& t = Texts();
  const Text& p = r.OldPath;
  const Text& q = r.NewPath;

  if (r.OldAttr == kAttrFailed) return EndWithShortLine(r, i, log);
  if (r.OldAttr & kAttrReadOnly) {
    if (!os.SetFileAttributes(p, r.OldAttr & ~kAttrReadOnly)) return EndWithShortLine(r, i, log);
  }

  const Text* timePart = &t.timeUnchanged;
  if (!timeSetting) {
    r.NewMakeTime = r.OldMakeTime;
    r.NewUpdateTime = r.OldUpdateTime;
    r.NewAccessTime = r.OldAccessTime;
  } else if (writeTimes) {
    const Result<OpenedFile> file = os.OpenFile(p, Access::Write);
    if (!file) {
      // Give the file back the read-only bit that was cleared for the open.
      if ((r.OldAttr & kAttrReadOnly) && !os.SetFileAttributes(p, r.OldAttr)) {
        return EndWithReadOnlyCleared(r, i, log);
      }
      return EndWithShortLine(r, i, log);
    }
    // Times the run could not read mean nothing: write none of them.
    if (r.TimesRead && WriteTimes(os, *file, r)) {
      timePart = &t.timeWritten;
    } else {
      r.TimeFailed = 1;
      timePart = &t.timeFailed;
    }
  }  // the file is closed here, before it is renamed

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

  const Text& target = r.NameFailed ? p : q;
  const Text* attrPart;
  if (os.SetFileAttributes(target, r.NewAttr, after)) {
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
        SysText("属性変更なし"),        SysText("属性変更成功"),           SysText("属性変更失敗")};
  };
  // The code page is fixed at start-up; tests switch it, so keep one set per page.
  if (ActiveCodePage() == CodePage::Cp932) {
    static const ResultTexts cp932 = make();
    return cp932;
  }
  static const ResultTexts utf8 = make();
  return utf8;
}

// A new path must stay in the file's folder: same folder part, and a last
// element that is a name (not empty, "." or "..", which SplitPath files under
// the folder part). A text with a separator in it fails here, before the file
// system could take it as a move.
bool StaysInFolder(const Text& from, const Text& to) {
  PathParts a = SplitPath(from, kHostSyntax, ActiveCodePage());
  PathParts b = SplitPath(to, kHostSyntax, ActiveCodePage());
  return a.folder == b.folder && !(b.name.empty() && b.ext.empty());
}

void ApplyChange(ChangeLogList& records, std::size_t i, bool timeSetting, ResultLog& log,
                 std::optional<FileIdentity>* after) {
  if (after) after->reset();
  ApplyRecord(records.At(i), i, timeSetting, true, log, after);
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
