/*
 * Tests a table structure bound to a DBF object factory logged on to a test folder: it reads all
 * of a table's columns in table order, selects them all, maps declared types, rebuilds its column
 * list from a select statement, and raises for an unknown table.
 */
#include "engine/db_table_struct.h"

#include <gtest/gtest.h>

#include "../source/source_test_folder.h"
#include "parsing/dbf_date_format_parser.h"
#include "platform/settings_store.h"
#include "source/db_logon.h"
#include "source/db_object_factory.h"

namespace velmora {
namespace {

TEST(DBTableStruct, FillStructTakesEveryColumnInTableOrder) {
  testing::SourceFolder folder;
  TDBObjectFactory factory("Dbf");
  factory.Logon().LogonFromParams({{"dbf_database", folder.Path().string()}});
  TDBTableStruct s;
  s.SetFactory(factory);
  EXPECT_EQ(s.DBType(), "DBF");
  // A DBF factory gives the structure the DBF date parser.
  EXPECT_NE(dynamic_cast<TDBFDateFormatParser*>(&s.DateParser()), nullptr);
  s.Clear();
  s.SetTableName("CUSTOMER");
  s.FillStruct();
  const std::vector<std::string> all = {"NAME", "CITY", "BALANCE", "VISITS", "SINCE", "ACTIVE", "NOTES"};
  EXPECT_EQ(s.ColumnNames(), all);
  EXPECT_EQ(s.SelectedColumns(), all);
  EXPECT_EQ(s.DBTypeText("BALANCE"), "numeric(10,2)");
  EXPECT_EQ(s.FieldTypes().at("SINCE"), TColumnType::Date);

  // Columns then come from the select list, not the table, and the computed VISITS * 2 column is
  // typed ftLargeint.
  s.FillFromQuery("select NAME, VISITS * 2 as V from [CUSTOMER]");
  EXPECT_EQ(s.ColumnNames(), (std::vector<std::string>{"NAME", "V"}));
  EXPECT_EQ(s.FieldTypeList(), (TNameValueList{{"NAME", "ftString"}, {"V", "ftLargeint"}}));

  s.SetTableName("NOSUCH");
  // A table the folder does not hold makes FillStruct throw.
  EXPECT_THROW(s.FillStruct(), std::exception);
}

}  // namespace
}  // namespace velmora
