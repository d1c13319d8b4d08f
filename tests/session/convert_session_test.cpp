/*
 * Tests for TConvertSession. They save sessions to INI-style files and compare the exact bytes,
 * with CRLF line ends and a fixed key order. They load those files back through the factory and
 * compare them with Equals, and they run sessions through TConvertSessionExecutor to check the
 * reported lines, the written records and the batch grid rows. The fixture points the XDG folders
 * into a temporary directory, makes the factory build the test option classes, and refills the
 * shared in-memory tables before each test. NewSession and Load hand back the factory's
 * TTaskSession as a TConvertSession.
 */
#include "session/convert_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "convert_session_test_doubles.h"
#include "engine/engine_error.h"
#include "engine/outputers.h"
#include "engine/session_executor.h"
#include "session/session_object_factory.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::MemoryTables;
using testing::RecordingOutputer;
using testing::TFakeCollectionDestOptions;
using testing::TFakeQuerySourceOptions;
using testing::TFakeTableSourceOptions;

// Keeps the user's folders out of the tests.
class ScopedEnv {
 public:
  // Keeps the earlier value before overwriting it, so the destructor can put it back. The last
  // argument 1 to setenv replaces an existing value.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    ::setenv(name, value.c_str(), 1);
  }
  // Restores the variable as it was before the constructor. A variable that was unset before is
  // removed again rather than left set to an empty string.
  ~ScopedEnv() {
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the fixture passes string
  // literals.
  const char* name_;
  // Tells a variable that was absent from one that held an empty value; old_ alone cannot show
  // this.
  bool had_ = false;
  std::string old_;
};

// Each test gets a fresh temporary directory, the XDG variables redirected into it, and the same
// three tables in MemoryTables().
class ConvertSessionTest : public ::testing::Test {
 protected:
  ConvertSessionTest()
      : config_("XDG_CONFIG_HOME", (dir_ / "config").string()),
        data_("XDG_DATA_HOME", (dir_ / "data").string()),
        docs_("XDG_DOCUMENTS_DIR", (dir_ / "docs").string()) {
    // Must run before NewSession or Load, because the factory builds option objects from these
    // hooks when a session is created.
    testing::UseFakeSessionParts(factory_);
    // The Configure methods of the source options copy BadFolder() into each reader, so bad-record
    // files land inside the temporary directory.
    testing::BadFolder() = dir_.path().string();
    // MemoryTables() is a function-local static that lives across all tests, and some tests add
    // tables such as "people2" or "a b". Clearing it stops those tables from leaking into later
    // tests.
    MemoryTables().clear();
    // orders has three data rows and people has two. The run tests count on these numbers, for
    // example 3 + 2 = 5 total records when both tables convert.
    MemoryTables()["orders"] = {{"id", "item", "qty"}, {{"1", "pen", "2"}, {"2", "ink", "x"}, {"3", "pad", "5"}}};
    MemoryTables()["people"] = {{"id", "name"}, {{"1", "Ann"}, {"2", "Bob"}}};
    // cities has five columns, which the test with the out-of-range column position relies on.
    MemoryTables()["cities"] = {{"id", "name", "zip", "country", "note"},
                                {{"1", "Oslo", "0150", "NO", ""}, {"2", "Rome", "00100", "IT", ""}}};
  }

  // The factory returns the base TTaskSession. Ownership moves to a derived unique_ptr by
  // releasing the first pointer before the second takes it, so the object is deleted once.
  std::unique_ptr<TConvertSession> NewSession(const std::string& convertType) {
    std::unique_ptr<TTaskSession> session = factory_.NewSession(TConvertTypeOptions::FromConvertType(convertType));
    auto* typed = dynamic_cast<TConvertSession*>(session.get());
    EXPECT_NE(typed, nullptr);
    session.release();
    return std::unique_ptr<TConvertSession>(typed);
  }

  // CreateSession reads the file. Any exception thrown while loading passes out of Load to the
  // caller, and the failure tests depend on that.
  std::unique_ptr<TConvertSession> Load(const fs::path& file) {
    std::unique_ptr<TTaskSession> session = factory_.CreateSession(file);
    auto* typed = dynamic_cast<TConvertSession*>(session.get());
    EXPECT_NE(typed, nullptr);
    session.release();
    return std::unique_ptr<TConvertSession>(typed);
  }

  // Declared before the ScopedEnv members, so it is built first and its path can be used in their
  // initializers. Members are destroyed in reverse order, so the environment is restored before
  // the directory goes away.
  testing::TempDir dir_;
  ScopedEnv config_;
  ScopedEnv data_;
  ScopedEnv docs_;
  TConvertSessionObjectFactory factory_;
};

// Compares the whole file byte for byte, which fixes the key order: convert type, common source
// keys, table keys, destination, row selection, then misc. ColumnIndexes {2, 0} is written
// one-based as "Columns=3|1". ItemWorkers is absent because it keeps its default.
TEST_F(ConvertSessionTest, TableSessionWritesItsKeysInOrder) {
  auto session = NewSession("TableToMongoCollection");
  auto& source = static_cast<TFakeTableSourceOptions&>(session->SourceSetOptions().SourceOptions());
  source.Table = "orders";
  source.ColumnIndexes = {2, 0};
  source.ColumnNames = {"qty", "id"};
  auto& dest = static_cast<TFakeCollectionDestOptions&>(session->DestSetOptions().DestOptions());
  dest.Collection = "Orders";
  dest.DestFields = {"qty", "id"};
  session->MiscOptions().LogFile = "/tmp/x.log";
  const fs::path file = dir_ / "orders.uld";
  session->SaveToFile(file);
  EXPECT_EQ(testing::FileBytes(file),
            "[Convert]\r\nConvertType=TableToMongoCollection\r\nSourceType=Table\r\nDestType=MongoCollection\r\n"
            "SourceStoreType=\r\nColumns=3|1\r\nSelectedColumnNames=qty|id\r\nMapColumns=0\r\nSourceSchema=\r\n"
            "ShowViews=0\r\nSourceTable=orders\r\nCollection=Orders\r\nLoadType=Append\r\nDestFields=qty|id\r\n"
            "LoadRowsType=\r\nLoadRows=0\r\nSkipRows=0\r\nErrorsToAllow=50\r\nLogFile=/tmp/x.log\r\n");
}

// Saving with 3 workers writes the key and loading reads 3 back. Hand-edited values are then
// forced into range on load: 0 and -2 become 1, and 500 becomes 64.
TEST_F(ConvertSessionTest, ItemWorkersAreWrittenOnlyWhenNotOneAndReadWithinBounds) {
  auto session = NewSession("TableToMongoCollection");
  static_cast<TFakeTableSourceOptions&>(session->SourceSetOptions().SourceOptions()).Table = "orders";
  session->MiscOptions().ItemWorkers = 3;
  const fs::path file = dir_ / "orders.uld";
  session->SaveToFile(file);
  EXPECT_NE(testing::FileBytes(file).find("\r\nItemWorkers=3\r\n"), std::string::npos) << testing::FileBytes(file);
  EXPECT_EQ(Load(file)->MiscOptions().ItemWorkers, 3);
  const std::string saved = testing::FileBytes(file);
  for (const auto& [text, workers] : std::vector<std::pair<std::string, int>>{{"0", 1}, {"-2", 1}, {"500", 64}}) {
    std::string bytes = saved;
    // 13 is the length of "ItemWorkers=3", so exactly that key and value are replaced.
    bytes.replace(bytes.find("ItemWorkers=3"), 13, "ItemWorkers=" + text);
    // Written in binary mode so the CRLF line ends of the saved text stay unchanged.
    std::ofstream(file, std::ios::binary) << bytes;
    EXPECT_EQ(Load(file)->MiscOptions().ItemWorkers, workers) << text;
  }
}

// One convert type together with the file extension its session file is saved under.
struct RoundTripCase {
  const char* convertType;
  const char* extension;
};

class SessionRoundTripTest : public ConvertSessionTest, public ::testing::WithParamInterface<RoundTripCase> {};

// The dynamic_casts let one test body serve all four convert types. Each block sets only the
// options that the session of that type actually has.
TEST_P(SessionRoundTripTest, SavedAndLoadedSessionsCompareEqual) {
  auto session = NewSession(GetParam().convertType);
  TSourceOptions& source = session->SourceSetOptions().SourceOptions();
  if (auto* table = dynamic_cast<TFakeTableSourceOptions*>(&source)) table->Table = "orders";
  if (auto* query = dynamic_cast<TFakeQuerySourceOptions*>(&source)) {
    query->Sql = "select *\r\nfrom\r\norders;";
  }
  // Present only for the set convert types, whose source is a list of chosen tables.
  if (auto* set = dynamic_cast<TNItemSourceSetOptions*>(&session->SourceSetOptions())) {
    set->SourceChoice().Items.SelectedItems = {"orders", "people"};
    set->SourceChoice().Schema.SourceSchema = "main";
    // The item's options stand on the first table of the choice, as after loading.
    source.SetSchemaName("main");
  }
  // Present only for the many-to-many type. The second entry uses the literal "To Be Created" as
  // its destination name.
  if (auto* map = dynamic_cast<TNToNItemMapOptions*>(&session->ItemMapOptions())) {
    map->Items() = {{true, "orders", "Orders"}, {true, "people", "To Be Created"}};
  }
  // MapColumns is set so the column choice is written and read back, not dropped on load.
  source.MapColumns = true;
  source.ColumnIndexes = {1, 0};
  source.ColumnNames = {"item", "id"};
  if (auto* dest = dynamic_cast<TFakeCollectionDestOptions*>(&session->DestSetOptions().DestOptions())) {
    dest->Collection = "Target";
    dest->DestFields = {"item", "id"};
  }
  session->RowsSelectOptions().LoadRowsType = "Part";
  session->RowsSelectOptions().LoadRows = 7;
  session->RowsSelectOptions().SkipRows = 1;
  session->MiscOptions().ErrorsToAllow = 3;
  session->MiscOptions().LogFile = (dir_ / "run.log").string();

  const fs::path file = dir_ / (std::string("s") + GetParam().extension);
  session->SaveToFile(file);
  auto loaded = Load(file);
  // Checked in both directions because each Equals casts the other object to its own type, so one
  // direction alone could pass by accident.
  EXPECT_TRUE(session->Equals(*loaded));
  EXPECT_TRUE(loaded->Equals(*session));
  // A session that was just loaded must not count as changed.
  EXPECT_FALSE(loaded->IsModified());
  EXPECT_EQ(loaded->ConvertTypeOptions().ConvertType, GetParam().convertType);

  // A changed group makes them differ.
  loaded->MiscOptions().ErrorsToAllow = 4;
  // Changing ErrorsToAllow alone is enough to make the sessions unequal, so the misc group takes
  // part in Equals.
  EXPECT_FALSE(session->Equals(*loaded));
}

// The name generator uses the convert type, which contains only letters, so each instance gets a
// valid and readable gtest name.
INSTANTIATE_TEST_SUITE_P(ConvertTypes, SessionRoundTripTest,
                         ::testing::Values(RoundTripCase{"TableToMongoCollection", ".uld"},
                                           RoundTripCase{"QueryToMongoCollection", ".ulq"},
                                           RoundTripCase{"TableSetToMongoCollection", ".uls"},
                                           RoundTripCase{"TableSetToMongoCollectionSet", ".ula"}),
                         [](const auto& info) { return std::string(info.param.convertType); });

// CRLF inside the SQL is saved as "{<br>}" so the value fits on one INI line, and loading turns it
// back into CRLF.
TEST_F(ConvertSessionTest, SqlLinesAreKeptOnOneLine) {
  auto session = NewSession("QueryToMongoCollection");
  auto& query = static_cast<TFakeQuerySourceOptions&>(session->SourceSetOptions().SourceOptions());
  query.Sql = "select *\r\nfrom\r\norders;";
  const fs::path file = dir_ / "q.ulq";
  session->SaveToFile(file);
  EXPECT_NE(testing::FileBytes(file).find("Sql=select *{<br>}from{<br>}orders;\r\n"), std::string::npos);
  auto loaded = Load(file);
  auto& back = static_cast<TFakeQuerySourceOptions&>(loaded->SourceSetOptions().SourceOptions());
  EXPECT_EQ(back.Sql, "select *\r\nfrom\r\norders;");
  // Loading opened the query; the reader gets it without the semicolon.
  EXPECT_EQ(back.ReaderSql, "select *\r\nfrom\r\norders");
  // The column names and the three sample rows come from the orders table that the last word of
  // the query names.
  EXPECT_EQ(back.AllColumnNames(), (std::vector<std::string>{"id", "item", "qty"}));
  EXPECT_EQ(back.SampleRows().size(), 3u);
}

// Names with a blank and with double quotes must come back exactly and in the same order. Each
// name is given a table so every chosen item exists in MemoryTables().
TEST_F(ConvertSessionTest, SelectedItemsWithBlanksAndQuotesReadBack) {
  auto session = NewSession("TableSetToMongoCollection");
  auto& set = static_cast<TNItemSourceSetOptions&>(session->SourceSetOptions());
  MemoryTables()["a b"] = MemoryTables()["people"];
  MemoryTables()["say \"x\""] = MemoryTables()["people"];
  set.SourceChoice().Items.SelectedItems = {"a b", "people", "say \"x\""};
  const fs::path file = dir_ / "set.uls";
  session->SaveToFile(file);
  auto loaded = Load(file);
  auto& back = static_cast<TNItemSourceSetOptions&>(loaded->SourceSetOptions());
  EXPECT_EQ(back.SourceChoice().Items.SelectedItems, (std::vector<std::string>{"a b", "people", "say \"x\""}));
}

// The saved order is SourceSchema, then ShowViews, then SelectedItems, then Columns. The chosen
// schema "main" is the one read back, not the schema held by the item's options.
TEST_F(ConvertSessionTest, ChosenSchemaIsKeptOverTheItemsSchema) {
  auto session = NewSession("TableSetToMongoCollection");
  auto& set = static_cast<TNItemSourceSetOptions&>(session->SourceSetOptions());
  set.SourceChoice().Items.SelectedItems = {"people"};
  set.SourceChoice().Schema.SourceSchema = "main";
  const fs::path file = dir_ / "schema.uls";
  session->SaveToFile(file);
  const std::string text = testing::FileBytes(file);
  EXPECT_NE(text.find("SourceSchema=main\r\nShowViews=0\r\nSelectedItems=people\r\nColumns="), std::string::npos)
      << text;
  auto loaded = Load(file);
  EXPECT_EQ(static_cast<TNItemSourceSetOptions&>(loaded->SourceSetOptions()).SourceChoice().Schema.SourceSchema,
            "main");
}

// An older file layout: the selected items are separated by commas and there is no MapColumns key.
// Without MapColumns, the "Columns=2" choice is ignored and every column is kept.
TEST_F(ConvertSessionTest, ManyToOneFileWithoutMapColumnsKeepsAllColumns) {
  const fs::path file = dir_ / "old.uls";
  std::ofstream(file) << "[Convert]\r\nConvertType=TableSetToMongoCollection\r\nSelectedItems=people,orders\r\n"
                         "Columns=2\r\nCollection=All\r\n";
  auto loaded = Load(file);
  TSourceOptions& source = loaded->SourceSetOptions().SourceOptions();
  EXPECT_TRUE(source.ColumnIndexes.empty());
  EXPECT_EQ(source.AllColumnNames(), (std::vector<std::string>{"id", "name"}));  // first table read
  EXPECT_EQ(loaded->ItemCount(), 2);
}

// Loading a set session with no SelectedItems throws std::out_of_range, which leaves Load through
// EXPECT_THROW.
TEST_F(ConvertSessionTest, ManyItemSessionWithoutTablesFailsToLoad) {
  const fs::path file = dir_ / "empty.uls";
  std::ofstream(file) << "[Convert]\r\nConvertType=TableSetToMongoCollection\r\n";
  EXPECT_THROW(Load(file), std::out_of_range);
}

// Any other exception type escapes the catch and fails the test, and a load that succeeds reaches
// FAIL.
TEST_F(ConvertSessionTest, ColumnsThatAreNotNumbersFailTheLoad) {
  const fs::path file = dir_ / "bad.uld";
  std::ofstream(file) << "[Convert]\r\nConvertType=TableToMongoCollection\r\nColumns=1|x\r\nSourceTable=orders\r\n";
  try {
    Load(file);
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
  }
}

// ---------------------------------------------------------------------------
// Runs through the executor.

struct RunRig {
  // Collects every line the executor reports, in order.
  RecordingOutputer outputer;
  BatchGridModel grid;
  // Owned here because the executor keeps only a pointer to it. It is declared before executor, so
  // the executor is destroyed first.
  std::unique_ptr<TGridBatchOutputer> batch;
  TConvertSessionExecutor executor;

  // The batch outputer is attached only when withBatch is true. The return value is Execute's own
  // result, which is true even in the tests where an item fails or the run is stopped.
  bool Run(TConvertSession& session, bool withBatch = false) {
    if (withBatch) {
      batch = std::make_unique<TGridBatchOutputer>(grid);
      executor.SetBatchOutputer(batch.get());
    }
    executor.SetSession(session);
    executor.SetOutputer(outputer);
    executor.Converter().SetNotCreateEmptyExportFile(false);
    return executor.Execute();
  }
};

// The run reports exactly six lines and writes both people rows in table order.
TEST_F(ConvertSessionTest, OneItemRunReportsItsLines) {
  auto session = NewSession("TableToMongoCollection");
  auto& source = static_cast<TFakeTableSourceOptions&>(session->SourceSetOptions().SourceOptions());
  source.Table = "people";
  auto& dest = static_cast<TFakeCollectionDestOptions&>(session->DestSetOptions().DestOptions());
  dest.Collection = "People";
  dest.DestFields = {"id", "name"};
  RunRig rig;
  EXPECT_TRUE(rig.Run(*session));
  ASSERT_EQ(rig.outputer.lines.size(), 6u);
  EXPECT_EQ(rig.outputer.lines[0], "Start Convert");
  EXPECT_EQ(rig.outputer.lines[1], "From Table: people");
  EXPECT_EQ(rig.outputer.lines[2], "To Memory: People");
  // The elapsed time varies between runs, so only the prefix is checked; rfind with start 0 is
  // true only when the line starts with it.
  EXPECT_EQ(rig.outputer.lines[3].rfind("2 records    Elapsed: 00:00:", 0), 0u) << rig.outputer.lines[3];
  EXPECT_EQ(rig.outputer.lines[4], "Total Convert Records: 2");
  EXPECT_EQ(rig.outputer.lines[5], "End Convert");
  EXPECT_EQ(dest.Writer().records, (testing::Rows{{"1", "Ann"}, {"2", "Bob"}}));
}

// The query's last word picks the cities table. Indexes {2, 0} write zip before id, which reverses
// their table order.
TEST_F(ConvertSessionTest, ColumnChoiceByNamesReordersColumns) {
  auto session = NewSession("QueryToMongoCollection");
  auto& query = static_cast<TFakeQuerySourceOptions&>(session->SourceSetOptions().SourceOptions());
  query.Sql = "select * from cities";
  query.ColumnIndexes = {2, 0};  // Columns=3|1
  query.ColumnNames = {"zip", "id"};
  auto& dest = static_cast<TFakeCollectionDestOptions&>(session->DestSetOptions().DestOptions());
  dest.Collection = "Cities";
  dest.DestFields = {"zip", "id"};
  RunRig rig;
  EXPECT_TRUE(rig.Run(*session));
  EXPECT_EQ(dest.Writer().records, (testing::Rows{{"0150", "1"}, {"00100", "2"}}));
}

// Position 8 lies beyond the five columns of cities, and each written record still holds all five
// values. With DestFields empty, PrepareWriter supplies 64 generic field names, so five values
// fit.
TEST_F(ConvertSessionTest, PositionsBeyondTheTableSelectAllColumns) {
  auto session = NewSession("TableToMongoCollection");
  auto& source = static_cast<TFakeTableSourceOptions&>(session->SourceSetOptions().SourceOptions());
  source.Table = "cities";
  source.ColumnIndexes = {8};  // Columns=9 on five columns
  auto& dest = static_cast<TFakeCollectionDestOptions&>(session->DestSetOptions().DestOptions());
  dest.Collection = "Cities";
  RunRig rig;
  EXPECT_TRUE(rig.Run(*session));
  ASSERT_EQ(dest.Writer().records.size(), 2u);
  EXPECT_EQ(dest.Writer().records[0].size(), 5u);
}

// The second of three items names a table that does not exist. The run still returns true, reports
// the error, and sums only the items that worked: 3 orders + 2 people = 5 records.
TEST_F(ConvertSessionTest, TableSetWithAFailingSecondTable) {
  auto session = NewSession("TableSetToMongoCollectionSet");
  auto& map = static_cast<TNToNItemMapOptions&>(session->ItemMapOptions());
  auto& set = static_cast<TNItemSourceSetOptions&>(session->SourceSetOptions());
  set.SourceChoice().Items.SelectedItems = {"orders", "missing", "people"};
  map.Items() = {{true, "orders", "Orders"}, {true, "missing", "Missing"}, {true, "people", "TO BE CREATED"}};
  RunRig rig;
  // One grid row per item, in the order of the selection.
  rig.grid.Rows = {{"orders", "", "", "", {}}, {"missing", "", "", "", {}}, {"PEOPLE", "", "", "", {}}};
  EXPECT_TRUE(rig.Run(*session, true));
  const auto& lines = rig.outputer.lines;
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("Convert Failed"));
  EXPECT_TRUE(has("ConvertSessionExecutor.Convert ConvertSession.ConfigOne(1) Exception"));
  EXPECT_TRUE(has("Table not found: missing"));
  const auto total = std::find(lines.begin(), lines.end(), "Total 3 tables");
  ASSERT_NE(total, lines.end());
  EXPECT_EQ(std::vector<std::string>(total, lines.end()),
            (std::vector<std::string>{"Total 3 tables", "Converted 2 tables", "Succeeded 2 tables",
                                      "Failed (partly) 1 tables", "Failed (partly) tables:", "Item on index: 1"}));
  EXPECT_TRUE(has("Total Convert Records: 5"));
  EXPECT_EQ(rig.grid.Rows[0].Status, "Success");
  EXPECT_EQ(rig.grid.Rows[0].Records, "3");
  EXPECT_EQ(rig.grid.Rows[0].Dest, "Orders");
  EXPECT_EQ(rig.grid.Rows[1].Status, "Failed");
  EXPECT_EQ(rig.grid.Rows[1].Records, "");
  EXPECT_EQ(rig.grid.Rows[2].Status, "Success");
  // The map entry reads "TO BE CREATED" in capitals, yet the destination shown is the table's own
  // name.
  EXPECT_EQ(rig.grid.Rows[2].Dest, "people");  // "To Be Created" in any case: named after the table
}

// Two tables go into one collection. beforeWork and afterWork each being 1 shows the writer is
// prepared and finished once for the whole set, not once per table; 2 + 1 = 3 records.
TEST_F(ConvertSessionTest, ManyToOneSetWritesOneCollection) {
  auto session = NewSession("TableSetToMongoCollection");
  MemoryTables()["people2"] = {{"id", "name"}, {{"3", "Cy"}}};
  auto& set = static_cast<TNItemSourceSetOptions&>(session->SourceSetOptions());
  set.SourceChoice().Items.SelectedItems = {"people", "people2"};
  auto& dest = static_cast<TFakeCollectionDestOptions&>(session->DestSetOptions().DestOptions());
  dest.Collection = "People";
  dest.DestFields = {"id", "name"};
  RunRig rig;
  EXPECT_TRUE(rig.Run(*session));
  EXPECT_EQ(dest.Writer().records, (testing::Rows{{"1", "Ann"}, {"2", "Bob"}, {"3", "Cy"}}));
  EXPECT_EQ(dest.Writer().beforeWork, 1);
  EXPECT_EQ(dest.Writer().afterWork, 1);
  EXPECT_EQ(rig.executor.TotalRecords(), 3);
}

// The message pump runs during the conversion and asks for a stop while Status().Done is 1. The
// summary then counts one converted item that did not succeed, and lists it by its SourceText.
TEST_F(ConvertSessionTest, StopDuringTheFirstOfThreeItems) {
  auto session = NewSession("TableSetToMongoCollectionSet");
  auto& map = static_cast<TNToNItemMapOptions&>(session->ItemMapOptions());
  auto& set = static_cast<TNItemSourceSetOptions&>(session->SourceSetOptions());
  set.SourceChoice().Items.SelectedItems = {"orders", "people", "cities"};
  map.Items() = {{true, "orders", ""}, {true, "people", ""}, {true, "cities", ""}};
  RunRig rig;
  rig.executor.Converter().SetMessagePump([&] {
    if (rig.executor.Converter().Status().Done == 1) rig.executor.Stop();
  });
  EXPECT_TRUE(rig.Run(*session));
  const auto& lines = rig.outputer.lines;
  const auto total = std::find(lines.begin(), lines.end(), "Total 3 tables");
  ASSERT_NE(total, lines.end());
  EXPECT_EQ(std::vector<std::string>(total, lines.end()),
            (std::vector<std::string>{"Total 3 tables", "Converted 1 tables", "Succeeded 0 tables",
                                      "Failed (partly) 1 tables", "Failed (partly) tables:",
                                      "DB: memory, Table: orders"}));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Stopped"), lines.end());
  // After Execute returns, the stop flag no longer reads as set.
  EXPECT_FALSE(rig.executor.IsStopped());
}

}  // namespace
}  // namespace velmora
