/*
 * Checks the database-backed table and query source options against a small DBF folder: how they
 * save and load their session keys, the SQL each hands its reader, the structure and descriptions
 * they report, and whole conversions of session files into an in-memory collection destination.
 * The fixture logs on to the folder and publishes its object factories process-wide before each
 * test, then withdraws them after it. That lets options built inside a test reach the folder
 * without being handed a connection.
 */
#include "session/db_source_options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "../source/source_test_folder.h"
#include "convert_session_test_doubles.h"
#include "engine/db_convert_object_factory.h"
#include "engine/session_executor.h"
#include "engine/sql_db_reader.h"
#include "platform/ini_file.h"
#include "session/convert_session.h"
#include "session/session_object_factory.h"
#include "source/db_logon.h"
#include "source/db_object_factory.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the guard's lifetime. On destruction it restores the value it
// replaced, or removes the variable when there was none. Only the name pointer is kept, so the
// name must outlive the guard; the fixture passes string literals.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// A logged-on DBF folder published as the process's source, with the real
// table and query sources and a destination that keeps its records in memory.
class DBSourceOptionsTest : public ::testing::Test {
 protected:
  // The initializers read folder_, which works because folder_ is declared before the three guards
  // and so is built first; the XDG directories then point inside the test folder. The collection
  // destination parts are swapped for fakes that keep records in memory. The logon comes before
  // SetConnection, which takes the connection the logon opened.
  DBSourceOptionsTest()
      : config_("XDG_CONFIG_HOME", (folder_ / "config").string()),
        data_("XDG_DATA_HOME", (folder_ / "data").string()),
        docs_("XDG_DOCUMENTS_DIR", (folder_ / "docs").string()) {
    TSessionParts& parts = sessionFactory_.Parts();
    parts.CollectionDest = [] { return std::make_unique<testing::TFakeCollectionDestOptions>(); };
    parts.CollectionsContain = [] { return std::make_unique<testing::TFakeCollectionsContainOptions>(); };
    dbFactory_.Logon().LogonFromParams({{"dbf_database", folder_.Path().string()}, {"dbf_format", "dfAuto"}});
    convertFactory_.SetConnection(dbFactory_.Connection());
    SetSourceObjectFactories(&dbFactory_, &convertFactory_);
  }
  // Withdraws the factories so no later code reaches this fixture's destroyed objects.
  ~DBSourceOptionsTest() override { SetSourceObjectFactories(nullptr, nullptr); }

  // Moves ownership from the base session to its convert type. A file that yields another session
  // type fails the expectation and returns null, which callers stop on with ASSERT_NE.
  std::unique_ptr<TConvertSession> Load(const fs::path& file) {
    std::unique_ptr<TTaskSession> session = sessionFactory_.CreateSession(file);
    auto* typed = dynamic_cast<TConvertSession*>(session.get());
    EXPECT_NE(typed, nullptr);
    session.release();
    return std::unique_ptr<TConvertSession>(typed);
  }

  std::string WriteSession(const std::string& name, const std::string& text) {
    const fs::path file = folder_ / name;
    testing::WriteFile(file, text);
    return file.string();
  }

  // A reader of another type makes the reference dynamic_cast throw std::bad_cast.
  static TSqlDBReader& ReaderOf(TSourceOptions& options) { return dynamic_cast<TSqlDBReader&>(options.Reader()); }

  testing::SourceFolder folder_;
  EnvVar config_;
  EnvVar data_;
  EnvVar docs_;
  TDBObjectFactory dbFactory_{"Dbf"};
  TDBConvertObjectFactory convertFactory_;
  TConvertSessionObjectFactory sessionFactory_;
};

TEST_F(DBSourceOptionsTest, TableSourceKeysInOrderAndBack) {
  TTableSourceOptions options;
  options.ColumnIndexes = {2, 0};
  options.ColumnNames = {"BALANCE", "NAME"};
  options.MapColumns = true;
  options.SourceSchema.SourceSchema = "";
  options.SourceTable.SourceTable = "CUSTOMER";
  IniFile ini;
  // Column positions are saved one-based, so indexes {2, 0} become "3|1", and the keys come out in
  // a fixed order ending with the table.
  options.SaveToIni(ini, "Convert");
  EXPECT_EQ(ini.Keys("Convert"), (std::vector<std::string>{"Columns", "SelectedColumnNames", "MapColumns",
                                                           "SourceSchema", "ShowViews", "SourceTable"}));
  EXPECT_EQ(ini.ReadString("Convert", "Columns"), "3|1");
  TTableSourceOptions loaded;
  loaded.LoadFromIni(ini, "Convert");
  EXPECT_TRUE(loaded.Equals(options));
  loaded.SourceTable.SourceTable = "OTHER";
  EXPECT_FALSE(loaded.Equals(options));

  // Older files name the table under "Table".
  IniFile old;
  old.WriteString("Convert", "Table", "CUSTOMER");
  TTableSourceOptions fromOld;
  fromOld.LoadFromIni(old, "Convert");
  EXPECT_EQ(fromOld.SourceTable.SourceTable, "CUSTOMER");
}

TEST_F(DBSourceOptionsTest, QuerySourceKeysWithLineBreaks) {
  TQuerySourceOptions options;
  options.SourceQuery.Sql = "select *\r\nfrom [CUSTOMER]";
  IniFile ini;
  // Each CRLF in the query is saved as the {<br>} marker so the statement fits on one ini line;
  // loading turns it back into CRLF.
  options.SaveToIni(ini, "Convert");
  EXPECT_EQ(ini.Keys("Convert"), (std::vector<std::string>{"Columns", "SelectedColumnNames", "MapColumns", "Sql"}));
  EXPECT_EQ(ini.ReadString("Convert", "Sql"), "select *{<br>}from [CUSTOMER]");
  TQuerySourceOptions loaded;
  loaded.LoadFromIni(ini, "Convert");
  EXPECT_EQ(loaded.SourceQuery.Sql, options.SourceQuery.Sql);
  // Equals ignores blanks at both ends of the query text.
  loaded.SourceQuery.Sql = "  " + options.SourceQuery.Sql + " ";
  EXPECT_TRUE(loaded.Equals(options));
}

TEST_F(DBSourceOptionsTest, TableStatementsQuoteTheTableAndTheSelectedColumns) {
  TTableSourceOptions options;
  options.SetItemName("CUSTOMER");
  // Reading the structure uses the whole table: seven columns and three sample rows, the first
  // starting with Alice.
  options.ReadStructure();
  EXPECT_EQ(ReaderOf(options).Sql(), "select * from [CUSTOMER]");
  EXPECT_EQ(options.AllColumnNames().size(), 7u);
  EXPECT_EQ(options.SampleRows().size(), 3u);
  EXPECT_EQ(options.SampleRows()[0][0], "Alice");

  options.ColumnIndexes = {0, 1};
  options.ColumnNames = {"NAME", "CITY"};
  // After the column choice, the reader's SQL lists only the chosen columns, each bracket-quoted,
  // and the structure holds only their types. Describe adds the database column types, such as
  // varchar(30).
  options.PrepareConvert();
  EXPECT_EQ(ReaderOf(options).Sql(), "select [NAME],[CITY] from [CUSTOMER]");
  EXPECT_EQ(&options.DataReader(), &options.Reader());
  EXPECT_EQ(options.Structure().FieldTypeList(), (TNameValueList{{"NAME", "ftString"}, {"CITY", "ftString"}}));
  EXPECT_EQ(options.SourceText(), "DB: " + folder_.Path().string() + ", Table: CUSTOMER");
  const std::string describe = options.Describe();
  EXPECT_NE(describe.find("Source:DB: "), std::string::npos) << describe;
  EXPECT_NE(describe.find("NAME=ftString"), std::string::npos) << describe;
  EXPECT_NE(describe.find("Source Field DB Type:\r\nNAME=varchar(30)\r\nCITY=varchar(20)"), std::string::npos)
      << describe;
}

TEST_F(DBSourceOptionsTest, ColumnChoicesOfTheSessionFile) {
  // Columns=3|1 with names BALANCE|NAME selects BALANCE then NAME.
  TTableSourceOptions options;
  options.SetItemName("CUSTOMER");
  options.ColumnIndexes = {2, 0};
  options.ColumnNames = {"BALANCE", "NAME"};
  options.PrepareConvert();
  EXPECT_EQ(ReaderOf(options).Sql(), "select [BALANCE],[NAME] from [CUSTOMER]");

  // A position beyond the last column drops the choice: every column.
  TTableSourceOptions beyond;
  beyond.SetItemName("CUSTOMER");
  // CUSTOMER has seven columns, positions 0 to 6, so 8 lies past the last one and the choice falls
  // back to all seven in table order.
  beyond.ColumnIndexes = {8};
  beyond.PrepareConvert();
  EXPECT_EQ(beyond.ColumnIndexes, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(ReaderOf(beyond).Sql(),
            "select [NAME],[CITY],[BALANCE],[VISITS],[SINCE],[ACTIVE],[NOTES] from [CUSTOMER]");
}

TEST_F(DBSourceOptionsTest, HostileTableNamesStayNames) {
  // The file name holds a closing bracket and a semicolon. A bracket would end a bracket-quoted
  // name early, so the statement double-quotes the name instead. Opening the reader then finds the
  // three copied records, showing the whole text was taken as one table name.
  testing::WriteSqlTestTable((folder_ / "a]; drop table x.dbf").string(), testing::CustomerTable());
  TTableSourceOptions options;
  options.SetItemName("A]; DROP TABLE X");
  options.PrepareConvert();
  EXPECT_EQ(ReaderOf(options).Sql(),
            "select [NAME],[CITY],[BALANCE],[VISITS],[SINCE],[ACTIVE],[NOTES] from \"A]; DROP TABLE X\"");
  options.DataReader().Open();
  EXPECT_EQ(options.DataReader().RecordCount(), 3);
}

TEST_F(DBSourceOptionsTest, QueryReachesTheReaderWithoutItsSemicolon) {
  TQuerySourceOptions options;
  // The blanks at both ends and the trailing semicolon are stripped before the statement reaches
  // the reader.
  options.SourceQuery.Sql = "  select NAME, VISITS from [CUSTOMER] where VISITS > 0;   ";
  options.PrepareConvert();
  EXPECT_EQ(ReaderOf(options).Sql(), "select NAME, VISITS from [CUSTOMER] where VISITS > 0");
  EXPECT_EQ(ReaderOf(options).SourceStoreType(), "Query");
  EXPECT_EQ(options.AllColumnNames(), (std::vector<std::string>{"NAME", "VISITS"}));
  EXPECT_EQ(options.Structure().FieldTypeList(), (TNameValueList{{"NAME", "ftString"}, {"VISITS", "ftLargeint"}}));
  // A query has no table of its own, so its item name is the fixed "Data".
  EXPECT_EQ(options.ItemName(), "Data");

  // "select " is 7 characters, so 93 more make 100, which SourceText cuts to the first 80 followed
  // by " ...".
  options.SourceQuery.Sql = "select " + std::string(93, 'x');
  ASSERT_EQ(options.SourceQuery.Sql.size(), 100u);
  EXPECT_EQ(options.SourceText(), options.SourceQuery.Sql.substr(0, 80) + " ...");
}

TEST_F(DBSourceOptionsTest, ABadQueryFailsTheStructureWithTheEngineMessage) {
  TQuerySourceOptions options;
  options.SourceQuery.Sql = "select * from [NOSUCH]";
  // FAIL runs only if ReadStructure returns; the engine's "no such table" text must survive into
  // the exception.
  try {
    options.ReadStructure();
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("no such table"), std::string::npos) << e.what();
  }
}

TEST_F(DBSourceOptionsTest, SchemaProviderListsTheFolder) {
  TSourceSchemaOptions schema;
  // The fixture folder holds only the CUSTOMER table, so refreshing lists that one name.
  schema.RefreshTables();
  EXPECT_EQ(schema.Tables, (std::vector<std::string>{"CUSTOMER"}));
}

// One session file case: its name, its ini text, and the records the fake destination should end
// with, each field as text.
struct SessionCase {
  std::string fileName;
  std::string text;
  std::vector<std::vector<std::string>> records;
};

class OneToOneSessionTest : public DBSourceOptionsTest, public ::testing::WithParamInterface<SessionCase> {};

// Writes and loads the file, runs it through the executor and compares the fake destination's
// records. The output lines are joined only to show them when the total does not match.
TEST_P(OneToOneSessionTest, LoadsAgainstTheFolderAndConvertsEveryRow) {
  const std::string file = WriteSession(GetParam().fileName, GetParam().text);
  std::unique_ptr<TConvertSession> session = Load(file);
  ASSERT_NE(session, nullptr);
  testing::RecordingOutputer outputer;
  TConvertSessionExecutor executor;
  executor.SetSession(*session);
  executor.SetOutputer(outputer);
  EXPECT_TRUE(executor.Execute());
  // The static_cast relies on the fixture's CollectionDest part, which makes every collection
  // destination a fake.
  auto& dest = static_cast<testing::TFakeCollectionDestOptions&>(session->DestSetOptions().DestOptions());
  EXPECT_EQ(dest.Writer().records, GetParam().records);
  EXPECT_TRUE(executor.FailedItems().empty());
  std::string lines;
  for (const auto& line : outputer.lines) lines += line + "\n";
  EXPECT_EQ(executor.TotalRecords(), static_cast<int>(GetParam().records.size())) << lines;
}

TEST_F(DBSourceOptionsTest, ASetOfTablesReadsEachTableInTurn) {
  // ARCHIVE is a copy of CUSTOMER, so two tables of three rows each should give Alice, Bob and
  // Carol twice, in the order of SelectedItems.
  testing::WriteSqlTestTable((folder_ / "archive.dbf").string(), testing::CustomerTable());
  const std::string file =
      WriteSession("all.uls",
                   "[Convert]\r\nConvertType=TableSetToMongoCollection\r\nSourceType=TableSet\r\n"
                   "DestType=MongoCollection\r\nSourceSchema=\r\nShowViews=0\r\n"
                   "SelectedItems=CUSTOMER,ARCHIVE\r\nColumns=1\r\nSelectedColumnNames=NAME\r\nMapColumns=1\r\n"
                   "Collection=all\r\nDestFields=name\r\n");
  std::unique_ptr<TConvertSession> session = Load(file);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->ItemCount(), 2);
  testing::RecordingOutputer outputer;
  TConvertSessionExecutor executor;
  executor.SetSession(*session);
  executor.SetOutputer(outputer);
  EXPECT_TRUE(executor.Execute());
  auto& dest = static_cast<testing::TFakeCollectionDestOptions&>(session->DestSetOptions().DestOptions());
  std::vector<std::string> names;
  for (const auto& record : dest.Writer().records) names.push_back(record.at(0));
  std::string lines;
  for (const auto& line : outputer.lines) lines += line + "\n";
  EXPECT_EQ(names, (std::vector<std::string>{"Alice", "Bob", "Carol", "Alice", "Bob", "Carol"})) << lines;
}

// The table case picks positions 1|4, one-based, so NAME and VISITS. The query case keeps rows
// with VISITS above 1: Alice with 3 and Carol with 12, while Bob with 0 is left out. Carol has an
// empty SINCE.
INSTANTIATE_TEST_SUITE_P(
    Types, OneToOneSessionTest,
    ::testing::Values(
        SessionCase{"customers.uld",
                    "[Convert]\r\nConvertType=TableToMongoCollection\r\nSourceType=Table\r\n"
                    "DestType=MongoCollection\r\nColumns=1|4\r\nSelectedColumnNames=NAME|VISITS\r\n"
                    "MapColumns=1\r\nSourceSchema=\r\nShowViews=0\r\nSourceTable=CUSTOMER\r\n"
                    "Collection=customers\r\nDestFields=name|visits\r\n",
                    {{"Alice", "3"}, {"Bob", "0"}, {"Carol", "12"}}},
        SessionCase{"busy.ulq",
                    "[Convert]\r\nConvertType=QueryToMongoCollection\r\nSourceType=Query\r\n"
                    "DestType=MongoCollection\r\nColumns=\r\nSelectedColumnNames=\r\nMapColumns=0\r\n"
                    "Sql=select NAME, SINCE{<br>}from [CUSTOMER]{<br>}where VISITS > 1;\r\n"
                    "Collection=busy\r\nDestFields=name|since\r\n",
                    {{"Alice", "2024-01-31"}, {"Carol", ""}}}));

}  // namespace
}  // namespace velmora
