#include "Targets.h"

#include "Errors.h"
#include "FileTime.h"
#include "os/Os.h"

namespace namoru {

bool ReadOldTimes(ChangeLog& record) {
  // The check after opening has read the times; nothing more is asked.
  const Result<OpenedFile> file = TheOs().OpenFile(record.OldPath, Access::Read);
  if (!file) return false;
  const FileTimes times = file->state.Times();
  record.OldMakeTime = FileTimeToSystemTime(UtcToLocal(times.creation));
  record.OldUpdateTime = FileTimeToSystemTime(UtcToLocal(times.lastWrite));
  record.OldAccessTime = FileTimeToSystemTime(UtcToLocal(times.lastAccess));
  record.TimesRead = true;
  return true;
}

bool IsValidDate(int year, int month, int day) {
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
  if (!IsValidDate(t.wYear, t.wMonth, t.wDay)) throw InvalidDateError();
  return t;
}

std::uint32_t MakeTargetAttr(std::uint32_t oldAttr, const ChangeSettings& settings) {
  if (!settings.ChangeAttr) return oldAttr;
  std::uint32_t attr = oldAttr & ~(kAttrReadOnly | kAttrArchive | kAttrHidden | kAttrSystem);
  if (settings.ReadOnly) attr |= kAttrReadOnly;
  if (settings.Archive) attr |= kAttrArchive;
  if (settings.Hidden) attr |= kAttrHidden;
  if (settings.System) attr |= kAttrSystem;
  return attr;
}

}  // namespace namoru
