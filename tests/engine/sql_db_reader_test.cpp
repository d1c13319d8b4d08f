#include "engine/sql_db_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../source/source_test_folder.h"
#include "engine/db_convert_object_factory.h"
#include "platform/app_config.h"
#include "source/db_query.h"

namespace velmora {
namespace {

using testing::SourceFolder;

class SqlDBReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_ = folder_.Connect();
    factory_.SetConnection(*connection_);
  }
  void TearDown() override { ResetAppConfig(); }

  std::unique_ptr<TSqlDBReader> TableReader(const std::string& sql = "select * from [CUSTOMER]") {
    auto reader = factory_.CreateReader();
    reader->SetSourceStoreType("Table");
    reader->SetTableName("CUSTOMER");
    reader->SetSql(sql);
    return reader;
  }

  SourceFolder folder_;
  std::unique_ptr<TDBConnection> connection_;
  TDBConvertObjectFactory factory_;
};

struct ReadBufferCase {
  int configured;
  int used;
};

class ReadBufferTest : public SqlDBReaderTest, public ::testing::WithParamInterface<ReadBufferCase> {};

TEST_P(ReadBufferTest, ReaderFetchesTheConfiguredRowsPerBlock) {
  AppConfig config;
  config.ReadBuffer = GetParam().configured;
  SetAppConfig(config);
  auto reader = TableReader();
  EXPECT_EQ(reader->FetchRows(), GetParam().used);
  reader->Open();
  EXPECT_EQ(reader->Query()->FetchRows(), GetParam().used);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReadBufferTest,
                         ::testing::Values(ReadBufferCase{200, 200}, ReadBufferCase{0, 50},
                                           ReadBufferCase{-3, 50}, ReadBufferCase{70000, 50},
                                           ReadBufferCase{65535, 65535}, ReadBufferCase{1, 1}));

TEST_F(SqlDBReaderTest, ReadsRowsAsTextAndForgetsThemWhenClosed) {
  auto reader = TableReader();
  EXPECT_EQ(reader->RowIndex(), 0);
  EXPECT_EQ(reader->PositionText(), " Row 0");
  reader->Open();
  EXPECT_EQ(reader->RowIndex(), 1);
  EXPECT_EQ(reader->RecordCount(), 3);
  EXPECT_EQ(reader->ColumnCount(), 7);
  EXPECT_EQ(reader->ColumnName(2), "BALANCE");
  std::vector<std::string> names;
  for (; reader->NotEof(); reader->Next()) names.emplace_back(reader->Value(0));
  EXPECT_EQ(names, (std::vector<std::string>{"Alice", "Bob", "Carol"}));
  EXPECT_EQ(reader->RowIndex(), 4);
  reader->Close();
  EXPECT_EQ(reader->RecordCount(), 0);
  EXPECT_EQ(reader->ColumnCount(), 0);
  reader->Open();
  EXPECT_EQ(reader->RecordCount(), 3);
  EXPECT_EQ(reader->Value(1), "Berlin");
}

TEST_F(SqlDBReaderTest, GotoIndexStepsForwardOnly) {
  testing::SqlTestTable big = testing::CustomerTable();
  big.records.clear();
  for (int i = 1; i <= 12; ++i) big.records.push_back({{"N" + std::to_string(i), "", "", std::to_string(i)}});
  testing::WriteSqlTestTable((folder_ / "big.dbf").string(), big);
  auto reader = TableReader("select * from [BIG]");
  reader->SetFetchRows(5);
  reader->Open();
  reader->GotoIndex(5);
  EXPECT_EQ(reader->RowIndex(), 5);
  EXPECT_EQ(reader->Value(0), "N5");
  reader->GotoIndex(3);
  EXPECT_EQ(reader->RowIndex(), 5);
  reader->GotoIndex(11);
  EXPECT_EQ(reader->Value(0), "N11");
  reader->GotoIndex(100);
  EXPECT_FALSE(reader->NotEof());
  EXPECT_EQ(reader->RowIndex(), 13);
}

TEST_F(SqlDBReaderTest, GotoFirstRowWithoutAUsableQueryNamesWhy) {
  auto reader = TableReader();
  try {
    reader->GotoIndex(1);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Query is not active");
  }
  TSqlDBReader bare;
  try {
    bare.GotoIndex(1);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Query is nil");
  }
  auto empty = TableReader("select * from [CUSTOMER] where 1=0");
  empty->Open();
  empty->Next();
  try {
    empty->GotoIndex(1);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Query is end");
  }
}

TEST_F(SqlDBReaderTest, OpenFirstReadsTheSampleRows) {
  auto reader = TableReader();
  reader->OpenFirst(2);
  EXPECT_EQ(reader->RecordCount(), 2);
  EXPECT_EQ(reader->ColumnCount(), 7);
  EXPECT_EQ(reader->Value(0), "Alice");
  reader->Close();
  reader->OpenFirst(10);
  EXPECT_EQ(reader->RecordCount(), 3);

  auto query = TableReader();
  query->SetSourceStoreType("Query");
  query->OpenFirst(1);
  EXPECT_EQ(query->RecordCount(), 3);

  auto missing = TableReader("select * from [NOSUCH]");
  EXPECT_THROW(missing->OpenFirst(10), std::exception);
}

TEST_F(SqlDBReaderTest, DescriptionsAndBadFileName) {
  auto reader = TableReader();
  EXPECT_EQ(reader->Description(), "From Table: CUSTOMER");
  reader->SetSchema("S");
  EXPECT_EQ(reader->Description(), "From Table: S.CUSTOMER");
  EXPECT_EQ(std::filesystem::path(reader->BadFileName()).filename(), "customer_bad.csv");

  std::string sql = "select " + std::string(280, 'x') + " from [CUSTOMER] a";
  ASSERT_GT(sql.size(), 256u);
  reader->SetSourceStoreType("Query");
  reader->SetSql(sql);
  EXPECT_EQ(reader->Description(),
            "From Query: " + sql.substr(0, 40) + "   ......   " + sql.substr(sql.size() - 20));
  reader->SetSql("select 1");
  EXPECT_EQ(reader->Description(), "From Query: select 1");
}

TEST_F(SqlDBReaderTest, BytesFieldsReadAsUpperCaseHex) {
  testing::SqlTestTable table;
  table.version = 0x30;
  table.fields = {{"B", 'Q', 2, 0}};
  table.records = {{{std::string("\x0A\xFF", 2)}}};
  testing::WriteSqlTestTable((folder_ / "bytes.dbf").string(), table);
  auto reader = TableReader("select * from [BYTES]");
  reader->Open();
  ASSERT_TRUE(reader->NotEof());
  EXPECT_EQ(reader->Value(0), "0AFF");
}

// A text memo whose contents the table reader found to be bytes reaches the
// writer as bytes (hex digits, marked binary); a text memo stays text.
TEST_F(SqlDBReaderTest, TextMemoHoldingBytesIsBinary) {
  for (const char* file : {"binarymemo.dbf", "binarymemo.fpt"}) {
    std::filesystem::copy_file(std::filesystem::path(VELMORA_TEST_DATA_DIR) / "dbf" / file, folder_ / file);
  }
  for (const char* sql : {"select * from [BINARYMEMO]", "select [DATA], [ID] from [BINARYMEMO] where [ID] <> ''"}) {
    auto reader = TableReader(sql);
    reader->Open();
    const int data = reader->ColumnName(0) == "DATA" ? 0 : 1;
    ASSERT_TRUE(reader->NotEof()) << sql;
    EXPECT_FALSE(reader->IsBinaryValue(data)) << sql;
    EXPECT_EQ(reader->Value(data), "plain text") << sql;
    reader->Next();
    ASSERT_TRUE(reader->NotEof()) << sql;
    EXPECT_TRUE(reader->IsBinaryValue(data)) << sql;
    EXPECT_EQ(reader->Value(data), "524553000102FF0064617461") << sql;
    EXPECT_FALSE(reader->IsBinaryValue(1 - data)) << sql;
  }
}

TEST_F(SqlDBReaderTest, LargeObjectsGoToFilesWhenAsked) {
  TLobUnloadSettings lob;
  lob.ToSeparateFile = true;
  lob.FolderRoot = (folder_ / "lobs").string();
  lob.FolderFileCount = 2;
  auto reader = TableReader();
  reader->SetLobOptions(&lob);
  reader->Open();
  EXPECT_EQ(reader->Value(6), "first note");
  const std::string path(reader->FilteredValue(6));
  EXPECT_EQ(path, (folder_ / "lobs" / "00000000" / "00000001.NOTES.blob").string());
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "first note");
  EXPECT_EQ(reader->FilteredValue(0), "Alice");
  reader->GotoIndex(3);
  EXPECT_EQ(std::string(reader->FilteredValue(6)),
            (folder_ / "lobs" / "00000001" / "00000003.NOTES.blob").string());
}

TEST_F(SqlDBReaderTest, StatementErrorsAreRaised) {
  auto reader = TableReader("select * from [NOSUCH]");
  EXPECT_THROW(reader->Open(), std::exception);
  EXPECT_EQ(reader->ColumnCount(), 0);
}

}  // namespace
}  // namespace velmora
