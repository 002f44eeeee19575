#pragma once
// Present times and attribute word of a file, and the targets composed from them.

#include <cstdint>
#include <functional>

#include "ChangeLog.h"
#include "os/Os.h"
#include "Settings.h"
#include "SystemTime.h"

namespace namoru {

struct DateTaken;

// Fills OldMakeTime, OldUpdateTime and OldAccessTime (local) from the file at
// OldPath; sets TimesRead and returns true on success.
bool ReadOldTimes(ChangeLog& record);
// The same from times read already (UTC); sets TimesRead.
void ReadOldTimes(ChangeLog& record, const FileTimes& times);

// Throws ConversionError (InvalidDateError) when the composed date does not exist.
SystemTime MakeTargetTime(const SystemTime& old, const TimeChoice& choice);

// NewMakeTime and NewUpdateTime of a record whose present times are read:
// with no time rule on, MakeTargetTime of each; else each time from its
// source, moved by its shift, its chosen fields overwritten, its milliseconds
// kept. taken gives the file's date taken, asked for only where a rule needs
// it. A rule that cannot be met (no date taken, one unreadable, a time
// outside 1980 to 2100) sets TimeRefused and leaves the targets as the times
// are. Throws as MakeTargetTime does.
void MakeTargetTimes(ChangeLog& record, const ChangeSettings& settings,
                     const std::function<const DateTaken&()>& taken);

std::uint32_t MakeTargetAttr(std::uint32_t oldAttr, const ChangeSettings& settings);

// Gregorian calendar test: year 1..9999, month 1..12, day within the month.
bool IsValidDate(int year, int month, int day);

}  // namespace namoru
