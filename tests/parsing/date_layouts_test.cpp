// Every layout of the table, each with one text in it: detection must name the layout
// (no earlier layout may take the text) and parsing must give the written instant.
#include "parsing/date_layouts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "parsing/date_format_parser.h"

namespace velmora {
namespace {

struct LayoutCase {
  int number;
  const char* format;
  const char* text;
  const char* expected;  // UTC instant
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.number << " " << c.text; }

const LayoutCase kLayoutCases[] = {
    {1, "dd/mon/yyyy:hh24:mi:ss TZR", "05/Jan/2020:10:11:12 +0100", "2020-01-05T09:11:12.000Z"},
    {2, "mon dd yyyy hh:miAM", "Jan 5 2020 10:11PM", "2020-01-05T22:11:00.000Z"},
    {3, "mm/dd/yyyy", "12/05/2020", "2020-12-05T00:00:00.000Z"},
    {4, "yyyy.mm.dd", "2020.01.05", "2020-01-05T00:00:00.000Z"},
    {5, "dd/mm/yyyy", "13/05/2020", "2020-05-13T00:00:00.000Z"},
    {6, "dd.mm.yyyy", "05.01.2020", "2020-01-05T00:00:00.000Z"},
    {7, "dd-mm-yyyy", "05-01-2020", "2020-01-05T00:00:00.000Z"},
    {8, "dd mon yyyy", "05 Jan 2020", "2020-01-05T00:00:00.000Z"},
    {9, "mon dd, yyyy", "Jan 5, 2020", "2020-01-05T00:00:00.000Z"},
    {10, "hh24:mi:ss", "10:11:12", "1900-01-01T10:11:12.000Z"},
    {11, "mon dd yyyy hh:mi:ss:fffAM", "Jan 5 2020 10:11:12:123PM", "2020-01-05T22:11:12.123Z"},
    {12, "mm-dd-yyyy", "01-13-2020", "2020-01-13T00:00:00.000Z"},
    {13, "yyyy/mm/dd", "2020/01/05", "2020-01-05T00:00:00.000Z"},
    {14, "yyyymmdd", "19991231", "1999-12-31T00:00:00.000Z"},
    {15, "yyyymmddhh24miss", "20200105101112", "2020-01-05T10:11:12.000Z"},
    {16, "dd mon yyyy hh24:mi:ss:fff", "05 Jan 2020 10:11:12:123", "2020-01-05T10:11:12.123Z"},
    {17, "hh24:mi:ss:fff", "10:11:12:123", "1900-01-01T10:11:12.123Z"},
    {18, "hh24:mi:ss AM", "10:11:12 PM", "1900-01-01T22:11:12.000Z"},
    {19, "yyyy-mm-dd hh24:mi:ss", "2020-01-05 10:11:12", "2020-01-05T10:11:12.000Z"},
    {20, "yyyy-mm-dd hh24:mi", "2020-01-05 10:11", "2020-01-05T10:11:00.000Z"},
    {21, "yyyymmdd hh24:mi:ss", "20200105 10:11:12", "2020-01-05T10:11:12.000Z"},
    {22, "yyyy-mm-dd hh24:mi:ss.f", "2020-01-05 10:11:12.1", "2020-01-05T10:11:12.100Z"},
    {23, "yyyy-mm-dd hh24:mi:ss.ff", "2020-01-05 10:11:12.12", "2020-01-05T10:11:12.120Z"},
    {24, "yyyy-mm-dd hh24:mi:ss.fff", "2020-01-05 10:11:12.123", "2020-01-05T10:11:12.123Z"},
    {25, "yyyy-mm-ddThh24:mi:ss.fff", "2020-01-05T10:11:12.123", "2020-01-05T10:11:12.123Z"},
    {26, "yyyy.mm.dd hh24:mi:ss.fff", "2020.01.05 10:11:12.123", "2020-01-05T10:11:12.123Z"},
    {27, "yyyy mm dd hh24:mi:ss", "2020 01 05 10:11:12", "2020-01-05T10:11:12.000Z"},
    {28, "mm/dd/yy", "12/05/20", "2020-12-05T00:00:00.000Z"},
    {29, "yy.mm.dd", "20.01.05", "2020-01-05T00:00:00.000Z"},
    {30, "dd/mm/yy", "13/05/20", "2020-05-13T00:00:00.000Z"},
    {31, "dd.mm.yy", "05.01.45", "2045-01-05T00:00:00.000Z"},
    {32, "dd-mm-yy", "05-01-20", "2020-01-05T00:00:00.000Z"},
    {33, "dd mon yy", "05 Jan 20", "2020-01-05T00:00:00.000Z"},
    {34, "mon dd, yy", "Jan 5, 20", "2020-01-05T00:00:00.000Z"},
    {35, "mm-dd-yy", "01-13-20", "2020-01-13T00:00:00.000Z"},
    {36, "yy/mm/dd", "99/01/05", "1999-01-05T00:00:00.000Z"},
    {37, "yymmdd", "200105", "2020-01-05T00:00:00.000Z"},
    {38, "yyyymm", "202001", "2020-01-01T00:00:00.000Z"},
    {39, "yyyy-mm", "2020-01", "2020-01-01T00:00:00.000Z"},
    {40, "mm/dd/yy hh:mi:ss AM", "01/05/20 10:11:12 PM", "2020-01-05T22:11:12.000Z"},
    {41, "yyyy-mm-dd", "2020-01-05", "2020-01-05T00:00:00.000Z"},
    {42, "dd/mm/yyyy hh24:mi:ss", "05/01/2020 10:11:12", "2020-01-05T10:11:12.000Z"},
    {43, "mm.dd.yyyy hh24.mi.ss", "01.05.2020 10.11.12", "2020-01-05T10:11:12.000Z"},
    {44, "yyyy/mm/dd hh24:mi", "2020/01/05 10:11", "2020-01-05T10:11:00.000Z"},
    {45, "dd/mm/yyyy hh24:mi", "05/01/2020 10:11", "2020-01-05T10:11:00.000Z"},
    {46, "dd-mon-yy", "05-Jan-20", "2020-01-05T00:00:00.000Z"},
    {47, "yyyy/mm/dd AM hh:mi:ss", "2020/01/05 PM 10:11:12", "2020-01-05T22:11:12.000Z"},
    {48, "yyyy-mm-dd AM hh:mi:ss", "2020-01-05 AM 10:11:12", "2020-01-05T10:11:12.000Z"},
    {49, "yyyy-mm-dd-hh24.mi.ss.ffffff", "2020-01-05-10.11.12.123456", "2020-01-05T10:11:12.123Z"},
    {50, "yyyy-mm-dd hh24:mi:ss.ffffff", "2020-01-05 10:11:12.123456", "2020-01-05T10:11:12.123Z"},
    {51, "yyyy-mm-dd hh24:mi:ss.fffffff", "2020-01-05 10:11:12.1234567", "2020-01-05T10:11:12.123Z"},
    {52, "yyyy-mm-dd hh24:mi:ss.fffffffff", "2020-01-05 10:11:12.123456789",
     "2020-01-05T10:11:12.123Z"},
    {53, "yyyy-mm-dd hh24:mi:ss.fffffff TZR", "2020-01-05 10:11:12.1234567 +01:00",
     "2020-01-05T09:11:12.123Z"},
    {54, "yyyy-mm-dd hh24:mi:ss.ffffffTZR", "2020-01-05 10:11:12.123456+01:00",
     "2020-01-05T09:11:12.123Z"},
    {55, "dy, dd mon yyyy", "Sun, 05 Jan 2020", "2020-01-05T00:00:00.000Z"},
    {56, "dy, dd mon yyyy hh24:mi:ss TZR", "Sun, 05 Jan 2020 10:11:12 +0100",
     "2020-01-05T09:11:12.000Z"},
    {57, "dy mon dd yyyy hh24:mi:ss GMTTZR", "Sun Jan 05 2020 10:11:12 GMT+0100",
     "2020-01-05T09:11:12.000Z"},
    {58, "dy mon dd hh24:mi:ss TZR yyyy", "Sun Jan 05 10:11:12 -0500 2020",
     "2020-01-05T15:11:12.000Z"},
    {59, "ISODate", "ISODate(\"2020-01-05T10:11:12Z\")", "2020-01-05T10:11:12.000Z"},
    {60, "yyyy-mm-dd hh24:mi:ssTZR", "2020-01-05 10:11:12+05:30", "2020-01-05T04:41:12.000Z"},
    {61, "yyyy-mm-dd hh24:mi:ssZ", "2020-01-05 10:11:12Z", "2020-01-05T10:11:12.000Z"},
    {62, "yyyy-mm-ddThh24:mi:ssZ", "2020-01-05T10:11:12Z", "2020-01-05T10:11:12.000Z"},
    {63, "yyyy-mm-ddThh24:mi:ss.fffZ", "2020-01-05T10:11:12.123Z", "2020-01-05T10:11:12.123Z"},
    {64, "yyyy-mm-ddThh24:mi:ss.ffffffZ", "2020-01-05T10:11:12.987654Z",
     "2020-01-05T10:11:12.987Z"},
    {65, "yyyy-mm-ddThh24:mi:ss.ffffff", "2020-01-05T10:11:12.987654", "2020-01-05T10:11:12.987Z"},
    {66, "yyyy-mm-ddThh24:mi:ss", "2020-01-05T10:11:12", "2020-01-05T10:11:12.000Z"},
    {67, "yyyy-mm-ddThh24:mi:ssTZR", "2020-01-05T10:11:12-05:00", "2020-01-05T15:11:12.000Z"},
    {68, "yyyy-mm-ddThh24:mi:ss.fffTZR", "2020-01-05T10:11:12.123+01:00",
     "2020-01-05T09:11:12.123Z"},
    {69, "dd.mm.yyyy.", "05.01.2020.", "2020-01-05T00:00:00.000Z"},
    {70, "dd.mm.yyyy. hh24:mi:ss", "05.01.2020. 10:11:12", "2020-01-05T10:11:12.000Z"},
    {71, "dd.mm.yyyy hh24:mi:ss", "05.01.2020 10:11:12", "2020-01-05T10:11:12.000Z"},
    {72, "yyyy/mm/dd hh24:mi:ss", "2020/01/05 10:11:12", "2020-01-05T10:11:12.000Z"},
    {73, "mm/dd/yy hh24:mi:ss", "01/05/20 10:11:12", "2020-01-05T10:11:12.000Z"},
    // Named day-month-year, read (as its pattern says) year, month, day.
    {74, "dd-mm-yy hh24:mi", "20-01-05 10:11", "2020-01-05T10:11:00.000Z"},
    {75, "mm/dd/yyyy hh:mi:ss AM", "01/05/2020 10:11:12 PM", "2020-01-05T22:11:12.000Z"},
    {76, "dd/mm/yyyy hh:mi:ss AM", "13/01/2020 10:11:12 AM", "2020-01-13T10:11:12.000Z"},
    {77, "mm/dd/yy hh:mi AM", "01/05/20 10:11 PM", "2020-01-05T22:11:00.000Z"},
    {78, "dd/mm/yyyy hh24.mi", "05/01/2020 10.11", "2020-01-05T10:11:00.000Z"},
    {79, "yyyy_mm_dd_hh24:mi:ss", "2020_01_05_10:11:12", "2020-01-05T10:11:12.000Z"},
    {80, "yyyy_mm_dd hh24:mi:ss", "2020_01_05 10:11:12", "2020-01-05T10:11:12.000Z"},
    {81, "yyyy_mm_dd hh24_mi_ss", "2020_01_05 10_11_12", "2020-01-05T10:11:12.000Z"},
    {82, "yyyy:mm:dd", "2020:01:05", "2020-01-05T00:00:00.000Z"},
    {83, "yyyy:mm:dd hh24:mi:ss", "2020:01:05 10:11:12", "2020-01-05T10:11:12.000Z"},
    {84, "yyyy:mm:dd hh24:mi:ssTZR", "2020:01:05 10:11:12+01:00", "2020-01-05T09:11:12.000Z"},
    {85, "yyyy-mm-dd hh24:mi:ss UTC", "2020-01-05 10:11:12 UTC", "2020-01-05T10:11:12.000Z"},
    // Spreadsheet serial numbers count days from 1899-12-30.
    {86, "Excel Time", "0.25", "1899-12-30T06:00:00.000Z"},
    {87, "Excel Date", "43835", "2020-01-05T00:00:00.000Z"},
    {88, "Excel DateTime", "43835.5", "2020-01-05T12:00:00.000Z"},
};

class DateLayoutRowTest : public ::testing::TestWithParam<LayoutCase> {
 protected:
  static const TDateFormatParser& Parser() {
    static const TDateFormatParser parser(
        std::make_shared<const TDateLocaleTranslator>(DateLocaleNames::FromLocale("C")));
    return parser;
  }
};

TEST_P(DateLayoutRowTest, TextIsDetectedAsItsLayoutAndParsesToTheWrittenInstant) {
  const LayoutCase& c = GetParam();
  const DateLayout& layout = DateLayouts()[static_cast<std::size_t>(c.number - 1)];
  EXPECT_EQ(layout.number, c.number);
  EXPECT_EQ(layout.formatName, c.format);
  EXPECT_EQ(Parser().Detect(c.text), c.format);
  std::string error;
  const std::optional<DateTime> value = Parser().TryParseToDateTime(c.text, c.format, &error);
  ASSERT_TRUE(value.has_value()) << error;
  EXPECT_EQ(FormatIsoDateTime(*value), c.expected);
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, DateLayoutRowTest, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                           return "Row" + std::to_string(info.param.number);
                         });

TEST(DateLayoutsTest, TableHasEveryRowOnceInOrderWithDistinctNames) {
  ASSERT_EQ(DateLayouts().size(), static_cast<std::size_t>(kDateLayoutCount));
  ASSERT_EQ(std::size(kLayoutCases), static_cast<std::size_t>(kDateLayoutCount));
  std::set<std::string> names;
  for (std::size_t i = 0; i < DateLayouts().size(); ++i) {
    EXPECT_EQ(DateLayouts()[i].number, static_cast<int>(i + 1));
    names.insert(DateLayouts()[i].formatName);
  }
  EXPECT_EQ(names.size(), DateLayouts().size());
}

TEST(DateLayoutsTest, PatternsAreWrittenWithTheSharedPieces) {
  struct Expected {
    int number;
    const char* pattern;
  };
  const Expected expected[] = {
      {1, R"(^([1|2][0-9]|3[0-1]|0?[0-9])/([^\d\s\-\\]*)/(\d{4}):(2[0-4]|1[0-9]|0?[0-9]):)"
          R"(([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\s+[+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?$)"},
      {14, R"(^(19|20)(\d{2})(1[0-2]|0[0-9])([1|2][0-9]|3[0-1]|0[0-9])$)"},
      {22, R"(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):)"
           R"(([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\.(\d)$)"},
      {23, R"(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):)"
           R"(([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\.(\d{2})$)"},
      {26, R"(^(\d{4}).(1[0-2]|0?[0-9]).([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):)"
           R"(([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\.(\d{3})$)"},
      {18, R"(^(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\s+([^\d\s]*)$)"},
      {55, R"(^\w{3},\s+([1|2][0-9]|3[0-1]|0?[0-9])\s+([^\d\s\-\\]*)\s+(\d{4})$)"},
      {57, R"(^\w{3}\s+([^\d\s\-\\]*)\s+([1|2][0-9]|3[0-1]|0?[0-9])\s+(\d{4})\s+)"
           R"((2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\s+(GMT))"
           R"([+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?$)"},
      {59, R"(^ISODATE)"},
      {74, R"(^(\d{2})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):)"
           R"(([0-5]?[0-9])$)"},
      {86, R"(^0\.(\d*)$)"},
      {87, R"(^(\d{1,5})$)"},
      {88, R"(^(\d{1,5})\.(\d*)$)"},
  };
  for (const Expected& e : expected) {
    EXPECT_EQ(DateLayouts()[static_cast<std::size_t>(e.number - 1)].pattern, e.pattern)
        << "row " << e.number;
  }
}

TEST(DateLayoutsTest, FindsFormatNamesWithoutRegardToLetterCase) {
  EXPECT_EQ(FindDateLayout("yyyy-mm-dd"), 40);
  EXPECT_EQ(FindDateLayout("YYYY-MM-DDTHH24:MI:SSZ"), 61);
  EXPECT_EQ(FindDateLayout("excel date"), 86);
  EXPECT_EQ(FindDateLayout("yyyy-mm-dd "), -1);
  EXPECT_EQ(FindDateLayout(""), -1);
}

}  // namespace
}  // namespace velmora
