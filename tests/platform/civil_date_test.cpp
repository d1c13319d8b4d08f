#include "platform/civil_date.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace velmora {
namespace {

TEST(CivilDateTest, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_TRUE(IsLeapYear(-4));  // proleptic: years before 1 follow the same rule
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  EXPECT_EQ(DaysInMonth(2023, 12), 31);
  EXPECT_EQ(DaysInMonth(2023, 0), 0);
  EXPECT_EQ(DaysInMonth(2023, 13), 0);
}

TEST(CivilDateTest, DayCountsBothWays) {
  struct Case {
    const char* name;
    std::int64_t year;
    int month;
    int day;
    std::int64_t days;
  };
  for (const Case& c : {
           Case{"epoch", 1970, 1, 1, 0},
           Case{"day before the epoch", 1969, 12, 31, -1},
           Case{"first day of year 1", 1, 1, 1, -719162},
           Case{"day count epoch of spreadsheets", 1899, 12, 30, -25569},
           Case{"leap day", 2020, 2, 29, 18321},
           Case{"last four-digit day", 9999, 12, 31, 2932896},
           Case{"past four digits", 10000, 1, 1, 2932897},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DaysFromCivil(c.year, c.month, c.day), c.days);
    int y = 0;
    int m = 0;
    int d = 0;
    CivilFromDays(c.days, y, m, d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
  }
}

}  // namespace
}  // namespace velmora
