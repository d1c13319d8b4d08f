// The fixed, ordered table of the date and time layouts that values are recognised by.
//
// Each layout is a regular expression built from a small set of pieces (parenthesised
// groups such as "(\d{4})" for a four-digit year). The order decides between layouts that
// match the same text: the first one wins. The table is the single place where layouts
// are defined; detection and parsing both read it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// What one capturing group of a layout pattern holds.
enum class DateGroupRole {
  Year4,           // four-digit year
  Year2,           // two-digit year
  Century,         // "19" or "20" before a two-digit year
  Month,           // month number
  MonthWord,       // month name or abbreviation
  Day,
  Hour,
  Minute,
  Second,
  Fraction,        // digits after the decimal point of the seconds
  DayHalf,         // morning/afternoon marker
  ZoneHour,        // hours of a time-zone offset (its sign precedes the group)
  ZoneMinute,      // minutes of a time-zone offset (optional group)
  ZoneName,        // "GMT" or "UTC"
  SerialDays,      // whole days of a spreadsheet serial number
  SerialFraction,  // fraction of the day of a spreadsheet serial number
};

// A piece of the layout patterns: its short form, its regular-expression text, and the
// token name under which the parser's token map knows it (empty for pieces without one).
struct DateLayoutPiece {
  std::string_view shortForm;  // "Y4"
  std::string_view text;       // "(\d{4})"
  std::string_view token;      // "YEAR_4_REG"
};

struct DateLayout {
  int number = 0;               // 1-based position in the table
  std::string formatName;       // "yyyy-mm-dd hh24:mi:ss"
  std::string pattern;          // the regular expression
  std::string shortForm;        // the pattern with its pieces written as {Y4}, {M}, ...
  std::vector<DateGroupRole> groups;  // role of each capturing group, in group order
};

inline constexpr int kDateLayoutCount = 88;
inline constexpr std::string_view kCannotDetect = "Cannot Detect";

// The pieces, in the order the token map lists them first (the 14 with a token), then the
// pieces without a token.
const std::vector<DateLayoutPiece>& DateLayoutPieces();

// The 88 layouts in their fixed order. Built on first use, never changed afterwards.
const std::vector<DateLayout>& DateLayouts();

// Index (0-based) of the layout with this format name, letter case ignored; -1 if none.
int FindDateLayout(std::string_view formatName);

}  // namespace velmora
