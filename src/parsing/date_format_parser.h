// Turns a text in one of the known date and time layouts into a date-time value.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parsing/date_format_detector.h"
#include "parsing/date_locale_translator.h"
#include "parsing/date_time.h"

namespace velmora {

inline constexpr std::string_view kAutoDetect = "Auto Detect";
inline constexpr std::string_view kDefaultDateFormat = "yyyy-mm-dd hh24:mi:ss";

// Parsing reads the text as detection does (trimmed, unquoted, letters compared in capitals),
// matches the layout's pattern and reads every captured group by what it holds:
//  - a two-digit year without century digits is 2000 to 2068 for 00 to 68 and 1969 to 1999
//    for 69 to 99; "yyyymmdd" reads its century digits;
//  - month words are month names or abbreviations, English or of the locale;
//  - fractions of any length are read by their value, to the millisecond (truncated);
//  - a 12-hour clock marker follows the 12-hour clock (12 AM is 0 h, 12 PM is 12 h);
//  - a time-zone offset is applied: the value is the UTC instant the text names; "Z",
//    "GMT" and "UTC" name UTC; a text without a zone keeps the time as written;
//  - parts a layout does not have are 1 January 1900 and 00:00:00.000;
//  - the spreadsheet serial layouts count days (and fractions of a day) from 1899-12-30;
//  - "ISODate" texts are read by ParseIsoDateText.
// Anything that does not make a valid date-time is a conversion error (EDateConvertError,
// or the error text of the Try forms): a text that does not fit its layout, a word that is
// no month, an unknown 12-hour marker, a day that does not exist.
class TDateFormatParser {
 public:
  // Month names and markers of the locale the environment selects (read once per process).
  TDateFormatParser();
  explicit TDateFormatParser(std::shared_ptr<const TDateLocaleTranslator> translator);
  virtual ~TDateFormatParser();
  TDateFormatParser(const TDateFormatParser&) = delete;
  TDateFormatParser& operator=(const TDateFormatParser&) = delete;

  // The detector's answer: a format name of the table or "Cannot Detect".
  std::string Detect(std::string_view text) const;

  // Throws EDateConvertError. The format name is looked up without regard to letter case;
  // a name that is not in the table is a conversion error as well.
  DateTime ParseToDateTime(std::string_view text, std::string_view formatName) const;
  // The same without exceptions: the value, or nullopt with the reason in *error.
  std::optional<DateTime> TryParseToDateTime(std::string_view text, std::string_view formatName,
                                             std::string* error = nullptr) const;
  // For callers that parse many values of one layout: the layout's 0-based index in the
  // table (FindDateLayout, or the detector's DetectLayout).
  std::optional<DateTime> TryParseLayout(std::string_view text, int layoutIndex,
                                         std::string* error = nullptr) const;

  // "Auto Detect" followed by the display names of the 88 layouts in table order.
  const std::vector<std::string>& FormatList() const;
  // Piece text -> token name, the 14 pieces that carry a token ("(\d{4})" -> "YEAR_4_REG").
  const std::map<std::string, std::string>& TokenMap() const { return tokenMap_; }
  // Format name -> pattern, in table order.
  const std::vector<std::pair<std::string, std::string>>& PatternMap() const { return patternMap_; }
  // The pattern of a format name (letter case ignored); empty for an unknown name.
  std::string PatternOf(std::string_view formatName) const;
  // Display name -> format name, in table order.
  const std::vector<std::pair<std::string, std::string>>& DisplayMap() const;

  const TDateFormatDetector& Detector() const { return detector_; }
  const TDateLocaleTranslator& Translator() const { return *translator_; }

  // Hooks for parsers of particular sources.
  // Runs once, after the maps are built and before the format list is first made.
  virtual void InitProvider() {}
  // May convert a value itself (returning true) before the layout is applied.
  virtual bool ParseProvider(std::string_view /*text*/, std::string_view /*formatName*/,
                             DateTime& /*value*/) const {
    return false;
  }
  // Runs after every successful conversion.
  virtual void AfterParse(std::string_view /*text*/, DateTime& /*value*/) const {}
  // The name users see for a format name; here the name itself.
  virtual std::string TranslateFormat(const std::string& formatName) const { return formatName; }
  // The display name of the detected format, or of "yyyy-mm-dd hh24:mi:ss" when detection
  // fails.
  virtual std::string DetectOrDefault(std::string_view text) const;
  // The format name of a display name; here the name itself.
  virtual std::string TranslateBack(const std::string& displayName) const { return displayName; }

 private:
  void EnsureDisplay() const;

  TDateFormatDetector detector_;
  std::shared_ptr<const TDateLocaleTranslator> translator_;
  std::map<std::string, std::string> tokenMap_;
  std::vector<std::pair<std::string, std::string>> patternMap_;
  mutable std::once_flag displayOnce_;
  mutable std::vector<std::pair<std::string, std::string>> displayMap_;
  mutable std::vector<std::string> formatList_;
};

// The shell's ISODate wrapper: ISODate("2020-01-05T10:11:12.123Z"). The date text is
// "yyyy-mm-dd", optionally followed by "T" (or a blank) and "hh:mi", ":ss" and a fraction
// of any length, and optionally by a zone ("Z" or an offset such as +05:30, +0530, +05),
// which is applied. Letter case of "ISODate", "T" and "Z" is ignored; blanks around the
// wrapper are allowed. Throws EDateConvertError.
DateTime ParseIsoDateText(std::string_view text);
std::optional<DateTime> TryParseIsoDateText(std::string_view text, std::string* error = nullptr);

// "year, month, day" (blanks around each number allowed; 1 is January): midnight of that
// day. Throws EDateConvertError.
DateTime ParseDateTriple(std::string_view text);
std::optional<DateTime> TryParseDateTriple(std::string_view text, std::string* error = nullptr);

}  // namespace velmora
