/*
 * Checks conversions between 100 ns ticks counted from 1601 and Unix time, calendar fields and
 * local time. The Unix and calendar tests compare against fixed numbers, including the clamps and
 * refusals at the ends of the range. The local time tests set TZ or install a Sys layer with a
 * fixed offset, then check UtcToLocal and LocalToUtc against it. The bias applied is the one in
 * force now, not at the converted date, and a SameLocalBias object holds it steady while it lives.
 */
#include "engine/FileTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "engine/os/Os.h"
#include "engine/os/Sys.h"

namespace namoru {
namespace {

constexpr FileTime kUnixEpoch = 116444736000000000ULL;
constexpr FileTime kTicksPerHour = 36'000'000'000ULL;

TEST(FileTimeUnix, EpochsAndFractions) {
  EXPECT_EQ(FileTimeFromUnix(0, 0), kUnixEpoch);
  EXPECT_EQ(FileTimeFromUnix(-kEpochDifferenceSeconds, 0), 0u);
  EXPECT_EQ(FileTimeFromUnix(1, 999'999'999), kUnixEpoch + 19'999'999);  // below 100 ns is cut
  EXPECT_EQ(FileTimeFromUnix(-kEpochDifferenceSeconds - 1, 0), 0u) << "before 1601 clamps";

  // 12,345,678 ticks are one second and 2,345,678 ticks of 100 ns, hence 234,567,800 ns.
  const UnixStamp ts = UnixTimeFromFileTime(kUnixEpoch + 12'345'678);
  EXPECT_EQ(ts.tv_sec, 1);
  EXPECT_EQ(ts.tv_nsec, 234'567'800);
  // Seconds round down so that the nanoseconds never go negative: 500 ns before the epoch is -1 s
  // plus 999,999,500 ns.
  const UnixStamp before = UnixTimeFromFileTime(kUnixEpoch - 5);  // 1969-12-31 23:59:59.9999995
  EXPECT_EQ(before.tv_sec, -1);
  EXPECT_EQ(before.tv_nsec, 999'999'500);
}

struct CalendarCase {
  const char* name;
  FileTime time;
  SystemTime st;  // wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds
};

// Each time is a whole number of milliseconds; otherwise composing it again could not give the
// same ticks. The day of week counts from Sunday as 0.
const CalendarCase kCalendar[] = {
    {"file-epoch-monday", 0, {1601, 1, 1, 1, 0, 0, 0, 0}},
    {"end-of-1601", 314496000000000ULL, {1601, 12, 1, 31, 0, 0, 0, 0}},
    {"1900-not-leap", 94404997230000000ULL, {1900, 2, 3, 28, 1, 2, 3, 0}},
    {"unix-epoch", kUnixEpoch, {1970, 1, 4, 1, 0, 0, 0, 0}},
    {"2000-leap-day", 125963012967890000ULL, {2000, 2, 2, 29, 12, 34, 56, 789}},
    {"last-ms-of-2024", 133801631999990000ULL, {2024, 12, 2, 31, 23, 59, 59, 999}},
    {"2100-march-first", 157520160000000000ULL, {2100, 3, 1, 1, 0, 0, 0, 0}},
    {"9999", 2650467743999990000ULL, {9999, 12, 5, 31, 23, 59, 59, 999}},
    {"last-day-of-30827", 9223149887999990000ULL, {30827, 12, 5, 31, 23, 59, 59, 999}},
};

TEST(FileTimeCalendar, BreaksDownAndComposesBothWays) {
  for (const CalendarCase& c : kCalendar) {
    EXPECT_EQ(FileTimeToSystemTime(c.time), c.st) << c.name;
    EXPECT_EQ(SystemTimeToFileTime(c.st), std::optional<FileTime>(c.time)) << c.name;
  }
}

// The 9,999 extra ticks are one short of a millisecond, so rounding would give 790.
TEST(FileTimeCalendar, FractionsBelowAMillisecondAreCutNotRounded) {
  const SystemTime st = FileTimeToSystemTime(125963012967890000ULL + 9'999);
  EXPECT_EQ(st.wMilliseconds, 789);
  EXPECT_EQ(st.wSecond, 56);
}

TEST(FileTimeCalendar, DayOfWeekIsIgnoredWhenComposing) {
  SystemTime st{2000, 2, 6, 29, 12, 34, 56, 789};  // 2000-02-29 was a Tuesday, not a Saturday
  EXPECT_EQ(SystemTimeToFileTime(st), std::optional<FileTime>(125963012967890000ULL));
}

TEST(FileTimeCalendar, RejectsEveryMemberOutOfRange) {
  struct Invalid {
    const char* name;
    SystemTime st;
  };
  // Each row breaks one member; the day of week stays 0 because composing ignores it. The two year
  // rows are the days just outside the range, 1600-12-31 and 30828-01-01.
  const Invalid cases[] = {
      {"year-1600", {1600, 12, 0, 31, 0, 0, 0, 0}},
      {"year-30828", {30828, 1, 0, 1, 0, 0, 0, 0}},
      {"month-0", {2024, 0, 0, 1, 0, 0, 0, 0}},
      {"month-13", {2024, 13, 0, 1, 0, 0, 0, 0}},
      {"day-0", {2024, 1, 0, 0, 0, 0, 0, 0}},
      {"april-31", {2024, 4, 0, 31, 0, 0, 0, 0}},
      {"february-30-leap-year", {2024, 2, 0, 30, 0, 0, 0, 0}},
      {"february-29-common-year", {2023, 2, 0, 29, 0, 0, 0, 0}},
      {"february-29-of-1900", {1900, 2, 0, 29, 0, 0, 0, 0}},
      {"hour-24", {2024, 1, 0, 1, 24, 0, 0, 0}},
      {"minute-60", {2024, 1, 0, 1, 0, 60, 0, 0}},
      {"second-60", {2024, 1, 0, 1, 0, 0, 60, 0}},
      {"ms-1000", {2024, 1, 0, 1, 0, 0, 0, 1000}},
  };
  for (const Invalid& c : cases) {
    EXPECT_EQ(SystemTimeToFileTime(c.st), std::nullopt) << c.name;
  }
  EXPECT_NE(SystemTimeToFileTime({2000, 2, 0, 29, 23, 59, 59, 999}), std::nullopt) << "2000 is leap";
}

// Runs with TZ set to a zone and puts the previous one back.
class FileTimeZoneTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  void UseZone(const char* zone) {
    if (const char* tz = std::getenv("TZ"); tz && !saved_) saved_ = tz;
    setenv("TZ", zone, 1);
    // localtime_r need not read TZ again by itself, so tzset has to follow the change.
    tzset();
  }
  // Asks the C library directly, so the expected offset does not come from the code under test.
  // East of UTC is positive, and daylight saving at t is included.
  static std::int64_t OffsetAt(time_t t) {
    struct tm local {};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
  }
  std::optional<std::string> saved_;
};

// 2026-01-15 12:00 and 2026-07-15 12:00 UTC.
constexpr FileTime kWinter = 134129520000000000ULL;
constexpr FileTime kSummer = 134285904000000000ULL;

TEST_F(FileTimeZoneTest, TokyoShiftsByNineHours) {
  UseZone(":Asia/Tokyo");
  EXPECT_EQ(TheOs().LocalBiasSeconds(), 9 * 3600);
  EXPECT_EQ(UtcToLocal(kWinter), kWinter + 9 * kTicksPerHour);
  EXPECT_EQ(UtcToLocal(kSummer), kSummer + 9 * kTicksPerHour);
  EXPECT_EQ(LocalToUtc(kSummer + 9 * kTicksPerHour), kSummer);
}

TEST_F(FileTimeZoneTest, OneFileGoesThroughOneBias) {
  UseZone(":Asia/Tokyo");
  {
    const SameLocalBias sameForThisFile;
    EXPECT_EQ(UtcToLocal(kWinter), kWinter + 9 * kTicksPerHour);
    // A change of zone while one file is converted reaches the next file only.
    UseZone("UTC");
    EXPECT_EQ(UtcToLocal(kWinter), kWinter + 9 * kTicksPerHour);
    {
      // The end of this inner object must not release the bias held by the outer one; the kSummer
      // check after it would then see UTC.
      const SameLocalBias nested;
      EXPECT_EQ(LocalToUtc(kWinter + 9 * kTicksPerHour), kWinter);
    }
    EXPECT_EQ(UtcToLocal(kSummer), kSummer + 9 * kTicksPerHour) << "held until the outer one ends";
  }
  EXPECT_EQ(UtcToLocal(kWinter), kWinter);
  {
    const SameLocalBias next;
    EXPECT_EQ(UtcToLocal(kWinter), kWinter) << "read afresh for the next file";
  }
}

TEST_F(FileTimeZoneTest, BerlinUsesTheBiasInForceNowForEitherSeason) {
  UseZone(":Europe/Berlin");
  const std::int64_t now = OffsetAt(time(nullptr));
  ASSERT_TRUE(now == 3600 || now == 7200) << now;
  // The zone's own offsets differ between the two dates...
  ASSERT_NE(OffsetAt(static_cast<time_t>(UnixTimeFromFileTime(kWinter).tv_sec)),
            OffsetAt(static_cast<time_t>(UnixTimeFromFileTime(kSummer).tv_sec)));
  // ...yet both are shifted by the offset of today.
  EXPECT_EQ(TheOs().LocalBiasSeconds(), now);
  // The offset is known to be 3600 or 7200 here, so the unsigned cast is exact; 3600 gives
  // 36,000,000,000 ticks.
  const FileTime shift = static_cast<FileTime>(now) * 10'000'000ULL;
  EXPECT_EQ(UtcToLocal(kWinter), kWinter + shift);
  EXPECT_EQ(UtcToLocal(kSummer), kSummer + shift);
  EXPECT_EQ(LocalToUtc(kWinter + shift), kWinter);
  EXPECT_EQ(LocalToUtc(kSummer + shift), kSummer);
}

// A time zone whose bias is fixed, as for a zone west of UTC.
class FixedBiasSys : public Sys {
 public:
  explicit FixedBiasSys(long bias) : bias_(bias) {}
  struct tm* LocalTime(time_t t, struct tm* out) override {
    // The real call fills the other fields first, then only the offset is replaced, so it no
    // longer depends on TZ. A failure is passed on as nullptr.
    if (Sys::LocalTime(t, out) == nullptr) return nullptr;
    out->tm_gmtoff = bias_;
    return out;
  }

 private:
  long bias_;
};

TEST(FileTimeLocal, ConversionsUseTheInstalledLayerAndStayInRange) {
  // Declared before scoped, so it is destroyed after it.
  FixedBiasSys west(-5 * 3600);
  ScopedOs scoped(west);
  EXPECT_EQ(TheOs().LocalBiasSeconds(), -5 * 3600);
  EXPECT_EQ(UtcToLocal(kWinter), kWinter - 5 * kTicksPerHour);
  EXPECT_EQ(LocalToUtc(kWinter - 5 * kTicksPerHour), kWinter);
  // One hour after 1601 less five hours would fall below zero, so the result stops at 0. The next
  // check adds five hours to a value one hour from the top, which stops at the maximum.
  EXPECT_EQ(UtcToLocal(kTicksPerHour), 0u) << "no wrap round below 1601";
  EXPECT_EQ(LocalToUtc(~FileTime{0} - kTicksPerHour), ~FileTime{0}) << "no wrap round at the top";
}

}  // namespace
}  // namespace namoru
