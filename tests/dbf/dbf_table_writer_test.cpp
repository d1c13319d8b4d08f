/*
 * Checks that CREATE TABLE and DROP TABLE, run through a TDBFDirectCommand on a TDBFConnection,
 * write and remove DBF, memo and index files as expected. The parameterized test creates one table
 * per dialect. It then compares the file's first byte, the memo file and the field list with the
 * case. The field list comes from the velmora-dbf tool (InfoFields) and, when python3 with dbfread
 * is installed, from dbfread (DbfreadFields). The fixture tests start from a TempDir holding a
 * two-record orders.dbf and check error messages word for word and that refused statements leave
 * files untouched. They also check that Interrupt from another thread stops a running statement
 * while the connection stays usable.
 */
#include "dbf/dbf_table_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "dbf/dbf_engine.h"
#include "dbf/dbf_sql_error.h"
#include "dbf/dbf_sql_test_query.h"
#include "dbf/dbf_sql_test_tables.h"
#include "dbf_test_util.h"
#include "json_reader.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FileBytes;
using testing::Tool;
using testing::ToolRun;

// Fields as "NAME T length.decimals" texts.
using FieldTexts = std::vector<std::string>;

// What the table file's own reader says of a created table (velmora-dbf info).
FieldTexts InfoFields(const std::string& path, std::string* dialect, bool* memo) {
  // A failing exit code prints the tool's standard error, so the reason shows in the test log.
  ToolRun run = Tool("info " + path);
  EXPECT_EQ(run.code, 0) << run.err;
  testing::Json info = testing::ParseJson(run.out);
  // Zero records must be reported, which holds because this helper only reads tables that were
  // just created.
  EXPECT_EQ(info["recordCount"].number, 0);
  *dialect = info["dialect"].text;
  *memo = info["memoFile"]["found"].boolean;
  FieldTexts out;
  // Each field becomes "NAME T length.decimals" in file order; a numeric(8,2) column N2, for
  // example, gives "N2 N 8.2".
  for (const auto& f : info["fields"].items)
    out.push_back(f["name"].text + " " + f["type"].text + " " + std::to_string(static_cast<int>(f["length"].number)) +
                  "." + std::to_string(static_cast<int>(f["decimals"].number)));
  return out;
}

// The same from an independent reader (Debian's python3-dbfread); empty when missing.
bool HaveDbfread() { return std::system("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1") == 0; }

// The script prints the record count first and then one line per field in the same "NAME T
// length.decimals" form, so a new table yields "0" followed by its fields. Standard error is
// merged into the pipe, so a Python error shows up as extra lines and fails the comparison instead
// of being lost. A failed popen returns an empty list.
FieldTexts DbfreadFields(const std::string& path) {
  const std::string command =
      "/usr/bin/python3 -c 'import sys, dbfread\n"
      // This reader has no parser for the blob type "W"; the bytes are enough here.
      "class P(dbfread.FieldParser):\n"
      "  def parseW(self, field, data): return data\n"
      "t = dbfread.DBF(sys.argv[1], load=True, parserclass=P)\n"
      "print(len(t.records))\n"
      "for f in t.fields: print(\"%s %s %d.%d\" % (f.name, f.type, f.length, f.decimal_count))' " +
      path + " 2>&1";
  FieldTexts out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    out.push_back(l);
  }
  ::pclose(pipe);
  return out;
}

// One dialect: the option value, the statement, the expected first header byte, the dialect name
// info reports, the memo file extension and the expected field texts.
struct CreateCase {
  const char* name;
  const char* format;  // the connection's "DBFFormat"
  const char* sql;
  uint8_t version;
  const char* dialect;  // detected by info
  const char* memo_ext;  // "" when none
  FieldTexts fields;
};

class CreateTableTest : public ::testing::TestWithParam<CreateCase> {};

// Creates newtab in an empty folder with the case's format. It then checks the header byte, the
// memo file, the info output, an SQL count and, if present, dbfread's view.
TEST_P(CreateTableTest, ReadsBackAsCreated) {
  const CreateCase& c = GetParam();
  testing::TempDir dir;
  TDBFConnection connection;
  connection.SetDatabase(dir.path().string());
  ASSERT_TRUE(connection.SetOption("DBFFormat", c.format));
  // The format is set before Connect, the same order the fixture tests keep when they change it.
  connection.Connect();
  {
    TDBFDirectCommand command(connection.Connector());
    command.Prepare(c.sql);
    // CREATE TABLE yields no rows, so the first Next is already false.
    EXPECT_FALSE(command.Next());
  }
  const fs::path table = dir / "newtab.dbf";
  ASSERT_TRUE(fs::exists(table));
  // The first header byte is the version byte: 0x30, 0x03, 0x83, 0x8B or 0xF5 in the cases below.
  EXPECT_EQ(static_cast<uint8_t>(FileBytes(table)[0]), c.version);
  // With memo_ext "" this looks for a file named just "newtab" and expects none; with ".fpt" it
  // expects newtab.fpt.
  EXPECT_EQ(fs::exists(dir / (std::string("newtab") + c.memo_ext)), std::string(c.memo_ext) != "");

  std::string dialect;
  bool memo = false;
  EXPECT_EQ(InfoFields(table.string(), &dialect, &memo), c.fields);
  EXPECT_EQ(dialect, c.dialect);
  // info's memoFile.found must agree with the same expectation.
  EXPECT_EQ(memo, std::string(c.memo_ext) != "");

  // The new table answers statements at once, empty.
  EXPECT_EQ(testing::SqlTestRows(connection.Connector(), "select count(*) from newtab"),
            std::vector<std::string>{"0"});

  // dbfread is optional; without it only the project's own reader is checked. The expected list
  // starts with "0" because the script prints the record count first.
  if (HaveDbfread()) {
    FieldTexts expected{"0"};
    expected.insert(expected.end(), c.fields.begin(), c.fields.end());
    EXPECT_EQ(DbfreadFields(table.string()), expected);
  }
}

// The cases show how each dialect maps SQL types. Under dBase III an Integer becomes N 11.0,
// Currency N 20.4 and Double N 20.6. A memo takes 10 bytes there against 4 in Visual FoxPro, and a
// bare Numeric is N 18.4. "dfAuto" writes a Visual FoxPro table, and a dfdBaseIV table is reported
// by info as dfdBaseV.
const CreateCase kCreateCases[] = {
    {"VisualFoxProFromAuto", "dfAuto",
     "create table newtab (\r\n[ID] Integer not null ,\r\n[NAME] Varchar(254),\r\n"
     "CONSTRAINT pk_newtab PRIMARY KEY([ID])\r\n)",
     0x30, "dfVisualFoxPro", "", {"ID I 4.0", "NAME C 254.0"}},
    {"VisualFoxProEveryType", "dfVisualFoxPro",
     "create table newtab ([C] char(10), [V] Varchar(254), [M] Memo, [B] Blob, [N] Numeric, [N2] numeric(8,2), "
     "[I] Integer, [D] Double, [F] Float, [DT] DateTime, [DA] Date, [CU] Currency, [L] Logical, [G] General)",
     0x30, "dfVisualFoxPro", ".fpt",
     {"C C 10.0", "V C 254.0", "M M 4.0", "B W 4.0", "N N 18.4", "N2 N 8.2", "I I 4.0", "D B 8.0", "F F 20.6",
      "DT T 8.0", "DA D 8.0", "CU Y 8.0", "L L 1.0", "G G 4.0"}},
    {"DBaseIII", "dfdBaseIII",
     "create table newtab ([NAME] char(254), [QTY] Integer, [PRICE] Currency, [AT] Date, [OK] Logical)", 0x03,
     "dfdBaseIII", "", {"NAME C 254.0", "QTY N 11.0", "PRICE N 20.4", "AT D 8.0", "OK L 1.0"}},
    {"DBaseIIIWithMemo", "dfdBaseIII", "create table newtab (NOTE memo, X double)", 0x83, "dfdBaseIII", ".dbt",
     {"NOTE M 10.0", "X N 20.6"}},
    {"DBaseIVWithMemo", "dfdBaseIV", "create table newtab (NOTE memo, N numeric(5))", 0x8B, "dfdBaseV", ".dbt",
     {"NOTE M 10.0", "N N 5.0"}},
    {"FoxProWithMemo", "dfFoxPro2", "create table newtab (NOTE memo, C char(3));", 0xF5, "dfFoxPro2", ".fpt",
     {"NOTE M 10.0", "C C 3.0"}},
};

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(Dialects, CreateTableTest, ::testing::ValuesIn(kCreateCases),
                         [](const ::testing::TestParamInfo<CreateCase>& info) { return std::string(info.param.name); });

// Each test starts with orders.dbf holding one numeric field ID with the records 1 and 2,
// connected with default options.
class TableStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::SqlTestTable t;
    t.fields = {{"ID", 'N', 5, 0}};
    t.records = {{{"1"}}, {{"2"}}};
    testing::WriteSqlTestTable((dir_ / "orders.dbf").string(), t);
    connection_.SetDatabase(dir_.path().string());
    connection_.Connect();
  }
  // Steps through every row so the whole statement runs; the rows themselves are discarded.
  void Run(const std::string& sql) {
    TDBFDirectCommand command(connection_.Connector());
    command.Prepare(sql);
    while (command.Next()) {
    }
  }
  // Returns the EDBFError message, or "(accepted)" when none was raised, so a missing error shows
  // up as a text mismatch. Exceptions of other types are not caught and fail the test.
  std::string Error(const std::string& sql) {
    try {
      Run(sql);
    } catch (const EDBFError& e) {
      return e.what();
    }
    return "(accepted)";
  }

  testing::TempDir dir_;
  TDBFConnection connection_;
};

// The name is matched regardless of case and with an optional .DBF extension. The refused
// statements and "if not exists" must all leave orders.dbf byte for byte as it was.
TEST_F(TableStatementTest, ExistingFilesAreNeverChanged) {
  const std::string before = FileBytes(dir_ / "orders.dbf");
  EXPECT_EQ(Error("create table ORDERS (A char(1))"), "Table ORDERS already exists");
  EXPECT_EQ(Error("create table [orders.DBF] (A char(1))"), "Table ORDERS already exists");
  EXPECT_EQ(FileBytes(dir_ / "orders.dbf"), before);
  Run("create table if not exists orders (A char(1))");
  EXPECT_EQ(FileBytes(dir_ / "orders.dbf"), before);

  // A memo file in the way stops the creation before anything is written.
  std::ofstream(dir_ / "notes.FPT") << "keep me";
  // A memo file spelled notes.FPT still blocks the table, and the message names it notes.fpt. No
  // notes.dbf is written and the memo keeps its content.
  EXPECT_EQ(Error("create table notes (N memo)"), "The memo file notes.fpt is in the way of the new table NOTES");
  EXPECT_FALSE(fs::exists(dir_ / "notes.dbf"));
  EXPECT_EQ(FileBytes(dir_ / "notes.FPT"), "keep me");
}

TEST_F(TableStatementTest, BadDefinitionsNameTheProblem) {
  // Each pair is a statement and the exact message it must raise.
  const std::pair<const char*, const char*> cases[] = {
      {"create table t", "CREATE TABLE: \"(\" expected after the table name"},
      {"create table t ()", "CREATE TABLE: empty column definition"},
      {"create table t (a)", "CREATE TABLE: column a has no data type"},
      {"create table t (a char(300))", "Field a: the length of a character field is 1 to 254, not 300"},
      {"create table t (a numeric(30))", "Field a: the length of a number field is 1 to 20, not 30"},
      {"create table t (a numeric(5, 4))", "Field a: 4 decimals do not fit a length of 5"},
      {"create table t (a char(1), A int)", "Duplicate field name \"A\""},
      {"create table t (LONGERTHAN10 int)", "Field name \"LONGERTHAN10\" must have 1 to 10 characters"},
      {"create table t ([1a] int)", "Field name \"1a\" may only hold the letters A to Z, digits (not first) and \"_\""},
      {"create table t (a widget)", "Unknown data type WIDGET of field a"},
      {"create table [../t] (a int)", "\"../t\" is not a table name of the folder"},
      {"create table t (a int) extra", "CREATE TABLE: unexpected \"extra\" after the column list"},
  };
  for (const auto& [sql, message] : cases) EXPECT_EQ(Error(sql), message) << sql;
  // The "../t" case must not create a table in the parent folder either, so both places are
  // checked.
  EXPECT_FALSE(fs::exists(dir_ / "t.dbf"));
  EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "t.dbf"));
}

TEST_F(TableStatementTest, TypesADialectCannotHoldAreRefused) {
  // Every format change is followed by a new Connect before statements run under it.
  connection_.SetOption("DBFFormat", "dfdBaseIII");
  connection_.Connect();
  EXPECT_EQ(Error("create table t (a datetime)"),
            "Type DATETIME of field a needs a Visual FoxPro table; a date and time cannot be stored in a dBase III "
            "table");
  // dfHiPerSix connects but is refused for writing, and the message lists the four writable
  // dialects.
  connection_.SetOption("DBFFormat", "dfHiPerSix");
  connection_.Connect();
  EXPECT_EQ(Error("create table t (a int)"),
            "CREATE TABLE writes dBase III, dBase IV, FoxPro and Visual FoxPro tables, not dfHiPerSix");
  EXPECT_FALSE(fs::exists(dir_ / "t.dbf"));
}

// Drop removes the table plus the memo and index files with its base name in any case, but not
// notes2.fpt or orders.dbf. The table also leaves the connection's database, so a select and a
// second drop fail, while "if exists" is accepted.
TEST_F(TableStatementTest, DropTableRemovesTableMemoAndIndexFiles) {
  Run("create table notes (N memo)");
  std::ofstream(dir_ / "NOTES.CDX") << "index";
  std::ofstream(dir_ / "notes2.fpt") << "other";
  EXPECT_EQ(testing::SqlTestRows(connection_.Connector(), "select count(*) from notes"),
            std::vector<std::string>{"0"});
  Run("drop table [NOTES]");
  EXPECT_FALSE(fs::exists(dir_ / "notes.dbf"));
  EXPECT_FALSE(fs::exists(dir_ / "notes.fpt"));
  EXPECT_FALSE(fs::exists(dir_ / "NOTES.CDX"));
  EXPECT_TRUE(fs::exists(dir_ / "notes2.fpt"));
  EXPECT_TRUE(fs::exists(dir_ / "orders.dbf"));
  EXPECT_EQ(connection_.Connector().Database().FindTable("NOTES"), nullptr);
  EXPECT_EQ(Error("select * from notes"), "no such table: notes");
  EXPECT_EQ(Error("drop table notes"), "Table NOTES does not exist");
  Run("drop table if exists notes");
  // "../orders" is taken as a table name, not a path, so the orders table in the folder stays.
  EXPECT_EQ(Error("drop table [../orders]"), "Table ../ORDERS does not exist");
}

TEST_F(TableStatementTest, ScriptRunsCreateThenSelect) {
  // Statements after a table statement stay for the caller.
  TDBFDirectCommand command(connection_.Connector());
  // Prepare runs only the first statement; the text after its semicolon, leading space included,
  // is left in Remainder.
  command.Prepare("create table a (x int); select count(*) from a");
  EXPECT_FALSE(command.Next());
  EXPECT_EQ(command.Remainder(), " select count(*) from a");
}

// The recursive query has no stop, so only Interrupt can end it. The stopper waits for the flag
// and gives Next 200 ms to start before interrupting. The five-second bound shows the stop came
// from the interrupt, and the last query shows the connection still works.
TEST_F(TableStatementTest, InterruptStopsALongStatementFromAnotherThread) {
  TDBFDirectCommand command(connection_.Connector());
  command.Prepare(
      "with recursive c(x) as (select 1 union all select x + 1 from c) "
      "select count(*) from c, orders");
  // Atomic because the test thread writes the flag while the stopper polls it.
  std::atomic<bool> started{false};
  std::thread stopper([&] {
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    connection_.Connector().Interrupt();
  });
  const auto start = std::chrono::steady_clock::now();
  started = true;
  try {
    command.Next();
    // Reached only if Next returned, which the endless query does not do on its own.
    ADD_FAILURE() << "not interrupted";
  } catch (const EDBFError& e) {
    EXPECT_EQ(std::string(e.what()), "interrupted");
  }
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The next statement runs normally.
  EXPECT_EQ(testing::SqlTestRows(connection_.Connector(), "select count(*) from orders"),
            std::vector<std::string>{"2"});
}

// A table read straight from the file also stops at Interrupt: the first row comes, then the next
// Next throws EDBFSQLError.
TEST_F(TableStatementTest, InterruptStopsATableReadStraightFromTheFile) {
  TDBFDirectCommand command(connection_.Connector());
  command.PrepareTable("orders", {}, true, false);
  ASSERT_TRUE(command.ReadsStraight());
  ASSERT_TRUE(command.Next());
  connection_.Connector().Interrupt();
  EXPECT_THROW(command.Next(), EDBFSQLError);
}

}  // namespace
}  // namespace velmora
