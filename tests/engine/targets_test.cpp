#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/Errors.h"
#include "engine/Metadata.h"
#include "FileFixture.h"
#include "engine/Targets.h"
#include "engine/os/Os.h"

namespace namoru {
namespace {

SystemTime At(std::uint16_t y, std::uint16_t mo, std::uint16_t d, std::uint16_t h = 10, std::uint16_t mi = 20,
              std::uint16_t s = 30, std::uint16_t ms = 456) {
  return test::Calendar(y, mo, d, h, mi, s, ms);
}

bool SameFields(const SystemTime& a, const SystemTime& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
         a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

TEST(MakeTargetTimeTest, FieldsOneByOne) {
  const SystemTime old = At(1996, 2, 29);
  struct Case {
    const char* what;
    TimeChoice choice;
    SystemTime expected;
  } cases[] = {
      {"nothing chosen drops the milliseconds", {}, At(1996, 2, 29, 10, 20, 30, 0)},
      {"year 2000 keeps 29 February", {.Year = 2000}, At(2000, 2, 29, 10, 20, 30, 0)},
      {"month alone", {.Month = 3}, At(1996, 3, 29, 10, 20, 30, 0)},
      {"day alone", {.Day = 1}, At(1996, 2, 1, 10, 20, 30, 0)},
      {"hour 0", {.Hour = 0}, At(1996, 2, 29, 0, 20, 30, 0)},
      {"minute 59", {.Min = 59}, At(1996, 2, 29, 10, 59, 30, 0)},
      {"second 0", {.Sec = 0}, At(1996, 2, 29, 10, 20, 0, 0)},
      {"year 2100, the last item", {.Year = 2100, .Month = 1}, At(2100, 1, 29, 10, 20, 30, 0)},
      {"all six", {2001, 12, 31, 23, 59, 59}, At(2001, 12, 31, 23, 59, 59, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(SameFields(MakeTargetTime(old, c.choice), c.expected)) << c.what;
  }
}

TEST(MakeTargetTimeTest, ImpossibleDatesRaiseTheDateError) {
  struct Case {
    const char* what;
    SystemTime old;
    TimeChoice choice;
  } cases[] = {
      {"1999 has no 29 February", At(1996, 2, 29), {.Year = 1999}},
      {"2100 is not a leap year", At(2000, 2, 29), {.Year = 2100}},
      {"month 2 with day 30", At(2020, 1, 1), {.Month = 2, .Day = 30}},
      {"day 31 in April", At(2020, 4, 5), {.Day = 31}},
      {"day 31 chosen, old month September", At(2020, 9, 1), {.Day = 31}},
  };
  for (const Case& c : cases) {
    try {
      MakeTargetTime(c.old, c.choice);
      ADD_FAILURE() << c.what;
    } catch (const ConversionError& e) {
      EXPECT_EQ(e.Message(), InvalidDateError().Message()) << c.what;
    }
  }
  EXPECT_NO_THROW(MakeTargetTime(At(2020, 1, 5), {.Day = 31}));
  EXPECT_NO_THROW(MakeTargetTime(At(2000, 2, 1), {.Day = 29}));
}

TEST(IsValidDateTest, Calendar) {
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
  EXPECT_TRUE(IsValidDate(2024, 2, 29));
  EXPECT_FALSE(IsValidDate(1900, 2, 29));
  EXPECT_FALSE(IsValidDate(2023, 2, 29));
  EXPECT_TRUE(IsValidDate(1, 1, 1));
  EXPECT_TRUE(IsValidDate(9999, 12, 31));
  EXPECT_FALSE(IsValidDate(10000, 1, 1));
  EXPECT_FALSE(IsValidDate(0, 1, 1));
  EXPECT_FALSE(IsValidDate(2020, 13, 1));
  EXPECT_FALSE(IsValidDate(2020, 6, 31));
  EXPECT_FALSE(IsValidDate(2020, 6, 0));
}

TEST(MakeTargetAttrTest, ExactStateOfTheFourBits) {
  auto settings = [](bool on, bool r, bool h, bool s, bool a) {
    ChangeSettings c;
    c.ChangeAttr = on;
    c.ReadOnly = r;
    c.Hidden = h;
    c.System = s;
    c.Archive = a;
    return c;
  };
  const std::uint32_t compressed = 0x800;
  struct Case {
    const char* what;
    std::uint32_t old;
    ChangeSettings s;
    std::uint32_t expected;
  } cases[] = {
      {"off leaves the word", 0x27, settings(false, false, false, false, false), 0x27},
      {"off ignores ticks", 0x20, settings(false, true, true, true, true), 0x20},
      {"none ticked clears the four", 0x27 | compressed, settings(true, false, false, false, false),
       compressed},
      {"read-only only", 0x20, settings(true, true, false, false, false), 0x01},
      {"all four", 0x80, settings(true, true, true, true, true), 0x80 | 0x27},
      {"directory bit passes", 0x10, settings(true, false, true, false, false), 0x12},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeTargetAttr(c.old, c.s), c.expected) << c.what;
}

DateTaken TakenAt(SystemTime clock, std::optional<int> offset = std::nullopt) {
  DateTaken t;
  t.status = DateTaken::Status::Found;
  t.clock = clock;
  t.offsetMinutes = offset;
  return t;
}

DateTaken TakenStatus(DateTaken::Status status) {
  DateTaken t;
  t.status = status;
  return t;
}

TEST(MakeTargetTimesTest, SourcesShiftsAndFields) {
  test::ScopedTimeZone tz("JST-9");
  const SystemTime made = At(2010, 3, 4, 5, 6, 7, 890);
  const SystemTime written = At(2012, 8, 9, 10, 11, 12, 345);
  const DateTaken photo = TakenAt(At(2021, 7, 4, 9, 8, 7, 420));
  struct Case {
    const char* what;
    TimeFrom makeFrom, updateFrom;
    std::int64_t makeShift, updateShift;
    TimeChoice make, update;
    DateTaken taken;
    TimeRefusal refusal;
    SystemTime newMake, newUpdate;
  } cases[] = {
      {"both from the date taken, milliseconds kept", TimeFrom::Taken, TimeFrom::Taken, 0, 0, {}, {}, photo,
       TimeRefusal::None, At(2021, 7, 4, 9, 8, 7, 420), At(2021, 7, 4, 9, 8, 7, 420)},
      {"last write alone from the date taken; the creation time composed as ever", TimeFrom::Same, TimeFrom::Taken,
       0, 0, {}, {}, photo, TimeRefusal::None, At(2010, 3, 4, 5, 6, 7, 0), At(2021, 7, 4, 9, 8, 7, 420)},
      {"an offset is converted to local time", TimeFrom::Taken, TimeFrom::Taken, 0, 0, {}, {},
       TakenAt(At(2021, 7, 4, 9, 8, 7, 0), -300), TimeRefusal::None, At(2021, 7, 4, 23, 8, 7, 0),
       At(2021, 7, 4, 23, 8, 7, 0)},
      {"a video's UTC is converted", TimeFrom::Taken, TimeFrom::Same, 0, 0, {}, {},
       TakenAt(At(2021, 12, 31, 20, 0, 0, 0), 0), TimeRefusal::None, At(2022, 1, 1, 5, 0, 0, 0),
       At(2012, 8, 9, 10, 11, 12, 0)},
      {"each from the other", TimeFrom::Other, TimeFrom::Other, 0, 0, {}, {}, photo, TimeRefusal::None, written,
       made},
      {"shift after the source", TimeFrom::Taken, TimeFrom::Taken, 3600, -86400, {}, {}, photo, TimeRefusal::None,
       At(2021, 7, 4, 10, 8, 7, 420), At(2021, 7, 3, 9, 8, 7, 420)},
      {"shift of the time itself, across a year", TimeFrom::Same, TimeFrom::Same, 0, -(223 * 86400 + 10 * 3600 + 11 * 60 + 13),
       {}, {}, photo, TimeRefusal::None, At(2010, 3, 4, 5, 6, 7, 0), At(2011, 12, 29, 23, 59, 59, 345)},
      {"the fields still win, after source and shift", TimeFrom::Taken, TimeFrom::Taken, 3600, 0,
       {.Hour = 0}, {.Year = 1999, .Sec = 0}, photo, TimeRefusal::None, At(2021, 7, 4, 0, 8, 7, 420),
       At(1999, 7, 4, 9, 8, 0, 420)},
      {"no date taken", TimeFrom::Same, TimeFrom::Taken, 0, 0, {}, {}, TakenStatus(DateTaken::Status::None),
       TimeRefusal::NoDateTaken, made, written},
      {"a date taken that cannot be read", TimeFrom::Taken, TimeFrom::Same, 0, 0, {}, {},
       TakenStatus(DateTaken::Status::Unreadable), TimeRefusal::DateUnreadable, made, written},
      {"before 1980", TimeFrom::Taken, TimeFrom::Taken, 0, 0, {}, {}, TakenAt(At(1979, 12, 31, 23, 59, 59, 0)),
       TimeRefusal::OutOfRange, made, written},
      {"shifted past 2100", TimeFrom::Taken, TimeFrom::Taken, 0, 3600, {}, {},
       TakenAt(At(2100, 12, 31, 23, 30, 0, 0)), TimeRefusal::OutOfRange, made, written},
      {"shifted back into 1980", TimeFrom::Taken, TimeFrom::Taken, -60, 0, {}, {},
       TakenAt(At(1980, 1, 1, 0, 1, 0, 0)), TimeRefusal::None, At(1980, 1, 1, 0, 0, 0, 0),
       At(1980, 1, 1, 0, 1, 0, 0)},
      {"a field brings it back into range", TimeFrom::Taken, TimeFrom::Taken, 0, 0, {.Year = 1980}, {.Year = 2000},
       TakenAt(At(1975, 5, 5, 5, 5, 5, 0)), TimeRefusal::None, At(1980, 5, 5, 5, 5, 5, 0), At(2000, 5, 5, 5, 5, 5, 0)},
  };
  for (const Case& c : cases) {
    ChangeSettings s;
    s.ChangeDateTime = true;
    s.FileMakeFrom = c.makeFrom;
    s.FileUpdateFrom = c.updateFrom;
    s.FileMakeShift = c.makeShift;
    s.FileUpdateShift = c.updateShift;
    s.FileMake = c.make;
    s.FileUpdate = c.update;
    ChangeLog r;
    r.OldMakeTime = made;
    r.OldUpdateTime = written;
    int asked = 0;
    MakeTargetTimes(r, s, [&]() -> const DateTaken& {
      ++asked;
      return c.taken;
    });
    EXPECT_EQ(r.TimeRefused, c.refusal) << c.what;
    EXPECT_TRUE(SameFields(r.NewMakeTime, c.newMake)) << c.what;
    EXPECT_TRUE(SameFields(r.NewUpdateTime, c.newUpdate)) << c.what;
    EXPECT_EQ(asked > 0, s.UsesDateTaken()) << c.what;
  }
}

TEST(MakeTargetTimesTest, WithoutRulesAsEverAndTheDateTakenUnread) {
  ChangeSettings s;
  s.ChangeDateTime = true;
  s.FileMake = {.Year = 2001};
  ChangeLog r;
  r.OldMakeTime = At(1996, 2, 28);
  r.OldUpdateTime = At(1970, 1, 1);
  bool asked = false;
  MakeTargetTimes(r, s, [&]() -> const DateTaken& {
    asked = true;
    static const DateTaken none;
    return none;
  });
  EXPECT_FALSE(asked);
  EXPECT_EQ(r.TimeRefused, TimeRefusal::None);
  EXPECT_TRUE(SameFields(r.NewMakeTime, MakeTargetTime(r.OldMakeTime, s.FileMake)));
  // No range is checked where no rule is on: a time before 1980 is kept.
  EXPECT_TRUE(SameFields(r.NewUpdateTime, At(1970, 1, 1, 10, 20, 30, 0)));
  // An impossible composed date still stops the run.
  s.FileMakeFrom = TimeFrom::Other;
  s.FileMake = {.Day = 31};
  r.OldUpdateTime = At(2020, 4, 1);
  try {
    MakeTargetTimes(r, s, [&]() -> const DateTaken& {
      static const DateTaken none;
      return none;
    });
    ADD_FAILURE() << "day 31 in April";
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.Message(), InvalidDateError().Message());
  }
}

TEST(ShiftTest, ParseAndFormat) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
    const char* formatted;
  } cases[] = {
      {"+0 01:00:00", 3600, "+0 01:00:00"},
      {"-1 00:00:00", -86400, "-1 00:00:00"},
      {"2 03:04:05", 2 * 86400 + 3 * 3600 + 4 * 60 + 5, "+2 03:04:05"},
      {"-0 00:00:01", -1, "-0 00:00:01"},
      {"+36525 00:00:00", kLongestShiftSeconds, "+36525 00:00:00"},
      {"+36525 00:00:01", std::nullopt, nullptr},
      {"+0 24:00:00", std::nullopt, nullptr},
      {"+0 00:60:00", std::nullopt, nullptr},
      {"+0 1:00:00", std::nullopt, nullptr},
      {"+ 01:00:00", std::nullopt, nullptr},
      {"01:00:00", std::nullopt, nullptr},
      {"+0  01:00:00", std::nullopt, nullptr},
      {"+-1 00:00:00", std::nullopt, nullptr},
      {"", std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseShift(c.text), c.seconds) << c.text;
    if (c.seconds) {
      EXPECT_EQ(FormatShift(*c.seconds), c.formatted) << c.text;
    }
  }
}

TEST(TimeChoiceTest, ItemIndexes) {
  EXPECT_EQ(YearFromItem(0), std::nullopt);
  EXPECT_EQ(YearFromItem(-1), std::nullopt);
  EXPECT_EQ(YearFromItem(1), 1980);
  EXPECT_EQ(YearFromItem(121), 2100);
  EXPECT_EQ(MonthFromItem(12), 12);
  EXPECT_EQ(DayFromItem(31), 31);
  EXPECT_EQ(HourFromItem(1), 0);
  EXPECT_EQ(HourFromItem(24), 23);
  EXPECT_EQ(MinSecFromItem(60), 59);
  EXPECT_EQ(MinSecFromItem(0), std::nullopt);
}

}  // namespace
}  // namespace namoru
