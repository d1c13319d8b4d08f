#include "parsing/date_time.h"

#include <cmath>
#include <cstdio>

namespace velmora {

namespace {

constexpr std::int64_t kJulianDayOfUnixEpoch = 2440588;
// 1899-12-30 is 25569 days before 1970-01-01.
constexpr std::int64_t kDayCountEpochOffset = 25569;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::string PartsText(const DateTimeParts& p) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day,
                p.hour, p.minute, p.second, p.millisecond);
  return buf;
}

}  // namespace

std::string DateTimePartsProblem(const DateTimeParts& p) {
  if (p.year < kMinDateYear || p.year > kMaxDateYear) {
    return "year " + std::to_string(p.year) + " is outside 1 to 9999";
  }
  if (p.month < 1 || p.month > 12) return "month " + std::to_string(p.month) + " does not exist";
  if (p.day < 1 || p.day > DaysInMonth(p.year, p.month)) {
    return "day " + std::to_string(p.day) + " does not exist in month " +
           std::to_string(p.month) + " of " + std::to_string(p.year);
  }
  const bool endOfDay = p.hour == 24 && p.minute == 0 && p.second == 0 && p.millisecond == 0;
  if ((p.hour < 0 || p.hour > 23) && !endOfDay) {
    return "hour " + std::to_string(p.hour) + " is outside 0 to 23";
  }
  if (p.minute < 0 || p.minute > 59) return "minute " + std::to_string(p.minute) + " is outside 0 to 59";
  if (p.second < 0 || p.second > 59) return "second " + std::to_string(p.second) + " is outside 0 to 59";
  if (p.millisecond < 0 || p.millisecond > 999) {
    return "millisecond " + std::to_string(p.millisecond) + " is outside 0 to 999";
  }
  return {};
}

std::optional<DateTime> TryEncodeDateTime(const DateTimeParts& p) {
  if (!DateTimePartsProblem(p).empty()) return std::nullopt;
  const std::int64_t days = DaysFromCivil(p.year, p.month, p.day);
  const std::int64_t ms =
      ((static_cast<std::int64_t>(p.hour) * 60 + p.minute) * 60 + p.second) * 1000 + p.millisecond;
  return DateTime{days * kMillisPerDay + ms};
}

DateTime EncodeDateTime(const DateTimeParts& p) {
  const std::string problem = DateTimePartsProblem(p);
  if (!problem.empty()) {
    throw EDateConvertError("Invalid date-time " + PartsText(p) + ": " + problem);
  }
  return *TryEncodeDateTime(p);
}

DateTimeParts DecodeDateTime(DateTime value) {
  const std::int64_t days = FloorDiv(value.millis, kMillisPerDay);
  std::int64_t rest = value.millis - days * kMillisPerDay;
  DateTimeParts p;
  CivilFromDays(days, p.year, p.month, p.day);
  p.millisecond = static_cast<int>(rest % 1000);
  rest /= 1000;
  p.second = static_cast<int>(rest % 60);
  rest /= 60;
  p.minute = static_cast<int>(rest % 60);
  p.hour = static_cast<int>(rest / 60);
  return p;
}

std::string FormatIsoDateTime(DateTime value) {
  const DateTimeParts p = DecodeDateTime(value);
  char buf[64];
  if (p.year >= 0 && p.year <= 9999) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", p.year, p.month, p.day,
                  p.hour, p.minute, p.second, p.millisecond);
  } else {
    std::snprintf(buf, sizeof buf, "%+07d-%02d-%02dT%02d:%02d:%02d.%03dZ", p.year, p.month, p.day,
                  p.hour, p.minute, p.second, p.millisecond);
  }
  return buf;
}

DateTime DateTimeFromDayCount(double days) {
  // Beyond 1 to 9999 and for NaN the count names no date; 3.7 million days cover that range.
  if (!std::isfinite(days) || std::fabs(days) > 3.7e6) {
    throw EDateConvertError("Invalid day count " + std::to_string(days));
  }
  // Before the epoch the whole part counts days backwards while the fraction still runs
  // forwards from midnight (-1.25 is 1899-12-29 06:00).
  const double whole = std::trunc(days);
  const double fraction = std::fabs(days - whole);
  const auto ms = static_cast<std::int64_t>(whole) * kMillisPerDay +
                  static_cast<std::int64_t>(std::llround(fraction * static_cast<double>(kMillisPerDay)));
  return DateTime{ms - kDayCountEpochOffset * kMillisPerDay};
}

double DateTimeToDayCount(DateTime value) {
  const std::int64_t shifted = value.millis + kDayCountEpochOffset * kMillisPerDay;
  const std::int64_t days = FloorDiv(shifted, kMillisPerDay);
  const double fraction =
      static_cast<double>(shifted - days * kMillisPerDay) / static_cast<double>(kMillisPerDay);
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

DateTime DateTimeFromJulianDay(std::int64_t julianDay, std::int64_t millisOfDay) {
  return DateTime{(julianDay - kJulianDayOfUnixEpoch) * kMillisPerDay + millisOfDay};
}

}  // namespace velmora
