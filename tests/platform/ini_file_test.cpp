#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/param_name.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

void WriteFile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

struct StringCase {
  const char* line;
  const char* expected;
};

class ReadStringTest : public ::testing::TestWithParam<StringCase> {};

void PrintTo(const StringCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.line)); }

TEST_P(ReadStringTest, TrimsAndUnquotes) {
  const IniFile ini = IniFile::FromText(std::string("[S]\r\n") + GetParam().line + "\r\n");
  EXPECT_EQ(ini.ReadString("S", "K", "<default>"), GetParam().expected) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(Values, ReadStringTest,
                         ::testing::Values(StringCase{"K=plain", "plain"}, StringCase{"K=  padded  ", "padded"},
                                           StringCase{"K=\t tabbed\t", "tabbed"},
                                           StringCase{"K=\"double quoted\"", "double quoted"},
                                           StringCase{"K='single quoted'", "single quoted"},
                                           StringCase{"K=\"  blanks kept inside  \"", "  blanks kept inside  "},
                                           StringCase{"K=\"mismatched'", "\"mismatched'"},
                                           StringCase{"K=\"", "\""}, StringCase{"K=", ""},
                                           StringCase{"  K  =  spaced key", "spaced key"},
                                           StringCase{"k=lower-case key", "lower-case key"},
                                           StringCase{"K=a=b", "a=b"}, StringCase{"Other=x", "<default>"}),
                         [](const ::testing::TestParamInfo<StringCase>& info) {
                           return testing_support::ParamName(info.param.line);
                         });

struct IntegerCase {
  const char* value;
  int expected;
};

class ReadIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

void PrintTo(const IntegerCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.value)); }

TEST_P(ReadIntegerTest, DecimalHexOrDefault) {
  const IniFile ini = IniFile::FromText(std::string("[Convert]\r\nErrorsToAllow=") + GetParam().value + "\r\n");
  EXPECT_EQ(ini.ReadInteger("Convert", "ErrorsToAllow", 7), GetParam().expected) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(Values, ReadIntegerTest,
                         ::testing::Values(IntegerCase{"20", 20}, IntegerCase{"0x20", 32}, IntegerCase{"0X1f", 31},
                                           IntegerCase{" 42 ", 42}, IntegerCase{"-5", -5}, IntegerCase{"+5", 5},
                                           IntegerCase{"abc", 7}, IntegerCase{"12abc", 7}, IntegerCase{"", 7},
                                           IntegerCase{"0x", 7}, IntegerCase{"0xZZ", 7},
                                           IntegerCase{"99999999999", 7}, IntegerCase{"\"15\"", 15}),
                         // "-5" and "+5" sanitize alike, so the index keeps the names apart.
                         [](const ::testing::TestParamInfo<IntegerCase>& info) {
                           return testing_support::ParamName(info.param.value) + "_" + std::to_string(info.index);
                         });

struct BoolCase {
  const char* value;
  bool defaultValue;
  bool expected;
};

class ReadBoolTest : public ::testing::TestWithParam<BoolCase> {};

void PrintTo(const BoolCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(std::string(c.value)) << (c.defaultValue ? ", default true" : ", default false");
}

TEST_P(ReadBoolTest, AnyNonZeroIntegerIsTrue) {
  const IniFile ini = IniFile::FromText(std::string("[S]\nB=") + GetParam().value + "\n");
  EXPECT_EQ(ini.ReadBool("S", "B", GetParam().defaultValue), GetParam().expected) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(Values, ReadBoolTest,
                         ::testing::Values(BoolCase{"1", false, true}, BoolCase{"0", true, false},
                                           BoolCase{"2", false, true}, BoolCase{"-1", false, true},
                                           BoolCase{"0x10", false, true}, BoolCase{"True", false, false},
                                           BoolCase{"True", true, true}, BoolCase{"yes", false, false}),
                         [](const ::testing::TestParamInfo<BoolCase>& info) {
                           return testing_support::ParamName(std::string(info.param.value) +
                                                             (info.param.defaultValue ? "_DefaultTrue" : "_DefaultFalse"));
                         });

TEST(IniFileTest, NamesCompareWithoutCaseAndFirstSectionCounts) {
  const IniFile ini = IniFile::FromText("[convert]\nCONVERTTYPE=a\n[Other]\nx=1\n[CONVERT]\nConvertType=b\n");
  EXPECT_EQ(ini.ReadString("Convert", "ConvertType"), "a");
  EXPECT_TRUE(ini.SectionExists("OTHER"));
  EXPECT_TRUE(ini.ValueExists("other", "X"));
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"convert", "Other"}));
}

TEST(IniFileTest, ValueIsCutAfter307200Characters) {
  const std::string value(400000, 'v');
  IniFile ini;
  ini.WriteString("Convert", "Sql", value);
  EXPECT_EQ(ini.ReadString("Convert", "Sql"), value.substr(0, 307200));
  // Multi-byte characters count as one and are never split.
  const std::string wide = std::string(307199, 'a') + "\xC3\xA9\xC3\xA9";
  ini.WriteString("Convert", "Wide", wide);
  EXPECT_EQ(ini.ReadString("Convert", "Wide"), std::string(307199, 'a') + "\xC3\xA9");
}

TEST(IniFileTest, ExistingKeyIsReplacedInPlaceNewKeyGoesToSectionEnd) {
  IniFile ini = IniFile::FromText(
      "; comment\r\n[Convert]\r\nConvertType=Old\r\nLogFile=a.log\r\n\r\n[SourceDB]\r\nDatabase=/data\r\n");
  ini.WriteString("convert", "CONVERTTYPE", "TableToMongoCollection");
  ini.WriteString("Convert", "NewKey", "n");
  ini.WriteString("TargetDB", "Host", "localhost");
  EXPECT_EQ(ini.Text(),
            "; comment\r\n[Convert]\r\nConvertType=TableToMongoCollection\r\nLogFile=a.log\r\nNewKey=n\r\n\r\n"
            "[SourceDB]\r\nDatabase=/data\r\n[TargetDB]\r\nHost=localhost\r\n");
}

TEST(IniFileTest, LineEndsOfEveryKindAreReadAndWrittenAsCrLf) {
  const IniFile ini = IniFile::FromText("[A]\nx=1\r\ny=2\rz=3");
  EXPECT_EQ(ini.ReadString("A", "x"), "1");
  EXPECT_EQ(ini.ReadString("A", "y"), "2");
  EXPECT_EQ(ini.ReadString("A", "z"), "3");
  EXPECT_EQ(ini.Text(), "[A]\r\nx=1\r\ny=2\r\nz=3\r\n");
}

struct RoundTripCase {
  const char* value;
};

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.value)); }

TEST_P(RoundTripTest, WrittenValueReadsBackUnchanged) {
  IniFile ini;
  ini.WriteString("S", "K", GetParam().value);
  const IniFile reread = IniFile::FromText(ini.Text());
  EXPECT_EQ(reread.ReadString("S", "K"), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Values, RoundTripTest,
                         ::testing::Values(RoundTripCase{"plain"}, RoundTripCase{"  leading"},
                                           RoundTripCase{"trailing\t"}, RoundTripCase{"\"quoted\""},
                                           RoundTripCase{"'single'"}, RoundTripCase{"\"one side"},
                                           RoundTripCase{"a{<br>}b"}, RoundTripCase{""},
                                           RoundTripCase{"x=y;z#w[v]"}, RoundTripCase{"caf\xC3\xA9"}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                           return testing_support::ParamName(info.param.value);
                         });

TEST(IniFileTest, LineBreaksAndBadNamesAreRefused) {
  IniFile ini;
  EXPECT_THROW(ini.WriteString("S", "K", "a\r\nb"), EIniFileError);
  EXPECT_THROW(ini.WriteString("S", "K", "a\nb"), EIniFileError);
  EXPECT_THROW(ini.WriteString("S", "", "v"), EIniFileError);
  EXPECT_THROW(ini.WriteString("S", "a=b", "v"), EIniFileError);
  EXPECT_THROW(ini.WriteString("S]", "K", "v"), EIniFileError);
  EXPECT_TRUE(ini.Empty());
}

TEST(IniFileTest, InvalidUtf8IsWrittenAsSubstitute) {
  IniFile ini;
  ini.WriteString("S", "K", std::string("a\xFF" "b"));
  EXPECT_EQ(ini.ReadString("S", "K"), "a?b");
}

TEST(IniFileTest, DeleteKeyAndEraseSectionLeaveTheRest) {
  IniFile ini = IniFile::FromText("[A]\nx=1\ny=2\n[B]\nz=3\n[a]\nw=4\n");
  ini.DeleteKey("A", "X");
  EXPECT_FALSE(ini.ValueExists("A", "x"));
  EXPECT_EQ(ini.ReadString("A", "y"), "2");
  ini.EraseSection("A");
  EXPECT_EQ(ini.Text(), "[B]\r\nz=3\r\n");
}

TEST(IniFileTest, KeysAndReadSectionInFileOrder) {
  const IniFile ini = IniFile::FromText("[S]\nb=2\na=\" 1 \"\nnot a key\n; c=3\nB=dup\n");
  EXPECT_EQ(ini.Keys("S"), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(ini.ReadSection("S"),
            (std::vector<std::pair<std::string, std::string>>{{"b", "2"}, {"a", " 1 "}}));
}

TEST(IniFileTest, MissingFileReadsEmptyAndSaveCreatesIt) {
  testing::TempDir dir;
  IniFile ini(dir / "new.ini");
  EXPECT_TRUE(ini.Empty());
  EXPECT_EQ(ini.ReadInteger("S", "K", 5), 5);
  ini.WriteInteger("S", "K", 6);
  ini.WriteBool("S", "B", true);
  ini.Save();
  EXPECT_EQ(testing::FileBytes(dir / "new.ini"), "[S]\r\nK=6\r\nB=1\r\n");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(IniFileTest, SaveKeepsPermissionsAndByteOrderMark) {
  testing::TempDir dir;
  const auto file = dir / "s.ini";
  WriteFile(file, "\xEF\xBB\xBF[S]\r\nK=1\r\n");
  ::chmod(file.c_str(), 0600);
  IniFile ini(file);
  EXPECT_EQ(ini.ReadString("S", "K"), "1");
  ini.WriteString("S", "K", "2");
  ini.Save();
  EXPECT_EQ(testing::FileBytes(file), "\xEF\xBB\xBF[S]\r\nK=2\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(IniFileTest, UnwritableFileRaisesUnableToWrite) {
  testing::TempDir dir;
  IniFile ini(dir / "no-such-folder" / "x.uld");
  ini.WriteString("Convert", "K", "v");
  try {
    ini.Save();
    FAIL() << "no error";
  } catch (const EIniFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + (dir / "no-such-folder" / "x.uld").string());
  }
}

TEST(IniFileTest, ExistingButUnreadableFileIsAnErrorNotEmpty) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir / "folder.ini");
  EXPECT_THROW(IniFile(dir / "folder.ini"), EIniFileError);
}

TEST(ParseIniIntegerTest, Limits) {
  EXPECT_EQ(ParseIniInteger("9223372036854775807"), std::optional<std::int64_t>(9223372036854775807LL));
  EXPECT_EQ(ParseIniInteger("-9223372036854775808"), std::optional<std::int64_t>(INT64_MIN));
  EXPECT_EQ(ParseIniInteger("9223372036854775808"), std::nullopt);
  EXPECT_EQ(ParseIniInteger("0x7FFFFFFFFFFFFFFF"), std::optional<std::int64_t>(INT64_MAX));
  EXPECT_EQ(ParseIniInteger("- 1"), std::nullopt);
}

}  // namespace
}  // namespace velmora
