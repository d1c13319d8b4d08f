// Month names and morning/afternoon markers of the process's locale, and their English
// counterparts, for reading month words and 12-hour clock markers in date texts.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// The names a locale uses for months and the two halves of the day.
struct DateLocaleNames {
  std::array<std::string, 12> shortMonths;     // "%b": "Jan", "janv.", "Mär"
  std::array<std::string, 12> longMonths;      // "%B": "January", "März"
  std::array<std::string, 12> altShortMonths;  // "%Ob": the stand-alone forms, where they differ
  std::array<std::string, 12> altLongMonths;   // "%OB"
  std::string am;                              // "%p" at 11:00 (may be empty)
  std::string pm;                              // "%p" at 13:00 (may be empty)

  // The names of the named locale; the empty name means the locale the environment
  // selects for dates (LC_ALL, LC_TIME, LANG). A locale that is not installed gives the
  // names of the "C" locale.
  static DateLocaleNames FromLocale(const std::string& localeName);
};

enum class DayHalf { None, Morning, Afternoon, Unknown };

class TDateLocaleTranslator {
 public:
  // The names of the locale the environment selects.
  TDateLocaleTranslator();
  explicit TDateLocaleTranslator(DateLocaleNames names);

  // The 12 short month names of the locale, January first.
  const std::array<std::string, 12>& LocalMonthNames() const { return names_.shortMonths; }
  // "jan" to "dec".
  static const std::array<std::string, 12>& EnglishMonthNames();
  // The locale's morning and afternoon markers (either may be empty).
  std::array<std::string, 2> DayHalfMarkers() const { return {names_.am, names_.pm}; }
  const DateLocaleNames& Names() const { return names_; }

  // For each local short month name in turn, replaces its first occurrence in the text
  // (exact, letter case kept) by the English abbreviation of the same month.
  std::string TranslateMonthNames(std::string_view text) const;
  // TranslateMonthNames, then for "jan" to "dec" in turn: lower-cases the text (a to z)
  // and replaces the first occurrence of the abbreviation by the month number ("1" to
  // "12"). A word that is no month name leaves a text that is not a number.
  std::string MonthNamesToNumbers(std::string_view text) const;

  // The number (1 to 12) of a whole month word, or 0: English names and abbreviations
  // (also "sept"), and the locale's short, long and stand-alone names; letter case, blanks
  // around the word and one trailing full stop are ignored.
  int MonthNumber(std::string_view word) const;
  // Reads a 12-hour clock marker: empty is None; "AM", "A.M.", the locale's morning
  // marker are Morning; "PM", "P.M.", the locale's afternoon marker are Afternoon (letter
  // case ignored); anything else is Unknown.
  DayHalf ReadDayHalf(std::string_view marker) const;

 private:
  DateLocaleNames names_;
  std::vector<std::pair<std::string, int>> monthWords_;  // folded word -> month number
  std::string foldedAm_;
  std::string foldedPm_;
};

// Lower-cases a UTF-8 text letter by letter (all scripts with case); bytes that are not
// valid UTF-8 are kept, ASCII letters among them lower-cased.
std::string FoldCase(std::string_view text);

}  // namespace velmora
