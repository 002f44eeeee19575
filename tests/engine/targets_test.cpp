#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/Errors.h"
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
