// The values of DBF fields as the SQL engine is handed them: the kind each value
// takes, the text of dates and date-times, and the result of a column.

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dbf/dbf_sql_functions.h"
#include "dbf/dbf_vtab.h"
#include "platform/civil_date.h"

namespace velmora {

namespace {

// Milliseconds per day, used both to split a millisecond count into day and time of day and to
// rebuild one from a parsed text.
constexpr std::int64_t kMillisPerDay = 86400000;

// Splits a millisecond count into whole days and the time of day by floor division. C++ division
// truncates toward zero, so a negative remainder moves up by a day and the day count drops by one:
// millis = -1 gives days 0 and rest -1, which become days -1 and rest 86399999, the last
// millisecond of the previous day.
dbf_sql_dates::DateTimeParts PartsOfMillis(std::int64_t millis) {
  std::int64_t days = millis / kMillisPerDay;
  std::int64_t rest = millis % kMillisPerDay;
  if (rest < 0) {
    rest += kMillisPerDay;
    --days;
  }
  // Day numbers count from 1899-12-30, 25569 days before 1970-01-01.
  dbf_sql_dates::DateTimeParts p = dbf_sql_dates::CivilFromDays(days + 25569);
  // For rest = 45296789 these give 12 h, 34 min, 56 s and 789 ms.
  p.hour = static_cast<int>(rest / 3600000);
  p.minute = static_cast<int>(rest / 60000 % 60);
  p.second = static_cast<int>(rest / 1000 % 60);
  p.millisecond = static_cast<int>(rest % 1000);
  return p;
}

// Writes exactly `width` digits from the right, padding with zeros, so 7 in width 2 gives "07".
// Digits beyond the width are dropped, and the value is expected to be non-negative.
void PutDigits(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// Writes "YYYY-MM-DD" and, for date-times, " HH:MM:SS[.zzz]" into `out` (at least
// 24 bytes) without going through the formatting library: this runs for every
// date of every row. Returns the length.
std::size_t FormatMillis(std::int64_t millis, bool with_time, char* out) {
  const auto p = PartsOfMillis(millis);
  // Years below 0 or above 9999 do not fit four digits, so the library formatter is used instead.
  // Its text is cut to 23 bytes so that the caller's buffer of at least 24 bytes cannot overflow.
  if (p.year < 0 || p.year > 9999) {
    const std::string text =
        with_time ? dbf_sql_dates::FormatDateTime(p) : dbf_sql_dates::FormatDate(p.year, p.month, p.day);
    const std::size_t n = std::min<std::size_t>(text.size(), 23);
    std::memcpy(out, text.data(), n);
    return n;
  }
  PutDigits(out, p.year, 4);
  out[4] = '-';
  PutDigits(out + 5, p.month, 2);
  out[7] = '-';
  PutDigits(out + 8, p.day, 2);
  // A date alone is always 10 characters.
  if (!with_time) return 10;
  out[10] = ' ';
  PutDigits(out + 11, p.hour, 2);
  out[13] = ':';
  PutDigits(out + 14, p.minute, 2);
  out[16] = ':';
  PutDigits(out + 17, p.second, 2);
  // Milliseconds are written only when they are not zero, so a whole second ends at 19 characters
  // and any other time at 23.
  if (p.millisecond == 0) return 19;
  out[19] = '.';
  PutDigits(out + 20, p.millisecond, 3);
  return 23;
}

}  // namespace

std::string DBFDateText(std::int64_t millis) {
  char buf[32];
  return std::string(buf, FormatMillis(millis, false, buf));
}

std::string DBFDateTimeText(std::int64_t millis) {
  char buf[32];
  return std::string(buf, FormatMillis(millis, true, buf));
}

// Accepts only what FormatMillis writes. Length 16, a date with hours and minutes but no seconds,
// is refused even if the parser would read it.
std::optional<std::int64_t> DBFMillisOfText(std::string_view text) {
  const auto parts = dbf_sql_dates::ParseDateText(text);
  // Only the forms the layer writes: "YYYY-MM-DD" and "YYYY-MM-DD HH:MM:SS[.zzz]".
  if (!parts || text.size() < 10 || text[4] != '-' || (text.size() > 10 && text[10] != ' ') ||
      text.size() == 16) {
    return std::nullopt;
  }
  const std::int64_t days = DaysFromCivil(parts->year, parts->month, parts->day);
  return days * kMillisPerDay + parts->hour * std::int64_t{3600000} + parts->minute * std::int64_t{60000} +
         parts->second * std::int64_t{1000} + parts->millisecond;
}

// Normalizes `value` in place and returns the SQL kind; the caller then reads `integer`, `number`
// or `data` as that kind says. NaN becomes null. A whole double in an Int64 field becomes an
// integer when its magnitude is below 9.2e18, so the cast stays inside the int64 range. Currency
// is kept scaled by 10000, so 123450 becomes 12.345. Dates and date-times report Text, but their
// text is built later from `integer` by DBFSQLText.
TDBFSQLValueType PrepareSQLValue(const TDBFFieldDescription& field, DBFValue& value) {
  switch (value.kind) {
    case DBFValueKind::Null:
      return TDBFSQLValueType::Null;
    case DBFValueKind::Integer:
      return TDBFSQLValueType::Integer;
    case DBFValueKind::Double:
      if (std::isnan(value.number)) {
        value.kind = DBFValueKind::Null;
        return TDBFSQLValueType::Null;
      }
      if (field.dataType == TDBFFieldDataType::Int64 && std::isfinite(value.number) &&
          std::trunc(value.number) == value.number && std::fabs(value.number) < 9.2e18) {
        value.kind = DBFValueKind::Integer;
        value.integer = static_cast<std::int64_t>(value.number);
        return TDBFSQLValueType::Integer;
      }
      return TDBFSQLValueType::Float;
    case DBFValueKind::Currency:
      value.number = static_cast<double>(value.integer) / 10000.0;
      return TDBFSQLValueType::Float;
    case DBFValueKind::Boolean:
      value.integer = value.boolean ? 1 : 0;
      return TDBFSQLValueType::Integer;
    case DBFValueKind::Date:
    case DBFValueKind::DateTime:
    case DBFValueKind::Text:
      return TDBFSQLValueType::Text;
    case DBFValueKind::Bytes:
      return TDBFSQLValueType::Blob;
  }
  // Reached only for a kind that is not one of the enumerators above; such a value is made null.
  value.kind = DBFValueKind::Null;
  return TDBFSQLValueType::Null;
}

// `buf` must hold at least 24 bytes and outlive the returned view. For kinds other than dates, the
// view points into `value.data`.
std::string_view DBFSQLText(const DBFValue& value, char* buf) {
  if (value.kind == DBFValueKind::Date || value.kind == DBFValueKind::DateTime) {
    return {buf, FormatMillis(value.integer, value.kind == DBFValueKind::DateTime, buf)};
  }
  return value.data;
}

void ResultDBFValue(sqlite3_context* ctx, const TDBFFieldDescription& field, DBFValue& value) {
  switch (PrepareSQLValue(field, value)) {
    case TDBFSQLValueType::Null:
      sqlite3_result_null(ctx);
      return;
    case TDBFSQLValueType::Integer:
      sqlite3_result_int64(ctx, value.integer);
      return;
    case TDBFSQLValueType::Float:
      sqlite3_result_double(ctx, value.number);
      return;
    case TDBFSQLValueType::Text: {
      // The date text lives in this stack buffer, which is why the result is passed with
      // SQLITE_TRANSIENT so SQLite copies it before the buffer goes away.
      char buf[32];
      const std::string_view text = DBFSQLText(value, buf);
      // A null pointer would make the result null rather than empty text.
      sqlite3_result_text64(ctx, text.data() != nullptr ? text.data() : "", text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8);
      return;
    }
    case TDBFSQLValueType::Blob:
      sqlite3_result_blob64(ctx, value.data.data(), value.data.size(), SQLITE_TRANSIENT);
      return;
  }
  sqlite3_result_null(ctx);
}

}  // namespace velmora
