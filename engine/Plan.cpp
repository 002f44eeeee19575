#include "Plan.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "Apply.h"
#include "Errors.h"
#include "Path.h"
#include "os/Os.h"

namespace namoru {
namespace {

// The texts of the lines, converted to the code page once rather than per line.
struct PlanTexts {
  Text colon, arrow, comma, unchangeable, nameUnchanged, planned, timeUnchanged, timeUnread;
  Text created, updated, attr, open, close;
  Text fromTaken, fromMake, fromUpdate;
  Text missing, notRegular, attrUnreadable, renamedAway, renameFails, nameInvalid, nameTaken, nameGivenEarlier, stopsHere, notReached,
      stoppedAt;

  explicit PlanTexts(CodePage cp) {
    const auto t = [cp](std::string_view utf8) { return FromUtf8(utf8, cp).value_or(Text(utf8)); };
    colon = t(" ： ");
    arrow = t(" → ");
    comma = t("、");
    unchangeable = t("変更不可");
    nameUnchanged = t("ファイル名変更なし");
    planned = t("変更予定");
    timeUnchanged = t("ファイル日時変更なし");
    timeUnread = t("ファイル日時読み取り不可");
    created = t("作成 ");
    updated = t(" 更新 ");
    attr = t("属性 ");
    fromTaken = t("撮影日時");
    fromMake = t("作成日時");
    fromUpdate = t("更新日時");
    open = t("（");
    close = t("）");
    missing = t("ファイルが見つかりません");
    notRegular = t("通常のファイルではありません");
    attrUnreadable = t("属性を読み取れません");
    renamedAway = t(" 番目のファイルの変換で名前が変わっています");
    renameFails = t("名前の変更は失敗します：");
    nameInvalid = t("新しい名前がこのフォルダのファイル名になりません");
    nameTaken = t("同じ名前のファイルがあります");
    nameGivenEarlier = t(" 番目のファイルが先にこの名前になります");
    stopsHere = t("ここで変換が止まります");
    notReached = t("変換されません");
    stoppedAt = t(" 番目のファイルで変換が止まります");
  }
};

const PlanTexts& Texts() {
  // One set per code page: tests switch the code page within one process.
  static const PlanTexts utf8(CodePage::Utf8);
  static const PlanTexts cp932(CodePage::Cp932);
  return ActiveCodePage() == CodePage::Cp932 ? cp932 : utf8;
}

// value in decimal, zero-padded to at least width digits (as "%0*u" writes it).
void AppendDecimal(Text& line, unsigned value, std::size_t width) {
  char digits[10];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const auto n = static_cast<std::size_t>(end - digits);
  if (n < width) line.append(width - n, '0');
  line.append(digits, n);
}

// "yyyy/mm/dd hh:mm:ss"
void AppendTime(Text& line, const SystemTime& t) {
  AppendDecimal(line, t.wYear, 4);
  line += '/';
  AppendDecimal(line, t.wMonth, 2);
  line += '/';
  AppendDecimal(line, t.wDay, 2);
  line += ' ';
  AppendDecimal(line, t.wHour, 2);
  line += ':';
  AppendDecimal(line, t.wMinute, 2);
  line += ':';
  AppendDecimal(line, t.wSecond, 2);
}

// "0x" and the word in upper-case hex without leading zeros.
void AppendWord(Text& line, std::uint32_t word) {
  char digits[8];
  char* end = std::to_chars(digits, digits + sizeof digits, word, 16).ptr;
  for (char* c = digits; c != end; ++c) {
    if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 'a' + 'A');
  }
  line += "0x";
  line.append(digits, static_cast<std::size_t>(end - digits));
}

// Where a time ruled by a source or a shift came from: "（撮影日時 +0 01:00:00）";
// nothing for a time composed from its fields alone.
void AppendSource(Text& line, TimeFrom from, std::int64_t shift, bool creation) {
  if (from == TimeFrom::Same && shift == 0) return;
  const PlanTexts& t = Texts();
  line += t.open;
  const bool fromMake = (from == TimeFrom::Same) == creation;
  line += from == TimeFrom::Taken ? t.fromTaken : fromMake ? t.fromMake : t.fromUpdate;
  if (shift != 0) {
    line += ' ';
    line += FormatShift(shift);
  }
  line += t.close;
}

Text WithNote(Text line, const Text& note) {
  const PlanTexts& t = Texts();
  line += t.open;
  line += note;
  line += t.close;
  return line;
}

// A position as the user counts the list's lines: from 1.
Text Ordinal(std::size_t position) { return std::to_string(position + 1); }

// What a path holds at some point of the run, as far as earlier renames of the
// run changed it: a file renamed away from it, or one renamed to it.
struct Replayed {
  bool present = false;
  std::size_t by = 0;  // the position of the file whose rename did it
};

// The renames of the run replayed in order over the folders as they are now.
class RenameReplay {
 public:
  // The earlier file of the run that renamed a file away from path, if any.
  std::optional<std::size_t> RenamedAway(const Text& path) const {
    const auto it = changed_.find(path);
    if (it == changed_.end() || it->second.present) return std::nullopt;
    return it->second.by;
  }

  // Why renaming from to to at position would fail; nothing when it would succeed.
  std::optional<Text> Failure(const Text& from, const Text& to) const {
    const PlanTexts& t = Texts();
    // The run renames a file only to another name in its own folder.
    if (!StaysInFolder(from, to)) return t.renameFails + t.nameInvalid;
    const auto it = changed_.find(to);
    if (it != changed_.end()) {
      if (!it->second.present) return std::nullopt;  // renamed away earlier in the run
      return t.renameFails + Ordinal(it->second.by) + t.nameGivenEarlier;
    }
    Os& os = TheOs();
    const Result<DirEntry> entry = os.FindEntry(to);
    if (!entry) return std::nullopt;
    // A folder that ignores letter case answers for the file itself when only
    // the case changes; the rename then goes through.
    if (entry->name != LastElement(to)) {
      const Result<FileIdentity> fromId = os.Identify(from);
      const Result<FileIdentity> toId = os.Identify(to);
      if (fromId && toId && fromId->Key() == toId->Key()) return std::nullopt;
    }
    return t.renameFails + t.nameTaken;
  }

  void Renamed(const Text& from, const Text& to, std::size_t position) {
    changed_[from] = Replayed{false, position};
    changed_[to] = Replayed{true, position};
  }

 private:
  std::unordered_map<Text, Replayed> changed_;
};

}  // namespace

Text DryRunLine(const ChangeLog& r, const ChangeSettings& settings) {
  const PlanTexts& t = Texts();
  if (r.OldAttr == kAttrFailed) return r.OldPath + t.colon + t.unchangeable;
  if (settings.ChangeDateTime && r.TimeRefused != TimeRefusal::None) {
    return r.OldPath + t.colon + t.unchangeable + TimeRefusalText(r.TimeRefused);
  }
  Text line;
  line.reserve(r.OldPath.size() + r.NewPath.size() + 96);
  line += r.OldPath;
  if (r.OldPath == r.NewPath) {
    line += t.colon;
    line += t.nameUnchanged;
  } else {
    line += t.arrow;
    line += r.NewPath;
    line += t.colon;
    line += t.planned;
  }
  line += t.comma;
  if (!settings.ChangeDateTime) {
    line += t.timeUnchanged;
  } else if (!r.TimesRead) {
    line += t.timeUnread;
  } else {
    line += t.created;
    AppendTime(line, r.NewMakeTime);
    AppendSource(line, settings.FileMakeFrom, settings.FileMakeShift, true);
    line += t.updated;
    AppendTime(line, r.NewUpdateTime);
    AppendSource(line, settings.FileUpdateFrom, settings.FileUpdateShift, false);
  }
  line += t.comma;
  line += t.attr;
  AppendWord(line, r.NewAttr);
  return line;
}

void PlanFiles(const PathSource& paths, const ChangeSettings& settings,
               const std::function<bool(const PlannedFile&)>& eachFile) {
  if (!settings.AnySwitchOn()) return;
  const PlanTexts& t = Texts();
  RenameReplay replay;
  std::optional<std::size_t> stopsAt;
  for (std::size_t i = 0;; ++i) {
    const std::optional<Text> path = paths(i);
    if (!path) break;
    PlannedFile file;
    file.position = i;
    if (stopsAt) {
      file.note = Ordinal(*stopsAt) + t.stoppedAt;
      file.line = WithNote(*path + t.colon + t.notReached, file.note);
      file.notReached = true;
      if (!eachFile(file)) return;
      continue;
    }
    // The same file registered twice: the first entry renamed it, the second
    // finds nothing under its path and is refused.
    if (const std::optional<std::size_t> by = replay.RenamedAway(*path)) {
      file.fails = true;
      file.note = Ordinal(*by) + t.renamedAway;
      file.line = WithNote(*path + t.colon + t.unchangeable, file.note);
      if (!eachFile(file)) return;
      continue;
    }
    ChangeLog record;
    std::optional<FileSnapshot> found;
    try {
      record = BuildChangeLog(*path, static_cast<std::int64_t>(i), settings, &found);
    } catch (const ConversionError& error) {
      // The run would change the files before this one and stop here.
      stopsAt = i;
      file.stopsHere = true;
      file.note = error.Message();
      file.line = WithNote(*path + t.colon + t.stopsHere, file.note);
      if (!eachFile(file)) return;
      continue;
    }
    file.record = &record;
    file.line = DryRunLine(record, settings);
    if (record.OldAttr == kAttrFailed || (settings.ChangeDateTime && record.TimeRefused != TimeRefusal::None)) {
      file.fails = true;
    }
    if (record.OldAttr == kAttrFailed) {
      // The run refuses it whole; why: what its new name lacks, else as far as
      // the file tells.
      file.note = !record.NameProblem.empty() ? record.NameProblem
                  : !found                    ? t.missing
                  : !found->IsRegularFile()   ? t.notRegular
                                              : t.attrUnreadable;
      file.line = WithNote(std::move(file.line), file.note);
    } else if (record.OldPath != record.NewPath) {
      if (std::optional<Text> failure = replay.Failure(record.OldPath, record.NewPath)) {
        file.fails = true;
        file.note = std::move(*failure);
        file.line = WithNote(std::move(file.line), file.note);
      } else {
        replay.Renamed(record.OldPath, record.NewPath, i);
      }
    }
    if (!eachFile(file)) return;
  }
}

RunPlan PlanConversion(const PathSource& paths, const ChangeSettings& settings) {
  RunPlan plan;
  PlanFiles(paths, settings, [&plan](const PlannedFile& file) {
    if (file.stopsHere) plan.stopsAt = file.position;
    if (file.fails) plan.anyFails = true;
    plan.lines.push_back(file.line);
    return true;
  });
  return plan;
}

}  // namespace namoru
