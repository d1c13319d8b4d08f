#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace velmora {

// How a dBase function treats null arguments: caFirst answers null when the first
// argument is null, caAll when any argument is null (both without calling the
// function), caNone passes nulls on and checks no argument kinds.
enum class TDBFCheckArgumentNull { caFirst, caAll, caNone };

// The kind an argument must have (checked unless the null rule is caNone).
enum class TDBFArgumentKind {
  akText,     // text
  akInteger,  // an integer (a double with no fraction is accepted too)
  akNumber,   // an integer or a double
  akDate,     // a date: date text, a day number, or text
  akAny,      // anything
};

// The dBase functions, one code per function.
enum class TDBFFunctionCode {
  Abs, AllTrim, Trim, Asc, At, Ceil, Chr, ChrTran, CToD, Deleted, DToC, DToS, Empty,
  Floor, Iif, Int, IsAlpha, IsDigit, IsLower, IsUpper, Left, Len, Log, Log10, Lower,
  Upper, LTrim, Max, Min, Mod, PadC, PadL, PadR, Proper, RecNo, Replicate, Right,
  Round, Space, Sqrt, Str, StripF, StrTran, SubStr, TToC, TToD, Val,
  // Parts of a date, for statements written with the provider's portable
  // YEAR(), MONTH() and DAY() calls.
  Year, Month, Day,
};

// One registration of a function for one argument count.
struct TDBFFunctionInfo {
  std::string function_name;
  TDBFFunctionCode code;
  int argument_count;
  std::vector<TDBFArgumentKind> argument_types;  // one per argument
  TDBFCheckArgumentNull check_argument_null;
};

// The dBase function library registered in every engine connection.
class TDBFFunctions {
 public:
  // The process-wide table, filled once.
  static const TDBFFunctions& Instance();

  const std::vector<TDBFFunctionInfo>& FunctionInfos() const { return function_infos_; }
  // The registration of `name` (case-insensitive) for `argument_count`, or null.
  const TDBFFunctionInfo* Find(std::string_view name, int argument_count) const;

  // Registers every function with the engine connection; throws EDBFSQLError when
  // the engine refuses one.
  void RegisterFunctions(sqlite3* db) const;

 private:
  TDBFFunctions();
  std::vector<TDBFFunctionInfo> function_infos_;
};

// LEFT and RIGHT are join keywords of the engine's grammar; a call such as
// LEFT(NAME, 3) is rewritten to "LEFT"(NAME, 3) so that it reaches the function.
// Strings, quoted names and comments are left as they are.
std::string QuoteKeywordFunctionNames(std::string_view sql);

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
