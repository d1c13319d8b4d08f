/*
 * Exercises the DBF virtual table module. It covers how fields map to declared SQL types and back,
 * the CREATE TABLE text DeclareTable hands SQLite, and the date texts. It then reads through
 * TDBFConnection over DBF files that WriteSqlTestTable builds in a TempDir. The SQL tests cover
 * dBase III and Visual FoxPro values and nulls, rowid lookups and ranges, and the hidden _deleted
 * column. They also cover self joins, files rewritten between statements, and in-memory indexes
 * that must give the same rows as a plain read.
 */
#include "dbf/dbf_vtab.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbf/dbf_engine.h"
#include "dbf/dbf_sql_error.h"
#include "dbf/dbf_sql_test_query.h"
#include "dbf/dbf_sql_test_tables.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using testing::SqlTestLE;
using testing::SqlTestRows;
using testing::SqlTestTable;
using testing::WriteSqlTestTable;

// Length and decimals default to 0, which the type cases use where the declared text does not show
// them.
TDBFFieldDescription Field(const char* name, TDBFFieldDataType type, int length = 0, int decimals = 0) {
  TDBFFieldDescription f;
  f.name = name;
  f.dataType = type;
  f.length = length;
  f.decimals = decimals;
  return f;
}

// Each field type yields its declared text, and that text maps back to the same type, so result
// columns keep their field type. For example, DateTime with 3 decimals is "DATETIME(3)" and
// Currency is "MONEY".
TEST(DBFVirtualTableDeclarationTest, DeclaredTypes) {
  using T = TDBFFieldDataType;
  struct Case {
    TDBFFieldDescription field;
    const char* type;
  };
  const Case cases[] = {
      {Field("A", T::VarText, 30), "VARCHAR(30)"},  {Field("A", T::Int32), "INTEGER"},
      {Field("A", T::Int64, 8), "BIGINT"},          {Field("A", T::Numeric, 10, 2), "NUMERIC(10, 2)"},
      {Field("A", T::Double), "DOUBLE"},            {Field("A", T::Currency, 0, 4), "MONEY"},
      {Field("A", T::Date), "DATE"},                {Field("A", T::DateTime), "DATETIME"},
      {Field("A", T::DateTime, 0, 3), "DATETIME(3)"}, {Field("A", T::Boolean), "BOOLEAN"},
      {Field("A", T::TextBlob), "TEXT"},            {Field("A", T::Blob), "BLOB"},
      {Field("A", T::VarBytes, 2), "VARBYTES(2)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TDBFVirtualTableModule::DeclaredType(c.field), c.type) << c.type;
    // A result column of the table reads back as the type its field holds.
    EXPECT_EQ(ColumnTypeOfDeclaredType(c.type), c.field.dataType) << c.type;
  }
}

TEST(DBFVirtualTableDeclarationTest, DeclaredTypesOfOtherColumns) {
  using T = TColumnType;
  // The engine's own tables declare "text" and "int"; an expression declares nothing.
  EXPECT_EQ(ColumnTypeOfDeclaredType("text"), T::TextBlob);
  EXPECT_EQ(ColumnTypeOfDeclaredType("int"), T::Int32);
  EXPECT_EQ(ColumnTypeOfDeclaredType("numeric(8,0)"), T::Numeric);
  // Unknown declarations fall back to VarText, while an empty one gives Unknown.
  EXPECT_EQ(ColumnTypeOfDeclaredType("Something Else"), T::VarText);
  EXPECT_EQ(ColumnTypeOfDeclaredType(""), T::Unknown);
}

// A single unique, required key becomes an inline PRIMARY KEY. The INTEGER key carries no NOT
// NULL, while the VARCHAR key keeps it. Hidden fields get HIDDEN before their type.
TEST(DBFVirtualTableDeclarationTest, KeysRequiredAndHiddenColumns) {
  using T = TDBFFieldDataType;
  auto id = Field("ID", T::Int32);
  id.isKey = true;
  id.uniqueKey = true;
  id.required = true;
  auto name = Field("NAME", T::VarText, 20);
  name.required = true;
  auto flags = Field("_NullFlags", T::VarBytes, 1);
  flags.hidden = true;
  EXPECT_EQ(TDBFVirtualTableModule::DeclareTable({id, name, flags}),
            "CREATE TABLE VT(\"ID\" INTEGER PRIMARY KEY, \"NAME\" VARCHAR(20) NOT NULL, "
            "\"_NullFlags\" HIDDEN VARBYTES(1))");

  auto code = Field("CODE", T::VarText, 4);
  code.isKey = true;
  code.uniqueKey = true;
  code.required = true;
  EXPECT_EQ(TDBFVirtualTableModule::DeclareTable({code, name}),
            "CREATE TABLE VT(\"CODE\" VARCHAR(4) PRIMARY KEY NOT NULL, \"NAME\" VARCHAR(20) NOT NULL)");

  // A key field of a tag that is not unique is no primary key.
  name.isKey = true;
  // isKey without uniqueKey leaves NAME out of the key.
  EXPECT_EQ(TDBFVirtualTableModule::DeclareTable({code, name}),
            "CREATE TABLE VT(\"CODE\" VARCHAR(4) PRIMARY KEY NOT NULL, \"NAME\" VARCHAR(20) NOT NULL)");
  name.uniqueKey = true;
  // With two unique key fields the key moves into a table constraint, and CODE loses its inline
  // clause.
  EXPECT_EQ(TDBFVirtualTableModule::DeclareTable({code, name}),
            "CREATE TABLE VT(\"CODE\" VARCHAR(4) NOT NULL, \"NAME\" VARCHAR(20) NOT NULL, "
            "PRIMARY KEY(\"CODE\", \"NAME\"))");

  // With no fields the table still gets an "_id" VARCHAR(24) key column.
  EXPECT_EQ(TDBFVirtualTableModule::DeclareTable({}), "CREATE TABLE VT(\"_id\" VARCHAR(24) PRIMARY KEY)");

  // The engine is promised neither keys nor NOT NULL.
  EXPECT_EQ(TDBFVirtualTableModule::DeclareTable({id, name, flags}, true),
            "CREATE TABLE VT(\"ID\" INTEGER, \"NAME\" VARCHAR(20), \"_NullFlags\" HIDDEN VARBYTES(1))");
  // The flag keeps "_id" but drops its PRIMARY KEY.
  EXPECT_EQ(TDBFVirtualTableModule::DeclareTable({}, true), "CREATE TABLE VT(\"_id\" VARCHAR(24))");
}

// Double quotes inside a name are doubled. "a\"b" differs from "A\"B" only in case and gets "_2"
// appended. An empty name with fieldNo 2 becomes FIELD3.
TEST(DBFVirtualTableDeclarationTest, OddFieldNamesStayUniqueAndQuoted) {
  using T = TDBFFieldDataType;
  auto a = Field("A\"B", T::Int32);
  auto b = Field("a\"b", T::Int32);
  auto empty = Field("", T::Int32);
  empty.fieldNo = 2;
  EXPECT_EQ(TDBFVirtualTableModule::DeclareTable({a, b, empty}),
            "CREATE TABLE VT(\"A\"\"B\" INTEGER, \"a\"\"b_2\" INTEGER, \"FIELD3\" INTEGER)");
}

// Arguments are milliseconds since 1970-01-01. The fraction is written only when it is not zero,
// and -1 ms lands at 23:59:59.999 the day before.
TEST(DBFVirtualTableValueTest, DateTexts) {
  EXPECT_EQ(DBFDateText(0), "1970-01-01");
  EXPECT_EQ(DBFDateText(-86400000), "1969-12-31");
  EXPECT_EQ(DBFDateTimeText(1609502400000), "2021-01-01 12:00:00");
  EXPECT_EQ(DBFDateTimeText(1609502400123), "2021-01-01 12:00:00.123");
  EXPECT_EQ(DBFDateTimeText(-1), "1969-12-31 23:59:59.999");
}

class DBFVirtualTableTest : public ::testing::Test {
 protected:
  // Points the connection at the test's folder; Rows returns each row as its values joined with
  // "|".
  void Connect() {
    connection_.SetDatabase(dir_.path().string());
    connection_.Connect();
  }
  std::vector<std::string> Rows(const std::string& sql) { return SqlTestRows(connection_.Connector(), sql); }

  testing::TempDir dir_;
  TDBFConnection connection_;
};

// Version 0x83 with a memo field. The third record is deleted, so rowid 3 is missing and rowids
// keep record numbers. A blank record reads NULL in every column. N with 0 decimals reads as
// integer and with 2 as real, D as "YYYY-MM-DD" text and L as 1 or 0. Memo references "1" and "2"
// pick the two memos, CR LF kept.
TEST_F(DBFVirtualTableTest, DBaseIIIValuesAndNulls) {
  SqlTestTable t;
  t.version = 0x83;
  t.fields = {{"NAME", 'C', 8, 0}, {"QTY", 'N', 6, 0}, {"PRICE", 'N', 8, 2}, {"BORN", 'D', 8, 0},
              {"OK", 'L', 1, 0},   {"NOTE", 'M', 10, 0}};
  // A trailing true marks the record deleted.
  t.records = {{{"Ann", "12", "3.50", "20210315", "T", "1"}},
               {{"", "", "", "", " ", ""}},
               {{"Gone", "1", "1", "20000101", "F", ""}, true},
               {{"Bob", "-7", "-0.25", "19991231", "F", "2"}}};
  t.memos = {"first memo", "second\r\nmemo"};
  WriteSqlTestTable((dir_ / "items.dbf").string(), t);
  Connect();
  EXPECT_THAT(Rows("select rowid, * from ITEMS"),
              ElementsAre("1|Ann|12|3.5|2021-03-15|1|first memo", "2|NULL|NULL|NULL|NULL|NULL|NULL",
                          "4|Bob|-7|-0.25|1999-12-31|0|second\r\nmemo"));
  EXPECT_THAT(Rows("select typeof(NAME), typeof(QTY), typeof(PRICE), typeof(BORN), typeof(OK), typeof(NOTE) "
                   "from ITEMS where rowid = 1"),
              ElementsAre("text|integer|real|text|integer|text"));
  // Columns declared NOT NULL still answer IS NULL truthfully for values the
  // table reports as null.
  EXPECT_THAT(Rows("select count(*) from ITEMS where NAME is null"), ElementsAre("1"));
  EXPECT_THAT(Rows("select count(*) from ITEMS where NOTE is not null"), ElementsAre("2"));
  // For the blank date DTOC gives the mask "    -  -  " and DTOS eight spaces, and EMPTY of the
  // null QTY is 1.
  EXPECT_THAT(Rows("select DTOC(BORN), DTOS(BORN), EMPTY(QTY) from ITEMS"),
              ElementsAre("2021-03-15|20210315|0", "    -  -  |        |1", "1999-12-31|19991231|0"));
}

TEST_F(DBFVirtualTableTest, VisualFoxProValuesAndHiddenNullFlags) {
  SqlTestTable t;
  t.version = 0x30;
  t.fields = {{"ID", 'I', 4, 0},          {"RATE", 'B', 8, 2},
              {"PAY", 'Y', 8, 4},         {"AT", 'T', 8, 0},
              {"CODE", 'C', 3, 0, 2},     {"_NullFlags", '0', 1, 0, 5}};
  // Copies the double's bits into an integer so SqlTestLE can write its 8 bytes.
  auto dbl = [](double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return SqlTestLE(bits, 8);
  };
  // Julian day 2459216 is 2021-01-01; 43200499 ms is 12:00:00.499.
  const std::string at = SqlTestLE(2459216, 4) + SqlTestLE(43200499, 4);
  // static_cast<std::uint32_t>(-3) gives the two's-complement bytes that read back as -3.
  t.records = {{{SqlTestLE(7, 4), dbl(2.5), SqlTestLE(123456, 8), at, "abc", std::string(1, '\0')}},
               {{SqlTestLE(static_cast<std::uint32_t>(-3), 4), dbl(-1), SqlTestLE(0, 8), at, "   ",
                 std::string(1, '\x01')}}};
  WriteSqlTestTable((dir_ / "vfp.dbf").string(), t);
  Connect();
  // The 499 ms of the time do not show in the DATETIME text.
  EXPECT_THAT(Rows("select * from VFP"),
              ElementsAre("7|2.5|12.3456|2021-01-01 12:00:00|abc", "-3|-1|0|2021-01-01 12:00:00|NULL"));
  // The hidden column can still be named, and reads as a blob.
  EXPECT_THAT(Rows("select \"_NullFlags\" from VFP"), ElementsAre("x'00'", "x'01'"));
  TDBFDirectCommand command(connection_.Connector());
  command.Prepare("select * from VFP");
  ASSERT_EQ(command.ColumnCount(), 5);
  EXPECT_EQ(command.ColumnDeclaredType(0), "INTEGER");
  EXPECT_EQ(command.ColumnDeclaredType(1), "DOUBLE");
  EXPECT_EQ(command.ColumnDeclaredType(2), "MONEY");
  EXPECT_EQ(command.ColumnDeclaredType(3), "DATETIME");
}

class DBFVirtualTableFilterTest : public DBFVirtualTableTest {
 protected:
  // N runs 1 to 20 with NAME "r1" to "r20". Records 5, 10, 15 and 20 are deleted, leaving 16 rows
  // whose largest rowid is 19.
  void SetUp() override {
    SqlTestTable t;
    t.fields = {{"N", 'N', 6, 0}, {"NAME", 'C', 6, 0}};
    for (int i = 1; i <= 20; ++i) {
      t.records.push_back({{std::to_string(i), "r" + std::to_string(i)}, i % 5 == 0});
    }
    WriteSqlTestTable((dir_ / "nums.dbf").string(), t);
    Connect();
  }
};

// Rowids are record numbers. 0, negatives, 21, a fraction and deleted records find nothing, while
// the text '3' finds record 3. ">= 19.5" is empty because record 20 is deleted.
TEST_F(DBFVirtualTableFilterTest, RowidLookupsAndRanges) {
  struct Case {
    const char* where;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {"rowid = 3", {"3"}},
      {"rowid = 5", {}},  // deleted
      {"rowid = 21", {}},
      {"rowid = 0", {}},
      {"rowid = -4", {}},
      {"rowid = 3.5", {}},
      {"rowid = '3'", {"3"}},
      {"rowid in (2, 5, 7, 99)", {"2", "7"}},
      {"rowid > 17", {"18", "19"}},
      {"rowid >= 19.5", {}},
      {"rowid > 3 and rowid <= 7", {"4", "6", "7"}},
      {"rowid between 9 and 11", {"9", "11"}},
      {"rowid < 3", {"1", "2"}},
      {"rowid < -1", {}},
      {"rowid > 'x'", {}},
      {"N = 12", {"12"}},
      {"NAME like 'r1%' and rowid < 13", {"1", "11", "12"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Rows(std::string("select N from NUMS where ") + c.where), c.rows) << c.where;
  }
  EXPECT_THAT(Rows("select count(*) from NUMS"), ElementsAre("16"));
  EXPECT_THAT(Rows("select max(rowid) from NUMS"), ElementsAre("19"));
  EXPECT_THAT(Rows("select N from NUMS order by rowid desc limit 2"), ElementsAre("19", "18"));
  EXPECT_THAT(Rows("select N from NUMS where rowid in (7, 2, 4) order by rowid"), ElementsAre("2", "4", "7"));
  EXPECT_THAT(Rows("select N from NUMS where rowid > 16 order by rowid"), ElementsAre("17", "18", "19"));
}

// Records 5, 10, 15 and 20 are deleted: the hidden column "_deleted" reads them when a
// statement puts a condition on it, and "select *" leaves it out.
TEST_F(DBFVirtualTableFilterTest, DeletedRecordsOnlyWithAConditionOnTheDeletionColumn) {
  struct Case {
    const char* sql;
    std::vector<std::string> rows;
  };
  // "rowid = 5" alone finds nothing, since without a condition on _deleted the deleted record is
  // not read.
  const std::vector<Case> cases = {
      {"select count(*) from NUMS where _deleted >= 0", {"20"}},
      {"select N from NUMS where _deleted = 1", {"5", "10", "15", "20"}},
      {"select count(*) from NUMS where _deleted = 0", {"16"}},
      {"select N, _deleted from NUMS where _deleted >= 0 and rowid between 4 and 6", {"4|0", "5|1", "6|0"}},
      {"select N from NUMS where _deleted >= 0 and rowid = 10", {"10"}},
      {"select N from NUMS where _deleted = 1 and N > 12", {"15", "20"}},
      {"select count(*) from NUMS where _deleted >= 0 and NAME like 'r%'", {"20"}},
      {"select _deleted from NUMS where rowid = 5", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Rows(c.sql), c.rows) << c.sql;
  TDBFDirectCommand command(connection_.Connector());
  command.Prepare("select * from NUMS");
  // _deleted is hidden, so select * gives only N and NAME.
  EXPECT_EQ(command.ColumnCount(), 2);
}

TEST_F(DBFVirtualTableFilterTest, SelfJoinsReadWithSeparateCursors) {
  // The live pairs are 1-2, 2-3, 3-4, 6-7, 7-8, 8-9, 11-12, 12-13, 13-14, 16-17, 17-18 and 18-19,
  // twelve in all; each use of NUMS reads with its own cursor.
  EXPECT_THAT(Rows("select count(*) from NUMS a join NUMS b on b.N = a.N + 1"), ElementsAre("12"));
  EXPECT_THAT(Rows("select count(*) from NUMS a where exists (select 1 from NUMS b where b.rowid = a.rowid + 1)"),
              ElementsAre("12"));
  EXPECT_THAT(Rows("select a.N, (select count(*) from NUMS) from NUMS a where a.rowid = 1"), ElementsAre("1|16"));
}

// Rewriting nums.dbf with 25 live records is seen by the next statement on the same connection.
TEST_F(DBFVirtualTableFilterTest, RecordsAppendedBetweenStatementsAreSeen) {
  EXPECT_THAT(Rows("select count(*) from NUMS"), ElementsAre("16"));
  SqlTestTable t;
  t.fields = {{"N", 'N', 6, 0}, {"NAME", 'C', 6, 0}};
  for (int i = 1; i <= 25; ++i) t.records.push_back({{std::to_string(i), "x"}});
  WriteSqlTestTable((dir_ / "nums.dbf").string(), t);
  EXPECT_THAT(Rows("select count(*) from NUMS"), ElementsAre("25"));
  EXPECT_THAT(Rows("select N from NUMS where rowid = 25"), ElementsAre("25"));
}


// Until a new Connect the changed field list makes Next throw EDBFSQLError; after Disconnect and
// Connect the added field reads.
TEST_F(DBFVirtualTableFilterTest, ATableWhoseFieldsChangedAsksForANewConnection) {
  EXPECT_THAT(Rows("select count(*) from NUMS"), ElementsAre("16"));
  SqlTestTable t;
  t.fields = {{"N", 'N', 6, 0}, {"NAME", 'C', 6, 0}, {"MORE", 'C', 2, 0}};
  t.records = {{{"1", "x", "y"}}};
  WriteSqlTestTable((dir_ / "nums.dbf").string(), t);
  TDBFDirectCommand command(connection_.Connector());
  command.Prepare("select * from NUMS");
  try {
    command.Next();
    FAIL() << "no error";
  } catch (const EDBFSQLError& e) {
    EXPECT_STREQ(e.what(), "The fields of table NUMS changed since it was registered; connect again to read it");
  }
  connection_.Disconnect();
  connection_.Connect();
  EXPECT_THAT(Rows("select * from NUMS"), ElementsAre("1|x|y"));
}

// With in-memory indexes the same statements give the same rows as reading every
// record.
class DBFLocalIndexTest : public ::testing::Test {
 protected:
  // Sixty records: N is empty for multiples of 7 and i % 13 otherwise, NAME is empty for multiples
  // of 11, and every ninth record is deleted. The index therefore meets nulls, repeats and deleted
  // records. scan_ uses default options and indexed_ uses IndexOnReading ikLocal, both on the same
  // file.
  void SetUp() override {
    SqlTestTable t;
    t.fields = {{"N", 'N', 6, 0}, {"NAME", 'C', 6, 0}, {"PRICE", 'N', 7, 2}, {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0}};
    for (int i = 1; i <= 60; ++i) {
      const std::string n = i % 7 == 0 ? "" : std::to_string(i % 13);
      // For i = 1 this gives "2011", "02" and "15", that is 20110215.
      const std::string born = "20" + std::to_string(10 + i % 10) + "0" + std::to_string(1 + i % 9) + "15";
      t.records.push_back({{n, i % 11 == 0 ? "" : "r" + std::to_string(i % 17), std::to_string(i % 5) + ".50", born,
                            i % 2 ? "T" : "F"},
                           i % 9 == 0});
    }
    WriteSqlTestTable((dir_ / "t.dbf").string(), t);
    scan_.SetDatabase(dir_.path().string());
    scan_.Connect();
    indexed_.SetDatabase(dir_.path().string());
    ASSERT_TRUE(indexed_.SetOption("IndexOnReading", "ikLocal"));
    indexed_.Connect();
  }

  testing::TempDir dir_;
  TDBFConnection scan_;
  TDBFConnection indexed_;
};

// Each WHERE runs on both connections ordered by rowid, so any row the index misses or adds shows
// as a difference. The list mixes numbers, padded and exponent texts, collations, dates and rowid
// terms.
TEST_F(DBFLocalIndexTest, SameRowsAsAScan) {
  const char* const wheres[] = {
      "N = 5",          "N = 5.0",        "N = '5'",         "N = ' 5 '",        "N = 'x'",
      "N = NULL",       "N is null",      "N in (1, 3, 99)", "N > 10",           "N >= 10 and N < 12",
      "N < 2.5",        "N between 3 and 4",                  "NAME = 'r3'",      "NAME = 3",
      "NAME > 'r5'",    "NAME <= 'r12'",  "NAME = 'R3'",     "NAME = 'r3' collate nocase",
      "PRICE = 2.5",    "PRICE > 3",      "BORN = '2011-02-15'", "BORN > '2015'", "BORN < 20150101",
      "BORN = '2011-02-15 '", "BORN >= '2012-01-01' and BORN < '2013-01-01'", "N = '5e0'", "N = '+5.'",
      "N = '.5e1'",     "N = '5x'",       "PRICE = ' 2.50 '", "N > '1e1'",
      "OK = 1",         "OK = 'T'",       "N = 5 and rowid > 20", "rowid = 14 and N = 1",
  };
  for (const char* where : wheres) {
    const std::string sql = std::string("select rowid, N, NAME from T where ") + where + " order by rowid";
    EXPECT_EQ(SqlTestRows(indexed_.Connector(), sql), SqlTestRows(scan_.Connector(), sql)) << where;
  }
  const std::string join = "select count(*), sum(a.rowid * b.rowid) from T a join T b on b.N = a.N";
  EXPECT_EQ(SqlTestRows(indexed_.Connector(), join), SqlTestRows(scan_.Connector(), join));
  // Only the indexed connection holds local indexes, one of them on column 3, BORN.
  const auto& indexes = indexed_.Connector().Module().FindEntry("T")->local_indexes;
  EXPECT_EQ(indexes.count(3), 1u) << "a date equality is answered from the index";
  EXPECT_TRUE(scan_.Connector().Module().FindEntry("T")->local_indexes.empty());
}

// The indexed connection must answer from the rewritten file: 35 of the 70 records, the odd ones,
// are named "new".
TEST_F(DBFLocalIndexTest, IndexFollowsChangesOfTheFile) {
  EXPECT_THAT(SqlTestRows(indexed_.Connector(), "select count(*) from T where NAME = 'new'"), ElementsAre("0"));
  SqlTestTable t;
  t.fields = {{"N", 'N', 6, 0}, {"NAME", 'C', 6, 0}, {"PRICE", 'N', 7, 2}, {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0}};
  for (int i = 1; i <= 70; ++i) t.records.push_back({{"1", i % 2 ? "new" : "old", "1", "20200101", "T"}});
  WriteSqlTestTable((dir_ / "t.dbf").string(), t);
  EXPECT_THAT(SqlTestRows(indexed_.Connector(), "select count(*) from T where NAME = 'new'"), ElementsAre("35"));
}

}  // namespace
}  // namespace velmora
