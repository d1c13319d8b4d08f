/*
 * Checks the options that send a conversion into database collections: the destination's session
 * keys with their defaults and bounds, the container of existing collections, the collection and
 * field maps with their quoting, the field-map text form, and the factory that makes them.
 * MongoSessionTest then loads whole session files and converts DBF tables into a FerretDB server
 * started once for the suite. It checks each collection against the table rows using the
 * velmora-dbf tool and a Python script, and skips that check when the tool is not built. Each test
 * writes into a database named after itself.
 */
#include "session/mongo_collection_options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../source/source_test_folder.h"
#include "engine/db_convert_object_factory.h"
#include "engine/engine_test_doubles.h"
#include "engine/mongo_convert_object_factory.h"
#include "engine/mongo_writer.h"
#include "engine/session_executor.h"
#include "mongo/mongo_logon.h"
#include "platform/ini_file.h"
#include "session/convert_session.h"
#include "session/db_source_options.h"
#include "session/session_object_factory.h"
#include "source/db_logon.h"
#include "source/db_object_factory.h"
#include "support/env_guard.h"
#include "support/ferretdb_server.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FerretDbServer;

// Builds an ini from CRLF text so each test can state its keys inline.
IniFile Ini(const std::string& text) { return IniFile::FromText(text); }

// ---------------------------------------------------------------------------
// Session keys and field-map texts.

TEST(MongoCollectionOptionsTest, DestFieldsAndSettingsRoundTrip) {
  TMongoCollectionDestOptions options;
  // A file with only these keys leaves BatchSize and UseSourceTypes at their defaults.
  options.LoadFromIni(Ini("[Convert]\r\nCollection=orders\r\nLoadType=Replace\r\nDestFields=a|b|c\r\n"), "Convert");
  EXPECT_EQ(options.Collection, "orders");
  EXPECT_EQ(options.Settings.LoadType, "Replace");
  EXPECT_EQ(options.DestFields, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(options.Settings.BatchSize, 1000);        // older files: the default
  EXPECT_TRUE(options.Settings.UseSourceTypes);      // older files: on
  EXPECT_EQ(options.Description(), "Collection: orders");
  EXPECT_EQ(options.DestName(), "orders");
  EXPECT_TRUE(options.NeedRefreshAfterNTo1First());
  EXPECT_TRUE(options.CanConvert());

  options.Settings.BatchSize = 250;
  options.Settings.UseSourceTypes = false;
  IniFile ini;
  // Saving writes the keys in a fixed order and leaves out InsertWorkers while it holds its
  // default.
  options.SaveToIni(ini, "Convert");
  EXPECT_EQ(ini.Text(),
            "[Convert]\r\nCollection=orders\r\nLoadType=Replace\r\nDestFields=a|b|c\r\nBatchSize=250\r\n"
            "UseSourceTypes=0\r\n");
  TMongoCollectionDestOptions back;
  back.LoadFromIni(ini, "Convert");
  EXPECT_TRUE(back.Equals(options));
  back.Collection = "other";
  EXPECT_FALSE(back.Equals(options));

  // InsertWorkers is written only when it is not the default, and read within its bounds.
  options.Settings.InsertWorkers = 4;
  IniFile workers;
  options.SaveToIni(workers, "Convert");
  EXPECT_NE(workers.Text().find("\r\nInsertWorkers=4\r\n"), std::string::npos) << workers.Text();
  back.LoadFromIni(workers, "Convert");
  EXPECT_EQ(back.Settings.InsertWorkers, 4);

  TMongoCollectionDestOptions empty;
  // A negative BatchSize falls back to 1000, and an InsertWorkers of 99 is clamped to the maximum.
  // Loading a section without the key then resets InsertWorkers to its default, so a load keeps
  // nothing from an earlier one.
  empty.LoadFromIni(Ini("[Convert]\r\nDestFields=\r\nBatchSize=-4\r\nInsertWorkers=99\r\n"), "Convert");
  EXPECT_TRUE(empty.DestFields.empty());
  EXPECT_EQ(empty.Settings.BatchSize, 1000);
  EXPECT_EQ(empty.Settings.InsertWorkers, TMongoLoadSettings::kMaxInsertWorkers);
  empty.LoadFromIni(Ini("[Convert]\r\n"), "Convert");
  EXPECT_EQ(empty.Settings.InsertWorkers, TMongoLoadSettings::kDefaultInsertWorkers);
}

TEST(MongoCollectionOptionsTest, ContainerKeysAndNewDestinations) {
  // Without a logon the container lists no collections.
  TMongoCollectionsContainOptions container;  // no logon: no collections
  EXPECT_TRUE(container.ExistingCollections.empty());
  container.LoadFromIni(Ini("[Convert]\r\nLoadType=Append\r\n"), "Convert");
  EXPECT_EQ(container.Settings.LoadType, "Append");
  // Whether a destination is new is decided ignoring case, so Orders and items match existing
  // collections.
  container.ExistingCollections = {"orders", "Items"};
  EXPECT_FALSE(container.IsNewDest("Orders"));
  EXPECT_FALSE(container.IsNewDest("items"));
  EXPECT_TRUE(container.IsNewDest("invoices"));

  TMongoCollectionDestOptions dest;
  dest.AddField({"x", "", "", false});
  // ConfigureItem names the collection, copies the container's LoadType and clears any fields
  // added before.
  container.ConfigureItem(dest, "Orders");
  EXPECT_EQ(dest.Collection, "Orders");
  EXPECT_EQ(dest.Settings.LoadType, "Append");
  EXPECT_TRUE(dest.DestFields.empty());
}

TEST(MongoCollectionOptionsTest, CollectionAndFieldsMaps) {
  TItemMapItems items;
  TMongoCollectionItemMapDestColumnOptions options;
  options.SetItems(items);
  // In CollectionMaps, -1 selects an entry and 0 leaves it out of the items, so only ORDERS
  // becomes an item. FieldsMaps is a comma list of table=map entries and keeps both tables' maps,
  // even the one with no item.
  options.LoadFromIni(Ini("[Convert]\r\nCollectionMaps=-1;ORDERS;orders|0;ITEMS;items\r\n"
                          "FieldsMaps=ORDERS=-1;ID;_id;;0|0;NOTE;;;0,\"new items=-1;A;a;;0\"\r\n"),
                      "Convert");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], (TItemMapItem{true, "ORDERS", "orders"}));
  EXPECT_EQ(options.DestNameAt(0), "orders");
  EXPECT_EQ(options.FieldsMapOf("ORDERS"), "-1;ID;_id;;0|0;NOTE;;;0");
  EXPECT_EQ(options.FieldsMapOf("new items"), "-1;A;a;;0");

  IniFile ini;
  options.SaveToIni(ini, "Convert");
  // Only the selected item is written back, while both field maps are written, the second still
  // quoted.
  EXPECT_EQ(ini.ReadString("Convert", "CollectionMaps"), "-1;ORDERS;orders");
  EXPECT_EQ(ini.ReadString("Convert", "FieldsMaps"), "ORDERS=-1;ID;_id;;0|0;NOTE;;;0,\"new items=-1;A;a;;0\"");

  TMongoCollectionItemMapDestColumnOptions other;
  TItemMapItems otherItems;
  other.SetItems(otherItems);
  other.LoadFromIni(ini, "Convert");
  EXPECT_TRUE(other.Equals(options));
  // Equals covers the field maps, so dropping one breaks equality.
  other.FieldsMaps.pop_back();
  EXPECT_FALSE(other.Equals(options));

  try {
    // A selection flag that is not a boolean stops the load with an exception naming the value.
    options.LoadFromIni(Ini("[Convert]\r\nCollectionMaps=yes;A;a\r\n"), "Convert");
    ADD_FAILURE() << "a non-boolean selection was read";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "'yes' is not a valid boolean value");
  }
}

// Names holding the separators of the list keys are written quoted and read back
// whole; names without them are written as before.
struct SeparatorNameCase {
  // Suffix of the test instance's name.
  const char* name;
  const char* table;
  const char* collection;
  const char* field;
  // The CollectionMaps entry expected for this table and collection.
  const char* collectionMaps;  // as written
};

class SeparatorNameTest : public ::testing::TestWithParam<SeparatorNameCase> {};

// Saves one item whose table, collection and field hold the separator under test, next to a plain
// item. It then loads the maps and the destination's DestFields back and expects every name whole.
TEST_P(SeparatorNameTest, CollectionAndFieldMapsRoundTrip) {
  const SeparatorNameCase& c = GetParam();
  TItemMapItems items{{true, c.table, c.collection}, {true, "plain", "plain_c"}};
  TMongoCollectionItemMapDestColumnOptions options;
  options.SetItems(items);
  options.FieldsMaps = {{c.table, TFieldsMapStringTranslator::Format({{true, "ID", c.field, "", false}})},
                        {"plain", "-1;ID;_id;;0"}};
  IniFile ini;
  options.SaveToIni(ini, "Convert");
  // The plain item follows the named one, unquoted.
  EXPECT_EQ(ini.ReadString("Convert", "CollectionMaps"), std::string(c.collectionMaps) + "|-1;plain;plain_c");

  TItemMapItems loadedItems;
  TMongoCollectionItemMapDestColumnOptions loaded;
  loaded.SetItems(loadedItems);
  loaded.LoadFromIni(ini, "Convert");
  EXPECT_EQ(loadedItems, items);
  EXPECT_EQ(loaded.FieldsMaps, options.FieldsMaps);
  const auto parts = TFieldsMapStringTranslator::Parse(loaded.FieldsMapOf(c.table));
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].DestField, c.field);

  TMongoCollectionDestOptions dest;
  dest.DestFields = {c.field, "b"};
  IniFile destIni;
  dest.SaveToIni(destIni, "Convert");
  TMongoCollectionDestOptions destLoaded;
  destLoaded.LoadFromIni(destIni, "Convert");
  EXPECT_EQ(destLoaded.DestFields, dest.DestFields);
}

// Names with a semicolon, bar or comma are quoted. The table "q"=1 is quoted with each quote
// doubled, while the collection c"d is written bare. Blanks need no quotes.
INSTANTIATE_TEST_SUITE_P(
    Names, SeparatorNameTest,
    ::testing::Values(SeparatorNameCase{"Semicolon", "a;b", "c;d", "x;y", "-1;\"a;b\";\"c;d\""},
                      SeparatorNameCase{"Bar", "a|b", "c|d", "x|y", "-1;\"a|b\";\"c|d\""},
                      SeparatorNameCase{"Comma", "a,b", "c,d", "x,y", "-1;\"a,b\";\"c,d\""},
                      SeparatorNameCase{"QuoteAndEquals", "\"q\"=1", "c\"d", "f=g", "-1;\"\"\"q\"\"=1\";c\"d"},
                      SeparatorNameCase{"Blank", "my table", "my coll", "my field", "-1;my table;my coll"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MongoCollectionOptionsTest, FieldMapTexts) {
  using P = TFieldsMapStringTranslator::Part;
  // Both -1 and True read as selected and 0 as not, and an entry may stop after its destination
  // field.
  const auto parts = TFieldsMapStringTranslator::Parse("-1;NAME;name;;0|0;AGE;;;0|True;X;y");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_TRUE(parts[0].Selected);
  EXPECT_EQ(parts[0].SourceColumn, "NAME");
  EXPECT_EQ(parts[0].DestField, "name");
  EXPECT_FALSE(parts[1].Selected);
  EXPECT_TRUE(parts[2].Selected);
  // An unselected entry keeps only its source column; its destination and the fourth field are
  // emptied and its last flag is written 0, whatever they held.
  EXPECT_EQ(TFieldsMapStringTranslator::Format({P{true, "NAME", "name", "", false}, P{false, "AGE", "age", "x", true}}),
            "-1;NAME;name;;0|0;AGE;;;0");
  EXPECT_TRUE(TFieldsMapStringTranslator::Parse("").empty());

  TMongoCollectionItemMapDestColumnOptions options;
  TFieldsMapper mapper(options);
  // With no stored map, every column maps to a field of its own name, selected.
  EXPECT_EQ(mapper.FieldsMapFor("T", {"A", "B"}), "-1;A;A;;0|-1;B;B;;0");
  EXPECT_FALSE(mapper.Execute("T", {"A", "B"}));  // no dialog in this build
  // The runner gets the map text, edits it in place and returns whether it was accepted. An
  // accepted text is stored as the table's field map and returned from then on.
  mapper.SetDialogRunner([](const std::string&, std::string& text) {
    text = "-1;A;alpha;;0|0;B;;;0";
    return true;
  });
  EXPECT_TRUE(mapper.Execute("T", {"A", "B"}));
  EXPECT_EQ(options.FieldsMapOf("T"), "-1;A;alpha;;0|0;B;;;0");
  EXPECT_EQ(mapper.FieldsMapFor("T", {"A", "B"}), "-1;A;alpha;;0|0;B;;;0");
}

TEST(MongoCollectionOptionsTest, TheSessionFactoryMakesThemForACollection) {
  TConvertSessionObjectFactory factory;
  // All three are made for the "MongoCollection" destination type or by the item-map factory.
  EXPECT_NE(dynamic_cast<TMongoCollectionDestOptions*>(factory.NewDestOptions("MongoCollection").get()), nullptr);
  EXPECT_NE(dynamic_cast<TMongoCollectionsContainOptions*>(factory.NewDestSetContainOptions("MongoCollection").get()),
            nullptr);
  EXPECT_NE(dynamic_cast<TMongoCollectionItemMapDestColumnOptions*>(factory.NewItemMapDestColumnOptions().get()),
            nullptr);
}

// ---------------------------------------------------------------------------
// Sessions of every convert type from their files, into a real server.

testing::SqlTestTable OrdersTable() {
  testing::SqlTestTable table;
  table.fields = {{"ID", 'N', 5, 0}, {"ITEM", 'C', 10, 0}, {"CODE", 'C', 6, 0}};
  // ID 1 appears twice and CODE holds texts with leading zeros, so later tests can see a refused
  // duplicate and text kept as text.
  table.records = {{{"1", "pen", "00123"}}, {{"2", "ink", "0042"}}, {{"1", "dup", "7"}}, {{"3", "pad", "x"}}};
  return table;
}

class MongoSessionTest : public ::testing::Test {
 protected:
  // Starts one server for the whole suite; SetUp asserts it came up and shows its error otherwise.
  static void SetUpTestSuite() {
    server_.Start();
  }
  static void TearDownTestSuite() {
    server_.Stop();
  }

  // Each test writes both tables into its own folder, logs on to it and to the server, and
  // publishes the factories. TearDown withdraws them all so no later test reaches these objects.
  void SetUp() override {
    VELMORA_REQUIRE_FERRETDB();
    ASSERT_NE(server_.get(), nullptr) << server_.Error();
    testing::WriteSqlTestTable((folder_ / "orders.dbf").string(), OrdersTable());
    testing::WriteSqlTestTable((folder_ / "archive.dbf").string(), testing::CustomerTable());
    dbFactory_.Logon().LogonFromParams({{"dbf_database", folder_.Path().string()}, {"dbf_format", "dfAuto"}});
    dbConvert_.SetConnection(dbFactory_.Connection());
    SetSourceObjectFactories(&dbFactory_, &dbConvert_);
    Logon(server_->Port());
  }
  void TearDown() override {
    SetMongoConvertObjectFactory(nullptr);
    SetMongoObjectFactory(nullptr);
    SetSourceObjectFactories(nullptr, nullptr);
  }

  // Can be called again with another port to move the session onto another server, as the
  // stopped-server test does. The database is named after the running test, so tests do not share
  // documents.
  void Logon(int port) {
    ASSERT_TRUE(mongo_.Logon().LogonFromParams(
        {{"mongo_host", "127.0.0.1"}, {"mongo_port", std::to_string(port)}, {"mongo_database", Db()}}));
    mongoConvert_.SetConnection(mongo_.Connection());
    SetMongoObjectFactory(&mongo_);
    SetMongoConvertObjectFactory(&mongoConvert_);
  }

  static std::string Db() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  std::unique_ptr<TConvertSession> Load(const std::string& name, const std::string& text) {
    const fs::path file = folder_ / name;
    testing::WriteFile(file, text);
    std::unique_ptr<TTaskSession> session = sessionFactory_.CreateSession(file);
    auto* typed = dynamic_cast<TConvertSession*>(session.get());
    EXPECT_NE(typed, nullptr);
    session.release();
    return std::unique_ptr<TConvertSession>(typed);
  }

  // Runs the session; returns the output lines joined.
  std::string Run(TConvertSession& session, TConvertSessionExecutor& executor) {
    executor.SetSession(session);
    executor.SetOutputer(outputer_);
    outputer_.lines.clear();
    EXPECT_TRUE(executor.Execute());
    std::string lines;
    for (const auto& line : outputer_.lines) lines += line + "\n";
    return lines;
  }

  // Runs the server's count command and reads its n field.
  long long Count(const std::string& collection) {
    auto command = TBSONDocument::Create();
    command->Set_Item("count", collection);
    return mongo_.Connection().RunCommand(command)->Get_Item("n").ToInt64();
  }

  // `velmora-dbf rows` of a table into a file.
  fs::path Rows(const std::string& table) {
    // Returns an empty path when the tool is not built; in that case ExpectCollectionMatches skips
    // before the path is used.
    const fs::path tool = fs::path(VELMORA_BINARY_DIR) / "tools/velmora-dbf/velmora-dbf";
    if (!fs::exists(tool)) return {};
    const fs::path out = folder_ / (table + ".jsonl");
    EXPECT_EQ(testing::RunProgram({tool.string(), "rows", (folder_ / (table + ".dbf")).string(), "--format", "jsonl"},
                                  out.string()),
              0);
    return out;
  }

  // Reads the collection back with pymongo and compares it with the table's rows.
  void ExpectCollectionMatches(const std::string& collection, const std::string& sources) {
    // GTEST_SKIP returns only from this helper and marks the test skipped; the rest of the calling
    // test still runs.
    if (!fs::exists(fs::path(VELMORA_BINARY_DIR) / "tools/velmora-dbf/velmora-dbf")) {
      GTEST_SKIP() << "velmora-dbf is not built: cmake --build <dir> --target velmora-dbf";
    }
    // The script gets one JSON spec with the port, the database, the collection and the list of
    // sources; a nonzero status fails the test and shows the script's output.
    const std::string spec = "{\"port\": " + std::to_string(server_->Port()) + ", \"db\": \"" + Db() +
                             "\", \"coll\": \"" + collection + "\", \"sources\": [" + sources + "]}";
    const fs::path out = folder_ / "compare.txt";
    const int status = testing::RunProgram(
        {"/usr/bin/python3", std::string(VELMORA_SOURCE_DIR) + "/tests/session/mongo_compare_collection.py", spec},
        out.string());
    EXPECT_EQ(status, 0) << testing::FileBytes(out);
  }

  // One source for the script: the rows file, a column-to-field map or null for names kept as they
  // are, a skip and limit, and a filter expression.
  std::string Source(const std::string& table, const std::string& map, int skip = 0, int limit = 0,
                     const std::string& where = "") {
    return "{\"rows\": \"" + Rows(table).string() + "\", \"map\": " + map + ", \"skip\": " + std::to_string(skip) +
           ", \"limit\": " + std::to_string(limit) + ", \"where\": \"" + where + "\"}";
  }

  static testing::SharedFerretDbServer server_;
  testing::SourceFolder folder_;
  // Declared after folder_, so the folder exists before its paths are taken.
  testing::EnvGuard config_{"XDG_CONFIG_HOME", (folder_ / "config").string()};
  testing::EnvGuard data_{"XDG_DATA_HOME", (folder_ / "data").string()};
  testing::EnvGuard docs_{"XDG_DOCUMENTS_DIR", (folder_ / "docs").string()};
  TDBObjectFactory dbFactory_{"Dbf"};
  TDBConvertObjectFactory dbConvert_;
  TMongoObjectFactory mongo_;
  TMongoConvertObjectFactory mongoConvert_;
  TConvertSessionObjectFactory sessionFactory_;
  testing::RecordingOutputer outputer_;
};

testing::SharedFerretDbServer MongoSessionTest::server_;

// Columns 1|3|4|5|6|7 pick every column but CITY; each test appends its own LoadType.
const char kTableSession[] =
    "[Convert]\r\nConvertType=TableToMongoCollection\r\nSourceType=Table\r\nDestType=MongoCollection\r\n"
    "Columns=1|3|4|5|6|7\r\nSelectedColumnNames=NAME|BALANCE|VISITS|SINCE|ACTIVE|NOTES\r\nMapColumns=1\r\n"
    "SourceSchema=\r\nShowViews=0\r\nSourceTable=CUSTOMER\r\nCollection=customers\r\n"
    "DestFields=name|balance|visits|since|active|notes\r\n";

TEST_F(MongoSessionTest, TableSessionWithFieldMapReplaceAndAppend) {
  const std::string map =
      "{\"NAME\": \"name\", \"BALANCE\": \"balance\", \"VISITS\": \"visits\", \"SINCE\": \"since\", "
      "\"ACTIVE\": \"active\", \"NOTES\": \"notes\"}";
  // Running Replace twice still leaves three records, because the second run replaces the
  // documents of the first.
  for (int run = 0; run < 2; ++run) {
    auto session = Load("c.uld", std::string(kTableSession) + "LoadType=Replace\r\n");
    TConvertSessionExecutor executor;
    const std::string lines = Run(*session, executor);
    EXPECT_TRUE(executor.FailedItems().empty()) << lines;
    EXPECT_EQ(executor.TotalRecords(), 3) << lines;
  }
  ExpectCollectionMatches("customers", Source("customer", map));

  // Append on top of those three gives 6, matched against two copies of the table.
  auto append = Load("a.uld", std::string(kTableSession) + "LoadType=Append\r\n");
  TConvertSessionExecutor executor;
  Run(*append, executor);
  EXPECT_EQ(Count("customers"), 6);
  ExpectCollectionMatches("customers", Source("customer", map) + "," + Source("customer", map));
}

TEST_F(MongoSessionTest, RowsWindowAndCharacterCodesStayText) {
  // SkipRows=1 and LoadRows=2 pass over pen and load ink and dup, so two records.
  auto session = Load("w.uld",
                      "[Convert]\r\nConvertType=TableToMongoCollection\r\nSourceType=Table\r\n"
                      "DestType=MongoCollection\r\nColumns=\r\nSelectedColumnNames=\r\nMapColumns=0\r\n"
                      "SourceSchema=\r\nShowViews=0\r\nSourceTable=ORDERS\r\nCollection=window\r\n"
                      "DestFields=ID|ITEM|CODE\r\nLoadType=Replace\r\nLoadRowsType=Part\r\nSkipRows=1\r\n"
                      "LoadRows=2\r\n");
  TConvertSessionExecutor executor;
  const std::string lines = Run(*session, executor);
  EXPECT_EQ(executor.TotalRecords(), 2) << lines;
  // "0042" stays a text: the source declares CODE as characters.
  ExpectCollectionMatches("window", Source("orders", "null", 1, 2));
}

TEST_F(MongoSessionTest, QuerySession) {
  auto session = Load("q.ulq",
                      "[Convert]\r\nConvertType=QueryToMongoCollection\r\nSourceType=Query\r\n"
                      "DestType=MongoCollection\r\nColumns=\r\nSelectedColumnNames=\r\nMapColumns=0\r\n"
                      "Sql=select NAME, VISITS, SINCE{<br>}from [CUSTOMER]{<br>}where VISITS > 1;\r\n"
                      "Collection=busy\r\nDestFields=name|visits|since\r\nLoadType=Replace\r\n");
  TConvertSessionExecutor executor;
  const std::string lines = Run(*session, executor);
  EXPECT_EQ(executor.TotalRecords(), 2) << lines;
  // VISITS > 1 keeps Alice and Carol, and the filter treats a missing VISITS as 0.
  ExpectCollectionMatches("busy", Source("customer", "{\"NAME\": \"name\", \"VISITS\": \"visits\", \"SINCE\": \"since\"}",
                                         0, 0, "(r['VISITS'] or 0) > 1"));
}

TEST_F(MongoSessionTest, TableSetIntoOneCollection) {
  auto session = Load("s.uls",
                      "[Convert]\r\nConvertType=TableSetToMongoCollection\r\nSourceType=TableSet\r\n"
                      "DestType=MongoCollection\r\nSourceSchema=\r\nShowViews=0\r\n"
                      "SelectedItems=CUSTOMER,ARCHIVE\r\nColumns=1|4\r\nSelectedColumnNames=NAME|VISITS\r\n"
                      "MapColumns=1\r\nCollection=people\r\nDestFields=name|visits\r\nLoadType=Replace\r\n");
  TConvertSessionExecutor executor;
  const std::string lines = Run(*session, executor);
  EXPECT_TRUE(executor.FailedItems().empty()) << lines;
  EXPECT_EQ(executor.TotalRecords(), 6) << lines;
  // The first table with the chosen columns; the next ones whole, each column under its
  // own name (the engine reads later tables of a set whole).
  ExpectCollectionMatches("people", Source("customer", "{\"NAME\": \"name\", \"VISITS\": \"visits\"}") + "," +
                                        Source("archive", "null"));
}

TEST_F(MongoSessionTest, TablesIntoCollectionsWithFieldMapsAndRefusedDuplicates) {
  // An existing collection receives the stored field map; ID goes to _id, so the
  // second ID 1 is refused by the server.
  auto seed = TBSONDocument::Create();
  // The seed gives stock one document before the run, so the count afterwards is 1 plus the 3
  // accepted orders, 4.
  seed->Set_Item("_id", int64_t{100});
  mongo_.Connection().Client().Insert("stock", seed);
  auto session = Load("n.ula",
                      "[Convert]\r\nConvertType=TableSetToMongoCollectionSet\r\nSourceType=TableSet\r\n"
                      "DestType=MongoCollectionSet\r\nSourceSchema=\r\nShowViews=0\r\n"
                      "SelectedItems=CUSTOMER,ORDERS\r\nLoadType=Append\r\n"
                      "CollectionMaps=-1;CUSTOMER;To Be Created|-1;ORDERS;stock\r\n"
                      "FieldsMaps=ORDERS=-1;ID;_id;;0|-1;ITEM;item;;0|0;CODE;;;0\r\n");
  TConvertSessionExecutor executor;
  const std::string lines = Run(*session, executor);
  // CUSTOMER gives 3 records and ORDERS gives 3 of its 4 rows. Its third row, the second ID 1, is
  // refused, so the ORDERS item is reported failed with one error.
  EXPECT_EQ(executor.TotalRecords(), 3 + 3) << lines;
  EXPECT_EQ(executor.FailedItems(), (std::vector<std::string>{"DB: " + folder_.Path().string() + ", Table: ORDERS"}))
      << lines;
  EXPECT_EQ(executor.Converter().Status().Errors, 1);
  EXPECT_NE(lines.find("Record 3: "), std::string::npos) << lines;
  EXPECT_EQ(Count("stock"), 4);
  // "To Be Created" names CUSTOMER's collection after the table.
  ExpectCollectionMatches("CUSTOMER", Source("customer", "null"));

  // The refused row, with its source values, is in the bad-record file.
  const fs::path bad = folder_ / "docs" / "Velmora" / "orders_bad.csv";
  std::string text = testing::FileBytes(bad);
  // The bad-record file is looked for under the documents folder first, then in the test folder.
  if (text.empty()) text = testing::FileBytes(folder_ / "orders_bad.csv");
  EXPECT_NE(text.find("\"1\",\"dup\""), std::string::npos) << bad << "\n" << lines;
}

// A collection that does not exist yet takes the field map stored for its table:
// columns left out stay out and renamed ones get their new names.
TEST_F(MongoSessionTest, NewCollectionOfTheItemMapTakesItsStoredFieldMap) {
  auto session = Load("new.ula",
                      "[Convert]\r\nConvertType=TableSetToMongoCollectionSet\r\nSourceType=TableSet\r\n"
                      "DestType=MongoCollectionSet\r\nSourceSchema=\r\nShowViews=0\r\n"
                      "SelectedItems=CUSTOMER\r\nLoadType=Replace\r\n"
                      "CollectionMaps=-1;CUSTOMER;people_named\r\n"
                      "FieldsMaps=CUSTOMER=-1;NAME;name;;0|0;CITY;;;0|0;BALANCE;;;0|0;VISITS;;;0|0;SINCE;;;0|0;ACTIVE;;;0|"
                      "0;NOTES;;;0\r\n");
  TConvertSessionExecutor executor;
  const std::string lines = Run(*session, executor);
  EXPECT_TRUE(executor.FailedItems().empty()) << lines;
  EXPECT_EQ(executor.TotalRecords(), 3) << lines;
  ExpectCollectionMatches("people_named", Source("customer", "{\"NAME\": \"name\"}"));
}

TEST_F(MongoSessionTest, ServerStoppedMidRunFailsTheItemAndTotalsAddUp) {
  // 3000 rows with BatchSize=250 make twelve batches.
  testing::SqlTestTable big;
  big.fields = {{"N", 'N', 8, 0}, {"T", 'C', 12, 0}};
  for (int i = 1; i <= 3000; ++i) big.records.push_back({{std::to_string(i), "row " + std::to_string(i)}});
  testing::WriteSqlTestTable((folder_ / "big.dbf").string(), big);
  // A server of its own, so stopping it leaves the shared one running for later tests.
  FerretDbServer own;
  std::string error;
  ASSERT_TRUE(own.Start(&error)) << error;
  Logon(own.Port());
  auto session = Load("b.uld",
                      "[Convert]\r\nConvertType=TableToMongoCollection\r\nSourceType=Table\r\n"
                      "DestType=MongoCollection\r\nColumns=\r\nSelectedColumnNames=\r\nMapColumns=0\r\n"
                      "SourceSchema=\r\nShowViews=0\r\nSourceTable=BIG\r\nCollection=big\r\nDestFields=n|t\r\n"
                      "LoadType=Replace\r\nBatchSize=250\r\nErrorsToAllow=0\r\n");
  TConvertSessionExecutor executor;
  int rows = 0;
  executor.SetSession(*session);
  // The pump is installed between SetSession and Execute, which Run does not allow; on its 1100th
  // call it stops the server.
  executor.Converter().SetMessagePump([&] {
    if (++rows == 1100) own.Stop();
  });
  executor.SetOutputer(outputer_);
  // Execute still returns true; the failure shows in the output and in the failed items.
  EXPECT_TRUE(executor.Execute());
  std::string lines;
  for (const auto& line : outputer_.lines) lines += line + "\n";
  EXPECT_NE(lines.find("Convert Failed"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Connection lost while inserting records 1001 to 1250 into collection big: "),
            std::string::npos)
      << lines;
  // The server confirmed 1000 rows; the batch on its way may or may not be in it; the
  // next row was never sent. The totals count what the server confirmed.
  EXPECT_NE(lines.find("First row not sent: Row 1251."), std::string::npos) << lines;
  EXPECT_NE(lines.find("Total Convert Records: 1000\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Total Unconfirmed Records: 250 "), std::string::npos) << lines;
  EXPECT_EQ(executor.FailedItems().size(), 1u);
  // Errors stays 0 because no record was refused; Unconfirmed is the one batch of 250, records
  // 1001 to 1250, on top of the 4 confirmed batches.
  const TConvertStatus& status = executor.Converter().Status();
  EXPECT_EQ(status.Errors, 0);
  EXPECT_EQ(status.Unconfirmed, 250);
  EXPECT_EQ(status.Done, 1000);
  const fs::path velmora = folder_ / "docs" / "Velmora";
  // With no refused record there is no bad-record file. The unconfirmed file holds rows 1001 to
  // 1250 and nothing from row 1251.
  EXPECT_FALSE(fs::exists(velmora / "big_bad.csv"));
  const std::string unconfirmed = testing::FileBytes(velmora / "big_unconfirmed.csv");
  EXPECT_NE(unconfirmed.find("\"1001\",\"row 1001\""), std::string::npos);
  EXPECT_NE(unconfirmed.find("\"1250\",\"row 1250\""), std::string::npos);
  EXPECT_EQ(unconfirmed.find("\"1251\""), std::string::npos);
}

}  // namespace
}  // namespace velmora
