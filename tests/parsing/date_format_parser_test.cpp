#include "parsing/date_format_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

std::shared_ptr<const TDateLocaleTranslator> EnglishTranslator() {
  return std::make_shared<const TDateLocaleTranslator>(DateLocaleNames::FromLocale("C"));
}

const TDateFormatParser& Parser() {
  static const TDateFormatParser parser(EnglishTranslator());
  return parser;
}

std::string Parsed(const std::string& text, const std::string& format) {
  return FormatIsoDateTime(Parser().ParseToDateTime(text, format));
}

struct ParseCase {
  std::string text;
  std::string format;
  std::string expected;  // UTC instant, or "error: <part of the message>"
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << "[" << c.text << "] " << c.format; }

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, GivesTheInstantOrAConversionError) {
  const ParseCase& c = GetParam();
  const std::string errorPrefix = "error: ";
  if (c.expected.rfind(errorPrefix, 0) == 0) {
    try {
      const DateTime value = Parser().ParseToDateTime(c.text, c.format);
      ADD_FAILURE() << "expected a conversion error, got " << FormatIsoDateTime(value);
    } catch (const EDateConvertError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected.substr(errorPrefix.size())),
                std::string::npos)
          << e.what();
    }
    std::string error;
    EXPECT_FALSE(Parser().TryParseToDateTime(c.text, c.format, &error).has_value());
    EXPECT_FALSE(error.empty());
  } else {
    EXPECT_EQ(Parsed(c.text, c.format), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ParseTest,
    ::testing::Values(
        ParseCase{"2020-01-05T10:11:12", "yyyy-mm-ddThh24:mi:ss", "2020-01-05T10:11:12.000Z"},
        ParseCase{"2020-01-05T10:11:12.123", "yyyy-mm-ddThh24:mi:ss.fff",
                  "2020-01-05T10:11:12.123Z"},
        ParseCase{"10:11:12", "hh24:mi:ss", "1900-01-01T10:11:12.000Z"},
        ParseCase{"03:04:05 PM", "hh24:mi:ss AM", "1900-01-01T15:04:05.000Z"},
        ParseCase{"2021-02-30", "yyyy-mm-dd",
                  "error: Invalid date '2021-02-30' for format \"yyyy-mm-dd\": day 30 does not "
                  "exist in month 2 of 2021"},
        ParseCase{"2020-01-05", "YYYY-MM-DD", "2020-01-05T00:00:00.000Z"},
        // Read the way detection reads it: trimmed, unquoted, letters in either case.
        ParseCase{"  '2020-01-05t10:11:12z'  ", "yyyy-mm-ddThh24:mi:ssZ",
                  "2020-01-05T10:11:12.000Z"},
        ParseCase{"jan 5, 2020", "mon dd, yyyy", "2020-01-05T00:00:00.000Z"},
        ParseCase{"ISODate(\"2020-01-05T10:11:12.5Z\")", "ISODate", "2020-01-05T10:11:12.500Z"},
        ParseCase{"2020-01-05", "no such format", "error: Unknown date format \"no such format\""}));

// A text that does not fit its layout is refused, not turned into 1 January 1900.
INSTANTIATE_TEST_SUITE_P(
    MendedNoInventedDates, ParseTest,
    ::testing::Values(
        ParseCase{"hello", "yyyy-mm-dd",
                  "error: Invalid date 'hello' for format \"yyyy-mm-dd\": the text does not have "
                  "this layout"},
        ParseCase{"2020-01-05", "yyyy-mm-dd hh24:mi:ss", "error: does not have this layout"},
        ParseCase{"", "yyyy-mm-dd", "error: does not have this layout"},
        ParseCase{"Foo 5, 2020", "mon dd, yyyy", "error: 'FOO' is not a month name"},
        ParseCase{"5  2020", "dd mon yyyy", "error: '' is not a month name"},
        ParseCase{"|5/01/2020", "dd/mm/yyyy", "error: '|5' is not a day number"},
        ParseCase{"ISODate(\"junk\")", "ISODate", "error: Invalid ISODate text"},
        ParseCase{"43831", "Excel Date", "2020-01-01T00:00:00.000Z"},
        ParseCase{"0", "Excel Date", "1899-12-30T00:00:00.000Z"},
        ParseCase{"43831.", "Excel DateTime", "2020-01-01T00:00:00.000Z"},
        ParseCase{"43831.75", "Excel DateTime", "2020-01-01T18:00:00.000Z"},
        ParseCase{"0.5000000000000000000001", "Excel Time", "1899-12-30T12:00:00.000Z"}));

// Offsets are applied; "Z", "GMT" and "UTC" name UTC; texts without a zone stay as written.
INSTANTIATE_TEST_SUITE_P(
    MendedTimeZones, ParseTest,
    ::testing::Values(
        ParseCase{"2020-01-05 10:11:12+05:30", "yyyy-mm-dd hh24:mi:ssTZR",
                  "2020-01-05T04:41:12.000Z"},
        ParseCase{"2020-01-05 10:11:12-0330", "yyyy-mm-dd hh24:mi:ssTZR",
                  "2020-01-05T13:41:12.000Z"},
        ParseCase{"2020-01-05 10:11:12+01", "yyyy-mm-dd hh24:mi:ssTZR",
                  "2020-01-05T09:11:12.000Z"},
        ParseCase{"2020-01-01T00:30:00+01:00", "yyyy-mm-ddThh24:mi:ssTZR",
                  "2019-12-31T23:30:00.000Z"},
        ParseCase{"2020-01-05 10:11:12|01:00", "yyyy-mm-dd hh24:mi:ssTZR",
                  "error: '|' is not the sign of a time-zone offset"},
        ParseCase{"2020-01-05T10:11:12Z", "yyyy-mm-ddThh24:mi:ssZ", "2020-01-05T10:11:12.000Z"},
        ParseCase{"2020-01-05 10:11:12 UTC", "yyyy-mm-dd hh24:mi:ss UTC",
                  "2020-01-05T10:11:12.000Z"},
        ParseCase{"Sun Jan 05 2020 10:11:12 GMT-0800", "dy mon dd yyyy hh24:mi:ss GMTTZR",
                  "2020-01-05T18:11:12.000Z"},
        ParseCase{"05/Jan/2020:23:30:00 -0100", "dd/mon/yyyy:hh24:mi:ss TZR",
                  "2020-01-06T00:30:00.000Z"},
        ParseCase{"2020-01-05 10:11:12", "yyyy-mm-dd hh24:mi:ss", "2020-01-05T10:11:12.000Z"}));

// The twelfth hour follows the 12-hour clock.
INSTANTIATE_TEST_SUITE_P(
    MendedTwelfthHour, ParseTest,
    ::testing::Values(
        ParseCase{"12:00:00 AM", "hh24:mi:ss AM", "1900-01-01T00:00:00.000Z"},
        ParseCase{"12:30:00 PM", "hh24:mi:ss AM", "1900-01-01T12:30:00.000Z"},
        ParseCase{"01/05/2020 12:15:00 am", "mm/dd/yyyy hh:mi:ss AM", "2020-01-05T00:15:00.000Z"},
        ParseCase{"Jan 5 2020 12:05PM", "mon dd yyyy hh:miAM", "2020-01-05T12:05:00.000Z"},
        ParseCase{"2020-01-05 PM 11:59:59", "yyyy-mm-dd AM hh:mi:ss", "2020-01-05T23:59:59.000Z"},
        ParseCase{"11:00:00 p.m.", "hh24:mi:ss AM", "1900-01-01T23:00:00.000Z"},
        ParseCase{"13:00:00 PM", "hh24:mi:ss AM", "error: hour 13 does not fit the 12-hour clock"},
        ParseCase{"10:00:00 XM", "hh24:mi:ss AM",
                  "error: 'XM' is not a morning or afternoon marker"},
        ParseCase{"Jan 5 2020 10:05", "mon dd yyyy hh:miAM", "2020-01-05T10:05:00.000Z"}));

// Fractions of any length are read by their value, to the millisecond.
INSTANTIATE_TEST_SUITE_P(
    MendedFractions, ParseTest,
    ::testing::Values(
        ParseCase{"2020-01-05 10:11:12.5", "yyyy-mm-dd hh24:mi:ss.f", "2020-01-05T10:11:12.500Z"},
        ParseCase{"2020-01-05 10:11:12.05", "yyyy-mm-dd hh24:mi:ss.ff",
                  "2020-01-05T10:11:12.050Z"},
        ParseCase{"2020-01-05 10:11:12.123456", "yyyy-mm-dd hh24:mi:ss.ffffff",
                  "2020-01-05T10:11:12.123Z"},
        ParseCase{"2020-01-05 10:11:12.9999999", "yyyy-mm-dd hh24:mi:ss.fffffff",
                  "2020-01-05T10:11:12.999Z"},
        ParseCase{"2020-01-05 10:11:12.000000001", "yyyy-mm-dd hh24:mi:ss.fffffffff",
                  "2020-01-05T10:11:12.000Z"},
        ParseCase{"2020-01-05T10:11:12.987654Z", "yyyy-mm-ddThh24:mi:ss.ffffffZ",
                  "2020-01-05T10:11:12.987Z"},
        ParseCase{"2020-01-05 10:11:12.1234567 -02:00", "yyyy-mm-dd hh24:mi:ss.fffffff TZR",
                  "2020-01-05T12:11:12.123Z"}));

// Choices where the layouts leave the reading open.
INSTANTIATE_TEST_SUITE_P(
    Readings, ParseTest,
    ::testing::Values(
        ParseCase{"19991231", "yyyymmdd", "1999-12-31T00:00:00.000Z"},
        ParseCase{"20200105", "yyyymmdd", "2020-01-05T00:00:00.000Z"},
        ParseCase{"01/15/68", "mm/dd/yy", "2068-01-15T00:00:00.000Z"},
        ParseCase{"01/15/69", "mm/dd/yy", "1969-01-15T00:00:00.000Z"},
        ParseCase{"15-Mar-85", "dd-mon-yy", "1985-03-15T00:00:00.000Z"},
        ParseCase{"100000", "yymmdd", "error: month 0 does not exist"},
        ParseCase{"2020-01-05 24:00:00", "yyyy-mm-dd hh24:mi:ss", "2020-01-06T00:00:00.000Z"},
        ParseCase{"2020-01-05 24:00:01", "yyyy-mm-dd hh24:mi:ss", "error: hour 24 is outside"},
        ParseCase{"0000-01-05", "yyyy-mm-dd", "error: year 0 is outside 1 to 9999"},
        ParseCase{"January 5, 2020", "mon dd, yyyy", "2020-01-05T00:00:00.000Z"},
        ParseCase{"5 SEPTEMBER 2020", "dd mon yyyy", "2020-09-05T00:00:00.000Z"},
        ParseCase{"Sept 5, 2020", "mon dd, yyyy", "2020-09-05T00:00:00.000Z"},
        ParseCase{"5 Dec. 2020", "dd mon yyyy", "2020-12-05T00:00:00.000Z"},
        ParseCase{"Sun, 05 Jan 2020", "dy, dd mon yyyy", "2020-01-05T00:00:00.000Z"},
        ParseCase{"20-01-05 10:11", "dd-mm-yy hh24:mi", "2020-01-05T10:11:00.000Z"}));

TEST(DateFormatParserTest, DetectedTextsParseWithTheirFormat) {
  // Whatever detection names, parsing with that name reads the same text.
  for (const char* text : {"  2020-01-05T10:11:12  ", "\"2020-01-05 10:11:12.5\"",
                           "2020-01-05t10:11:12.123456z", "'JAN 5, 2020'", "\t43831\t"}) {
    const std::string format = Parser().Detect(text);
    ASSERT_NE(format, "Cannot Detect") << text;
    std::string error;
    EXPECT_TRUE(Parser().TryParseToDateTime(text, format, &error).has_value()) << error;
  }
}

TEST(DateFormatParserTest, TryParseLayoutTakesTheTableIndex) {
  std::string error;
  EXPECT_EQ(Parser().TryParseLayout("2020-01-05", 40, &error), (DateTime{1578182400000}));
  EXPECT_FALSE(Parser().TryParseLayout("2020-01-05", 88, &error).has_value());
  EXPECT_EQ(error, "Unknown date format number 88 for '2020-01-05'");
  EXPECT_FALSE(Parser().TryParseLayout("2020-01-05", -1).has_value());
}

TEST(DateFormatParserTest, LongTextsAreCutInMessages) {
  std::string error;
  EXPECT_FALSE(Parser().TryParseToDateTime(std::string(1000, '7'), "yyyy-mm-dd", &error));
  EXPECT_EQ(error.size(), std::string("Invalid date '").size() + 120 + 3 +
                              std::string("' for format \"yyyy-mm-dd\": the text does not have "
                                          "this layout").size());
}

TEST(DateFormatParserTest, MapsComeFromTheLayoutTable) {
  const TDateFormatParser& parser = Parser();
  ASSERT_EQ(parser.TokenMap().size(), 14u);
  EXPECT_EQ(parser.TokenMap().at(R"((\d{4}))"), "YEAR_4_REG");
  EXPECT_EQ(parser.TokenMap().at(R"((\d{2}))"), "YEAR_2_REG");
  EXPECT_EQ(parser.TokenMap().at(R"((1[0-2]|0?[0-9]))"), "MONTH_D_REG");
  EXPECT_EQ(parser.TokenMap().at(R"((1[0-2]|0[0-9]))"), "MONTH_D_2_REG");
  EXPECT_EQ(parser.TokenMap().at(R"(([^\d\s\-\\]*))"), "MONTH_W_REG");
  EXPECT_EQ(parser.TokenMap().at(R"(([1|2][0-9]|3[0-1]|0?[0-9]))"), "DAY_REG");
  EXPECT_EQ(parser.TokenMap().at(R"(([1|2][0-9]|3[0-1]|0[0-9]))"), "DAY_2_REG");
  EXPECT_EQ(parser.TokenMap().at(R"((2[0-4]|1[0-9]|0?[0-9]))"), "HOUR_REG");
  EXPECT_EQ(parser.TokenMap().at(R"(([0-5]?[0-9]))"), "MINUTE_REG");
  EXPECT_EQ(parser.TokenMap().at(R"((0?[0-9]|[1-5][0-9]))"), "SECOND_REG");
  EXPECT_EQ(parser.TokenMap().at(R"((\d{3}))"), "F3_REG");
  EXPECT_EQ(parser.TokenMap().at(R"((\d{6}))"), "F6_REG");
  EXPECT_EQ(parser.TokenMap().at(R"((\d{7}))"), "F7_REG");
  EXPECT_EQ(parser.TokenMap().at(R"((\d{9}))"), "F9_REG");

  ASSERT_EQ(parser.PatternMap().size(), 88u);
  EXPECT_EQ(parser.PatternMap().front().first, "dd/mon/yyyy:hh24:mi:ss TZR");
  EXPECT_EQ(parser.PatternMap()[58].first, "ISODate");
  EXPECT_EQ(parser.PatternMap()[58].second, "^ISODATE");
  EXPECT_EQ(parser.PatternOf("excel date"), R"(^(\d{1,5})$)");
  EXPECT_EQ(parser.PatternOf("nothing"), "");

  const std::vector<std::string>& list = parser.FormatList();
  ASSERT_EQ(list.size(), 89u);
  EXPECT_EQ(list.front(), "Auto Detect");
  EXPECT_EQ(list[1], "dd/mon/yyyy:hh24:mi:ss TZR");
  EXPECT_EQ(list.back(), "Excel DateTime");
  ASSERT_EQ(parser.DisplayMap().size(), 88u);
  EXPECT_EQ(parser.DisplayMap()[40], (std::pair<std::string, std::string>("yyyy-mm-dd", "yyyy-mm-dd")));
}

TEST(DateFormatParserTest, DetectOrDefaultFallsBackToTheIsoLikeLayout) {
  EXPECT_EQ(Parser().DetectOrDefault("2020-01-05"), "yyyy-mm-dd");
  EXPECT_EQ(Parser().DetectOrDefault("hello"), "yyyy-mm-dd hh24:mi:ss");
  EXPECT_EQ(Parser().TranslateFormat("x"), "x");
  EXPECT_EQ(Parser().TranslateBack("x"), "x");
}

class ShoutingParser : public TDateFormatParser {
 public:
  using TDateFormatParser::TDateFormatParser;
  int initCalls = 0;
  mutable int afterCalls = 0;
  void InitProvider() override { ++initCalls; }
  std::string TranslateFormat(const std::string& formatName) const override {
    return "<" + formatName + ">";
  }
  bool ParseProvider(std::string_view text, std::string_view, DateTime& value) const override {
    if (text != "epoch") return false;
    value = DateTime{0};
    return true;
  }
  void AfterParse(std::string_view, DateTime& value) const override {
    ++afterCalls;
    value.millis += 1;
  }
};

TEST(DateFormatParserTest, HooksOfDerivedParsersTakeEffect) {
  ShoutingParser parser(EnglishTranslator());
  EXPECT_EQ(parser.FormatList()[1], "<dd/mon/yyyy:hh24:mi:ss TZR>");
  EXPECT_EQ(parser.FormatList().front(), "Auto Detect");
  EXPECT_EQ(parser.DisplayMap()[0].first, "<dd/mon/yyyy:hh24:mi:ss TZR>");
  EXPECT_EQ(parser.initCalls, 1);
  EXPECT_EQ(parser.DetectOrDefault("hello"), "<yyyy-mm-dd hh24:mi:ss>");
  EXPECT_EQ(parser.ParseToDateTime("epoch", "yyyy-mm-dd").millis, 1);
  EXPECT_EQ(parser.ParseToDateTime("1970-01-01", "yyyy-mm-dd").millis, 1);
  EXPECT_EQ(parser.afterCalls, 2);
}

TEST(DateFormatParserTest, LocaleMonthNamesAndMarkersAreRead) {
  DateLocaleNames german = DateLocaleNames::FromLocale("C");
  german.shortMonths[2] = "Mär";
  german.longMonths[2] = "März";
  german.shortMonths[4] = "Mai";
  german.longMonths[11] = "Dezember";
  german.am = "vorm.";
  german.pm = "nachm.";
  const TDateFormatParser parser(std::make_shared<const TDateLocaleTranslator>(german));
  EXPECT_EQ(FormatIsoDateTime(parser.ParseToDateTime("05 MÄR 2020", "dd mon yyyy")),
            "2020-03-05T00:00:00.000Z");
  EXPECT_EQ(FormatIsoDateTime(parser.ParseToDateTime("05 März 2020", "dd mon yyyy")),
            "2020-03-05T00:00:00.000Z");
  EXPECT_EQ(FormatIsoDateTime(parser.ParseToDateTime("1 Mai 2020", "dd mon yyyy")),
            "2020-05-01T00:00:00.000Z");
  EXPECT_EQ(FormatIsoDateTime(parser.ParseToDateTime("24-Dezember-20", "dd-mon-yy")),
            "2020-12-24T00:00:00.000Z");
  // English always works.
  EXPECT_EQ(FormatIsoDateTime(parser.ParseToDateTime("05 Mar 2020", "dd mon yyyy")),
            "2020-03-05T00:00:00.000Z");
  EXPECT_EQ(FormatIsoDateTime(parser.ParseToDateTime("10:11:12 nachm.", "hh24:mi:ss AM")),
            "1900-01-01T22:11:12.000Z");
  EXPECT_EQ(FormatIsoDateTime(parser.ParseToDateTime("12:11:12 VORM.", "hh24:mi:ss AM")),
            "1900-01-01T00:11:12.000Z");
  EXPECT_EQ(parser.Detect("05 März 2020"), "dd mon yyyy");
}

struct NotationCase {
  std::string text;
  std::string expected;  // UTC instant, or "error: <part of the message>"
};

void PrintTo(const NotationCase& c, std::ostream* os) { *os << "[" << c.text << "]"; }

class IsoDateTextTest : public ::testing::TestWithParam<NotationCase> {};

TEST_P(IsoDateTextTest, ReadsTheWrapper) {
  const NotationCase& c = GetParam();
  if (c.expected.rfind("error: ", 0) == 0) {
    try {
      const DateTime value = ParseIsoDateText(c.text);
      ADD_FAILURE() << "expected a conversion error, got " << FormatIsoDateTime(value);
    } catch (const EDateConvertError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected.substr(7)), std::string::npos) << e.what();
    }
  } else {
    EXPECT_EQ(FormatIsoDateTime(ParseIsoDateText(c.text)), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsoDateTextTest,
    ::testing::Values(
        NotationCase{R"(ISODate("2020-01-05T10:11:12.123Z"))", "2020-01-05T10:11:12.123Z"},
        NotationCase{R"(ISODate("2020-01-05"))", "2020-01-05T00:00:00.000Z"},
        NotationCase{R"(ISODate("2020-01-31T13:45:10.250Z"))", "2020-01-31T13:45:10.250Z"},
        // Offsets are applied (mended), fractions read by value.
        NotationCase{R"(ISODate("2020-01-31T13:45:10+02:00"))", "2020-01-31T11:45:10.000Z"},
        NotationCase{R"(ISODate("2020-01-31T13:45:10-0130"))", "2020-01-31T15:15:10.000Z"},
        NotationCase{R"(ISODate("2020-01-31T13:45:10+02"))", "2020-01-31T11:45:10.000Z"},
        NotationCase{R"(ISODate("2020-01-31T13:45:10.5Z"))", "2020-01-31T13:45:10.500Z"},
        NotationCase{R"(ISODate("2020-01-31T13:45:10.123456789"))", "2020-01-31T13:45:10.123Z"},
        NotationCase{R"(ISODate("2020-01-31 13:45:10"))", "2020-01-31T13:45:10.000Z"},
        NotationCase{R"(ISODate("2020-01-31T13:45"))", "2020-01-31T13:45:00.000Z"},
        NotationCase{R"(  isodate ( '2020-01-31t13:45:10z' )  )", "2020-01-31T13:45:10.000Z"},
        NotationCase{R"(ISODate(" 2020-01-31T13:45:10Z   "))", "2020-01-31T13:45:10.000Z"},
        NotationCase{R"(ISODate("2020-1-5"))", "error: Invalid ISODate text 'ISODate(\"2020-1-5\")': the date is not written as yyyy-mm-dd"},
        NotationCase{R"(ISODate("2021-02-29"))", "error: day 29 does not exist in month 2 of 2021"},
        NotationCase{R"(ISODate("2020-01-05T25:00:00Z"))", "error: hour 25 is outside 0 to 23"},
        NotationCase{R"(ISODate("2020-01-05T10:11:12Zjunk"))", "error: unexpected text after the date"},
        NotationCase{R"(ISODate("2020-01-05T10:11:12."))", "error: fraction of the seconds has no digits"},
        NotationCase{R"(ISODate("2020-01-05T10:11:12+5"))", "error: time-zone offset"},
        NotationCase{R"(ISODate("2020-01-05T10"))", "error: the time is not written"},
        NotationCase{R"(ISODate(2020-01-05))", "error: expected ISODate(\""},
        NotationCase{R"(ISODate("2020-01-05')", "error: expected ISODate(\""},
        NotationCase{R"(ISODate)", "error: expected ISODate(\""},
        NotationCase{"", "error: Invalid ISODate text ''"}));

class DateTripleTest : public ::testing::TestWithParam<NotationCase> {};

TEST_P(DateTripleTest, ReadsYearMonthDay) {
  const NotationCase& c = GetParam();
  std::string error;
  const std::optional<DateTime> value = TryParseDateTriple(c.text, &error);
  if (c.expected.rfind("error: ", 0) == 0) {
    EXPECT_FALSE(value.has_value());
    EXPECT_NE(error.find(c.expected.substr(7)), std::string::npos) << error;
    EXPECT_THROW(ParseDateTriple(c.text), EDateConvertError);
  } else {
    ASSERT_TRUE(value.has_value()) << error;
    EXPECT_EQ(FormatIsoDateTime(*value), c.expected);
    EXPECT_EQ(ParseDateTriple(c.text), *value);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DateTripleTest,
    ::testing::Values(
        NotationCase{"2020, 1, 5", "2020-01-05T00:00:00.000Z"},
        NotationCase{"2020,12,31", "2020-12-31T00:00:00.000Z"},
        NotationCase{"  2020 ,\t2 , 29 ", "2020-02-29T00:00:00.000Z"},
        NotationCase{"+2020, 01, 05", "2020-01-05T00:00:00.000Z"},
        NotationCase{"2020, x, 5", "error: Invalid date '2020, x, 5': 'x' is not an integer"},
        NotationCase{"2020, 1.5, 5", "error: '1.5' is not an integer"},
        NotationCase{"2020, 1", "error: expected three numbers year, month, day"},
        NotationCase{"2020, 1, 5, 6", "error: expected three numbers"},
        NotationCase{"2021, 2, 29", "error: day 29 does not exist in month 2 of 2021"},
        NotationCase{"2020, 0, 5", "error: month 0 does not exist"},
        NotationCase{"-5, 1, 1", "error: year -5 is outside 1 to 9999"},
        NotationCase{"99999999999, 1, 1", "error: is not an integer"},
        NotationCase{"", "error: expected three numbers"}));

}  // namespace
}  // namespace velmora
