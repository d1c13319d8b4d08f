// The values a statement gives, read straight from the table and through the
// engine: one mapping of decoded field values serves both, the engine's table
// module and its local index alike.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dbf/dbf_edge_tables.h"
#include "dbf/dbf_engine.h"
#include "dbf/dbf_vtab.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

class EdgeFolder {
 public:
  EdgeFolder() {
    testing::WriteSqlTestTable((dir_ / "edge.dbf").string(), testing::EdgeTable());
    testing::WriteSqlTestTable((dir_ / "notes.dbf").string(), testing::NotesTable());
  }
  std::string Path() const { return dir_.path().string(); }

 private:
  testing::TempDir dir_;
};

// Every value of every row as "<type>:<text>:<integer>:<double>", and the data
// errors noted for the row ("!<field>*<count>").
std::vector<std::string> CommandRows(TDBFDirectCommand& command) {
  std::vector<std::string> rows;
  while (command.Next()) {
    std::string row;
    for (int i = 0; i < command.ColumnCount(); ++i) {
      char number[64];
      // The type first: reading a value in another form may convert it.
      row += std::to_string(static_cast<int>(command.ValueType(i))) + ":";
      std::snprintf(number, sizeof number, ":%lld:%.17g|", static_cast<long long>(command.AsInteger(i)),
                    command.AsDouble(i));
      row += std::string(command.AsText(i)) + number;
    }
    for (const TDataErrorNote& note : command.TakeDataErrors()) {
      row += " !" + note.field + "*" + std::to_string(note.count);
    }
    rows.push_back(row);
  }
  return rows;
}

// The rows of a statement, which the engine runs.
std::vector<std::string> ValueRows(TDBFDirectConnector& connector, const std::string& sql) {
  TDBFDirectCommand command(connector);
  command.Prepare(sql);
  EXPECT_FALSE(command.ReadsStraight()) << sql;
  return CommandRows(command);
}

// The rows of a table read straight from its file: the columns named, or all.
std::vector<std::string> TableRows(TDBFDirectConnector& connector, const std::string& table,
                                   const std::vector<std::string>& columns = {}) {
  TDBFDirectCommand command(connector);
  command.PrepareTable(table, columns, columns.empty(), false);
  EXPECT_TRUE(command.ReadsStraight()) << table;
  return CommandRows(command);
}

struct PathCase {
  const char* name;
  const char* table;                 // read straight from the table ...
  std::vector<std::string> columns;  // ... these columns (all when none)
  const char* engine;                // the same rows through the engine
};

class StraightAndEngineTest : public ::testing::TestWithParam<PathCase> {
 protected:
  void SetUp() override {
    DBFReadOptions options;
    options.ignoreDataErrors = true;
    connection_.SetDatabase(folder_.Path());
    connection_.SetOptions(options);
    connection_.Connect();
  }
  EdgeFolder folder_;
  TDBFConnection connection_;
};

TEST_P(StraightAndEngineTest, GiveTheSameValuesAndDataErrors) {
  TDBFDirectConnector& connector = connection_.Connector();
  const std::vector<std::string> straight = TableRows(connector, GetParam().table, GetParam().columns);
  EXPECT_EQ(straight.size(), 4u);
  EXPECT_EQ(straight, ValueRows(connector, GetParam().engine));
}

INSTANTIATE_TEST_SUITE_P(
    Statements, StraightAndEngineTest,
    ::testing::Values(PathCase{"EveryEdgeColumn", "EDGE", {}, "select * from EDGE where 1=1"},
                      PathCase{"EdgeColumnsPicked", "edge", {"CNT", "stamp", "RATE", "AMOUNT"},
                               "select CNT, STAMP, RATE, AMOUNT from [EDGE] where ID > 0"},
                      PathCase{"Memos", "NOTES", {}, "select * from NOTES where 1=1"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the edge values are, straight from the table (and so through the engine).
TEST_F(StraightAndEngineTest, EdgeValuesReadAsTheEngineHoldsThem) {
  const std::vector<std::string> rows =
      TableRows(connection_.Connector(), "EDGE", {"RATE", "AMOUNT", "STAMP", "BORN", "NAME", "CNT", "ACTIVE"});
  ASSERT_EQ(rows.size(), 4u);
  // Types: 0 null, 1 integer, 2 float, 3 text.
  EXPECT_EQ(rows[0],
            "2:2.5:2:2.5|2:12.3456:12:12.345599999999999|3:1969-07-20 20:17:40:1969:1969|"
            "3:1900-01-01:1900:1900|3:Ann:0:0|1:42:42:42|1:1:1:1|");
  // A NaN is null; a numeric overflow is null with a data error of its field.
  EXPECT_EQ(rows[1],
            "0::0:0|2:-12.34:-12:-12.34|3:2040-02-29 12:00:00:2040:2040|3:2040-02-29:2040:2040|0::0:0|"
            "0::0:0|1:0:0:0| !EDGE.CNT*1");
  // Infinities stay doubles; blank dates, numbers and logicals are null, empty text is not.
  EXPECT_EQ(rows[2], "2:Inf:9223372036854775807:inf|2:0.0:0:0|0::0:0|0::0:0|3::0:0|0::0:0|0::0:0|");
  EXPECT_EQ(rows[3].substr(0, 44), "2:-Inf:-9223372036854775808:-inf|2:-0.0001:0");
}

TEST_F(StraightAndEngineTest, MemosReadAsTextOrBytes) {
  const std::vector<std::string> rows = TableRows(connection_.Connector(), "NOTES", {"NOTE"});
  // Types: 0 null, 3 text, 4 blob.
  EXPECT_EQ(rows, (std::vector<std::string>{"3:a note:0:0|", "3::0:0|",
                                            "4:" + std::string("\x89PNG\x00\x01\x02xyz", 10) + ":0:0|",
                                            "0::0:0|"}));
}

TEST_F(StraightAndEngineTest, TheStraightValueKeepsWhatTheEngineCannotHold) {
  TDBFDirectCommand command(connection_.Connector());
  command.PrepareTable("EDGE", {"AMOUNT", "STAMP", "BORN", "ACTIVE", "RATE", "NAME"}, false, false);
  ASSERT_TRUE(command.Next());
  const DBFValue* amount = command.StraightValue(0);
  ASSERT_NE(amount, nullptr);
  EXPECT_EQ(amount->kind, DBFValueKind::Currency);
  EXPECT_EQ(amount->data, "12.3456");
  EXPECT_EQ(command.StraightValue(1)->kind, DBFValueKind::DateTime);
  EXPECT_EQ(command.StraightValue(1)->integer, -14182940000);
  EXPECT_EQ(command.StraightValue(2)->kind, DBFValueKind::Date);
  EXPECT_EQ(command.StraightValue(2)->integer, -2208988800000);
  EXPECT_EQ(command.StraightValue(3)->kind, DBFValueKind::Boolean);
  EXPECT_EQ(command.StraightValue(6), nullptr);
  ASSERT_TRUE(command.Next());
  EXPECT_EQ(command.StraightValue(4)->kind, DBFValueKind::Null) << "NaN";
  EXPECT_EQ(command.StraightValue(5)->kind, DBFValueKind::Null) << "null flag";

  TDBFDirectCommand engine(connection_.Connector());
  engine.Prepare("select AMOUNT from EDGE where 1=1");
  ASSERT_TRUE(engine.Next());
  EXPECT_EQ(engine.StraightValue(0), nullptr);
}

// The in-memory index of a column keys its values by the same mapping: an
// infinity is a number there too (it was left out, so a comparison answered from
// the index missed the row the engine's own scan finds).
TEST(LocalIndexValues, AnswerComparisonsAsTheEngineDoes) {
  EdgeFolder folder;
  for (const TDBFIndexKind kind : {TDBFIndexKind::ikLocal, TDBFIndexKind::ikNative}) {
    DBFReadOptions options;
    options.ignoreDataErrors = true;
    options.indexOnReading = kind;
    TDBFConnection connection;
    connection.SetDatabase(folder.Path());
    connection.SetOptions(options);
    connection.Connect();
    auto ids = [&](const std::string& condition) {
      std::vector<std::string> rows;
      TDBFDirectCommand command(connection.Connector());
      command.Prepare("select ID from EDGE where " + condition + " order by ID");
      while (command.Next()) rows.emplace_back(command.AsText(0));
      return rows;
    };
    const bool local = kind == TDBFIndexKind::ikLocal;
    EXPECT_EQ(ids("RATE > 2"), (std::vector<std::string>{"1", "3"})) << local;
    EXPECT_EQ(ids("RATE < 0"), (std::vector<std::string>{"4"})) << local;
    EXPECT_EQ(ids("RATE is null"), (std::vector<std::string>{"2"})) << local;
    EXPECT_EQ(ids("STAMP < '1970-01-01'"), (std::vector<std::string>{"1"})) << local;
    EXPECT_EQ(ids("AMOUNT = 12.3456"), (std::vector<std::string>{"1"})) << local;
  }
}

struct MillisCase {
  const char* text;
  bool valid;
  std::int64_t millis;
};

class MillisOfTextTest : public ::testing::TestWithParam<MillisCase> {};

TEST_P(MillisOfTextTest, ReadsOnlyTheFormsTheLayerWrites) {
  const auto millis = DBFMillisOfText(GetParam().text);
  ASSERT_EQ(millis.has_value(), GetParam().valid);
  if (millis) {
    EXPECT_EQ(*millis, GetParam().millis);
    const bool withTime = std::string(GetParam().text).size() > 10;
    EXPECT_EQ(withTime ? DBFDateTimeText(*millis) : DBFDateText(*millis), GetParam().text);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, MillisOfTextTest,
                         ::testing::Values(MillisCase{"1970-01-01", true, 0},
                                           MillisCase{"1900-01-01", true, -2208988800000},
                                           MillisCase{"2040-02-29 12:00:00", true, 2214129600000},
                                           MillisCase{"1969-12-31 23:59:59.999", true, -1},
                                           MillisCase{"2040-02-30", false, 0}, MillisCase{"20400229", false, 0},
                                           MillisCase{"2040-02-29T12:00:00", false, 0},
                                           MillisCase{"2040-02-29 12:00", false, 0}, MillisCase{"", false, 0},
                                           MillisCase{"Ann", false, 0}));

}  // namespace
}  // namespace velmora
