/*
 * Compares the DBF table reader, which reads the table file itself, with the query reader that
 * runs the matching select. Both get the same settings, and every info line, count, column name,
 * row index, deletion flag and per-cell detail must agree, for a full read and for a first-rows
 * read. The cases cover every column, a reordered subset, and reading deleted rows through the
 * "_deleted" field. A second test checks that a missing table or column raises the text the
 * statement engine gives.
 */
#include "engine/dbf_table_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../source/source_test_folder.h"
#include "engine/db_convert_object_factory.h"
#include "platform/app_config.h"
#include "source/db_connection.h"
#include "source/db_query.h"

namespace velmora {
namespace {

using testing::SourceFolder;

// A table read straight from its file against the select of the same columns run
// as a query: both readers must show the same.
struct TableReadCase {
  const char* name;
  // An empty list makes the test call SetAllColumns instead of SetColumns.
  std::vector<std::string> columns;  // none: every column
  bool withDeleted;
  const char* sql;
};

class DBFTableReaderTest : public ::testing::TestWithParam<TableReadCase> {
 protected:
  // Each case gets its own connection to the test folder, and the factory is bound to it before
  // any reader is made.
  void SetUp() override {
    connection_ = folder_.Connect();
    factory_.SetConnection(*connection_);
  }
  // Resets the global application configuration after each case so later tests start from it.
  void TearDown() override { ResetAppConfig(); }

  // Everything a conversion asks a reader, row by row.
  static std::vector<std::string> Shown(TSqlDBReader& reader, bool first10) {
    if (first10) {
      reader.OpenFirst(10);
    } else {
      reader.Open();
    }
    std::vector<std::string> shown{reader.Info(), "count " + std::to_string(reader.RecordCount())};
    for (int i = 0; i < reader.ColumnCount(); ++i) shown.push_back("column " + reader.ColumnName(i));
    for (; reader.NotEof(); reader.Next()) {
      std::string row = std::to_string(reader.RowIndex()) + (reader.RowDeleted() ? " deleted" : "");
      for (int i = 0; i < reader.ColumnCount(); ++i) {
        row += "|" + std::string(reader.Value(i)) + (reader.IsBinaryValue(i) ? " bin" : "") +
               (reader.HasTypedValue(i) ? " typed" : "") + std::string(reader.DataError(i));
      }
      shown.push_back(row);
    }
    reader.Close();
    return shown;
  }

  SourceFolder folder_;
  std::unique_ptr<TDBConnection> connection_;
  TDBConvertObjectFactory factory_;
};

TEST_P(DBFTableReaderTest, ShowsWhatTheSelectOfItsColumnsShows) {
  const TableReadCase& c = GetParam();
  auto table = factory_.CreateTableReader();
  auto query = factory_.CreateReader();
  auto* tableReader = dynamic_cast<TDBFTableReader*>(table.get());
  ASSERT_NE(tableReader, nullptr);
  if (c.columns.empty()) {
    tableReader->SetAllColumns();
  } else {
    tableReader->SetColumns(c.columns);
  }
  // The table name, SQL and deleted-field setting go to both readers, so only the read path
  // differs between them.
  for (TSqlDBReader* reader : {table.get(), query.get()}) {
    reader->SetSourceStoreType("Table");
    reader->SetTableName("CUSTOMER");
    reader->SetSql(c.sql);
    // An empty field name turns deleted-row reading off; "_deleted" turns it on for both readers.
    reader->SetDeletedField(c.withDeleted ? "_deleted" : "");
  }
  // Both passes reuse the same two reader objects, which relies on Shown closing them.
  for (bool first10 : {false, true}) {
    SCOPED_TRACE(first10 ? "first rows" : "all rows");
    const std::vector<std::string> shown = Shown(*table, first10);
    EXPECT_EQ(shown.front(), "DataReader class TSqlDBReader\r\n Desc: From Table: CUSTOMER");
    EXPECT_EQ(shown, Shown(*query, first10));
  }
  // The one reads the table file, the other runs the statement.
  table->Open();
  EXPECT_TRUE(table->Query()->ReadsTableDirectly());
  query->Open();
  EXPECT_FALSE(query->Query()->ReadsTableDirectly());
}

INSTANTIATE_TEST_SUITE_P(
    Reads, DBFTableReaderTest,
    ::testing::Values(TableReadCase{"EveryColumn", {}, false, "select * from [CUSTOMER]"},
                      TableReadCase{"ColumnsPicked", {"NOTES", "NAME", "BALANCE"}, false,
                                    "select [NOTES],[NAME],[BALANCE] from [CUSTOMER]"},
                      TableReadCase{"WithDeletedRows", {"NAME", "VISITS"}, true,
                                    "select [NAME],[VISITS], [_deleted] from [CUSTOMER] where [_deleted] >= 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DBFTableReader, AMissingTableOrColumnFailsAsTheStatementWould) {
  SourceFolder folder;
  auto connection = folder.Connect();
  TDBConvertObjectFactory factory;
  factory.SetConnection(*connection);
  struct Case {
    const char* table;
    std::vector<std::string> columns;
    const char* message;
  };
  // The table reader is given only a column list; its error for a missing table or column must
  // match the statement engine's message word for word.
  for (const Case& c : {Case{"NOPE", {"NAME"}, "no such table: NOPE"},
                        Case{"CUSTOMER", {"NAME", "NOPE"}, "no such column: NOPE"}}) {
    auto reader = factory.CreateTableReader();
    dynamic_cast<TDBFTableReader&>(*reader).SetColumns(c.columns);
    reader->SetSourceStoreType("Table");
    reader->SetTableName(c.table);
    reader->SetSql("select ...");
    try {
      reader->Open();
      ADD_FAILURE() << c.message;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace velmora
