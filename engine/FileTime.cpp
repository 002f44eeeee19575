/*
 * Converts between Unix stamps, counts of 100 ns ticks from 1601 and broken-down dates, all in
 * integer arithmetic. A date passes through a day number relative to 1970, which
 * kEpochDifferenceDays moves to 1601. Local time is UTC plus one bias in seconds. A thread-local
 * record lets nested SameLocalBias scopes share one lookup of it, and the end of the outermost
 * scope forgets it. The local shifts clamp at the ends of the tick range, while
 * SystemTimeToFileTime refuses a member out of range.
 */
#include "FileTime.h"

#include <limits>
#include <optional>

#include "os/Os.h"

namespace namoru {

// H. Hinnant's days_from_civil; exact for every year the file times reach.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is taken to begin in March, which puts the leap day last; January and February belong
  // to the year before.
  y -= m <= 2;
  // Division truncates toward zero, so the 399 makes a negative year round down to its own era of
  // 400 years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March: 1 April has month index 1, so (153 + 2) / 5 + 1 - 1 = 31.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;  // 100 ns ticks
constexpr std::int64_t kTicksPerMillisecond = 10'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
// Days from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDifferenceDays = kEpochDifferenceSeconds / kSecondsPerDay;

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

Civil CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Leap days are taken out before the division. Day 1460 of an era, the last of its fourth year,
  // gives (1460 - 1) / 365 = 3 and not 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool IsLeapYear(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(unsigned y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Adds a signed number of ticks, staying inside the range of a file time
// rather than wrapping round to a date thousands of years away.
FileTime AddTicks(FileTime t, std::int64_t ticks) {
  if (ticks < 0) {
    const auto down = static_cast<std::uint64_t>(-ticks);
    return t < down ? 0 : t - down;
  }
  const auto up = static_cast<std::uint64_t>(ticks);
  return std::numeric_limits<FileTime>::max() - t < up ? std::numeric_limits<FileTime>::max()
                                                       : t + up;
}

}  // namespace

FileTime FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
  const std::int64_t sinceFileEpoch = seconds + kEpochDifferenceSeconds;
  if (sinceFileEpoch < 0) return 0;  // before 1601: the earliest file time
  // What is finer than a tick is dropped: 199 ns count as one.
  return static_cast<FileTime>(sinceFileEpoch) * kTicksPerSecond +
         static_cast<FileTime>(nanoseconds / 100);
}

UnixStamp UnixTimeFromFileTime(FileTime t) {
  UnixStamp ts{};
  // Made signed before the subtraction, so a time before 1970 comes out negative; tv_nsec still
  // counts forward from that second.
  ts.tv_sec = static_cast<std::int64_t>(t / kTicksPerSecond) - kEpochDifferenceSeconds;
  ts.tv_nsec = static_cast<long>((t % kTicksPerSecond) * 100);
  return ts;
}

namespace {

// One per thread: the number of SameLocalBias objects alive, and the bias once it has been read or
// handed in.
struct HeldBias {
  int holders = 0;
  std::optional<std::int64_t> seconds;
};
thread_local HeldBias held;

std::int64_t BiasSeconds() {
  if (held.holders == 0) return TheOs().LocalBiasSeconds();
  if (!held.seconds) held.seconds = TheOs().LocalBiasSeconds();
  return *held.seconds;
}

}  // namespace

SameLocalBias::SameLocalBias() { ++held.holders; }

SameLocalBias::SameLocalBias(std::optional<std::int64_t> seconds) {
  // An enclosing scope's bias stands.
  if (++held.holders == 1) held.seconds = seconds;
}

std::optional<std::int64_t> SameLocalBias::Seconds() const { return held.seconds; }

SameLocalBias::~SameLocalBias() {
  // Inner scopes leave the bias alone, so it lasts exactly as long as the outermost one.
  if (--held.holders == 0) held.seconds.reset();
}

FileTime UtcToLocal(FileTime utc) { return AddTicks(utc, BiasSeconds() * kTicksPerSecond); }

FileTime LocalToUtc(FileTime local) { return AddTicks(local, -BiasSeconds() * kTicksPerSecond); }

SystemTime FileTimeToSystemTime(FileTime t) {
  // Truncated to the millisecond, as the broken-down form holds no finer part.
  const std::uint64_t ms = t / kTicksPerMillisecond;
  const std::uint64_t msPerDay = static_cast<std::uint64_t>(kSecondsPerDay) * 1000;
  const auto days = static_cast<std::int64_t>(ms / msPerDay);
  std::uint64_t msOfDay = ms % msPerDay;
  const Civil c = CivilFromDays(days - kEpochDifferenceDays);

  SystemTime st;
  // Even the largest tick count lies near the year 60,000, so the year fits 16 bits.
  st.wYear = static_cast<std::uint16_t>(c.year);
  st.wMonth = static_cast<std::uint16_t>(c.month);
  st.wDay = static_cast<std::uint16_t>(c.day);
  st.wDayOfWeek = static_cast<std::uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
  st.wMilliseconds = static_cast<std::uint16_t>(msOfDay % 1000);
  msOfDay /= 1000;
  st.wSecond = static_cast<std::uint16_t>(msOfDay % 60);
  msOfDay /= 60;
  st.wMinute = static_cast<std::uint16_t>(msOfDay % 60);
  st.wHour = static_cast<std::uint16_t>(msOfDay / 60);
  return st;
}

std::optional<FileTime> SystemTimeToFileTime(const SystemTime& st) {
  // Every member is checked; the day of the week is ignored, as it is derived.
  if (st.wYear < 1601 || st.wYear > 30827) return std::nullopt;
  if (st.wMonth < 1 || st.wMonth > 12) return std::nullopt;
  // The month must have passed its test first, as DaysInMonth uses it as an index.
  if (st.wDay < 1 || st.wDay > DaysInMonth(st.wYear, st.wMonth)) return std::nullopt;
  if (st.wHour >= 24 || st.wMinute >= 60 || st.wSecond >= 60 || st.wMilliseconds >= 1000) {
    return std::nullopt;
  }
  const std::int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) + kEpochDifferenceDays;
  const std::int64_t seconds =
      days * kSecondsPerDay + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
  // The year limit above keeps this below 2^63, so the result also fits a signed 64-bit number.
  return static_cast<FileTime>(seconds) * kTicksPerSecond +
         static_cast<FileTime>(st.wMilliseconds) * kTicksPerMillisecond;
}

}  // namespace namoru
