/*
 * Checks TTxtWriter output byte for byte: file-name time macros, quoting, headers and delimiters,
 * each named encoding with its byte-order mark, number detection from a table structure, backup of
 * an existing file, and UTF-8 to UTF-16 conversion. Each writer test keeps the same call order:
 * configure, BeforeWork, then BeginRecord, SetValue and Write per record, and finally AfterWork.
 */
#include "engine/txt_writer.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "parsing/table_struct.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

TEST(TxtWriterTest, FileNameMacrosAnyCase) {
  // tm_mon counts from 0, so 4 is the fifth month. tm_isdst -1 lets mktime decide on daylight
  // time, so the expanded fields match the ones set here.
  std::tm t{};
  t.tm_year = 2021 - 1900;
  t.tm_mon = 4;
  t.tm_mday = 4;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  t.tm_isdst = -1;
  const std::time_t now = std::mktime(&t);
  // Macro names match in any case, with mm as the month and MI as the minutes; an unknown name
  // such as #other# is left as written.
  EXPECT_EQ(ExpandFileNameMacros("/x/out_#YYYY##mm##Dd#_#hh##MI##ss#.csv", now),
            "/x/out_20210504_090507.csv");
  EXPECT_EQ(ExpandFileNameMacros("plain.csv", now), "plain.csv");
  EXPECT_EQ(ExpandFileNameMacros("#other#.csv", now), "#other#.csv");
}

// The sub folder does not exist beforehand. The expected bytes show quotes doubled inside a value,
// its CR LF written as one space, the integer unquoted and a delimiter after the last field.
TEST(TxtWriterTest, QuotesHeaderTrailingDelimiterAndNumbers) {
  testing::TempDir dir;
  TTxtWriter writer;
  writer.SetFileName((dir / "sub" / "out.txt").string());
  writer.SetEncoding("UTF-8");
  writer.SetDelimiter(";");
  writer.SetWriteHeader(true);
  writer.SetTrailingDelimiter(true);
  writer.SetQuoteAll(false);
  writer.InitByTableColumns("T", {"name", "n"}, {{"name", "ftString"}, {"n", "ftInteger"}});
  writer.BeforeWork();
  writer.BeginRecord();
  writer.SetValue(0, "say \"hi\"\r\nnow");
  writer.SetValue(1, "42");
  writer.Write();
  writer.AfterWork();
  EXPECT_EQ(writer.Description(), "To File: " + (dir / "sub" / "out.txt").string());
  EXPECT_EQ(testing::FileBytes(dir / "sub" / "out.txt"),
            "\"name\";\"n\";\r\n\"say \"\"hi\"\" now\";42;\r\n");
}

struct EncodingCase {
  const char* encoding;
  std::string expected;
};

class TxtWriterEncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(TxtWriterEncodingTest, WritesMarkAndText) {
  testing::TempDir dir;
  TTxtWriter writer;
  writer.SetFileName((dir / "e.csv").string());
  writer.SetEncoding(GetParam().encoding);
  writer.SetFields({"a"});
  writer.BeforeWork();
  writer.BeginRecord();
  writer.SetValue(0, "\xC3\xA9");  // é
  writer.Write();
  writer.AfterWork();
  EXPECT_EQ(testing::FileBytes(dir / "e.csv"), GetParam().expected);
}

// Lengths are spelled out because the UTF-16 expectations hold zero bytes that would otherwise end
// the literal early.
INSTANTIATE_TEST_SUITE_P(
    Encodings, TxtWriterEncodingTest,
    ::testing::Values(
        EncodingCase{"ANSI", "\"\xC3\xA9\"\r\n"}, EncodingCase{"UTF-8", "\"\xC3\xA9\"\r\n"},
        EncodingCase{"UTF-8 + BOM", "\xEF\xBB\xBF\"\xC3\xA9\"\r\n"},
        EncodingCase{"Unicode", std::string("\xFF\xFE\"\0\xE9\0\"\0\r\0\n\0", 12)},
        EncodingCase{"Unicode Big Endian", std::string("\xFE\xFF\0\"\0\xE9\0\"\0\r\0\n", 12)}));

TEST(TxtWriterTest, TakesNamesAndNumericTypesFromTheTableStructure) {
  testing::TempDir dir;
  TTableStruct structure;
  structure.SetTableName("orders");
  structure.AddColumn("qty", TColumnType::Int32);
  structure.AddColumn("name", TColumnType::VarText);
  structure.AddColumn("price", TColumnType::Double);
  TTxtWriter writer;
  writer.SetFileName((dir / "n.csv").string());
  writer.SetQuoteAll(false);
  writer.InitBySourceTableStruct(structure);
  EXPECT_EQ(writer.TableName(), "orders");
  EXPECT_EQ(writer.Fields(), (std::vector<std::string>{"qty", "name", "price"}));
  writer.BeforeWork();
  writer.BeginRecord();
  writer.SetValue(0, "3");
  writer.SetValue(1, "pen");
  writer.SetValue(2, "1.5");
  writer.Write();
  writer.AfterWork();
  EXPECT_EQ(testing::FileBytes(dir / "n.csv"), "3,\"pen\",1.5\r\n");
}

// The old file replaces any earlier .bak, and the new file stays empty because no header is asked
// for and no record is written.
TEST(TxtWriterTest, ExistingFileMovesToBak) {
  testing::TempDir dir;
  { std::ofstream(dir / "f.csv") << "old rows"; }
  { std::ofstream(dir / "f.csv.bak") << "older rows"; }
  TTxtWriter writer;
  writer.SetFileName((dir / "f.csv").string());
  writer.SetFields({"a"});
  writer.BeforeWork();
  writer.AfterWork();
  EXPECT_EQ(testing::FileBytes(dir / "f.csv.bak"), "old rows");
  EXPECT_EQ(testing::FileBytes(dir / "f.csv"), "");
}

TEST(TxtWriterTest, Utf16SurrogatesAndMalformedBytes) {
  // With false the units come out little-endian: a four-byte sequence becomes a surrogate pair,
  // and the malformed byte 0xFF becomes U+FFFD.
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80", false), std::string("\x3D\xD8\x00\xDE", 4));
  EXPECT_EQ(Utf8ToUtf16("\xFF", false), std::string("\xFD\xFF", 2));
}

}  // namespace
}  // namespace velmora
