// Code pages: the language driver map, dBase VII driver names, iconv code pages
// and the built-in Mazovia and Kamenicky tables.

#include "dbf/dbf_code_page.h"

#include <gtest/gtest.h>

#include "dbf/dbf_types.h"

namespace velmora {
namespace {

std::string Convert(int codePage, const std::string& bytes) {
  std::string out;
  CodePageConverter(codePage).Append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
  return out;
}

TEST(CodePageTest, LanguageDriverBytes) {
  const std::pair<uint8_t, int> cases[] = {{0x01, 437}, {0x69, 620}, {0x6A, 737}, {0x02, 850}, {0x64, 852},
                                           {0x6B, 857}, {0x24, 860}, {0x67, 861}, {0x6C, 863}, {0x66, 865},
                                           {0x26, 866}, {0x65, 866}, {0x7C, 874}, {0x68, 895}, {0x7B, 932},
                                           {0x7A, 936}, {0x79, 949}, {0x78, 950}, {0xC8, 1250}, {0xC9, 1251},
                                           {0x03, 1252}, {0x57, 0},   {0xCB, 1253}, {0xCA, 1254}, {0x7D, 1255},
                                           {0x7E, 1256}, {0xCC, 1257}, {0x04, 10000}, {0x98, 10006}, {0x96, 10007},
                                           {0x97, 10029}, {0x00, 0},  {0xFF, 0}};
  for (const auto& [driver, codePage] : cases) EXPECT_EQ(LanguageDriverToCodePage(driver), codePage) << int(driver);
}

TEST(CodePageTest, DBaseSevenDriverNames) {
  EXPECT_EQ(LanguageDriverNameToCodePage("DB437US0"), 437);
  EXPECT_EQ(LanguageDriverNameToCodePage("DB866RU0"), 866);
  EXPECT_EQ(LanguageDriverNameToCodePage("dbwin1251"), 1251);
  EXPECT_EQ(LanguageDriverNameToCodePage("DBWINUS0"), 0);
  EXPECT_EQ(LanguageDriverNameToCodePage("DBWINWE0"), 0);
  EXPECT_EQ(LanguageDriverNameToCodePage("DB"), 0);
  EXPECT_EQ(LanguageDriverNameToCodePage("XX437"), 0);
  EXPECT_EQ(LanguageDriverNameToCodePage(std::string("DB850\0garbage", 13)), 850);
}

TEST(CodePageTest, OptionNamesMapToCodePages) {
  EXPECT_EQ(CodePageOf(TDBFCodePage::dpDefault), 0);
  EXPECT_EQ(CodePageOf(TDBFCodePage::dpCyrillicANSI), 1251);
  EXPECT_EQ(CodePageOf(TDBFCodePage::dpMazoviaPolishDOS), 620);
  EXPECT_EQ(CodePageOf(TDBFCodePage::dpKamenickyCzechDOS), 895);
  EXPECT_EQ(CodePageOf(TDBFCodePage::dpGreekMacintosh), 10006);
  EXPECT_EQ(DBFCodePageFromName("dpRussianDOS"), TDBFCodePage::dpRussianDOS);
  EXPECT_EQ(DBFCodePageName(TDBFCodePage::dpThaiANSI), std::string("dpThaiANSI"));
  EXPECT_FALSE(DBFCodePageFromName("dpNowhere"));
}

TEST(CodePageTest, EveryMappedCodePageConverts) {
  // Every code page a header or an option can name, except Mac Greek, which
  // this platform's iconv lacks.
  for (int i = 0; i < 67; ++i) {
    int codePage = CodePageOf(static_cast<TDBFCodePage>(i));
    if (codePage == 10006) {
      EXPECT_FALSE(CodePageConverter::IsSupported(codePage));
      EXPECT_THROW(CodePageConverter{codePage}, EDBFError);
      continue;
    }
    EXPECT_TRUE(CodePageConverter::IsSupported(codePage)) << codePage;
    EXPECT_EQ(Convert(codePage, "Abc 123"), "Abc 123") << codePage;
  }
}

TEST(CodePageTest, SingleAndMultiByteText) {
  EXPECT_EQ(Convert(1251, "\xCF\xF0\xE8\xE2\xE5\xF2"), "Привет");
  EXPECT_EQ(Convert(866, "\x8F\xE0\xA8\xA2\xA5\xE2"), "Привет");
  EXPECT_EQ(Convert(437, "caf\x82"), "café");
  EXPECT_EQ(Convert(1252, "\x80\x81"), "€\xC2\x81");  // undefined bytes keep their number
  EXPECT_EQ(Convert(936, "\xC4\xE3\xBA\xC3"), "你好");
  EXPECT_EQ(Convert(950, "\xA7\x41\xA6\x6E"), "你好");
  EXPECT_EQ(Convert(932, "\x82\xA0"), "あ");
  EXPECT_EQ(Convert(949, "\xC7\xD1"), "한");
  // A cut multi-byte sequence gives one replacement character, not a failure.
  EXPECT_EQ(Convert(936, "a\xC4"), "a\xEF\xBF\xBD");
}

TEST(CodePageTest, MazoviaAndKamenicky) {
  EXPECT_EQ(Convert(620, "\x86\x8D\x91\x92\xA4\xA2\x9E\xA6\xA7"), "ąćęłńóśźż");
  EXPECT_EQ(Convert(620, "\x8F\x95\x90\x9C\xA5\xA3\x98\xA0\xA1"), "ĄĆĘŁŃÓŚŹŻ");
  EXPECT_EQ(Convert(620, "\xC4\xB3"), "─│");  // box drawing of code page 437 kept
  EXPECT_EQ(Convert(895, "\x87\x88\x83\x9F\xA4\xA8\xA9\x96\x91"), "čěďťňšřůž");
  EXPECT_EQ(Convert(895, "\x80\x89\x85\x86\xA5\x9B\x9E\xA6\x92"), "ČĚĎŤŇŠŘŮŽ");
}

TEST(CodePageTest, SystemCodePageIsUtf8WithAFallback) {
  EXPECT_EQ(Convert(0, "na\xC3\xAFve"), "naïve");  // valid UTF-8 passes
  EXPECT_EQ(Convert(0, "na\xEFve"), "naïve");      // other bytes read as Windows-1252
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Code page texts as logons and ".cpg" files write them.
struct CodePageTextCase {
  const char* text;
  int codePage;  // 0 = names none
};

class CodePageTextTest : public ::testing::TestWithParam<CodePageTextCase> {};

TEST_P(CodePageTextTest, NamesTheCodePage) {
  const auto page = CodePageFromText(GetParam().text);
  if (GetParam().codePage == 0) {
    EXPECT_FALSE(page.has_value()) << GetParam().text;
  } else {
    ASSERT_TRUE(page.has_value()) << GetParam().text;
    EXPECT_EQ(*page, GetParam().codePage) << GetParam().text;
    EXPECT_TRUE(CodePageConverter::IsSupported(*page)) << GetParam().text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CodePageTextTest,
    ::testing::Values(CodePageTextCase{"1251", 1251}, CodePageTextCase{" 866\t", 866}, CodePageTextCase{"CP866", 866},
                      CodePageTextCase{"cp1250", 1250}, CodePageTextCase{"ANSI 1251", 1251},
                      CodePageTextCase{"OEM 866", 866}, CodePageTextCase{"Windows-1253", 1253},
                      CodePageTextCase{"IBM850", 850}, CodePageTextCase{"UTF-8", 65001}, CodePageTextCase{"utf8", 65001},
                      CodePageTextCase{"ISO-8859-5", 28595}, CodePageTextCase{"ISO8859_2", 28592},
                      CodePageTextCase{"88591", 28591}, CodePageTextCase{"885915", 28605},
                      CodePageTextCase{"KOI8-R", 20866}, CodePageTextCase{"Big5", 950}, CodePageTextCase{"GBK", 936},
                      CodePageTextCase{"Shift_JIS", 932}, CodePageTextCase{"dpCyrillicDOS", 866},
                      CodePageTextCase{"dpChineseBig5", 950}, CodePageTextCase{"", 0}, CodePageTextCase{"klingon", 0},
                      CodePageTextCase{"ISO-8859-99", 0}, CodePageTextCase{"CP", 0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(CodePageTest, ConverterTellsWhetherSystemTextWasUtf8) {
  CodePageConverter system(0);
  std::string out;
  EXPECT_TRUE(system.Append(reinterpret_cast<const uint8_t*>("Caf\xC3\xA9"), 5, out));
  EXPECT_FALSE(system.Append(reinterpret_cast<const uint8_t*>("Caf\xE9"), 4, out));
  EXPECT_EQ(out, "Caf\xC3\xA9" "Caf\xC3\xA9");
}

}  // namespace
}  // namespace velmora
