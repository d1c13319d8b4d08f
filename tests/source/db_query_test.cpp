#include "source/db_query.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "dbf/dbf_data.h"
#include "dbf/dbf_edge_tables.h"
#include "dbf/dbf_engine.h"
#include "dbf/dbf_vtab.h"
#include "source/db_helper.h"
#include "source_test_folder.h"
#include "support/corpus.h"
#include "support/param_name.h"

namespace velmora {
namespace {

using testing::SourceFolder;
using Row = std::vector<std::optional<std::string>>;

// A table read straight from its file: these columns of it, every one when none.
struct TableRead {
  std::string table;
  std::vector<std::string> columns;
};

const TableRead kCustomer{"CUSTOMER", {}};

// Sets the query to read `table` straight from its file, or else to run `sql`.
void SetUpQuery(TDBQuery& query, const std::string& sql, const TableRead* table) {
  query.SetSql(sql);
  if (table != nullptr) query.SetTable(table->table, table->columns, table->columns.empty(), false);
}

// The rows of a statement, or of a table read straight from its file.
std::vector<Row> ReadAll(TDBConnection& connection, const std::string& sql, int fetchRows,
                         const TableRead* table = nullptr) {
  TDBQuery query(connection);
  query.SetFetchRows(fetchRows);
  SetUpQuery(query, sql, table);
  query.Open();
  EXPECT_EQ(query.ReadsTableDirectly(), table != nullptr) << sql;
  std::vector<Row> rows;
  int64_t expectedRecNo = 1;
  for (; !query.Eof(); query.Next()) {
    EXPECT_EQ(query.RecNo(), expectedRecNo++);
    Row row;
    for (int i = 0; i < query.FieldCount(); ++i) {
      row.push_back(query.IsNull(i) ? std::nullopt : std::optional<std::string>(std::string(query.Text(i))));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// A typed value as "<kind>:<payload>" (bytes in hex, doubles in full).
std::string TypedText(const TypedValue& v) {
  std::string out = std::string(TypedValueKindName(v.kind)) + ":";
  char buf[64];
  switch (v.kind) {
    case TypedValue::Kind::Null:
      break;
    case TypedValue::Kind::Int64:
    case TypedValue::Kind::DateTime:
      out += std::to_string(v.integer);
      break;
    case TypedValue::Kind::Double:
      std::snprintf(buf, sizeof buf, "%.17g", v.number);
      out += buf;
      break;
    case TypedValue::Kind::Boolean:
      out += v.boolean ? "true" : "false";
      break;
    case TypedValue::Kind::Text:
    case TypedValue::Kind::Currency:
      out += v.data;
      break;
    case TypedValue::Kind::Bytes:
      for (unsigned char c : v.data) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        out += buf;
      }
      break;
  }
  return out;
}

// Each row's typed values, or "|"-joined "<typed>|<text>" pairs with `withText`.
std::vector<std::string> ReadTyped(TDBConnection& connection, const std::string& sql, const TableRead* table,
                                   bool withText = false) {
  TDBQuery query(connection);
  query.SetFetchRows(3);
  SetUpQuery(query, sql, table);
  query.Open();
  EXPECT_EQ(query.ReadsTableDirectly(), table != nullptr) << sql;
  std::vector<std::string> rows;
  for (; !query.Eof(); query.Next()) {
    std::string row;
    for (int i = 0; i < query.FieldCount(); ++i) {
      row += (i > 0 ? " " : "") + TypedText(query.Typed(i));
      if (withText) row += "|" + std::string(query.Text(i));
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(DBQuery, ReadsATableWithItsFieldTypes) {
  SourceFolder folder;
  auto connection = folder.Connect();
  TDBQuery query(*connection);
  query.SetSql("select * from [CUSTOMER]");
  query.Open();
  std::vector<std::string> names;
  std::vector<TColumnType> types;
  for (const TQueryField& f : query.Fields()) {
    names.push_back(f.name);
    types.push_back(f.type);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"NAME", "CITY", "BALANCE", "VISITS", "SINCE", "ACTIVE", "NOTES"}));
  EXPECT_EQ(types, (std::vector<TColumnType>{TColumnType::VarText, TColumnType::VarText, TColumnType::Numeric,
                                            TColumnType::Int64, TColumnType::Date, TColumnType::Boolean,
                                            TColumnType::TextBlob}));
  EXPECT_EQ(query.CountRows(), 3);
}

TEST(DBQuery, ValuesAsTextWithDeletedRecordsSkipped) {
  SourceFolder folder;
  auto connection = folder.Connect();
  const std::vector<Row> expected = {
      {"Alice", "Berlin", "12.5", "3", "2024-01-31", "True", "first note"},
      {"Bob", "Paris", "-7.25", "0", "1999-12-31", "False", std::nullopt},
      // Blank text, an empty number and date, and a "?" logical are null.
      {"Carol", std::nullopt, std::nullopt, "12", std::nullopt, std::nullopt, "second note"}};
  const TableRead customer{"CUSTOMER", {}};
  for (bool direct : {true, false}) {
    for (int fetchRows : {1, 2, 3, 50, 65535}) {
      SCOPED_TRACE(std::to_string(fetchRows) + (direct ? " direct" : " engine"));
      EXPECT_EQ(ReadAll(*connection, "select * from [CUSTOMER]", fetchRows, direct ? &customer : nullptr), expected);
    }
  }
}

struct DirectCase {
  const char* name;
  TableRead table;
  const char* sql;  // the select of the same columns, through the engine
};

class DirectTableReadTest : public ::testing::TestWithParam<DirectCase> {};

TEST_P(DirectTableReadTest, GivesTheRowsOfTheSelectOfItsColumns) {
  SourceFolder folder;
  auto connection = folder.Connect();
  const std::vector<Row> viaFile = ReadAll(*connection, GetParam().sql, 2, &GetParam().table);
  EXPECT_EQ(viaFile.size(), 3u);
  EXPECT_EQ(viaFile, ReadAll(*connection, GetParam().sql, 2));
  TDBQuery counted(*connection);
  SetUpQuery(counted, GetParam().sql, &GetParam().table);
  EXPECT_EQ(counted.CountRows(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, DirectTableReadTest,
    ::testing::Values(DirectCase{"EveryColumn", {"CUSTOMER", {}}, "select * from [CUSTOMER]"},
                      DirectCase{"AnyLetterCase", {"customer", {}}, "SELECT * FROM customer"},
                      DirectCase{"ColumnsPickedAndRepeated", {"CUSTOMER", {"NOTES", "NAME", "NAME"}},
                                 "select [NOTES],[NAME], [NAME] from [CUSTOMER]"},
                      DirectCase{"ColumnsInOtherCase", {"CUSTOMER", {"name", "city"}},
                                 "select name, city from \"CUSTOMER\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DBQuery, ExpressionsTakeTheirTypeFromTheFirstValue) {
  SourceFolder folder;
  auto connection = folder.Connect();
  TDBQuery query(*connection);
  query.SetSql("select count(*) as N, 1.5 as F, 'x' as T from [CUSTOMER]");
  query.Open();
  EXPECT_EQ(query.Field(0).type, TColumnType::Int64);
  EXPECT_EQ(query.Field(1).type, TColumnType::Double);
  EXPECT_EQ(query.Field(2).type, TColumnType::VarText);
  EXPECT_EQ(query.Text(0), "3");
  EXPECT_EQ(query.Text(1), "1.5");
}

TEST(DBQuery, EmptyResultIsEofAtOnceAndKeepsItsFields) {
  SourceFolder folder;
  auto connection = folder.Connect();
  TDBQuery query(*connection);
  query.SetSql("select * from [CUSTOMER] where 1=0");
  query.Open();
  EXPECT_TRUE(query.Eof());
  EXPECT_EQ(query.FieldCount(), 7);
  EXPECT_EQ(query.CountRows(), 0);
  EXPECT_THROW(query.Text(0), std::exception);
}

TEST(DBQuery, StatementErrorsReachTheCaller) {
  SourceFolder folder;
  auto connection = folder.Connect();
  TDBQuery query(*connection);
  query.SetSql("select * from [NOSUCH]");
  try {
    query.Open();
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("no such table"), std::string::npos) << e.what();
  }
}

TEST(DBQuery, AFileNamedLikeAStatementIsStillJustATable) {
  SourceFolder folder;
  testing::WriteSqlTestTable((folder / "a]; drop table x.dbf").string(), testing::CustomerTable());
  testing::WriteSqlTestTable((folder / "x.dbf").string(), testing::CustomerTable());
  auto connection = folder.Connect();
  const std::string sql = "select * from " + TDBFDBHelper().QualifiedName("", "A]; DROP TABLE X");
  EXPECT_EQ(ReadAll(*connection, sql, 50).size(), 3u);
  EXPECT_EQ(ReadAll(*connection, "select * from [X]", 50).size(), 3u);
  EXPECT_TRUE(std::filesystem::exists(folder / "x.dbf"));
}

TEST(DBQuery, ScriptsRunEveryStatementAndRefuseChanges) {
  SourceFolder folder;
  auto connection = folder.Connect();
  EXPECT_NO_THROW(connection->ExecuteScript("select 1; select * from [CUSTOMER];"));
  EXPECT_THROW(connection->ExecuteScript("select 1; delete from [CUSTOMER]"), std::exception);
  EXPECT_EQ(ReadAll(*connection, "select * from [CUSTOMER]", 50).size(), 3u);
}

TEST(DBQuery, ScriptStatementsReachTheCallerWhoMayTakeOneOver) {
  SourceFolder folder;
  auto connection = folder.Connect();
  struct Seen {
    std::string text;
    bool last;
  };
  std::vector<Seen> seen;
  const auto record = [&](std::unique_ptr<TDBFDirectCommand>&, const std::string& text, bool last) {
    seen.push_back({text, last});
    return false;
  };
  EXPECT_EQ(connection->ExecuteScript("select 1;\nselect 2; select * from [CUSTOMER]  ", record), 3);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].text, "select 1;");
  EXPECT_FALSE(seen[0].last);
  EXPECT_FALSE(seen[1].last);
  EXPECT_TRUE(seen[2].last);

  // Taking the second statement over ends the script there, with its rows unread.
  std::unique_ptr<TDBFDirectCommand> taken;
  const int ran = connection->ExecuteScript(
      "select 1; select * from [CUSTOMER]; delete from [CUSTOMER]",
      [&](std::unique_ptr<TDBFDirectCommand>& command, const std::string&, bool) {
        if (command->ColumnCount() < 2) return false;
        taken = std::move(command);
        return true;
      });
  EXPECT_EQ(ran, 2);
  ASSERT_NE(taken, nullptr);
  int rows = 0;
  while (taken->Next()) ++rows;
  EXPECT_EQ(rows, 3);
}

TEST(DBConnection, OpeningAMissingFolderNamesIt) {
  TDBConnection connection;
  connection.SetDatabase("/no/such/folder");
  try {
    connection.Open();
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "\"/no/such/folder\" is not a valid path");
  }
  EXPECT_FALSE(connection.Connected());
}

TEST(DBConnection, ChangingAReadingOptionClosesTheConnection) {
  SourceFolder folder;
  auto connection = folder.Connect();
  connection->SetProviderOption("UseUnicode", "False");
  EXPECT_TRUE(connection->Connected());
  connection->SetProviderOption("DBFFormat", "dfdBaseIII");
  EXPECT_FALSE(connection->Connected());
  connection->SetProviderOption("DBFFormat", "nonsense");
  EXPECT_THROW(connection->Open(), EDBAccessError);
}

// ---- the statements of the SQL path give the values of the direct read ----

std::optional<std::string> ExpectedText(const TDBFFieldDescription& field, const DBFValue& v) {
  char buf[64];
  switch (v.kind) {
    case DBFValueKind::Null:
      return std::nullopt;
    case DBFValueKind::Integer: {
      auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v.integer));
      return std::string(buf, r.ptr);
    }
    case DBFValueKind::Double: {
      if (field.dataType == TDBFFieldDataType::Int64 && std::trunc(v.number) == v.number &&
          std::fabs(v.number) < 9.2e18) {
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v.number));
        return std::string(buf, r.ptr);
      }
      auto r = std::to_chars(buf, buf + sizeof buf, v.number, std::chars_format::general, 15);
      return std::string(buf, r.ptr);
    }
    case DBFValueKind::Currency: {
      auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v.integer) / 10000.0,
                             std::chars_format::general, 15);
      return std::string(buf, r.ptr);
    }
    case DBFValueKind::Boolean:
      return std::string(v.boolean ? "True" : "False");
    case DBFValueKind::Date:
      return DBFDateText(v.integer);
    case DBFValueKind::DateTime:
      return DBFDateTimeText(v.integer);
    case DBFValueKind::Text:
    case DBFValueKind::Bytes:
      return v.data;
  }
  return std::nullopt;
}

// The copies of real tables in the repository and the rest of the corpus; each case
// compares at least so many tables.
struct FixturesCase {
  testing::Corpus corpus;
  int compared;
};

void PrintTo(const FixturesCase& c, std::ostream* out) { *out << testing::CorpusName(c.corpus); }

class DBQueryFixtures : public ::testing::TestWithParam<FixturesCase> {};

TEST_P(DBQueryFixtures, SelectStarGivesTheValuesOfTheDirectRead) {
  namespace fs = std::filesystem;
  VELMORA_REQUIRE_CORPUS(GetParam().corpus);
  DBFReadOptions options;
  options.ignoreDataErrors = true;
  options.ignoreMetadataErrors = true;
  int compared = 0;
  for (const fs::path& relative : testing::CorpusFiles(GetParam().corpus)) {
    const fs::path path = testing::CorpusDir(GetParam().corpus) / relative;
    const std::string folder = path.parent_path().string();
    const std::string file = path.filename().string();
    // Direct read first; tables the table layer refuses are not this test's concern.
    std::vector<Row> direct;
    std::vector<TDBFFieldDescription> fields;
    try {
      TDBFData data(folder, file, options);
      data.Prepare();
      data.Open();
      fields = data.Fields();
      DBFValue value;
      while (data.Next()) {
        Row row;
        // A table without fields shows one key column "_id" without values.
        if (fields.empty()) row.push_back(std::nullopt);
        for (const auto& field : fields) {
          if (field.hidden) continue;
          data.GetFieldValue(field.fieldNo, value);
          row.push_back(ExpectedText(field, value));
        }
        direct.push_back(std::move(row));
      }
    } catch (const std::exception&) {
      continue;
    }
    SCOPED_TRACE(path.string());
    TDBConnection connection("DBF");
    connection.SetDatabase(folder);
    connection.SetProviderOption("DBFFormat", "dfAuto");
    connection.SetProviderOption("IgnoreDataErrors", "True");
    connection.SetProviderOption("IgnoreMetadataErrors", "True");
    connection.Open();
    std::string table = file.substr(0, file.size() - 4);
    for (char& c : table) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<Row> viaSql;
    try {
      const TableRead read{table, {}};
      const std::string sql = "select * from " + TDBFDBHelper().QuoteName(table);
      viaSql = ReadAll(connection, sql, 7, &read);
      const std::vector<Row> viaEngine = ReadAll(connection, sql, 7);
      ASSERT_EQ(viaSql, viaEngine);
      // The typed values too, which the engine path restores from its types.
      ASSERT_EQ(ReadTyped(connection, sql, &read), ReadTyped(connection, sql, nullptr));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "SQL read failed: " << e.what();
      continue;
    }
    ASSERT_EQ(viaSql.size(), direct.size());
    for (size_t r = 0; r < direct.size(); ++r) {
      ASSERT_EQ(viaSql[r], direct[r]) << "row " << r + 1;
    }
    ++compared;
  }
  EXPECT_GE(compared, GetParam().compared);
}

INSTANTIATE_TEST_SUITE_P(Corpora, DBQueryFixtures,
                         ::testing::Values(FixturesCase{testing::Corpus::InRepository, 85},
                                           FixturesCase{testing::Corpus::Shared, 85}),
                         [](const auto& info) { return testing::CorpusName(info.param.corpus); });

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A table of `records` rows (N N(8)) whose file ends inside record `cutInside`.
void WriteTruncatedTable(const std::filesystem::path& file, int records, int cutInside) {
  testing::SqlTestTable table;
  table.fields = {{"N", 'N', 8, 0}};
  for (int i = 1; i <= records; ++i) table.records.push_back({{std::to_string(i)}});
  testing::WriteSqlTestTable(file.string(), table);
  const auto headerSize = std::filesystem::file_size(file) - static_cast<uintmax_t>(records) * 9 - 1;
  std::filesystem::resize_file(file, headerSize + static_cast<uintmax_t>(cutInside - 1) * 9 + 4);
}

struct UnreadableCase {
  const char* name;
  int cutInside;  // the record the file ends in
  bool direct;
};

class UnreadableRecordTest : public ::testing::TestWithParam<UnreadableCase> {};

// A record that cannot be read is reported at its own row, whether it lies in the
// first block of rows or a later one; the rows before it are read as they are.
TEST_P(UnreadableRecordTest, IsTheLastRowAndRaisesAtItsOwnRow) {
  SourceFolder folder;
  WriteTruncatedTable(folder / "cut.dbf", 120, GetParam().cutInside);
  auto connection = folder.Connect();
  TDBQuery query(*connection);
  query.SetFetchRows(50);
  const TableRead cut{"CUT", {}};
  SetUpQuery(query, "select * from [CUT]", GetParam().direct ? &cut : nullptr);
  ASSERT_NO_THROW(query.Open());
  int64_t good = 0;
  for (; !query.Eof(); query.Next()) {
    try {
      const std::string text(query.Text(0));
      EXPECT_EQ(text, std::to_string(query.RecNo()));
      ++good;
    } catch (const EDBAccessError& e) {
      EXPECT_EQ(query.RecNo(), GetParam().cutInside) << e.what();
      EXPECT_FALSE(std::string(e.what()).empty());
      query.Next();
      EXPECT_TRUE(query.Eof()) << "reading ends with the unreadable record";
      break;
    }
  }
  EXPECT_EQ(good, GetParam().cutInside - 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableRecordTest,
                         ::testing::Values(UnreadableCase{"FirstBlockDirect", 20, true},
                                           UnreadableCase{"LaterBlockDirect", 75, true},
                                           UnreadableCase{"FirstRowDirect", 1, true},
                                           UnreadableCase{"LaterBlockThroughTheEngine", 75, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A double field holding NaN (a Visual FoxPro "B" field) reads as null whether
// the statement is read straight from the table or through the engine; before,
// the straight read gave the text "nan", which the writer stored as a string.
TEST(DBQuery, NotANumberIsNullOnBothPaths) {
  SourceFolder folder;
  testing::SqlTestTable table;
  table.version = 0x30;
  table.fields = {{"ID", 'I', 4, 0}, {"RATE", 'B', 8, 2}};
  auto dbl = [](double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return testing::SqlTestLE(bits, 8);
  };
  table.records = {{{testing::SqlTestLE(1, 4), dbl(std::nan(""))}}, {{testing::SqlTestLE(2, 4), dbl(2.5)}}};
  testing::WriteSqlTestTable((folder / "rates.dbf").string(), table);
  auto connection = folder.Connect();
  const TableRead rates{"RATES", {}};
  for (const bool direct : {true, false}) {
    EXPECT_EQ(ReadAll(*connection, "select * from [RATES]", 50, direct ? &rates : nullptr),
              (std::vector<Row>{{"1", std::nullopt}, {"2", "2.5"}}))
        << (direct ? "read straight" : "through the engine");
  }
}

// A condition that rejects every record whose value it could not read leaves
// no row to report them at: they are kept for after the last row.
TEST(DBQuery, ValuesAConditionCouldNotReadAfterTheLastRowAreKept) {
  SourceFolder folder;
  std::filesystem::remove(folder / "customer.dbt");
  auto connection = folder.Connect();
  TDBQuery query(*connection);
  query.SetSql("select NAME from [CUSTOMER] where NOTES is not null");
  query.Open();
  EXPECT_TRUE(query.Eof());
  ASSERT_EQ(query.TrailingDataErrors().size(), 1u);
  EXPECT_EQ(query.TrailingDataErrors()[0].field, "CUSTOMER.NOTES");
  EXPECT_EQ(query.TrailingDataErrors()[0].count, 2);
}

TEST(DBQuery, ValuesThatCannotBeReadAreNullAndSayWhy) {
  SourceFolder folder;
  std::filesystem::remove(folder / "customer.dbt");
  auto connection = folder.Connect();
  TDBQuery query(*connection);
  SetUpQuery(query, "select * from [CUSTOMER]", &kCustomer);
  query.Open();
  ASSERT_TRUE(query.ReadsTableDirectly());
  std::vector<bool> flagged;
  for (; !query.Eof(); query.Next()) {
    flagged.push_back(query.RowHasDataErrors());
    EXPECT_TRUE(query.DataError(0).empty());
    if (query.RowHasDataErrors()) {
      EXPECT_TRUE(query.IsNull(6));
      EXPECT_FALSE(query.DataError(6).empty());
    } else {
      EXPECT_TRUE(query.DataError(6).empty());
    }
  }
  // Alice and Carol point into the missing memo file; Bob has no memo.
  EXPECT_EQ(flagged, (std::vector<bool>{true, false, true}));
}

// Statements over a table whose memo file is missing, read directly and through
// the engine: every value that could not be read is reported with its row,
// on the column that shows it or, when an expression or an aggregate read it,
// under the table's field.
struct MemoErrorCase {
  const char* name;
  const char* sql;
  // What each row reports: "" for nothing, else "<column>:<field>:<count>".
  std::vector<std::string> rows;
};

class QueryDataErrorTest : public ::testing::TestWithParam<MemoErrorCase> {};

TEST_P(QueryDataErrorTest, AreReportedByFieldAtTheirRow) {
  SourceFolder folder;
  std::filesystem::remove(folder / "customer.dbt");
  auto connection = folder.Connect();
  TDBQuery query(*connection);
  query.SetSql(GetParam().sql);
  query.Open();
  std::vector<std::string> rows;
  for (; !query.Eof(); query.Next()) {
    std::string row;
    for (const TDataErrorNote& error : query.RowDataErrors()) {
      EXPECT_NE(error.reason.find("customer.DBT"), std::string::npos) << error.reason;
      row += (row.empty() ? "" : " ") + std::to_string(error.column) + ":" + error.field + ":" +
             std::to_string(error.count);
    }
    EXPECT_EQ(query.RowHasDataErrors(), !row.empty());
    rows.push_back(row);
  }
  EXPECT_EQ(rows, GetParam().rows);
}

// Every column kind's typed value next to its text, read straight from the
// table and through the engine alike.
struct TypedColumnCase {
  const char* name;
  const char* table;
  const char* column;
  // Per row: "<kind>:<payload>|<text>".
  std::vector<std::string> rows;
};

class TypedColumnTest : public ::testing::TestWithParam<TypedColumnCase> {};

TEST_P(TypedColumnTest, TypedValueAndTextAgreeOnBothPaths) {
  SourceFolder folder;
  testing::WriteSqlTestTable((folder / "edge.dbf").string(), testing::EdgeTable());
  testing::WriteSqlTestTable((folder / "notes.dbf").string(), testing::NotesTable());
  auto connection = folder.Connect();
  const std::string sql = std::string("select ") + GetParam().column + " from " + GetParam().table;
  const TableRead read{GetParam().table, {GetParam().column}};
  EXPECT_EQ(ReadTyped(*connection, sql, &read, true), GetParam().rows);
  EXPECT_EQ(ReadTyped(*connection, sql, nullptr, true), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TypedColumnTest,
    ::testing::Values(
        TypedColumnCase{"Integer", "EDGE", "ID", {"Int64:1|1", "Int64:2|2", "Int64:3|3", "Int64:4|4"}},
        TypedColumnCase{"DoubleWithNaNAndInfinities",
                        "EDGE", "RATE",
                        {"Double:2.5|2.5", "Null:|", "Double:inf|inf", "Double:-inf|-inf"}},
        TypedColumnCase{"CurrencyExact",
                        "EDGE", "AMOUNT",
                        {"Currency:12.3456|12.3456", "Currency:-12.3400|-12.34", "Currency:0.0000|0",
                         "Currency:-0.0001|-0.0001"}},
        TypedColumnCase{"DateTimeAround1970And2038",
                        "EDGE", "STAMP",
                        {"DateTime:-14182940000|1969-07-20 20:17:40", "DateTime:2214129600000|2040-02-29 12:00:00",
                         "Null:|", "DateTime:0|1970-01-01 00:00:00"}},
        TypedColumnCase{"DateAndEmptyDate",
                        "EDGE", "BORN",
                        {"DateTime:-2208988800000|1900-01-01", "DateTime:2214086400000|2040-02-29", "Null:|",
                         "DateTime:0|1970-01-01"}},
        TypedColumnCase{"TextWithNullFlag", "EDGE", "NAME",
                        {"Text:Ann|Ann", "Null:|", "Text:|", "Text:Zo\xC3\xAB|Zo\xC3\xAB"}},
        TypedColumnCase{"NumericOverflowIsNull", "EDGE", "CNT",
                        {"Int64:42|42", "Null:|", "Null:|", "Int64:-7|-7"}},
        TypedColumnCase{"Logical", "EDGE", "ACTIVE",
                        {"Boolean:true|True", "Boolean:false|False", "Null:|", "Boolean:false|False"}},
        TypedColumnCase{"MemoTextEmptyAndBytes",
                        "NOTES", "NOTE",
                        {"Text:a note|a note", "Text:|", "Bytes:89504E4700010278797A|" + std::string("\x89PNG\x00\x01\x02xyz", 10),
                         "Null:|"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Expressions have no declared type: their values are typed by the engine's kind.
TEST(DBQuery, ExpressionValuesAreTypedByTheEngine) {
  SourceFolder folder;
  auto connection = folder.Connect();
  EXPECT_EQ(ReadTyped(*connection, "select count(*), 1.5, 'x', x'00ff', null from [CUSTOMER]", nullptr),
            (std::vector<std::string>{"Int64:3 Double:1.5 Text:x Bytes:00FF Null:"}));
}

INSTANTIATE_TEST_SUITE_P(
    Statements, QueryDataErrorTest,
    ::testing::Values(
        MemoErrorCase{"ReadDirectly", "select * from [CUSTOMER]", {"6:NOTES:1", "", "6:NOTES:1"}},
        MemoErrorCase{"ColumnThroughTheEngine",
                      "select NAME, NOTES from [CUSTOMER] where VISITS >= 0",
                      {"1:NOTES:1", "", "1:NOTES:1"}},
        MemoErrorCase{"InAnExpression", "select length(NOTES) as n from [CUSTOMER]",
                      {"-1:CUSTOMER.NOTES:1", "", "-1:CUSTOMER.NOTES:1"}},
        MemoErrorCase{"InACondition", "select NAME from [CUSTOMER] where NOTES is null", {"-1:CUSTOMER.NOTES:1", "", "-1:CUSTOMER.NOTES:1"}},
        MemoErrorCase{"InAnAggregate", "select count(NOTES) as n from [CUSTOMER]", {"-1:CUSTOMER.NOTES:2"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
