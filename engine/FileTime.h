#pragma once
// File times: the old platform's count of 100 ns since 1601-01-01 UTC, and the
// conversions between UTC, local time and the broken-down form.

#include <cstdint>
#include <ctime>
#include <optional>

#include "SystemTime.h"
#include "UnixStamp.h"

namespace namoru {

using FileTime = std::uint64_t;

// Seconds between 1601-01-01 and 1970-01-01.
inline constexpr std::int64_t kEpochDifferenceSeconds = 11644473600LL;

FileTime FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds);
// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);
inline FileTime FileTimeFromUnix(const UnixStamp& t) { return FileTimeFromUnix(t.tv_sec, t.tv_nsec); }
UnixStamp UnixTimeFromFileTime(FileTime t);

// Shifted by the time-zone bias in force now, whatever the date (LocalBiasSeconds
// of the layer in force).
FileTime UtcToLocal(FileTime utc);
FileTime LocalToUtc(FileTime local);

// While one lives, its thread reads the bias once: every time of one file is
// shifted by the same bias, even across the turn of a second or of daylight
// saving time, and the zone is not looked up again for each of them.
class SameLocalBias {
 public:
  SameLocalBias();
  // Holds the bias another scope read (nothing: read when first needed), so
  // that a file's times are written with the bias they were planned with.
  explicit SameLocalBias(std::optional<std::int64_t> seconds);
  ~SameLocalBias();
  // The bias read or held in this scope so far; nothing before the first time
  // was shifted.
  std::optional<std::int64_t> Seconds() const;
  SameLocalBias(const SameLocalBias&) = delete;
  SameLocalBias& operator=(const SameLocalBias&) = delete;
};

// To the millisecond; the day of the week is filled in but means nothing.
SystemTime FileTimeToSystemTime(FileTime t);
// Fails for a member out of range (month 13, 30 February, year before 1601 ...).
std::optional<FileTime> SystemTimeToFileTime(const SystemTime& st);

}  // namespace namoru
