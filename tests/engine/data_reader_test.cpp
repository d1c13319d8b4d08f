/*
 * Tests the reader contract and the wrappers built on it, all over rows held in a MemoryReader. It
 * checks a plain reader's default answers and end-of-data index, and a column wrapper that picks,
 * reorders or blanks source columns from index text. It also checks a row window that starts at a
 * given source row and caps its count, and an adapter that rebuilds its wrapper on each call.
 */
#include "engine/data_reader.h"

#include <gtest/gtest.h>

#include "engine/engine_error.h"
#include "engine_test_doubles.h"

namespace velmora {
namespace {

using testing::MemoryReader;
using testing::Rows;

// Builds n rows of `columns` cells, each named "r<row>c<col>" with 1-based rows and 0-based
// columns; NumberedRows(2, 2) gives {{"r1c0","r1c1"},{"r2c0","r2c1"}}. The distinct text lets a
// test see which source row a wrapper reached.
Rows NumberedRows(int n, int columns = 1) {
  Rows rows;
  for (int r = 1; r <= n; ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < columns; ++c) row.push_back("r" + std::to_string(r) + "c" + std::to_string(c));
    rows.push_back(row);
  }
  return rows;
}

// Before any open the position text reads row 0; after OpenFirst the index starts at 1, and on two
// rows two Next calls leave it at 3.
TEST(DataReaderTest, DefaultsOfTheContract) {
  MemoryReader reader({"a"}, NumberedRows(2));
  EXPECT_EQ(reader.PositionText(), " Row 0");
  EXPECT_FALSE(reader.HeaderFlag());
  EXPECT_FALSE(reader.IsRecordCountUnknown());
  EXPECT_EQ(reader.Info(), "DataReader class MemoryReader\r\n Desc: From Table: T");
  reader.OpenFirst(10);
  EXPECT_EQ(reader.RowIndex(), 1);
  reader.Next();
  reader.Next();
  EXPECT_FALSE(reader.NotEof());
  EXPECT_EQ(reader.RowIndex(), 3);  // one past the last row
}

TEST(PartColumnDataReaderTest, PicksReordersAndBlanksColumns) {
  MemoryReader reader({"a", "b", "c"}, {{"1", "2", "3"}});
  // Entries are source positions as text: "2" takes column c, "-1" yields an empty value under an
  // empty name, "0" takes column a, so the wrapper's column 0 reads "3" and column 2 reads "1".
  TPartColumnDataReader part(reader, {"2", "-1", "0"});
  part.Open();
  ASSERT_EQ(part.ColumnCount(), 3);
  EXPECT_EQ(part.Value(0), "3");
  EXPECT_EQ(part.Value(1), "");
  EXPECT_EQ(part.Value(2), "1");
  EXPECT_EQ(part.FilteredValue(0), "3");
  EXPECT_EQ(part.ColumnName(0), "c");
  EXPECT_EQ(part.ColumnName(1), "");
  // Record count and position text come from the inner reader; Info puts the wrapper's own class
  // line before the inner reader's lines.
  EXPECT_EQ(part.RecordCount(), 1);
  EXPECT_EQ(part.PositionText(), " Row 1");
  EXPECT_EQ(part.Info(),
            "FilterDataReader class TPartColumnDataReader\r\n DataReader class MemoryReader\r\n"
            " Desc: From Table: T");
}

// A reader without declared types hands on its text, to be detected.
TEST(DataReaderTest, ReadersWithoutDeclaredTypesHandOnTheirText) {
  MemoryReader reader({"a", "b"}, {{"12", ""}});
  reader.Open();
  EXPECT_FALSE(reader.HasTypedValue(0));
  EXPECT_EQ(reader.GetTypedValue(0).kind, TypedValue::Kind::Text);
  EXPECT_EQ(reader.GetTypedValue(0).data, "12");
  EXPECT_TRUE(reader.GetTypedValue(1).IsNull());
}

// A non-numeric entry passes construction and Open; only reading that column's value or name
// raises EConvertError, while the valid column still reads.
TEST(PartColumnDataReaderTest, EntryThatIsNotANumberFailsWhenUsed) {
  MemoryReader reader({"a", "b"}, {{"1", "2"}});
  TPartColumnDataReader part(reader, {"1", "x"});
  part.Open();
  EXPECT_EQ(part.Value(0), "2");
  try {
    part.Value(1);
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
  }
  EXPECT_THROW(part.ColumnName(1), EConvertError);
}

// firstRow is the 1-based source row where the window starts, limit caps its rows, and innerCounts
// false makes the source report -1 as its count.
struct RowWindowCase {
  const char* name;
  int innerRows;
  bool innerCounts;
  int firstRow;
  int limit;
  int expectedCount;
};

class PartRowDataReaderTest : public ::testing::TestWithParam<RowWindowCase> {};

TEST_P(PartRowDataReaderTest, ReportsTheWindowCount) {
  const RowWindowCase& c = GetParam();
  MemoryReader reader({"a"}, NumberedRows(c.innerRows));
  reader.countsRows = c.innerCounts;
  TPartRowDataReader window(reader, c.firstRow, c.limit);
  window.Open();
  EXPECT_EQ(window.RecordCount(), c.expectedCount);
}

// Traced: 12 source rows starting at row 11 leave rows 11 and 12, so the count is 2 under a limit
// of 5; 10 rows starting at row 11 leave 0; a limit of 0 gives 0 even on 100 rows.
INSTANTIATE_TEST_SUITE_P(
    Windows, PartRowDataReaderTest,
    ::testing::Values(RowWindowCase{"skip10limit5of100", 100, true, 11, 5, 5},
                      RowWindowCase{"skip10limit5of12", 12, true, 11, 5, 2},
                      RowWindowCase{"skip10limit5of10", 10, true, 11, 5, 0},
                      RowWindowCase{"limit0", 100, true, 1, 0, 0},
                      RowWindowCase{"noSkip", 3, true, 1, 10, 3},
                      // A source that cannot count still gets its window read.
                      RowWindowCase{"uncountedSource", 100, false, 11, 5, 5},
                      RowWindowCase{"uncountedSourceLimit0", 100, false, 11, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Going to the window's row 1 moves the inner reader to source row 11, and the position text
// reports that source row rather than the window index.
TEST(PartRowDataReaderTest, MovesToTheFirstRowOfTheWindow) {
  MemoryReader reader({"a"}, NumberedRows(100));
  TPartRowDataReader window(reader, 11, 5);
  window.Open();
  window.GotoIndex(1);
  EXPECT_EQ(reader.RowIndex(), 11);
  EXPECT_EQ(window.RowIndex(), 1);
  EXPECT_EQ(window.PositionText(), " Row 11");
  EXPECT_EQ(window.Value(0), "r11c0");
}

// Each CreateReader call replaces the wrapper the adapter holds, so Current points only at the
// latest one.
TEST(PartColumnDataReaderAdapterTest, ReplacesItsWrapper) {
  MemoryReader reader({"a", "b"}, {{"1", "2"}});
  TPartColumnDataReaderAdapter adapter;
  TDataReader& first = adapter.CreateReader(reader, {"1"});
  EXPECT_EQ(first.ColumnCount(), 1);
  TDataReader& second = adapter.CreateReader(reader, {"0", "1"});
  EXPECT_EQ(second.ColumnCount(), 2);
  EXPECT_EQ(adapter.Current(), &second);
}

}  // namespace
}  // namespace velmora
