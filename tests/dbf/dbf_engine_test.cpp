#include "dbf/dbf_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbf/dbf_sql_error.h"
#include "dbf/dbf_sql_test_query.h"
#include "dbf/dbf_sql_test_tables.h"
#include "dbf/dbf_types.h"
#include "support/corpus.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::SqlTestRows;
using testing::SqlTestTable;
using testing::WriteSqlTestTable;

SqlTestTable Orders() {
  SqlTestTable t;
  t.fields = {{"ID", 'N', 5, 0}, {"CUSTOMER", 'C', 12, 0}, {"TOTAL", 'N', 8, 2}};
  t.records = {{{"1", "Alice", "10.50"}}, {{"2", "Bob", "99.99"}}, {{"3", "Carol", "250.00"}}};
  return t;
}

class DBFEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSqlTestTable((dir_ / "orders.dbf").string(), Orders());
    connection_.SetDatabase(dir_.path().string());
    connection_.Connect();
  }
  std::vector<std::string> Rows(const std::string& sql) { return SqlTestRows(connection_.Connector(), sql); }
  std::string Folder() { return connection_.Connector().SchemaName(); }

  testing::TempDir dir_;
  TDBFConnection connection_;
};

TEST_F(DBFEngineTest, TableIsRegisteredOnFirstUseAndReused) {
  const TDBFTable* table = connection_.Connector().Database().FindTable("ORDERS");
  ASSERT_NE(table, nullptr);
  EXPECT_FALSE(table->created);
  EXPECT_THAT(Rows("select * from [ORDERS]"), ElementsAre("1|Alice|10.5", "2|Bob|99.99", "3|Carol|250"));
  EXPECT_TRUE(table->created);
  const TDBFVirtualTableEntry* registration = table->virtual_table;
  EXPECT_THAT(Rows("select CUSTOMER from orders where ID = 2"), ElementsAre("Bob"));
  EXPECT_EQ(connection_.Connector().Database().FindTable("orders")->virtual_table, registration);
}

TEST_F(DBFEngineTest, DeletedTableIsFoundAgainInTheFolder) {
  EXPECT_THAT(Rows("select count(*) from ORDERS"), ElementsAre("3"));
  connection_.Connector().DeleteTable("orders");
  EXPECT_EQ(connection_.Connector().Database().FindTable("ORDERS"), nullptr);
  EXPECT_EQ(connection_.Connector().Module().FindTable("ORDERS"), nullptr);
  EXPECT_THAT(Rows("select count(*) from ORDERS"), ElementsAre("3"));
  EXPECT_TRUE(connection_.Connector().Database().FindTable("ORDERS")->created);
}

TEST_F(DBFEngineTest, NamesWithTheFolderPathFindTheTable) {
  EXPECT_THAT(Rows("select count(*) from [" + Folder() + "/ORDERS]"), ElementsAre("3"));
  EXPECT_THAT(Rows("select count(*) from [" + Folder() + "\\orders]"), ElementsAre("3"));
  EXPECT_THAT(Rows("select count(*) from \"" + Folder() + "\".ORDERS"), ElementsAre("3"));
  // The plain name still works after the others.
  EXPECT_THAT(Rows("select count(*) from ORDERS"), ElementsAre("3"));
}

TEST_F(DBFEngineTest, FileAddedAfterConnectingCanBeSelected) {
  EXPECT_EQ(connection_.Connector().Database().FindTable("NEW"), nullptr);
  SqlTestTable t;
  t.fields = {{"X", 'C', 3, 0}};
  t.records = {{{"abc"}}};
  WriteSqlTestTable((dir_ / "new.dbf").string(), t);
  EXPECT_THAT(Rows("select * from NEW"), ElementsAre("abc"));
  // A join of a registered and an unregistered table registers the second one too.
  WriteSqlTestTable((dir_ / "Later.DBF").string(), t);
  EXPECT_THAT(Rows("select count(*) from ORDERS, later"), ElementsAre("3"));
}

TEST_F(DBFEngineTest, UnknownTablesFailWithTheEngineMessage) {
  TDBFDirectCommand command(connection_.Connector());
  try {
    command.Prepare("select * from MISSING");
    FAIL() << "no error";
  } catch (const EDBFSQLError& e) {
    EXPECT_STREQ(e.what(), "no such table: MISSING");
  }
  // A name cannot reach outside the folder.
  const std::filesystem::path outside = dir_.path().parent_path() / "velmora_sql_outside.dbf";
  SqlTestTable t;
  t.fields = {{"X", 'C', 3, 0}};
  WriteSqlTestTable(outside.string(), t);
  EXPECT_THROW(command.Prepare("select * from [../velmora_sql_outside]"), EDBFSQLError);
  std::filesystem::remove(outside);
}

TEST_F(DBFEngineTest, MaintenanceAndWritingStatementsAreRefused) {
  struct Refused {
    const char* sql;
    const char* message;
  };
  const Refused cases[] = {
      {"  /* note */ create index I on ORDERS(ID)", "CREATE INDEX statements are not supported on DBF tables"},
      {"create unique index I on ORDERS(ID)", "CREATE INDEX statements are not supported on DBF tables"},
      {"CREATE VIEW V AS SELECT 1", "CREATE VIEW statements are not supported on DBF tables"},
      {"DROP INDEX I", "DROP INDEX statements are not supported on DBF tables"},
      {"pack ORDERS", "PACK statements are not supported on DBF tables"},
      {"ZAP ORDERS", "ZAP statements are not supported on DBF tables"},
      {"REINDEX", "REINDEX statements are not supported on DBF tables"},
      {"ALTER TABLE ORDERS ADD COLUMN X INT", "ALTER statements are not supported on DBF tables"},
      {"INSERT INTO ORDERS (ID) VALUES (9)", "INSERT statements are not supported on DBF tables"},
      {"DELETE FROM ORDERS", "DELETE statements are not supported on DBF tables"},
      {"(UPDATE ORDERS SET ID = 1)", "UPDATE statements are not supported on DBF tables"},
      {"replace into ORDERS (ID) values (1)", "REPLACE statements are not supported on DBF tables"},
      {"WITH x AS (SELECT 1) DELETE FROM ORDERS", "table ORDERS may not be modified"},
      {"ATTACH DATABASE 'x.db' AS x", "not authorized"},
      {"PRAGMA writable_schema = 1", "not authorized"},
      {"VACUUM", "Only statements that read data can be run on DBF tables"},
  };
  for (const auto& c : cases) {
    TDBFDirectCommand command(connection_.Connector());
    try {
      command.Prepare(c.sql);
      FAIL() << c.sql;
    } catch (const EDBFSQLError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.sql;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.db"));
  EXPECT_THAT(Rows("select count(*) from ORDERS"), ElementsAre("3"));
}

TEST_F(DBFEngineTest, FileNamesThatLookLikeSqlAreJustTables) {
  SqlTestTable t;
  t.fields = {{"X", 'C', 3, 0}};
  t.records = {{{"odd"}}};
  WriteSqlTestTable((dir_ / "a]; drop table x.dbf").string(), t);
  WriteSqlTestTable((dir_ / "b\" (x).dbf").string(), t);
  EXPECT_THAT(Rows("select * from \"A]; DROP TABLE X\""), ElementsAre("odd"));
  EXPECT_THAT(Rows("select * from [B\" (X)]"), ElementsAre("odd"));
  EXPECT_THAT(Rows("select count(*) from ORDERS"), ElementsAre("3"));
}

TEST_F(DBFEngineTest, TableListComesFromTheFolder) {
  for (const char* name : {"notes.txt", "orders.dbt", "ORDERS.CDX", "a.b.dbf", ".dbf"}) {
    std::ofstream(dir_ / name) << "x";
  }
  std::filesystem::create_directory(dir_ / "sub.dbf");
  connection_.Disconnect();
  connection_.Connect();
  std::vector<std::string> names;
  for (const auto& t : connection_.Connector().Database().Tables()) names.push_back(t->table_name);
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("", "A.B", "ORDERS"));
}

TEST_F(DBFEngineTest, EmptyTableNameCannotBeRegistered) {
  std::ofstream(dir_ / ".dbf") << "x";
  connection_.Disconnect();
  connection_.Connect();
  TDBFTable* table = connection_.Connector().Database().FindTable("");
  ASSERT_NE(table, nullptr);
  try {
    connection_.Connector().InitTable(*table);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    // The one-byte file fails as a table before its name is looked at, or the name
    // is refused; either way nothing is registered.
    EXPECT_FALSE(table->created);
  }
}

TEST_F(DBFEngineTest, RegisteringANameTwiceFails) {
  TDBFVirtualTableModule module;
  TDBFData data(dir_.path().string(), "orders.dbf");
  data.Prepare();
  module.RegisterTable("ORDERS", data);
  try {
    module.RegisterTable("orders", data);
    FAIL() << "no error";
  } catch (const EDBFSQLError& e) {
    EXPECT_STREQ(e.what(), "Table orders already registered");
  }
  try {
    module.RegisterTable("", data);
    FAIL() << "no error";
  } catch (const EDBFSQLError& e) {
    EXPECT_STREQ(e.what(), "Table name cannot be empty");
  }
}

TEST_F(DBFEngineTest, DeclaringAnUnregisteredTableFails) {
  try {
    connection_.Connector().ExecuteInternal("CREATE VIRTUAL TABLE temp.GHOST USING dbf");
    FAIL() << "no error";
  } catch (const EDBFSQLError& e) {
    EXPECT_STREQ(e.what(), "Table GHOST is not found");
  }
}

TEST(DBFConnectionTest, MissingFolderIsNotAValidPath) {
  TDBFConnection connection;
  connection.SetDatabase("/nonexistent/velmora/folder");
  try {
    connection.Connect();
    FAIL() << "no error";
  } catch (const EDBFSQLError& e) {
    EXPECT_STREQ(e.what(), "\"/nonexistent/velmora/folder\" is not a valid path");
  }
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ(connection.ServerVersion(), "Direct access");
}

TEST_F(DBFEngineTest, ChangingAReadingOptionDisconnects) {
  EXPECT_TRUE(connection_.Connected());
  EXPECT_FALSE(connection_.SetOption("NoSuchOption", "1"));
  EXPECT_TRUE(connection_.Connected());
  EXPECT_TRUE(connection_.SetOption("IgnoreDataErrors", "True"));
  EXPECT_FALSE(connection_.Connected());
  EXPECT_TRUE(connection_.Options().ignoreDataErrors);
  connection_.Connect();
  EXPECT_THAT(Rows("select count(*) from ORDERS"), ElementsAre("3"));
}

TEST_F(DBFEngineTest, StatementsRunAgainAndTellTheirColumns) {
  TDBFDirectCommand command(connection_.Connector());
  command.Prepare("select ID, CUSTOMER as WHO, TOTAL * 2 from ORDERS where ID < 3; select 1");
  EXPECT_EQ(command.Remainder(), " select 1");
  ASSERT_EQ(command.ColumnCount(), 3);
  EXPECT_EQ(command.ColumnName(1), "WHO");
  EXPECT_EQ(command.ColumnDeclaredType(0), "BIGINT");
  EXPECT_EQ(command.ColumnDeclaredType(1), "VARCHAR(12)");
  EXPECT_EQ(command.ColumnDeclaredType(2), "");
  int rows = 0;
  while (command.Next()) ++rows;
  EXPECT_EQ(rows, 2);
  EXPECT_FALSE(command.Next());
  command.Reset();
  rows = 0;
  while (command.Next()) ++rows;
  EXPECT_EQ(rows, 2);
}

TEST_F(DBFEngineTest, StatementsOutlivingTheirConnectionFailCleanly) {
  auto engine = std::make_unique<TDBFDirectCommand>(connection_.Connector());
  engine->Prepare("select * from ORDERS where ID > 0");
  ASSERT_TRUE(engine->Next());
  auto command = std::make_unique<TDBFDirectCommand>(connection_.Connector());
  command->Prepare("select * from ORDERS");
  ASSERT_TRUE(command->Next());
  EXPECT_TRUE(connection_.SetOption("IdentifierCase", "icUpper"));  // disconnects
  try {
    command->Next();
    FAIL() << "no error";
  } catch (const EDBFSQLError& e) {
    EXPECT_STREQ(e.what(), "The DBF connection was closed");
  }
  EXPECT_THROW(engine->Next(), EDBFSQLError);
  command.reset();
  engine.reset();
  connection_.Connect();
  EXPECT_THAT(Rows("select count(*) from ORDERS"), ElementsAre("3"));
}

TEST_F(DBFEngineTest, TablesReadStraightFromTheirFile) {
  // Named as the engine would find them: any letter case, the folder in front.
  for (const std::string& name : {std::string("ORDERS"), std::string("orders"), Folder() + "/ORDERS"}) {
    TDBFDirectCommand command(connection_.Connector());
    command.PrepareTable(name, {}, true, false);
    EXPECT_TRUE(command.ReadsStraight()) << name;
    EXPECT_EQ(command.ColumnCount(), 3) << name;
  }
  TDBFDirectCommand picked(connection_.Connector());
  picked.PrepareTable("orders", {"total", "customer", "TOTAL"}, false, false);
  ASSERT_TRUE(picked.ReadsStraight());
  ASSERT_EQ(picked.ColumnCount(), 3);
  EXPECT_EQ(picked.ColumnName(0), "TOTAL");
  EXPECT_EQ(picked.ColumnDeclaredType(0), "NUMERIC(8, 2)");
  EXPECT_EQ(picked.ColumnType(0), TColumnType::Numeric);
  EXPECT_EQ(picked.ColumnName(1), "CUSTOMER");
  ASSERT_TRUE(picked.Next());
  EXPECT_EQ(picked.AsDouble(0), 10.5);
  EXPECT_EQ(picked.AsText(1), "Alice");
  EXPECT_EQ(picked.AsText(2), "10.5");
  EXPECT_EQ(picked.CountTableRows(), 3);
  // Read twice with Reset, and through the engine for comparison.
  TDBFDirectCommand command(connection_.Connector());
  command.PrepareTable("ORDERS", {}, true, false);
  std::vector<std::string> first, again;
  while (command.Next()) first.push_back(std::string(command.AsText(1)) + "|" + std::string(command.AsText(2)));
  command.Reset();
  while (command.Next()) again.push_back(std::string(command.AsText(1)) + "|" + std::string(command.AsText(2)));
  EXPECT_THAT(first, ElementsAre("Alice|10.5", "Bob|99.99", "Carol|250.0"));
  EXPECT_EQ(again, first);
  TDBFDirectCommand engine(connection_.Connector());
  engine.Prepare("select * from ORDERS");
  EXPECT_FALSE(engine.ReadsStraight());
  std::vector<std::string> through_engine;
  while (engine.Next()) {
    through_engine.push_back(std::string(engine.AsText(1)) + "|" + std::string(engine.AsText(2)));
  }
  EXPECT_EQ(through_engine, first);
}

// A table without fields shows one column, "_id", null in every record, read straight
// as through the engine; a table item names that column.
TEST_F(DBFEngineTest, ATableWithoutFieldsShowsItsNullIdColumn) {
  SqlTestTable t;
  t.records = {{}, {}};
  WriteSqlTestTable((dir_ / "nofields.dbf").string(), t);
  struct Case {
    const char* name;
    std::vector<std::string> columns;
    bool allColumns;
  };
  for (const Case& c : {Case{"every column", {}, true}, Case{"the column by name", {"_ID"}, false}}) {
    SCOPED_TRACE(c.name);
    TDBFDirectCommand command(connection_.Connector());
    command.PrepareTable("NOFIELDS", c.columns, c.allColumns, false);
    ASSERT_EQ(command.ColumnCount(), 1);
    EXPECT_EQ(command.ColumnName(0), "_id");
    int rows = 0;
    while (command.Next()) {
      EXPECT_EQ(command.ValueType(0), TDBFSQLValueType::Null);
      ++rows;
    }
    EXPECT_EQ(rows, 2);
  }
  EXPECT_THAT(Rows("select count(*) from NOFIELDS where [_id] is null"), ElementsAre("2"));
}

TEST_F(DBFEngineTest, TableReadsFailAsTheEngineDoes) {
  struct Case {
    const char* table;
    std::vector<std::string> columns;
    const char* sql;  // the same through the engine
  };
  const Case cases[] = {
      {"NOPE", {"ID"}, "select [ID] from [NOPE]"},
      {"ORDERS", {"ID", "NOPE"}, "select [ID],[NOPE] from [ORDERS]"},
      {"ORDERS", {}, "select  from [ORDERS]"},
  };
  for (const auto& c : cases) {
    std::string straight, through_engine;
    try {
      TDBFDirectCommand command(connection_.Connector());
      command.PrepareTable(c.table, c.columns, false, false);
    } catch (const EDBFSQLError& e) {
      straight = e.what();
    }
    try {
      TDBFDirectCommand command(connection_.Connector());
      command.Prepare(c.sql);
    } catch (const EDBFSQLError& e) {
      through_engine = e.what();
    }
    EXPECT_FALSE(straight.empty()) << c.sql;
    EXPECT_EQ(straight, through_engine) << c.sql;
  }
}

TEST_F(DBFEngineTest, DBaseFunctionsWorkOnColumns) {
  EXPECT_THAT(Rows("select LEFT(CUSTOMER, 2), RIGHT(CUSTOMER, 2), STR(TOTAL, 8, 1), PADL(CUSTOMER, 6, '.') "
                   "from ORDERS where ID = 1"),
              ElementsAre("Al|ce|    10.5|.Alice"));
  EXPECT_THAT(Rows("select o.ID from ORDERS o left join ORDERS p on p.ID = o.ID + 1 where p.ID is null"),
              ElementsAre("3"));
  TDBFDirectCommand command(connection_.Connector());
  command.Prepare("select LEN(TOTAL) from ORDERS");
  try {
    command.Next();
    FAIL() << "no error";
  } catch (const EDBFSQLError& e) {
    EXPECT_STREQ(e.what(), "Invalid type of argument #1 for function LEN");
  }
}

TEST_F(DBFEngineTest, ErrorsOfTheTableFilesReachTheCallerUnchanged) {
  // A damaged table: a date field holding a month 13.
  SqlTestTable bad;
  bad.fields = {{"D", 'D', 8, 0}};
  bad.records = {{{"20211231"}}, {{"20211301"}}};
  WriteSqlTestTable((dir_ / "bad.dbf").string(), bad);
  TDBFDirectCommand command(connection_.Connector());
  command.Prepare("select D from BAD");
  ASSERT_TRUE(command.Next());
  EXPECT_EQ(command.AsText(0), "2021-12-31");
  try {
    command.Next();
    FAIL() << "no error";
  } catch (const EDBFSQLError&) {
    FAIL() << "the table error was replaced";
  } catch (const EDBFError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Invalid data for the field \"D\"."));
  }

  // A file too short to be a table cannot be registered; the next try fails alike.
  std::ofstream(dir_ / "short.dbf") << "tiny";
  for (int attempt = 0; attempt < 2; ++attempt) {
    TDBFDirectCommand c(connection_.Connector());
    EXPECT_THROW(c.Prepare("select * from SHORT"), EDBFError) << attempt;
  }
  EXPECT_THAT(Rows("select count(*) from ORDERS"), ElementsAre("3"));
}

TEST(DBFEngineFixturesTest, RealTablesReadThroughSql) {
  const std::filesystem::path root = testing::CorpusDir(testing::Corpus::InRepository);
  struct Fixture {
    std::string folder;
    std::string sql;
    std::vector<std::string> rows;
  };
  const std::vector<Fixture> fixtures = {
      {"olemb__dbfread/files", "select NAME, BIRTHDATE from PEOPLE", {"Alice|1987-03-01", "Bob|1980-11-12"}},
      // Visual FoxPro with a production index on the compared column.
      {"Valentin-Kaiser__go-dbase/test_data_database",
       "select EMPLOYEEID, FIRSTNAME, LASTNAME from EMPLOYEES where EMPLOYEEID >= 2",
       {"2|Janet|Leverling", "3|Steven|Buchanan"}},
      // Visual FoxPro memos holding line ends, and currency.
      {"yellowfeather__DbfDataReader/fixtures", "select CAPTION, CLASSES from DBASE_30 where rowid = 1",
       {"Ear & Ernie Wedding 1942|Domestic Life\r\nWeddings\r\n"}},
      {"yellowfeather__DbfDataReader/fixtures", "select CURRENCYP, CURRENCYN from FOXPRO_CURRENCY_01 where rowid = 2",
       {"50|-50"}},
  };
  for (const auto& f : fixtures) {
    TDBFConnection connection;
    connection.SetDatabase((root / f.folder).string());
    connection.Connect();
    EXPECT_EQ(SqlTestRows(connection.Connector(), f.sql), f.rows) << f.folder;
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The text a value has after it passed through the engine (as SqlTestValueText
// writes it), made from the table layer's value directly.
std::string DirectValueText(const TDBFFieldDescription& field, const DBFValue& value) {
  char buf[64];
  switch (value.kind) {
    case DBFValueKind::Null:
      return "NULL";
    case DBFValueKind::Integer:
      return std::to_string(value.integer);
    case DBFValueKind::Double:
      if (field.dataType == TDBFFieldDataType::Int64 && std::isfinite(value.number) &&
          std::trunc(value.number) == value.number && std::fabs(value.number) < 9.2e18) {
        return std::to_string(static_cast<std::int64_t>(value.number));
      }
      if (std::isnan(value.number)) return "NULL";  // the engine has no NaN
      std::snprintf(buf, sizeof buf, "%.15g", value.number);
      return buf;
    case DBFValueKind::Currency:
      std::snprintf(buf, sizeof buf, "%.15g", static_cast<double>(value.integer) / 10000.0);
      return buf;
    case DBFValueKind::Boolean:
      return value.boolean ? "1" : "0";
    case DBFValueKind::Date:
      return DBFDateText(value.integer);
    case DBFValueKind::DateTime:
      return DBFDateTimeText(value.integer);
    case DBFValueKind::Text:
      return value.data;
    case DBFValueKind::Bytes: {
      std::string out = "x'";
      for (unsigned char c : value.data) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        out += buf;
      }
      return out + "'";
    }
  }
  return "?";
}

// Every real table gives through SQL exactly the rows and values the table layer
// reads directly, or fails with the same message.
// The copies of real tables in the repository and the rest of the corpus; each case
// compares at least so many tables.
struct EveryFixtureCase {
  testing::Corpus corpus;
  int compared;
};

void PrintTo(const EveryFixtureCase& c, std::ostream* out) { *out << testing::CorpusName(c.corpus); }

class DBFEngineCorpusTest : public ::testing::TestWithParam<EveryFixtureCase> {};

TEST_P(DBFEngineCorpusTest, EveryFixtureReadsAsTheTableLayerReadsIt) {
  VELMORA_REQUIRE_CORPUS(GetParam().corpus);
  // The connection names tables by their real path; the tables may lie behind a link.
  const std::filesystem::path root = std::filesystem::canonical(testing::CorpusDir(GetParam().corpus));
  int compared = 0;
  int failing_alike = 0;
  for (const std::filesystem::path& relative : testing::CorpusFiles(GetParam().corpus)) {
    const std::filesystem::path path = root / relative;
    const std::string name = path.filename().string();
    SCOPED_TRACE(path.string());

    std::vector<std::string> direct;
    std::string direct_error;
    std::vector<bool> hidden;
    try {
      TDBFData data(path.parent_path().string(), name);
      data.Open();
      DBFValue value;
      for (const auto& f : data.Fields()) hidden.push_back(f.hidden);
      while (data.Next()) {
        std::string row;
        bool first = true;
        for (int i = 0; i < data.GetFieldCount(); ++i) {
          if (data.Fields()[static_cast<std::size_t>(i)].hidden) continue;
          data.GetFieldValue(i, value);
          if (!first) row += "|";
          first = false;
          row += DirectValueText(data.Fields()[static_cast<std::size_t>(i)], value);
        }
        direct.push_back(row);
      }
    } catch (const std::exception& e) {
      direct_error = e.what();
    }

    TDBFConnection connection;
    connection.SetDatabase(path.parent_path().string());
    connection.Connect();
    const std::string table = name.substr(0, name.size() - 4);
    const TDBFTable* listed = connection.Connector().Database().FindTable(table);
    if (listed == nullptr || listed->file_name != name) continue;  // another file of the same name in other case
    // A table that fails to register leaves the list, so keep its name only.
    const std::string table_name = listed->table_name;
    listed = nullptr;
    std::vector<std::string> through_sql;
    std::string sql_error;
    const std::string statement = "select * from " + QuoteSqlIdentifier(table_name);
    try {
      through_sql = SqlTestRows(connection.Connector(), statement);
    } catch (const std::exception& e) {
      sql_error = e.what();
    }
    // The table read straight from its file must give what the engine gives for
    // the same select: the same columns, types, values (also as text) and errors.
    // Every column, then every column named, the last first (hidden ones too), then
    // those with the deleted records and the deletion column.
    struct Read {
      std::vector<std::string> columns;
      bool all;
      bool withDeleted;
      std::string sql;
    };
    std::vector<Read> reads{{{}, true, false, statement}};
    if (const auto entry = connection.Connector().Module().FindEntry(table_name)) {
      const std::vector<std::string> names = TDBFVirtualTableModule::ColumnNames(entry->fields);
      Read picked{{}, false, false, ""};
      for (auto it = names.rbegin(); it != names.rend(); ++it) {
        picked.columns.push_back(*it);
        picked.sql += (picked.sql.empty() ? "select " : ", ") + QuoteSqlIdentifier(*it);
      }
      if (!picked.columns.empty()) {
        const std::string deleted = QuoteSqlIdentifier(TDBFVirtualTableModule::kDeletedColumn);
        Read withDeleted{picked.columns, false, true,
                         picked.sql + ", " + deleted + " from " + QuoteSqlIdentifier(table_name) + " where " +
                             deleted + " >= 0"};
        picked.sql += " from " + QuoteSqlIdentifier(table_name);
        reads.push_back(picked);
        reads.push_back(withDeleted);
      }
    }
    for (const Read& read : reads) {
      const std::string& compared = read.sql;
      std::vector<std::string> straight, through_engine;
      std::string straight_error, engine_error;
      for (bool direct : {true, false}) {
        std::vector<std::string>& rows = direct ? straight : through_engine;
        try {
          TDBFDirectCommand command(connection.Connector());
          if (direct) {
            command.PrepareTable(table_name, read.columns, read.all, read.withDeleted);
          } else {
            command.Prepare(compared);
          }
          if (command.ReadsStraight() != direct) rows.push_back("not on the expected path");
          std::string head;
          for (int i = 0; i < command.ColumnCount(); ++i) {
            head += command.ColumnName(i) + " " + command.ColumnDeclaredType(i) + ",";
          }
          rows.push_back(head);
          while (command.Next()) {
            std::string row;
            for (int i = 0; i < command.ColumnCount(); ++i) {
              // The type first: reading a value in another form may convert it.
              row += std::to_string(static_cast<int>(command.ValueType(i)));
              row += ":" + std::string(command.AsText(i));
              row += ":" + std::to_string(command.AsInteger(i)) + "|";
            }
            rows.push_back(row);
          }
        } catch (const std::exception& e) {
          (direct ? straight_error : engine_error) = e.what();
        }
      }
      EXPECT_EQ(straight_error, engine_error) << compared;
      EXPECT_EQ(straight, through_engine) << compared;
    }
    if (!direct_error.empty()) {
      EXPECT_EQ(sql_error, direct_error);
      ++failing_alike;
      continue;
    }
    EXPECT_EQ(sql_error, "");
    // A table without visible columns is declared with one "_id" column.
    if (std::count(hidden.begin(), hidden.end(), false) == 0) {
      EXPECT_EQ(through_sql.size(), direct.size());
    } else {
      EXPECT_EQ(through_sql, direct);
    }
    ++compared;
  }
  EXPECT_GE(compared, GetParam().compared);
  std::printf("fixtures compared: %d, failing alike: %d\n", compared, failing_alike);
}

INSTANTIATE_TEST_SUITE_P(Corpora, DBFEngineCorpusTest,
                         ::testing::Values(EveryFixtureCase{testing::Corpus::InRepository, 80},
                                           EveryFixtureCase{testing::Corpus::Shared, 80}),
                         [](const auto& info) { return testing::CorpusName(info.param.corpus); });

}  // namespace
}  // namespace velmora
