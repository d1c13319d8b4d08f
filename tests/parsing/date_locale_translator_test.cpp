#include "parsing/date_locale_translator.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

DateLocaleNames GermanNames() {
  DateLocaleNames names = DateLocaleNames::FromLocale("C");
  const char* shortNames[12] = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                                "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  const char* longNames[12] = {"Januar", "Februar", "März",     "April",   "Mai",      "Juni",
                               "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  for (std::size_t i = 0; i < 12; ++i) {
    names.shortMonths[i] = shortNames[i];
    names.longMonths[i] = longNames[i];
    names.altShortMonths[i] = shortNames[i];
    names.altLongMonths[i] = longNames[i];
  }
  names.am = "";
  names.pm = "";
  return names;
}

TEST(DateLocaleTranslatorTest, CLocaleHasEnglishNamesAndMarkers) {
  const TDateLocaleTranslator translator(DateLocaleNames::FromLocale("C"));
  EXPECT_EQ(translator.LocalMonthNames()[0], "Jan");
  EXPECT_EQ(translator.LocalMonthNames()[11], "Dec");
  EXPECT_EQ(translator.Names().longMonths[8], "September");
  EXPECT_EQ(translator.DayHalfMarkers()[0], "AM");
  EXPECT_EQ(translator.DayHalfMarkers()[1], "PM");
  EXPECT_EQ(TDateLocaleTranslator::EnglishMonthNames()[0], "jan");
  EXPECT_EQ(TDateLocaleTranslator::EnglishMonthNames()[11], "dec");
}

TEST(DateLocaleTranslatorTest, UnknownLocaleFallsBackToC) {
  const DateLocaleNames names = DateLocaleNames::FromLocale("xx_NOWHERE.UTF-8");
  EXPECT_EQ(names.shortMonths[4], "May");
  EXPECT_EQ(names.pm, "PM");
}

TEST(DateLocaleTranslatorTest, EnvironmentLocaleGivesTwelveNames) {
  const TDateLocaleTranslator translator;
  for (const std::string& name : translator.LocalMonthNames()) EXPECT_FALSE(name.empty());
}

TEST(DateLocaleTranslatorTest, MonthNamesToNumbersReplacesFirstOccurrences) {
  const TDateLocaleTranslator english(DateLocaleNames::FromLocale("C"));
  EXPECT_EQ(english.MonthNamesToNumbers("JAN"), "1");
  EXPECT_EQ(english.MonthNamesToNumbers("Jan"), "1");
  EXPECT_EQ(english.MonthNamesToNumbers("dec"), "12");
  EXPECT_EQ(english.MonthNamesToNumbers("xyz"), "xyz");
  EXPECT_EQ(english.MonthNamesToNumbers("January"), "1uary");  // not a number: no month
  EXPECT_EQ(english.TranslateMonthNames("Mär"), "Mär");

  const TDateLocaleTranslator german(GermanNames());
  EXPECT_EQ(german.TranslateMonthNames("5 Mär 2020"), "5 mar 2020");
  EXPECT_EQ(german.TranslateMonthNames("5 mär 2020"), "5 mär 2020");  // exact letter case only
  EXPECT_EQ(german.MonthNamesToNumbers("Okt"), "10");
  EXPECT_EQ(german.MonthNamesToNumbers("Dez"), "12");
}

TEST(DateLocaleTranslatorTest, MonthNumberReadsWholeWords) {
  const TDateLocaleTranslator german(GermanNames());
  struct Case {
    const char* word;
    int month;
  };
  for (const Case& c : {Case{"JAN", 1}, Case{" jan ", 1}, Case{"Jan.", 1}, Case{"january", 1},
                        Case{"SEPT", 9}, Case{"sep", 9}, Case{"Mär", 3}, Case{"MÄR", 3},
                        Case{"märz", 3}, Case{"Okt", 10}, Case{"oct", 10}, Case{"Dezember", 12},
                        Case{"Mai", 5}, Case{"May", 5}, Case{"Foo", 0}, Case{"", 0},
                        Case{"Janu", 0}, Case{"jan..", 0}, Case{"\xff\xfe", 0}}) {
    EXPECT_EQ(german.MonthNumber(c.word), c.month) << c.word;
  }
}

TEST(DateLocaleTranslatorTest, ReadDayHalfKnowsEnglishAndLocalMarkers) {
  DateLocaleNames names = DateLocaleNames::FromLocale("C");
  names.am = "πμ";
  names.pm = "μμ";
  const TDateLocaleTranslator translator(names);
  EXPECT_EQ(translator.ReadDayHalf(""), DayHalf::None);
  EXPECT_EQ(translator.ReadDayHalf("  "), DayHalf::None);
  EXPECT_EQ(translator.ReadDayHalf("am"), DayHalf::Morning);
  EXPECT_EQ(translator.ReadDayHalf("A.M."), DayHalf::Morning);
  EXPECT_EQ(translator.ReadDayHalf("PM"), DayHalf::Afternoon);
  EXPECT_EQ(translator.ReadDayHalf("p.m."), DayHalf::Afternoon);
  EXPECT_EQ(translator.ReadDayHalf("ΠΜ"), DayHalf::Morning);
  EXPECT_EQ(translator.ReadDayHalf("μμ"), DayHalf::Afternoon);
  EXPECT_EQ(translator.ReadDayHalf("PMX"), DayHalf::Unknown);
}

TEST(DateLocaleTranslatorTest, FoldCaseLowersEveryScriptAndKeepsBadBytes) {
  EXPECT_EQ(FoldCase("ÄÖÜ Straße"), "äöü straße");
  EXPECT_EQ(FoldCase("ЯНВАРЬ"), "январь");
  EXPECT_EQ(FoldCase("A\xff" "B\xc3"), "a\xff" "b\xc3");
  EXPECT_EQ(FoldCase("\xed\xa0\x80"), "\xed\xa0\x80");  // an encoded surrogate is not UTF-8
}

}  // namespace
}  // namespace velmora
