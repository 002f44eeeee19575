#pragma once
// Present times and attribute word of a file, and the targets composed from them.

#include <cstdint>

#include "ChangeLog.h"
#include "os/Os.h"
#include "Settings.h"
#include "SystemTime.h"

namespace namoru {

// Fills OldMakeTime, OldUpdateTime and OldAccessTime (local) from the file at
// OldPath; sets TimesRead and returns true on success.
bool ReadOldTimes(ChangeLog& record);
// The same from times read already (UTC); sets TimesRead.
void ReadOldTimes(ChangeLog& record, const FileTimes& times);

// Throws ConversionError (InvalidDateError) when the composed date does not exist.
SystemTime MakeTargetTime(const SystemTime& old, const TimeChoice& choice);

std::uint32_t MakeTargetAttr(std::uint32_t oldAttr, const ChangeSettings& settings);

// Gregorian calendar test: year 1..9999, month 1..12, day within the month.
bool IsValidDate(int year, int month, int day);

}  // namespace namoru
