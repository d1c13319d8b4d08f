#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Dates as the SQL layer hands them to the engine and as the functions read them.
// A day number counts days from 1899-12-30 (day 0); its fraction is the time of day.
namespace dbf_sql_dates {

struct DateTimeParts {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Day number of a calendar date (no range check).
std::int64_t DaysFromCivil(int year, int month, int day);
// Calendar date of a day number.
DateTimeParts CivilFromDays(std::int64_t days);
bool ValidDate(int year, int month, int day);
// "YYYY-MM-DD".
std::string FormatDate(int year, int month, int day);
// "YYYY-MM-DD HH:MM:SS", with ".zzz" when the milliseconds are not 0.
std::string FormatDateTime(const DateTimeParts& parts);
// Reads "YYYY-MM-DD", "YYYYMMDD", either followed by a blank or "T" and
// "HH:MM[:SS[.fff]]"; nullopt for anything else or an impossible date.
std::optional<DateTimeParts> ParseDateText(std::string_view text);
// Day number with the time of day as fraction.
double ToDayNumber(const DateTimeParts& parts);
// Calendar parts of a day number, time rounded to milliseconds; nullopt when out
// of the years 1 to 9999 or not finite.
std::optional<DateTimeParts> FromDayNumber(double value);

}  // namespace dbf_sql_dates

}  // namespace velmora
