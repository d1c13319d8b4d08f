#pragma once

// Civil-date arithmetic of the proleptic Gregorian calendar: leap years, month lengths
// and the count of days since 1970-01-01, both ways. Every date the program reads or
// writes (DBF dates and date-times, Julian day numbers, BSON dates, schedules) goes
// through these.

#include <cstdint>

namespace velmora {

bool IsLeapYear(std::int64_t year);
// 28 to 31; 0 for a month outside 1..12.
int DaysInMonth(std::int64_t year, int month);
// Days since 1970-01-01 of year/month/day (negative before it).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);
// The date `days` after 1970-01-01.
void CivilFromDays(std::int64_t days, int& year, int& month, int& day);

}  // namespace velmora
