// Our own small fixtures (tests/data/dbf) for cases the shared corpus lacks.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dbf/dbf_data.h"
#include "dbf/dbf_dbase.h"
#include "dbf/dbf_export.h"

namespace velmora {
namespace {

// One row of the Reads table: the fixture file under the test data folder's dbf directory, the
// dialect Prepare must report for it, and the exact JSON-lines text, or error, the read must give.
struct FixtureCase {
  const char* file;
  // Checked only when Prepare returns, so for a case whose Prepare throws the dialect is never
  // compared.
  TDBFFormat dialect;
  const char* rows;  // JSON lines, or "error: " and the message with "%s" for the path
};

// Parameterised over FixtureCase; each value of the list below becomes one Reads test.
class FixtureTest : public ::testing::TestWithParam<FixtureCase> {};

// Reads the whole table under default options, turning each record into one JSON line, then
// compares either the collected lines or the caught EDBFError text with the case. A throw from
// Prepare, Open or Next ends the read, keeping whatever lines were already written.
TEST_P(FixtureTest, Reads) {
  const FixtureCase& c = GetParam();
  // VELMORA_TEST_DATA_DIR comes from the build; the same full path also replaces "%s" in expected
  // error texts.
  const std::string path = std::string(VELMORA_TEST_DATA_DIR) + "/dbf/" + c.file;
  std::string out;
  std::string error;
  try {
    // With no options argument the reader keeps its defaults, unlike the ReadingTest cases below,
    // which ignore data and metadata errors.
    TDBFData data(std::string(), path);  // strict options
    data.Prepare();
    EXPECT_EQ(data.GetDBFFormat(), c.dialect);
    // The writer is built after Prepare, so it sees the field list Prepare read, and before Open.
    DBFRowWriter writer(data, DBFRowFormat::Jsonl);
    // Next returns false after the last record; each AppendRecord adds one line ending in "\n" to
    // out.
    data.Open();
    while (data.Next()) writer.AppendRecord(out);
  } catch (const EDBFError& e) {
    // error stays empty when nothing is thrown, and the success branch checks that it did.
    error = e.what();
  }
  const std::string expected = c.rows;
  // rfind from position 0 can only match at the start, so this is a prefix test: "error: Type ..."
  // takes the error branch, any JSON text the other.
  if (expected.rfind("error: ", 0) == 0) {
    // 7 is the length of "error: ".
    std::string message = expected.substr(7);
    // Only the first "%s" is replaced, and the one error case here holds one; "(%s)." becomes the
    // full path in parentheses.
    message.replace(message.find("%s"), 2, path);
    // The whole message must match, not just a part of it.
    EXPECT_EQ(error, message);
  } else {
    EXPECT_EQ(error, "");
    // An exact match: field order, the blank after each colon, null for empty values and the final
    // newline all count.
    EXPECT_EQ(out, expected);
  }
}

// Tests are named case0, case1 and so on by position, so adding a case in the middle renames every
// one after it. version43 and version63 expect the same rows and dialect, as do versionCB and
// versionFB, which add a NOTE memo; mazovia and kamenicky expect their words as UTF-8 in the
// output; picture.dbf is the one case that must fail, with a message naming the P field and the
// dialect.
INSTANTIATE_TEST_SUITE_P(
    OwnFiles, FixtureTest,
    ::testing::Values(
        FixtureCase{"hipersix.dbf", TDBFFormat::dfHiPerSix,
                    "{\"NAME\": \"Alpha\", \"NOTE\": \"First note\"}\n"
                    "{\"NAME\": \"Beta\", \"NOTE\": null}\n"
                    "{\"NAME\": \"Gamma\", \"NOTE\": \"A longer note that runs across two blocks of 32 bytes.\"}\n"},
        FixtureCase{"version43.dbf", TDBFFormat::dfdBaseIII,
                    "{\"CODE\": \"A1\", \"QTY\": 12, \"PRICE\": 19.99, \"DAY\": {\"$date\": \"2024-02-29T00:00:00.000Z\"}}\n"
                    "{\"CODE\": \"B2\", \"QTY\": 0, \"PRICE\": 0.5, \"DAY\": null}\n"},
        FixtureCase{"version63.dbf", TDBFFormat::dfdBaseIII,
                    "{\"CODE\": \"A1\", \"QTY\": 12, \"PRICE\": 19.99, \"DAY\": {\"$date\": \"2024-02-29T00:00:00.000Z\"}}\n"
                    "{\"CODE\": \"B2\", \"QTY\": 0, \"PRICE\": 0.5, \"DAY\": null}\n"},
        FixtureCase{"versionCB.dbf", TDBFFormat::dfdBaseV,
                    "{\"CODE\": \"A1\", \"QTY\": 12, \"PRICE\": 19.99, \"DAY\": {\"$date\": \"2024-02-29T00:00:00.000Z\"}, "
                    "\"NOTE\": \"memo of the first record\"}\n"
                    "{\"CODE\": \"B2\", \"QTY\": 0, \"PRICE\": 0.5, \"DAY\": null, \"NOTE\": \"second\"}\n"},
        FixtureCase{"versionFB.dbf", TDBFFormat::dfdBaseV,
                    "{\"CODE\": \"A1\", \"QTY\": 12, \"PRICE\": 19.99, \"DAY\": {\"$date\": \"2024-02-29T00:00:00.000Z\"}, "
                    "\"NOTE\": \"memo of the first record\"}\n"
                    "{\"CODE\": \"B2\", \"QTY\": 0, \"PRICE\": 0.5, \"DAY\": null, \"NOTE\": \"second\"}\n"},
        FixtureCase{"mazovia.dbf", TDBFFormat::dfdBaseIII,
                    "{\"WORD\": \"ąćęłńóśźż\"}\n{\"WORD\": \"Łódż\"}\n"},
        FixtureCase{"kamenicky.dbf", TDBFFormat::dfdBaseIII,
                    "{\"WORD\": \"ŘĎĚč\"}\n{\"WORD\": \"Přälěžoučká\"}\n"},
        FixtureCase{"vfp.dbf", TDBFFormat::dfVisualFoxPro,
                    "{\"NAME\": \"Alpha\", \"NICK\": \"ab\", \"QTY\": 12, \"ID\": 1, \"PRICE\": {\"$numberDecimal\": "
                    "\"10412.1241\"}, \"SEEN\": {\"$date\": \"2021-01-01T12:00:00.000Z\"}, \"RATIO\": 0.25, \"OK\": true, "
                    "\"NOTE\": \"text memo\", \"PIC\": {\"$binary\": {\"base64\": \"iVBORw0KGgo=\", \"subType\": \"00\"}}, "
                    "\"RAW\": {\"$binary\": {\"base64\": \"AQI=\", \"subType\": \"00\"}}}\n"
                    "{\"NAME\": \"Beta\", \"NICK\": \"abcdef\", \"QTY\": null, \"ID\": 2, \"PRICE\": {\"$numberDecimal\": "
                    "\"-0.0005\"}, \"SEEN\": null, \"RATIO\": -1.5, \"OK\": false, \"NOTE\": null, \"PIC\": null, "
                    "\"RAW\": {\"$binary\": {\"base64\": \"AQIDBA==\", \"subType\": \"00\"}}}\n"},
        FixtureCase{"dbase7.dbf", TDBFFormat::dfdBaseVII,
                    "{\"ID\": 1, \"COUNT\": -1, \"RATIO\": -2.25, \"WHEN\": {\"$date\": \"2020-02-20T20:20:20.000Z\"}, "
                    "\"NAME\": \"Alpha\", \"NOTE\": \"seventh memo\"}\n"
                    "{\"ID\": 2, \"COUNT\": 0, \"RATIO\": 1.5, \"WHEN\": null, \"NAME\": \"Beta\", \"NOTE\": null}\n"},
        FixtureCase{"dbase3float.dbf", TDBFFormat::dfdBaseIII,
                    "{\"NAME\": \"One\", \"AMOUNT\": 12.5, \"NOTE\": \"first note\"}\n"
                    "{\"NAME\": \"Two\", \"AMOUNT\": -0.25, \"NOTE\": \"second note\"}\n"
                    "{\"NAME\": \"Three\", \"AMOUNT\": null, \"NOTE\": null}\n"},
        FixtureCase{"VFPNOFLAG.DBF", TDBFFormat::dfVisualFoxPro,
                    "{\"NAME\": \"Alpha\", \"NOTE\": \"unannounced memo\"}\n"
                    "{\"NAME\": \"Beta\", \"NOTE\": \"second\"}\n"
                    "{\"NAME\": \"Gamma\", \"NOTE\": null}\n"},
        FixtureCase{"picture.dbf", TDBFFormat::dfVisualFoxPro,
                    "error: Type \"P\" of the field \"PHOTO\" is not allowed for a table of type dfVisualFoxPro (%s)."}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The same picture.dbf with metadata errors ignored still fails in Prepare, only with another
// message, so relaxing that option does not let a P field through.
TEST(FixtureTest, PictureFieldIsRefusedEvenWhenMetadataErrorsAreIgnored) {
  const std::string path = std::string(VELMORA_TEST_DATA_DIR) + "/dbf/picture.dbf";
  DBFReadOptions options;
  options.ignoreMetadataErrors = true;
  // The third argument carries the options; only ignoreMetadataErrors differs from the defaults.
  TDBFData data(std::string(), path, options);
  try {
    data.Prepare();
    // Reached only if Prepare returned normally.
    FAIL() << "P field accepted";
  } catch (const EDBFError& e) {
    // The expected message is the text, a CR LF pair and then the path, with nothing after it.
    EXPECT_EQ(std::string(e.what()), "Type P not implemented yet\r\n" + path);
  }
}

// Tables of our own read as a conversion reads them (data and metadata errors
// ignored), with the reading options of the case: their rows (or the error)
// and the warning the reader gives.
struct ReadCase {
  // Used as the test name by the generator below, so it must be unique and hold only letters,
  // digits and underscores.
  const char* name;
  const char* file;
  // Name and value pairs handed to SetOption after the lenient base settings, so a case can switch
  // one of them back, as IgnoreDataErrors False does.
  std::vector<std::pair<const char*, const char*>> options;
  const char* rows;     // JSON lines, or "error: " and the message with "%s" for the path
  const char* warning;  // part of a warning (with "%s" for the path), "" = none
};

// Parameterised over ReadCase; each case below becomes one ReadsWithTheOptions test.
class ReadingTest : public ::testing::TestWithParam<ReadCase> {};

// Like Reads, but with data and metadata errors ignored and the case's options on top; afterwards
// it also checks the reader's warnings, which are gathered whether the read succeeded or threw.
TEST_P(ReadingTest, ReadsWithTheOptions) {
  const ReadCase& c = GetParam();
  const std::string path = std::string(VELMORA_TEST_DATA_DIR) + "/dbf/" + c.file;
  // Replaces only the first "%s" and leaves text without one unchanged, since several warning
  // fragments, such as "the header counts 2 records...", do not name the path.
  auto withPath = [&](std::string text) {
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, path);
    return text;
  };
  DBFReadOptions options;
  options.ignoreDataErrors = true;
  options.ignoreMetadataErrors = true;
  // ASSERT inside the loop ends the test at the first option SetOption refuses, and the failure
  // names that option.
  for (const auto& [name, value] : c.options) ASSERT_TRUE(options.SetOption(name, value)) << name;
  TDBFData data(std::string(), path, options);
  std::string out;
  std::string error;
  try {
    data.Prepare();
    DBFRowWriter writer(data, DBFRowFormat::Jsonl);
    data.Open();
    while (data.Next()) writer.AppendRecord(out);
  } catch (const EDBFError& e) {
    error = e.what();
  }
  const std::string expected = c.rows;
  if (expected.rfind("error: ", 0) == 0) {
    // An error case such as "Unknown type 7\r\n%s" becomes the message with the full path after
    // the CR LF.
    EXPECT_EQ(error, withPath(expected.substr(7)));
  } else {
    EXPECT_EQ(error, "");
    EXPECT_EQ(out, expected);
  }
  std::string warnings;
  // Warnings are collected only when Prepare finished; if Prepare threw, the list stays empty, so
  // such a case can only expect no warning.
  if (data.IsPrepared()) {
    // Each warning is followed by "\n", so a fragment cannot match across two warnings unless it
    // holds a newline itself.
    for (const auto& w : data.Reader().Warnings()) warnings += w + "\n";
  }
  // An empty warning text means the read must give no warning at all.
  if (*c.warning == 0) {
    EXPECT_EQ(warnings, "");
  } else {
    // A substring search: the case names part of one warning, and the whole list is printed on
    // failure.
    EXPECT_NE(warnings.find(withPath(c.warning)), std::string::npos) << warnings;
  }
}

// Sixty copies of "Long " make 300 characters; dropping the final blank leaves 299, one less than
// the 300-wide BODY field the text is compared with below.
const std::string kLong = [] {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "Long ";
  while (text.back() == ' ') text.pop_back();
  return text;
}();

INSTANTIATE_TEST_SUITE_P(
    OwnFiles, ReadingTest,
    ::testing::Values(
        ReadCase{"StrayDecimalCountKeepsTheLength", "straydecimals.dbf", {}, "{\"CODE\": \"A1\", \"QTY\": 12}\n", ""},
        ReadCase{"FoxProGeneralAndPictureMemos", "foxgeneral.dbf", {},
                 "{\"NAME\": \"Alpha\", \"OBJ\": {\"$binary\": {\"base64\": \"0M8R4E9MRSBvYmplY3Q=\", \"subType\": "
                 "\"00\"}}, \"PIC\": {\"$binary\": {\"base64\": \"iVBORw0KGgpwaWN0dXJl\", \"subType\": \"00\"}}}\n"
                 "{\"NAME\": \"Beta\", \"OBJ\": null, \"PIC\": null}\n",
                 ""},
        ReadCase{"VisualFoxProGeneralAndPictureMemos", "vfpgeneral.dbf", {},
                 "{\"NAME\": \"Alpha\", \"OBJ\": {\"$binary\": {\"base64\": \"0M8R4E9MRSBvYmplY3Q=\", \"subType\": "
                 "\"00\"}}, \"PIC\": {\"$binary\": {\"base64\": \"iVBORw0KGgpwaWN0dXJl\", \"subType\": \"00\"}}}\n"
                 "{\"NAME\": \"Beta\", \"OBJ\": null, \"PIC\": null}\n",
                 ""},
        ReadCase{"MemoFileTheHeaderDoesNotAnnounce", "VFPNOFLAG.DBF", {},
                 "{\"NAME\": \"Alpha\", \"NOTE\": \"unannounced memo\"}\n"
                 "{\"NAME\": \"Beta\", \"NOTE\": \"second\"}\n"
                 "{\"NAME\": \"Gamma\", \"NOTE\": null}\n",
                 "Table \"%s\": the header does not announce a memo file; its memo values are read from"},
        ReadCase{"FloatFieldKeepsTheDBaseMemo", "dbase3float.dbf", {},
                 "{\"NAME\": \"One\", \"AMOUNT\": 12.5, \"NOTE\": \"first note\"}\n"
                 "{\"NAME\": \"Two\", \"AMOUNT\": -0.25, \"NOTE\": \"second note\"}\n"
                 "{\"NAME\": \"Three\", \"AMOUNT\": null, \"NOTE\": null}\n",
                 ""},
        ReadCase{"TextMemoHoldingBytes", "binarymemo.dbf", {},
                 "{\"ID\": \"one\", \"DATA\": \"plain text\"}\n"
                 "{\"ID\": \"two\", \"DATA\": {\"$binary\": {\"base64\": \"UkVTAAEC/wBkYXRh\", \"subType\": \"00\"}}}\n",
                 ""},
        ReadCase{"CodePageOfTheLogonForNamesAndText", "cp866.dbf", {{"DefaultCodePage", "866"}},
                 "{\"ИМЯ\": \"Москва\", \"QTY\": 1}\n{\"ИМЯ\": \"Ёлка\", \"QTY\": 2}\n", ""},
        ReadCase{"CodePageByName", "cp866.dbf", {{"DefaultCodePage", "CP866"}},
                 "{\"ИМЯ\": \"Москва\", \"QTY\": 1}\n{\"ИМЯ\": \"Ёлка\", \"QTY\": 2}\n", ""},
        ReadCase{"NoCodePageWarnsOnce", "cp866.dbf", {},
                 "{\"\xCB\x86\xC5\x92\xC5\xB8\": \"\xC5\x92\xC2\xAE\xC3\xA1\xC2\xAA\xC2\xA2\xC2\xA0\", \"QTY\": 1}\n"
                 "{\"\xCB\x86\xC5\x92\xC5\xB8\": \"\xF0\xAB\xAA\xA0\", \"QTY\": 2}\n",
                 "Table \"%s\" names no code page and holds text that is not UTF-8"},
        ReadCase{"CpgFileBeforeTheLogonCodePage", "cpg1251.dbf", {{"DefaultCodePage", "866"}},
                 "{\"ИМЯ\": \"Москва\"}\n", ""},
        ReadCase{"WindowsTextWithoutCodePage", "nocodepage.dbf", {},
                 "{\"WORD\": \"Café\"}\n{\"WORD\": \"plain\"}\n",
                 "Table \"%s\" names no code page and holds text that is not UTF-8, read as Windows-1252"},
        ReadCase{"UnknownTypeReadAsBytes", "unknowntype.dbf", {},
                 "{\"NAME\": \"Alpha\", \"ODD\": {\"$binary\": {\"base64\": \"AQJBQg==\", \"subType\": \"00\"}}, "
                 "\"QTY\": 5}\n",
                 "Field \"ODD\" of \"%s\" has the unknown type \"7\": its 4 stored bytes are read as they are"},
        ReadCase{"UnknownTypeFailsWithoutIgnoreDataErrors", "unknowntype.dbf", {{"IgnoreDataErrors", "False"}},
                 "error: Unknown type 7\r\n%s", ""},
        ReadCase{"MoreRecordsThanCounted", "countmore.dbf", {},
                 "{\"WORD\": \"one\"}\n{\"WORD\": \"two\"}\n",
                 "Table \"%s\": the header counts 2 records, the file holds 4; the 2 after the count are not read"},
        ReadCase{"MoreRecordsReadBeyondTheCount", "countmore.dbf", {{"ReadBeyondHeaderCount", "True"}},
                 "{\"WORD\": \"one\"}\n{\"WORD\": \"two\"}\n{\"WORD\": \"thr\"}\n{\"WORD\": \"fou\"}\n",
                 "the header counts 2 records, the file holds 4; the 4 records of the file are read"},
        ReadCase{"FewerRecordsThanCounted", "countfewer.dbf", {},
                 "error: Read 3 bytes instead of 5 (record 3 of 4, \"%s\")",
                 "the header counts 4 records, the file holds 2; reading stops at the first missing record"},
        ReadCase{"FewerRecordsReadAsThere", "countfewer.dbf", {{"ReadBeyondHeaderCount", "True"}},
                 "{\"WORD\": \"one\"}\n{\"WORD\": \"two\"}\n", "the 2 records of the file are read"},
        ReadCase{"HeaderLengthCutsTheDescriptors", "shortheader.dbf", {},
                 "error: Invalid header length (65): %s: its field descriptors take 129 bytes", ""},
        ReadCase{"RecordLengthTheFieldsDoNotFill", "widerecord.dbf", {},
                 "error: Invalid record size (21): %s: its fields take 9 bytes", ""},
        ReadCase{"RecordLengthOneByteMore", "onebytemore.dbf", {},
                 "{\"A\": \"abc\", \"B\": \"def\", \"C\": 1}\n{\"A\": \"abc\", \"B\": \"def\", \"C\": 1}\n",
                 "record length 10 is one byte more than its fields take (9)"},
        ReadCase{"RecordLengthOneByteLess", "onebyteless.dbf", {},
                 "{\"A\": \"abc\", \"B\": \"def\", \"C\": 1}\n{\"A\": \"abc\", \"B\": \"def\", \"C\": 1}\n",
                 "record length 8 is one byte less than its fields take (9)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Default options. 300 is more than one byte can hold, so the test checks that BODY is still
// described as 300 long with no decimals and that QTY, which follows it in each record, still
// reads 12 and 7.
TEST(ReadingTest, LongCharacterFieldKeepsTheFieldsAfterIt) {
  const std::string path = std::string(VELMORA_TEST_DATA_DIR) + "/dbf/longchar.dbf";
  TDBFData data(std::string(), path);
  data.Prepare();
  // Both the stored width and the reported length must be the full 300.
  EXPECT_EQ(data.DescribeField(1).fieldLength, 300);
  EXPECT_EQ(data.DescribeField(1).length, 300);
  EXPECT_EQ(data.DescribeField(1).decimals, 0);
  std::string out;
  DBFRowWriter writer(data, DBFRowFormat::Jsonl);
  data.Open();
  while (data.Next()) writer.AppendRecord(out);
  // Record A1 holds the 299-character text and record B2 the short one; correct QTY values show
  // the field after BODY starts where it should.
  EXPECT_EQ(out, "{\"CODE\": \"A1\", \"BODY\": \"" + kLong + "\", \"QTY\": 12}\n"
                 "{\"CODE\": \"B2\", \"BODY\": \"short\", \"QTY\": 7}\n");
}

}  // namespace
}  // namespace velmora
