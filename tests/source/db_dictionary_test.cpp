/*
 * Tests the DBF dictionary that the object factory creates and binds to an open connection on a
 * test folder. As the listings show, the folder already holds a CUSTOMER table. Tables are listed
 * from the .dbf files by upper-cased base name. Column types are derived from the field
 * descriptions, and table info, key columns and index tags are read. Statement texts must quote
 * names, unknown tables raise, and the table list only changes when the connection is refreshed.
 */
#include "source/db_dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "dbf/dbf_edge_tables.h"
#include "source/db_object_factory.h"
#include "source_test_folder.h"

namespace velmora {
namespace {

using testing::SourceFolder;

// Each test gets a fresh DBF dictionary bound to the given open connection.
std::unique_ptr<TDBDictionary> DictionaryOn(TDBConnection& connection) {
  auto dictionary = TDBObjectFactory::CreateDictionary("DBF");
  dictionary->SetConnection(connection);
  return dictionary;
}

// Only regular files ending in .dbf count: index, memo and text files are skipped, as is a folder
// named sub.dbf. Inner dots stay, so a.b.dbf lists as A.B.
TEST(DBFDictionary, ListsOnlyTableFilesByUpperCasedBaseName) {
  SourceFolder folder;
  testing::WriteFile(folder / "ORDERS.CDX", "");
  testing::WriteFile(folder / "orders.fpt", "");
  testing::WriteFile(folder / "notes.txt", "");
  testing::WriteSqlTestTable((folder / "orders.dbf").string(), testing::CustomerTable());
  testing::WriteSqlTestTable((folder / "a.b.dbf").string(), testing::CustomerTable());
  std::filesystem::create_directory(folder / "sub.dbf");
  auto connection = folder.Connect();
  auto dictionary = DictionaryOn(*connection);
  // The schema argument is ignored for DBF.
  std::vector<std::string> tables = dictionary->GetTables("any schema text");
  // Sorted before comparing, because the test does not rely on any listing order.
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(tables, (std::vector<std::string>{"A.B", "CUSTOMER", "ORDERS"}));
  EXPECT_TRUE(dictionary->GetViews("").empty());
  EXPECT_TRUE(dictionary->GetSchemas().empty());
  EXPECT_EQ(dictionary->CurrentSchema(), "");
  // The database name is the folder path itself; DBF has no views or schemas.
  EXPECT_EQ(dictionary->DatabaseName(), folder.Path().string());
}

TEST(DBFDictionary, IdentifierCaseLowerCasesTablesAndColumns) {
  SourceFolder folder;
  // The "icLower" identifier-case option lower-cases both table and column names.
  auto connection = folder.Connect("icLower");
  auto dictionary = DictionaryOn(*connection);
  EXPECT_EQ(dictionary->GetTables(""), (std::vector<std::string>{"customer"}));
  const TNameValueList types = dictionary->GetDBFieldTypes("", "customer");
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types[0].first, "name");
}

TEST(DBFDictionary, ColumnTypesFromTheFieldDescriptions) {
  SourceFolder folder;
  auto connection = folder.Connect();
  auto dictionary = DictionaryOn(*connection);
  // The mapping runs C(30) to varchar(30), N(10,2) to numeric(10,2), N(8) to bigint, D to date, L
  // to boolean and M to text, matching the raw types checked further down.
  EXPECT_EQ(dictionary->GetDBFieldTypes("", "CUSTOMER"),
            (TNameValueList{{"NAME", "varchar(30)"}, {"CITY", "varchar(20)"}, {"BALANCE", "numeric(10,2)"},
                            {"VISITS", "bigint"}, {"SINCE", "date"}, {"ACTIVE", "boolean"},
                            {"NOTES", "text"}}));

  const auto info = dictionary->GetTableInfo("", "CUSTOMER");
  EXPECT_EQ(info->TableName, "CUSTOMER");
  EXPECT_EQ(info->ColumnNames.size(), 7u);
  // dBase III fields cannot hold null.
  EXPECT_EQ(info->ColumnNullable[0], (std::pair<std::string, std::string>{"NAME", "0"}));
  // The table has no index, so each column is "No", and there are neither index columns nor key
  // columns.
  EXPECT_EQ(info->IndexKinds[0], (std::pair<std::string, std::string>{"NAME", "No"}));
  EXPECT_TRUE(info->IndexColumns.empty());
  EXPECT_TRUE(dictionary->GetKeyColumns("", "CUSTOMER").empty());
}

TEST(DBFDictionary, ColumnTypesOfEveryKindOfField) {
  SourceFolder folder;
  // The edge table covers the field kinds the customer table lacks: integer, double, money and
  // datetime.
  testing::WriteSqlTestTable((folder / "edge.dbf").string(), testing::EdgeTable());
  auto connection = folder.Connect();
  auto dictionary = DictionaryOn(*connection);
  // The null flags are a hidden field: no column.
  EXPECT_EQ(dictionary->GetDBFieldTypes("", "EDGE"),
            (TNameValueList{{"ID", "integer"}, {"RATE", "double"}, {"AMOUNT", "money"}, {"STAMP", "datetime"},
                            {"BORN", "date"}, {"NAME", "varchar(10)"}, {"CNT", "bigint"}, {"ACTIVE", "boolean"}}));
}

TEST(DBFDictionary, StatementTextsQuoteTheirNames) {
  SourceFolder folder;
  auto connection = folder.Connect();
  auto dictionary = DictionaryOn(*connection);
  EXPECT_EQ(dictionary->SelectAllSql("", "CUSTOMER"), "select * from [CUSTOMER]");
  EXPECT_EQ(dictionary->QualifiedName("", "CUSTOMER"), "[CUSTOMER]");
  // The schema is left out of the drop statement.
  EXPECT_EQ(dictionary->DropTableSql("S", "T"), "drop table [T]");
  // A name containing "]" cannot be bracketed, so it is wrapped in double quotes and stays one
  // name.
  EXPECT_EQ(dictionary->DropTableSql("", "a]; drop table x"), "drop table \"a]; drop table x\"");
}

TEST(DBFDictionary, MissingTableRaises) {
  SourceFolder folder;
  auto connection = folder.Connect();
  auto dictionary = DictionaryOn(*connection);
  // An unknown table raises instead of returning an empty list.
  EXPECT_THROW(dictionary->GetDBFieldTypes("", "NOSUCH"), std::exception);
}

TEST(DBFDictionary, WrongClassByNameIsACastError) {
  // The classes are registered first so that the unit-qualified name resolves. The class it finds
  // is not a dictionary, so the cast fails with a message naming the real type.
  TDBObjectFactory::RegisterClasses();
  try {
    TRttiUtil::CreateObject<TDBDictionary>("UDBFDBHelper.TDBFDBHelper");
    FAIL();
  } catch (const ERttiError& e) {
    EXPECT_STREQ(e.what(), "Cast Error: TObject to TDBDictionary, Real type: TDBFDBHelper");
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(DBFDictionary, IndexesAreTheSingleFieldTagsOfTheProductionIndex) {
  // Uses the stored test data folder instead of a generated one, because it needs a table with a
  // production index.
  const std::filesystem::path folder = std::filesystem::path(VELMORA_TEST_DATA_DIR) / "dbf";
  TDBConnection connection("DBF");
  connection.SetDatabase(folder.string());
  // Direct access and ignoring data and metadata errors match what the logon option assigns to
  // each connection.
  connection.SetProviderOption("Direct", "True");
  connection.SetProviderOption("IgnoreDataErrors", "True");
  connection.SetProviderOption("IgnoreMetadataErrors", "True");
  connection.Open();
  auto dictionary = TDBObjectFactory::CreateDictionary("DBF");
  dictionary->SetConnection(connection);
  const auto info = dictionary->GetTableInfo("", "VFPINDEXED");
  // Tags ID and NAME; the compound tag STR(ID)+NAME names no column.
  EXPECT_EQ(info->IndexColumns, (TNameValueList{{"ID", "ID"}, {"NAME", "NAME"}}));
  // The raw metadata still lists two index rows, and the first is not unique.
  const auto rows = connection.GetMetadata("Indexes", {{"TABLE_NAME", "VFPINDEXED"}});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("UNIQUE"), "0");
}

TEST(DBFDictionary, ColumnsCarryTheTypesTheTableDeclares) {
  SourceFolder folder;
  auto connection = folder.Connect();
  std::vector<std::pair<std::string, std::string>> types;
  for (const TMetadataRow& row : connection->GetMetadata("Columns", {{"TABLE_NAME", "CUSTOMER"}}))
    types.emplace_back(row.at("COLUMN_NAME"), row.at("DBF_TYPE"));
  EXPECT_EQ(types, (std::vector<std::pair<std::string, std::string>>{{"NAME", "C(30)"}, {"CITY", "C(20)"},
                                                                      {"BALANCE", "N(10,2)"}, {"VISITS", "N(8)"},
                                                                      {"SINCE", "D"}, {"ACTIVE", "L"},
                                                                      {"NOTES", "M"}}));
}

// A refresh lists what the folder holds now: tables that came since the connection
// opened show, tables never read whose file went are gone, and a table in use stays.
TEST(DBFDictionary, RefreshedTablesFollowTheFolder) {
  SourceFolder folder;
  testing::WriteSqlTestTable((folder / "orders.dbf").string(), testing::CustomerTable());
  testing::WriteSqlTestTable((folder / "stock.dbf").string(), testing::CustomerTable());
  auto connection = folder.Connect();
  auto dictionary = DictionaryOn(*connection);
  auto sorted = [&] {
    std::vector<std::string> tables = dictionary->GetTables("");
    std::sort(tables.begin(), tables.end());
    return tables;
  };
  ASSERT_EQ(sorted(), (std::vector<std::string>{"CUSTOMER", "ORDERS", "STOCK"}));
  // Reading CUSTOMER marks it as in use for the connection.
  connection->ExecuteScript("select count(*) from CUSTOMER");  // in use from now on
  testing::WriteSqlTestTable((folder / "added.dbf").string(), testing::CustomerTable());
  std::filesystem::remove(folder / "stock.dbf");
  // The table list is kept from the first read, so a new file and a deleted one stay unseen until
  // refreshed.
  EXPECT_EQ(sorted(), (std::vector<std::string>{"CUSTOMER", "ORDERS", "STOCK"})) << "nothing changes unasked";
  connection->RefreshTables();
  // STOCK was never read and its file is gone, so the refresh drops it; ADDED now shows.
  EXPECT_EQ(sorted(), (std::vector<std::string>{"ADDED", "CUSTOMER", "ORDERS"}));
  connection->ExecuteScript("select count(*) from ADDED");
  connection->RefreshTables();
  // After ADDED has been read, a second refresh still lists it.
  EXPECT_EQ(sorted(), (std::vector<std::string>{"ADDED", "CUSTOMER", "ORDERS"}));
}

}  // namespace
}  // namespace velmora
