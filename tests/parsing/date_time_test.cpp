#include "parsing/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora {
namespace {

TEST(DateTimeTest, EncodesAndDecodesCalendarParts) {
  struct Case {
    DateTimeParts parts;
    std::int64_t millis;
  };
  for (const Case& c : {
           Case{{1970, 1, 1, 0, 0, 0, 0}, 0},
           Case{{2020, 1, 5, 10, 11, 12, 123}, 1578219072123},
           Case{{1900, 1, 1, 0, 0, 0, 0}, -2208988800000},
           Case{{1899, 12, 30, 0, 0, 0, 0}, -2209161600000},
           Case{{1969, 12, 31, 23, 59, 59, 999}, -1},
           Case{{2000, 2, 29, 0, 0, 0, 0}, 951782400000},
           Case{{1, 1, 1, 0, 0, 0, 0}, -62135596800000},
           Case{{9999, 12, 31, 23, 59, 59, 999}, 253402300799999},
       }) {
    const DateTime value = EncodeDateTime(c.parts);
    EXPECT_EQ(value.millis, c.millis);
    EXPECT_EQ(DecodeDateTime(value), c.parts);
  }
}

TEST(DateTimeTest, RefusesPartsThatMakeNoDateTime) {
  struct Case {
    DateTimeParts parts;
    const char* problem;
  };
  for (const Case& c : {
           Case{{0, 1, 1, 0, 0, 0, 0}, "year 0 is outside 1 to 9999"},
           Case{{10000, 1, 1, 0, 0, 0, 0}, "year 10000 is outside 1 to 9999"},
           Case{{2020, 13, 1, 0, 0, 0, 0}, "month 13 does not exist"},
           Case{{2021, 2, 29, 0, 0, 0, 0}, "day 29 does not exist in month 2 of 2021"},
           Case{{1900, 2, 29, 0, 0, 0, 0}, "day 29 does not exist in month 2 of 1900"},
           Case{{2020, 4, 31, 0, 0, 0, 0}, "day 31 does not exist in month 4 of 2020"},
           Case{{2020, 1, 0, 0, 0, 0, 0}, "day 0 does not exist in month 1 of 2020"},
           Case{{2020, 1, 1, 24, 0, 0, 1}, "hour 24 is outside 0 to 23"},
           Case{{2020, 1, 1, -1, 0, 0, 0}, "hour -1 is outside 0 to 23"},
           Case{{2020, 1, 1, 0, 60, 0, 0}, "minute 60 is outside 0 to 59"},
           Case{{2020, 1, 1, 0, 0, 60, 0}, "second 60 is outside 0 to 59"},
           Case{{2020, 1, 1, 0, 0, 0, 1000}, "millisecond 1000 is outside 0 to 999"},
       }) {
    EXPECT_EQ(DateTimePartsProblem(c.parts), c.problem);
    EXPECT_FALSE(TryEncodeDateTime(c.parts).has_value());
  }
  try {
    EncodeDateTime({2021, 2, 29, 1, 2, 3, 4});
    FAIL() << "no error";
  } catch (const EDateConvertError& e) {
    EXPECT_STREQ(e.what(),
                 "Invalid date-time 2021-02-29 01:02:03.004: day 29 does not exist in month 2 of 2021");
  }
}

TEST(DateTimeTest, HourTwentyFourIsTheNextMidnight) {
  EXPECT_EQ(FormatIsoDateTime(EncodeDateTime({2020, 12, 31, 24, 0, 0, 0})),
            "2021-01-01T00:00:00.000Z");
}

TEST(DateTimeTest, FormatsIsoText) {
  EXPECT_EQ(FormatIsoDateTime(DateTime{0}), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(FormatIsoDateTime(DateTime{-1}), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(FormatIsoDateTime(DateTime{253402300800000}), "+010000-01-01T00:00:00.000Z");
}

TEST(DateTimeTest, DayCountsStartAt18991230) {
  EXPECT_EQ(FormatIsoDateTime(DateTimeFromDayCount(0)), "1899-12-30T00:00:00.000Z");
  EXPECT_EQ(FormatIsoDateTime(DateTimeFromDayCount(43831.5)), "2020-01-01T12:00:00.000Z");
  EXPECT_EQ(FormatIsoDateTime(DateTimeFromDayCount(-1.25)), "1899-12-29T06:00:00.000Z");
  EXPECT_EQ(FormatIsoDateTime(DateTimeFromDayCount(2.0 / 86400000)), "1899-12-30T00:00:00.002Z");
  EXPECT_DOUBLE_EQ(DateTimeToDayCount(EncodeDateTime({2020, 1, 1, 12, 0, 0, 0})), 43831.5);
  EXPECT_DOUBLE_EQ(DateTimeToDayCount(EncodeDateTime({1899, 12, 29, 6, 0, 0, 0})), -1.25);
  EXPECT_THROW(DateTimeFromDayCount(std::nan("")), EDateConvertError);
  EXPECT_THROW(DateTimeFromDayCount(std::numeric_limits<double>::infinity()), EDateConvertError);
  EXPECT_THROW(DateTimeFromDayCount(1e300), EDateConvertError);
}

TEST(DateTimeTest, JulianDaysCountFromTheirOwnEpoch) {
  EXPECT_EQ(DateTimeFromJulianDay(2440588, 0).millis, 0);
  EXPECT_EQ(FormatIsoDateTime(DateTimeFromJulianDay(2451545, 43200000)),
            "2000-01-01T12:00:00.000Z");
}

}  // namespace
}  // namespace velmora
