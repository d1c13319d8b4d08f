#include "dbf/dbf_sql_date_functions.h"

#include <cstdio>

#include "dbf/dbf_sql_function_args.h"

namespace velmora::dbf_sql_library {

// "YYYYMMDD" or any date text to "YYYY-MM-DD"; null for other text, 0 for null.
void CToD(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  const std::string_view s = TextArg(argv[0]);
  auto part = [&](std::size_t pos, std::size_t n, std::int64_t& v) {
    return pos < s.size() && ParseInteger(s.substr(pos, n), v);
  };
  std::int64_t y = 0, m = 0, d = 0;
  if (part(0, 4, y) && part(4, 2, m) && part(6, 2, d) && y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 &&
      dbf_sql_dates::ValidDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d))) {
    ResultText(ctx, dbf_sql_dates::FormatDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)));
    return;
  }
  if (auto p = dbf_sql_dates::ParseDateText(TrimRight(TrimLeft(s)))) {
    ResultText(ctx, dbf_sql_dates::FormatDate(p->year, p->month, p->day));
  } else {
    sqlite3_result_null(ctx);
  }
}

// "YYYY-MM-DD"; the blank date "    -  -  " for anything that is no date.
void DToC(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto p = DateArg(argv[0]);
  ResultText(ctx, p ? dbf_sql_dates::FormatDate(p->year, p->month, p->day) : std::string("    -  -  "));
}

// "YYYYMMDD"; eight blanks for anything that is no date.
void DToS(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto p = DateArg(argv[0]);
  if (!p) {
    ResultText(ctx, "        ");
    return;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", p->year, p->month, p->day);
  ResultText(ctx, buf);
}

// The time of day, "HH:MM:SS".
void TToC(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto p = DateArg(argv[0]);
  if (!p) {
    sqlite3_result_null(ctx);
    return;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p->hour, p->minute, p->second);
  ResultText(ctx, buf);
}

// The day number of the date, without the time.
void TToD(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto p = DateArg(argv[0]);
  if (!p) {
    sqlite3_result_null(ctx);
  } else {
    sqlite3_result_int64(ctx, dbf_sql_dates::DaysFromCivil(p->year, p->month, p->day));
  }
}

namespace {

// YEAR, MONTH and DAY: one part of the date, null when it is no date.
template <int dbf_sql_dates::DateTimeParts::*Part>
void ResultDatePart(sqlite3_context* ctx, sqlite3_value* value) {
  const auto p = DateArg(value);
  if (!p) {
    sqlite3_result_null(ctx);
  } else {
    sqlite3_result_int(ctx, (*p).*Part);
  }
}

}  // namespace

void Year(sqlite3_context* ctx, int, sqlite3_value** argv) {
  ResultDatePart<&dbf_sql_dates::DateTimeParts::year>(ctx, argv[0]);
}

void Month(sqlite3_context* ctx, int, sqlite3_value** argv) {
  ResultDatePart<&dbf_sql_dates::DateTimeParts::month>(ctx, argv[0]);
}

void Day(sqlite3_context* ctx, int, sqlite3_value** argv) {
  ResultDatePart<&dbf_sql_dates::DateTimeParts::day>(ctx, argv[0]);
}

}  // namespace velmora::dbf_sql_library
