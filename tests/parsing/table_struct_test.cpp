#include "parsing/table_struct.h"

#include <gtest/gtest.h>

#include "parsing/date_format_parser.h"
#include "parsing/dbf_date_format_parser.h"
#include "platform/rtti_util.h"

namespace velmora {
namespace {

TEST(TableStruct, SetDBTypeInstallsTheParserOfTheType) {
  TTableStruct s;
  TDateFormatParser* base = &s.DateParser();
  EXPECT_EQ(dynamic_cast<TDBFDateFormatParser*>(base), nullptr);
  s.SetDBType("DBF");
  TDateFormatParser* dbf = &s.DateParser();
  EXPECT_NE(dynamic_cast<TDBFDateFormatParser*>(dbf), nullptr);
  s.SetDBType("DBF");
  EXPECT_EQ(&s.DateParser(), dbf);  // the same type keeps the first parser
  s.SetDBType("");
  EXPECT_EQ(dynamic_cast<TDBFDateFormatParser*>(&s.DateParser()), nullptr);
  EXPECT_EQ(s.DBType(), "");
}

TEST(TableStruct, UnknownTypeRaisesTheRegistryError) {
  TTableStruct s;
  try {
    s.SetDBType("Oracle");
    FAIL();
  } catch (const ERttiError& e) {
    EXPECT_STREQ(e.what(), "Can not find class type: UOracleDateFormatParser.TOracleDateFormatParser");
  }
  EXPECT_EQ(s.DBType(), "");
}

TEST(TableStruct, CanonicalNames) {
  EXPECT_EQ(CanonicalDBTypeName("PostgreSQL"), "Postgres");
  EXPECT_EQ(CanonicalDBTypeName("SQL Server"), "MsSql");
  EXPECT_EQ(CanonicalDBTypeName("MySQL"), "Mysql");
  EXPECT_EQ(CanonicalDBTypeName("SQLite"), "Sqlite");
  EXPECT_EQ(CanonicalDBTypeName("Dbf"), "DBF");
  EXPECT_EQ(CanonicalDBTypeName("Oracle"), "Oracle");
}

TEST(TableStruct, FieldTypeListFollowsTheSelection) {
  TTableStruct s;
  s.AddColumn("A", TColumnType::VarText);
  s.AddColumn("B", TColumnType::Int32);
  s.AddColumn("C", TColumnType::DateTime);
  EXPECT_EQ(s.FieldTypeList(),
            (TNameValueList{{"A", "ftString"}, {"B", "ftInteger"}, {"C", "ftDateTime"}}));
  s.SetSelectedColumns({"C", "A"});
  EXPECT_EQ(s.FieldTypeList(), (TNameValueList{{"C", "ftDateTime"}, {"A", "ftString"}}));
  s.SetSelectedColumns({"Z"});
  EXPECT_THROW(s.FieldTypeList(), std::out_of_range);
}

TEST(TableStruct, ClearEmptiesEverything) {
  TTableStruct s;
  s.SetSchemaName("S");
  s.SetTableName("T");
  s.SetLoadType("Append");
  s.AddColumn("A", TColumnType::VarText);
  s.DBTypeTexts().emplace_back("A", "varchar(10)");
  s.Clear();
  EXPECT_EQ(s.SchemaName(), "");
  EXPECT_EQ(s.TableName(), "");
  EXPECT_EQ(s.LoadType(), "Replace");
  EXPECT_TRUE(s.ColumnNames().empty());
  EXPECT_TRUE(s.SelectedColumns().empty());
  EXPECT_TRUE(s.FieldTypes().empty());
  EXPECT_TRUE(s.DBTypeTexts().empty());
}

}  // namespace
}  // namespace velmora
