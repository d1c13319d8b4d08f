#include "session/source_options.h"

#include <gtest/gtest.h>

#include "convert_session_test_doubles.h"
#include "engine/engine_error.h"

namespace velmora {
namespace {

using testing::MemoryTables;
using testing::TFakeTableSourceOptions;

TEST(SourceOptionsFormatTest, ColumnsAndNames) {
  EXPECT_EQ(ColumnsToText({2, 0}), "3|1");
  EXPECT_EQ(ColumnsFromText(" 3|1 "), (std::vector<int>{2, 0}));
  EXPECT_TRUE(ColumnsFromText("").empty());
  EXPECT_THROW(ColumnsFromText("1||3"), EConvertError);
  EXPECT_THROW(ColumnsFromText("1| 3"), EConvertError);
  EXPECT_EQ(SplitBar("a||b "), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(JoinBar({"a", "", "b"}), "a||b");
}

TEST(SourceOptionsFormatTest, SqlText) {
  EXPECT_EQ(EncodeSqlText("select *\r\nfrom t\r\nwhere a = 1"), "select *{<br>}from t{<br>}where a = 1");
  EXPECT_EQ(EncodeSqlText("a\nb\rc"), "a\nb\rc");  // only CR LF pairs
  // A query typed with LF (or CR) line ends is given CR LF ones, so that it can be kept.
  EXPECT_EQ(SqlTextWithCrLf("select *\nfrom t\rwhere a = 1\r\n"), "select *\r\nfrom t\r\nwhere a = 1\r\n");
  EXPECT_EQ(EncodeSqlText(SqlTextWithCrLf("a\nb")), "a{<br>}b");
  EXPECT_EQ(DecodeSqlText("a{<br>}b{<br>}"), "a\r\nb\r\n");
  EXPECT_EQ(QueryReaderSql("  select * from t; "), "select * from t");
  EXPECT_EQ(QueryReaderSql("select 1;;"), "select 1;");
  const std::string sql100(100, 'q');
  EXPECT_EQ(QuerySourceText(sql100), std::string(80, 'q') + " ...");
  EXPECT_EQ(QuerySourceText(std::string(84, 'q')), std::string(84, 'q'));
  EXPECT_EQ(QuerySourceText(std::string(85, 'q')), std::string(80, 'q') + " ...");
}

class SourceOptionsTest : public ::testing::Test {
 protected:
  SourceOptionsTest() {
    MemoryTables().clear();
    MemoryTables()["t"] = {{"a", "b", "c"}, {}};
    for (int i = 1; i <= 12; ++i) {
      MemoryTables()["t"].rows.push_back({std::to_string(i), "b" + std::to_string(i), "c" + std::to_string(i)});
    }
    options_.Table = "t";
  }
  TFakeTableSourceOptions options_;
};

TEST_F(SourceOptionsTest, StructureAndSample) {
  options_.ReadStructure();
  EXPECT_EQ(options_.AllColumnNames(), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(options_.SampleRows().size(), 10u);
  EXPECT_EQ(options_.SampleRows()[9], (std::vector<std::string>{"10", "b10", "c10"}));
}

TEST_F(SourceOptionsTest, NamesChooseTheColumns) {
  options_.ColumnIndexes = {2, 0};
  options_.ColumnNames = {"c", "A"};
  options_.PrepareConvert();
  EXPECT_FALSE(options_.AllColumnsSelected());
  TDataReader& reader = options_.DataReader();
  reader.Open();
  EXPECT_EQ(reader.ColumnCount(), 2);
  EXPECT_EQ(reader.Value(0), "c1");
  EXPECT_EQ(reader.Value(1), "1");
  EXPECT_EQ(options_.SelectedColumnNames(), (std::vector<std::string>{"c", "a"}));
}

TEST_F(SourceOptionsTest, AllColumnsInOrderUseTheReaderItself) {
  options_.PrepareConvert();
  EXPECT_TRUE(options_.AllColumnsSelected());
  EXPECT_EQ(&options_.DataReader(), &options_.Reader());
  EXPECT_EQ(options_.ColumnIndexes, (std::vector<int>{0, 1, 2}));
}

TEST_F(SourceOptionsTest, PositionBeyondTheTableSelectsAll) {
  options_.ColumnIndexes = {8};
  options_.PrepareConvert();
  EXPECT_EQ(options_.ColumnIndexes, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(options_.ColumnNames, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(SourceOptionsTest, IndexOfColumnIgnoresCase) {
  options_.ReadStructure();
  EXPECT_EQ(options_.IndexOfColumn("B"), 1);
  EXPECT_EQ(options_.IndexOfColumn("zz"), -1);
}

TEST_F(SourceOptionsTest, EqualityAndKeys) {
  TFakeTableSourceOptions other;
  options_.ColumnIndexes = {0};
  options_.ColumnNames = {"a"};
  options_.MapColumns = true;
  IniFile ini;
  options_.SaveToIni(ini, "Convert");
  EXPECT_EQ(ini.Text(),
            "[Convert]\r\nColumns=1\r\nSelectedColumnNames=a\r\nMapColumns=1\r\nSourceSchema=\r\nShowViews=0\r\n"
            "SourceTable=t\r\n");
  other.LoadFromIni(IniFile::FromText(ini.Text()), "Convert");
  EXPECT_TRUE(options_.Equals(other));
  other.ColumnNames = {"A"};
  EXPECT_FALSE(options_.Equals(other));  // names compare with case
}

TEST_F(SourceOptionsTest, MissingTableFailsWithTheReadersError) {
  options_.Table = "nope";
  try {
    options_.ReadStructure();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Table not found: nope");
  }
}

}  // namespace
}  // namespace velmora
