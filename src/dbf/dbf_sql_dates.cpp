#include "dbf/dbf_sql_dates.h"

#include <cmath>
#include <cstdio>

#include "platform/civil_date.h"

namespace velmora {

namespace dbf_sql_dates {

// 1899-12-30, day 0 of the SQL layer, is 25569 days before 1970-01-01.
constexpr std::int64_t kDayNumberOfUnixEpoch = 25569;

std::int64_t DaysFromCivil(int year, int month, int day) {
  return velmora::DaysFromCivil(year, month, day) + kDayNumberOfUnixEpoch;
}

DateTimeParts CivilFromDays(std::int64_t days) {
  DateTimeParts parts;
  velmora::CivilFromDays(days - kDayNumberOfUnixEpoch, parts.year, parts.month, parts.day);
  return parts;
}

bool ValidDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  return day <= DaysInMonth(year, month);
}

std::string FormatDate(int year, int month, int day) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

std::string FormatDateTime(const DateTimeParts& p) {
  char buf[48];
  if (p.millisecond != 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second, p.millisecond);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second);
  }
  return buf;
}

namespace {

bool Digits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

std::optional<DateTimeParts> ParseDateText(std::string_view text) {
  DateTimeParts p;
  std::size_t pos = 0;
  if (Digits(text, 0, 4, p.year) && text.size() >= 10 && text[4] == '-' && text[7] == '-' &&
      Digits(text, 5, 2, p.month) && Digits(text, 8, 2, p.day)) {
    pos = 10;
  } else if (Digits(text, 0, 4, p.year) && Digits(text, 4, 2, p.month) && Digits(text, 6, 2, p.day) &&
             (text.size() == 8 || text[8] == ' ' || text[8] == 'T')) {
    pos = 8;
  } else {
    return std::nullopt;
  }
  if (!ValidDate(p.year, p.month, p.day)) return std::nullopt;
  if (pos == text.size()) return p;
  if (text[pos] != ' ' && text[pos] != 'T') return std::nullopt;
  ++pos;
  if (!Digits(text, pos, 2, p.hour) || pos + 2 >= text.size() || text[pos + 2] != ':' ||
      !Digits(text, pos + 3, 2, p.minute)) {
    return std::nullopt;
  }
  pos += 5;
  if (pos < text.size() && text[pos] == ':') {
    if (!Digits(text, pos + 1, 2, p.second)) return std::nullopt;
    pos += 3;
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      int scale = 100;
      std::size_t digits = 0;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        if (digits < 3) p.millisecond += (text[pos] - '0') * scale;
        scale /= 10;
        ++digits;
        ++pos;
      }
      if (digits == 0) return std::nullopt;
    }
  }
  if (pos != text.size()) return std::nullopt;
  if (p.hour > 23 || p.minute > 59 || p.second > 59) return std::nullopt;
  return p;
}

double ToDayNumber(const DateTimeParts& p) {
  const double days = static_cast<double>(DaysFromCivil(p.year, p.month, p.day));
  const double time = ((p.hour * 60.0 + p.minute) * 60.0 + p.second + p.millisecond / 1000.0) / 86400.0;
  // Day numbers before day 0 carry the time of day as a positive fraction after the sign.
  return days >= 0 ? days + time : days - time;
}

std::optional<DateTimeParts> FromDayNumber(double value) {
  // Years 1 to 9999 span these day numbers.
  if (!std::isfinite(value) || value < -693593.0 || value >= 2958466.0) return std::nullopt;
  double whole = std::trunc(value);
  double fraction = std::fabs(value - whole);
  auto ms = static_cast<std::int64_t>(std::llround(fraction * 86400000.0));
  if (ms >= 86400000) {
    ms -= 86400000;
    whole += value >= 0 ? 1 : -1;
  }
  DateTimeParts p = CivilFromDays(static_cast<std::int64_t>(whole));
  if (p.year < 1 || p.year > 9999) return std::nullopt;
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.millisecond = static_cast<int>(ms % 1000);
  return p;
}

}  // namespace dbf_sql_dates

}  // namespace velmora
