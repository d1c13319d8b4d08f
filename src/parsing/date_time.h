// The date-time value of converted data: milliseconds since 1970-01-01 00:00:00.000.
//
// A text that names a time zone (an offset, "Z", "GMT", "UTC") becomes the UTC instant it
// names; a text without a zone keeps its wall-clock time as written and is stored as if it
// were UTC. BSON dates use the same count, so a value goes to the wire unchanged.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/civil_date.h"

namespace velmora {

// A value that cannot become a date-time (a day that does not exist, a part that is not a
// number, a text that does not fit its layout). The message names the text and the reason.
class EDateConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DateTime {
  std::int64_t millis = 0;  // since 1970-01-01T00:00:00.000

  friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

// Calendar parts of a date-time (proleptic Gregorian calendar, month and day from 1).
struct DateTimeParts {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  friend bool operator==(const DateTimeParts&, const DateTimeParts&) = default;
};

inline constexpr int kMinDateYear = 1;
inline constexpr int kMaxDateYear = 9999;
inline constexpr std::int64_t kMillisPerDay = 86'400'000;

// Why parts do not make a date-time, or an empty text when they do. Years run from 1 to
// 9999; the hour 24 is admitted only as 24:00:00.000 (the end of the day, that is the
// next day's midnight).
std::string DateTimePartsProblem(const DateTimeParts& parts);
std::optional<DateTime> TryEncodeDateTime(const DateTimeParts& parts);
// Throws EDateConvertError naming the parts and the reason.
DateTime EncodeDateTime(const DateTimeParts& parts);
DateTimeParts DecodeDateTime(DateTime value);

// "2020-01-05T10:11:12.123Z" (years outside 0 to 9999 get a sign and more digits).
std::string FormatIsoDateTime(DateTime value);

// The day count since 1899-12-30 with the time of day as fraction (the old spreadsheet
// and OLE representation), rounded to the nearest millisecond. Before 1899-12-30 the whole
// part counts days backwards while the fraction is still the time of day (-1.25 is
// 1899-12-29 06:00). DateTimeFromDayCount throws EDateConvertError for a count that is not
// finite or lies far beyond the years 1 to 9999.
DateTime DateTimeFromDayCount(double days);
double DateTimeToDayCount(DateTime value);

// Julian day number (2440588 is 1970-01-01) plus milliseconds since midnight, as date-time
// fields of some table formats store them.
DateTime DateTimeFromJulianDay(std::int64_t julianDay, std::int64_t millisOfDay);

}  // namespace velmora
