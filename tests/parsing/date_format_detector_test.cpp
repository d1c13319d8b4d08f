#include "parsing/date_format_detector.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

struct DetectCase {
  std::string text;
  std::string expected;
};

void PrintTo(const DetectCase& c, std::ostream* os) { *os << "[" << c.text << "]"; }

class DetectTest : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectTest, NamesTheFirstMatchingLayout) {
  const TDateFormatDetector detector;
  EXPECT_EQ(detector.Detect(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, DetectTest,
    ::testing::Values(
        DetectCase{"12/05/2020", "mm/dd/yyyy"},  // month-first comes before day-first
        DetectCase{"13/05/2020", "dd/mm/yyyy"},
        DetectCase{"2020-01-05", "yyyy-mm-dd"},
        DetectCase{"  '2020-01-05'  ", "yyyy-mm-dd"},
        DetectCase{"2020-01-05T10:11:12Z", "yyyy-mm-ddThh24:mi:ssZ"},
        DetectCase{"2020-01-05t10:11:12z", "yyyy-mm-ddThh24:mi:ssZ"},
        DetectCase{"2020-01-05 10:11:12.1", "yyyy-mm-dd hh24:mi:ss.f"},
        DetectCase{"2020-01-05 10:11:12.123", "yyyy-mm-dd hh24:mi:ss.fff"},
        DetectCase{"2020-01-05T10:11:12.987654Z", "yyyy-mm-ddThh24:mi:ss.ffffffZ"},
        DetectCase{"2020-01-05 10:11:12+01:00", "yyyy-mm-dd hh24:mi:ssTZR"},
        DetectCase{"2020-01-05 10:11:12 UTC", "yyyy-mm-dd hh24:mi:ss UTC"},
        DetectCase{"Sun, 05 Jan 2020 10:11:12 +0100", "dy, dd mon yyyy hh24:mi:ss TZR"},
        DetectCase{"Jan 5, 2020", "mon dd, yyyy"},
        DetectCase{"5-Jan-20", "dd-mon-yy"},
        DetectCase{"12:30:45 PM", "hh24:mi:ss AM"},
        DetectCase{"20200105", "yyyymmdd"},
        DetectCase{"202001", "yyyymm"},
        DetectCase{"100000", "yymmdd"},  // "00" is admitted by the two-digit month and day
        DetectCase{"2020", "Excel Date"},
        DetectCase{"43831.5", "Excel DateTime"},
        DetectCase{"0.25", "Excel Time"},
        DetectCase{"ISODate(\"2020-01-05T10:11:12Z\")", "ISODate"},
        DetectCase{"2020-13-01", "Cannot Detect"},
        DetectCase{"hello", "Cannot Detect"},
        DetectCase{"", "Cannot Detect"}));

INSTANTIATE_TEST_SUITE_P(
    Normalisation, DetectTest,
    ::testing::Values(
        DetectCase{"\t\r\n2020-01-05\x01 ", "yyyy-mm-dd"},        // codes up to 32 trimmed
        DetectCase{"\"2020-01-05\"", "yyyy-mm-dd"},
        DetectCase{"\"2020-01-05\" and more", "yyyy-mm-dd"},      // after the quote: dropped
        DetectCase{"\"2020-01-05", "Cannot Detect"},              // no closing quote: kept
        DetectCase{"\"'2020-01-05'\"", "yyyy-mm-dd"},             // double, then single
        DetectCase{"'\"2020-01-05\"'", "Cannot Detect"},          // single is undone last
        DetectCase{"\"Jan 5, \"\"20\"", "Cannot Detect"},         // doubled quote is one quote
        DetectCase{"' 2020-01-05'", "Cannot Detect"},             // no trimming inside quotes
        DetectCase{"jan 5, 2020", "mon dd, yyyy"},
        DetectCase{"isodate(\"2020-01-05\")", "ISODate"},
        DetectCase{"ISODATE is a word", "ISODate"},                // only the start is compared
        DetectCase{"2020-01-05 10:11:12 utc", "yyyy-mm-dd hh24:mi:ss UTC"}));

INSTANTIATE_TEST_SUITE_P(
    NotDates, DetectTest,
    ::testing::Values(DetectCase{"123456789", "Cannot Detect"},
                      DetectCase{"-42", "Cannot Detect"},
                      DetectCase{"-3.5", "Cannot Detect"},
                      DetectCase{"3.14159", "Excel DateTime"},  // any short number
                      DetectCase{"100000.5", "Cannot Detect"},  // six digits: not a serial
                      DetectCase{"true", "Cannot Detect"},
                      DetectCase{"ACME Ltd., 12 Main Street", "Cannot Detect"},
                      DetectCase{"2020-01-05 25:00:00", "Cannot Detect"},
                      DetectCase{"2020-02-30x", "Cannot Detect"},
                      DetectCase{"\"\"", "Cannot Detect"}));

TEST(DateFormatDetectorTest, QuirksOfThePatternsAreKept) {
  const TDateFormatDetector detector;
  // The day piece "[1|2][0-9]" lists "|" among its characters.
  EXPECT_EQ(detector.Detect("|5/01/2020"), "dd/mm/yyyy");
  // The dots after the year of "yyyy.mm.dd hh24:mi:ss.fff" are not escaped.
  EXPECT_EQ(detector.Detect("2020x01y05 10:11:12.123"), "yyyy.mm.dd hh24:mi:ss.fff");
  // "$" also matches before a final newline, which unquoting can leave.
  EXPECT_EQ(detector.Detect("'2020\n'"), "Excel Date");
  // The zone sign "[+|-]" admits "|".
  EXPECT_EQ(detector.Detect("2020-01-05 10:11:12|01:00"), "yyyy-mm-dd hh24:mi:ssTZR");
}

TEST(DateFormatDetectorTest, NormaliseTrimsUpperCasesAndUnquotes) {
  EXPECT_EQ(TDateFormatDetector::Normalise("  'jan ''5'' ä'  "), "JAN '5' ä");
  EXPECT_EQ(TDateFormatDetector::Normalise("\"a\"\"b\"c"), "A\"B");
  EXPECT_EQ(TDateFormatDetector::Normalise("'abc"), "'ABC");
  EXPECT_EQ(TDateFormatDetector::Normalise(" \x7f "), "\x7f");
  EXPECT_EQ(TDateFormatDetector::Normalise(""), "");
}

TEST(DateFormatDetectorTest, DetectLayoutGivesTheTableIndex) {
  const TDateFormatDetector detector;
  EXPECT_EQ(detector.DetectLayout("2020-01-05"), 40);
  EXPECT_EQ(detector.DetectLayout("hello"), -1);
  EXPECT_EQ(detector.Layouts().size(), 88u);
}

TEST(DateFormatDetectorTest, LongTextsAreAnsweredWithoutTrouble) {
  const TDateFormatDetector detector;
  EXPECT_EQ(detector.Detect(std::string(100000, '1')), "Cannot Detect");
  EXPECT_EQ(detector.Detect("Jan" + std::string(100000, ' ') + "5, 2020"), "mon dd, yyyy");
  EXPECT_EQ(detector.Detect(std::string(100000, 'x') + " 5, 2020"), "mon dd, yyyy");
  EXPECT_EQ(detector.Detect("ISODATE(" + std::string(100000, '"')), "ISODate");
}

TEST(DateFormatDetectorTest, MatchLayoutReportsGroupSpans) {
  const TDateFormatDetector detector;
  DateLayoutMatch match;
  const std::string text = TDateFormatDetector::Normalise("2020-01-05T10:11:12+05:30");
  ASSERT_TRUE(detector.MatchLayout(66, text, match));
  ASSERT_EQ(match.groupCount, 8u);
  EXPECT_EQ(text.substr(match.groups[0].begin, 4), "2020");
  EXPECT_EQ(text.substr(match.groups[7].begin, 2), "30");
  EXPECT_FALSE(detector.MatchLayout(66, "2020-01-05", match));
  EXPECT_FALSE(detector.MatchLayout(88, text, match));
  EXPECT_FALSE(detector.MatchLayout(-1, text, match));
}

TEST(DateFormatDetectorTest, DetectorsAndThreadsShareTheCompiledTable) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2020-01-05T10:11:12Z", "yyyy-mm-ddThh24:mi:ssZ"},
      {"Jan 5, 2020", "mon dd, yyyy"},
      {"hello", "Cannot Detect"},
      {"12:30:45 PM", "hh24:mi:ss AM"}};
  const TDateFormatDetector shared;
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const TDateFormatDetector own;
      for (int i = 0; i < 2000; ++i) {
        const auto& c = cases[static_cast<std::size_t>((i + t) % 4)];
        if (shared.Detect(c.first) != c.second || own.Detect(c.first) != c.second) {
          ++failures[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(DateFormatDetectorTest, FiltersNeverChangeTheAnswer) {
  // Detection skips layouts whose characters or length cannot fit the text; running every
  // pattern in order must give the same first match.
  const TDateFormatDetector detector;
  std::vector<std::string> texts = {"2020-01-05T10:11:12.123Z", "1", "12345", "123456",
                                    "0.", "0.5", "99999.99999", "20200105101112",
                                    "2020-01-05 10:11:12+5", "Jan 5 2020 10:11", "ISODATE",
                                    "5 Jan 2020", "|5-01-2020", "2020.01.05 10:11:12.123",
                                    "Sun, 5 Jän 2020", "Sun Jan 5 10:11:12 +01 2020",
                                    // "$" matches before a final newline, which unquoting
                                    // can leave in place.
                                    "'1\n'", "'10:11:12\n'", "\"2020-01-05 10:11\n\""};
  for (const std::string& text : texts) {
    const std::string normalised = TDateFormatDetector::Normalise(text);
    DateLayoutMatch match;
    int first = -1;
    for (int i = 0; i < kDateLayoutCount && first < 0; ++i) {
      if (detector.MatchLayout(i, normalised, match)) first = i;
    }
    EXPECT_EQ(detector.DetectLayout(text), first) << text;
  }
}

}  // namespace
}  // namespace velmora
