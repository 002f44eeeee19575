/*
 * Composes the times and the attribute word a file is to get from those it has and the settings. A
 * record's old times must be read first, since MakeTargetTimes takes its sources from them. Each
 * time then passes through RuledTime, which picks a base, shifts it and has MakeTargetTime lay the
 * chosen fields over it. A rule that cannot be met is noted in the record, while a composed date
 * that does not exist is thrown.
 */
#include "Targets.h"

#include "Errors.h"
#include "FileTime.h"
#include "Metadata.h"
#include "os/Os.h"

namespace namoru {

bool ReadOldTimes(ChangeLog& record) {
  // The check after opening has read the times; nothing more is asked.
  const Result<OpenedFile> file = TheOs().OpenFile(record.OldPath, Access::Read);
  // On failure the record is left as it was, TimesRead included.
  if (!file) return false;
  ReadOldTimes(record, file->state.Times());
  return true;
}

void ReadOldTimes(ChangeLog& record, const FileTimes& times) {
  record.OldMakeTime = FileTimeToSystemTime(UtcToLocal(times.creation));
  record.OldUpdateTime = FileTimeToSystemTime(UtcToLocal(times.lastWrite));
  record.OldAccessTime = FileTimeToSystemTime(UtcToLocal(times.lastAccess));
  record.TimesRead = true;
}

bool IsValidDate(int year, int month, int day) {
  // The month has to be tested before it is used as an index into kDays.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int length = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= length;
}

SystemTime MakeTargetTime(const SystemTime& old, const TimeChoice& choice) {
  SystemTime t = old;
  if (choice.Year) t.wYear = static_cast<std::uint16_t>(*choice.Year);
  if (choice.Month) t.wMonth = static_cast<std::uint16_t>(*choice.Month);
  if (choice.Day) t.wDay = static_cast<std::uint16_t>(*choice.Day);
  if (choice.Hour) t.wHour = static_cast<std::uint16_t>(*choice.Hour);
  if (choice.Min) t.wMinute = static_cast<std::uint16_t>(*choice.Min);
  if (choice.Sec) t.wSecond = static_cast<std::uint16_t>(*choice.Sec);
  t.wMilliseconds = 0;
  // The test comes after composing because a chosen field can clash with one kept: 31 January with
  // only Month = 2 chosen becomes 31 February and throws.
  if (!IsValidDate(t.wYear, t.wMonth, t.wDay)) throw InvalidDateError();
  return t;
}

namespace {

// One target time by the rules; nothing, with refusal set, where they cannot be met.
std::optional<SystemTime> RuledTime(TimeFrom from, const SystemTime& same, const SystemTime& other,
                                    std::int64_t shift, const TimeChoice& choice,
                                    const std::function<const DateTaken&()>& taken, TimeRefusal* refusal) {
  // A time without a rule of its own is composed as ever.
  if (from == TimeFrom::Same && shift == 0) return MakeTargetTime(same, choice);
  SystemTime base = same;
  if (from == TimeFrom::Other) base = other;
  if (from == TimeFrom::Taken) {
    // The only place that calls taken, so other rules never ask for the date taken.
    const DateTaken& t = taken();
    if (t.status == DateTaken::Status::None) {
      *refusal = TimeRefusal::NoDateTaken;
      return std::nullopt;
    }
    const std::optional<SystemTime> local = LocalTimeTaken(t);
    if (!local) {
      *refusal = TimeRefusal::DateUnreadable;
      return std::nullopt;
    }
    base = *local;
  }
  if (shift != 0) {
    const std::optional<FileTime> at = SystemTimeToFileTime(base);
    // A FileTime counts steps of 100 nanoseconds, ten million a second: one hour is
    // 36,000,000,000. Even kLongestShiftSeconds gives about 3.2e16, well within 64 bits.
    const std::int64_t ticks = shift * 10'000'000;
    // FileTime is unsigned, so a shift back past its zero would wrap to a huge time; it is refused
    // before the sum is made.
    if (!at || (ticks < 0 && *at < static_cast<std::uint64_t>(-ticks))) {
      *refusal = TimeRefusal::OutOfRange;
      return std::nullopt;
    }
    base = FileTimeToSystemTime(static_cast<FileTime>(static_cast<std::int64_t>(*at) + ticks));
  }
  // A time from a source keeps its milliseconds; the fields chosen still win.
  const std::uint16_t milliseconds = base.wMilliseconds;
  SystemTime t = MakeTargetTime(base, choice);
  // MakeTargetTime has set the milliseconds to 0, so the value saved before the call is put back.
  t.wMilliseconds = milliseconds;
  // Tested after the fields are laid over, so a chosen year can bring a base back into range: 1975
  // with Year = 2000 passes.
  if (t.wYear < 1980 || t.wYear > 2100) {
    *refusal = TimeRefusal::OutOfRange;
    return std::nullopt;
  }
  return t;
}

}  // namespace

void MakeTargetTimes(ChangeLog& r, const ChangeSettings& s, const std::function<const DateTaken&()>& taken) {
  // With no rule on, each time is composed as ever and nothing is refused.
  TimeRefusal refusal = TimeRefusal::None;
  const std::optional<SystemTime> make =
      RuledTime(s.FileMakeFrom, r.OldMakeTime, r.OldUpdateTime, s.FileMakeShift, s.FileMake, taken, &refusal);
  // Both calls read the old times, never the new creation time, so Other on both sides swaps the
  // two. Once the creation time is refused this one is skipped, which keeps the first reason.
  const std::optional<SystemTime> update =
      make ? RuledTime(s.FileUpdateFrom, r.OldUpdateTime, r.OldMakeTime, s.FileUpdateShift, s.FileUpdate, taken,
                       &refusal)
           : std::nullopt;
  // One refusal holds back both times, so a file never gets just half of its rules.
  if (!make || !update) {
    r.TimeRefused = refusal;
    r.NewMakeTime = r.OldMakeTime;
    r.NewUpdateTime = r.OldUpdateTime;
    return;
  }
  r.NewMakeTime = *make;
  r.NewUpdateTime = *update;
  const bool rulesOn = s.FileMakeFrom != TimeFrom::Same || s.FileUpdateFrom != TimeFrom::Same ||
                       s.FileMakeShift != 0 || s.FileUpdateShift != 0;
  // True when a rule is on for the last write alone and no creation field is chosen, as with only
  // FileUpdateShift = 3600 set. Without any rule it is false, even if no field is chosen.
  r.KeepMakeTime = rulesOn && s.FileMakeFrom == TimeFrom::Same && s.FileMakeShift == 0 && s.FileMake == TimeChoice{};
}

std::uint32_t MakeTargetAttr(std::uint32_t oldAttr, const ChangeSettings& settings) {
  if (!settings.ChangeAttr) return oldAttr;
  // The four switches replace the old bits instead of adding to them: with all of them off, all
  // four bits are cleared. Other bits of the word stay.
  std::uint32_t attr = oldAttr & ~(kAttrReadOnly | kAttrArchive | kAttrHidden | kAttrSystem);
  if (settings.ReadOnly) attr |= kAttrReadOnly;
  if (settings.Archive) attr |= kAttrArchive;
  if (settings.Hidden) attr |= kAttrHidden;
  if (settings.System) attr |= kAttrSystem;
  return attr;
}

}  // namespace namoru
