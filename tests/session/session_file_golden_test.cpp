// The bytes of session files, pinned: every example session and a table of option
// groups (at their defaults and with every key away from its default) are written and
// compared with the files under tests/data/session_golden; each of those files, loaded
// and written again, gives the same bytes.
//
// VELMORA_UPDATE_GOLDEN=1 rewrites the files instead of comparing (only when a change
// of the bytes is meant).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/db_convert_object_factory.h"
#include "platform/ini_file.h"
#include "session/convert_session.h"
#include "session/convert_type_options.h"
#include "session/db_source_options.h"
#include "session/item_map_options.h"
#include "session/mongo_collection_options.h"
#include "session/rows_misc_options.h"
#include "session/session_object_factory.h"
#include "session/source_set_options.h"
#include "source/db_logon.h"
#include "source/db_object_factory.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Golden files sit under the test-data folder and the examples under the source tree; both roots
// come from the build macros.
const fs::path kGoldenDir = fs::path(VELMORA_TEST_DATA_DIR) / "session_golden";
const fs::path kExamples = fs::path(VELMORA_SOURCE_DIR) / "examples";
// Section that each single option group is saved into and loaded from.
constexpr const char* kSection = "Convert";

// Reads in binary mode, so the CRLF line ends of session files are kept and compared byte for
// byte.
std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Only the exact value "1" turns updating on; unset, "0" or "true" all compare as usual.
bool Updating() {
  const char* value = std::getenv("VELMORA_UPDATE_GOLDEN");
  return value != nullptr && std::string(value) == "1";
}

// Compares `bytes` with the golden file (or writes it when updating).
void ExpectGolden(const std::string& name, const std::string& bytes) {
  // In update mode the folder is created, the file is overwritten and nothing is compared, so the
  // test passes whatever the bytes are.
  const fs::path file = kGoldenDir / name;
  if (Updating()) {
    fs::create_directories(kGoldenDir);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return;
  }
  // The assertion ends this helper when the golden file is absent, so no comparison is made
  // against an empty read.
  ASSERT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(bytes, ReadBytes(file)) << name;
}

// Sets an environment variable for the object's lifetime, then restores the earlier value, or
// removes the variable when none was set before.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied into a string before setenv, because the pointer getenv returns may
    // not stay valid once the variable changes.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the string literals passed here
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

// The example tables (copied) logged on as the process's source, and the real
// session classes; no MongoDB server.
class SessionGoldenTest : public ::testing::Test {
 protected:
  // The XDG variables point into the temp folder, so any config, data or documents the session
  // classes use stay inside this test's folder. The example tables are copied and the logon opens
  // the copies, not the originals.
  SessionGoldenTest()
      : config_("XDG_CONFIG_HOME", (dir_ / "config").string()),
        data_("XDG_DATA_HOME", (dir_ / "data").string()),
        docs_("XDG_DOCUMENTS_DIR", (dir_ / "docs").string()) {
    fs::create_directories(dir_ / "tables");
    for (const auto& entry : fs::directory_iterator(kExamples / "data")) {
      fs::copy_file(entry.path(), dir_ / "tables" / entry.path().filename());
    }
    // Logs on to the copied folder with the format detected automatically, then hands that
    // connection to the convert factory. SetSourceObjectFactories registers both factories for the
    // session classes, and the destructor clears them so no later test keeps pointers into this
    // fixture.
    dbFactory_.Logon().LogonFromParams({{"dbf_database", (dir_ / "tables").string()}, {"dbf_format", "dfAuto"}});
    convertFactory_.SetConnection(dbFactory_.Connection());
    SetSourceObjectFactories(&dbFactory_, &convertFactory_);
  }
  ~SessionGoldenTest() override { SetSourceObjectFactories(nullptr, nullptr); }

  // Ownership moves to the TConvertSession pointer only after the cast succeeds; on failure the
  // original unique_ptr still owns the session and frees it.
  std::unique_ptr<TConvertSession> Load(const fs::path& file) {
    std::unique_ptr<TTaskSession> session = sessionFactory_.CreateSession(file);
    auto* typed = dynamic_cast<TConvertSession*>(session.get());
    EXPECT_NE(typed, nullptr) << file;
    if (typed == nullptr) return nullptr;
    session.release();
    return std::unique_ptr<TConvertSession>(typed);
  }

  std::unique_ptr<TConvertSession> New(const std::string& convertType) {
    std::unique_ptr<TTaskSession> session =
        sessionFactory_.NewSession(TConvertTypeOptions::FromConvertType(convertType));
    auto* typed = dynamic_cast<TConvertSession*>(session.get());
    EXPECT_NE(typed, nullptr) << convertType;
    if (typed == nullptr) return nullptr;
    session.release();
    return std::unique_ptr<TConvertSession>(typed);
  }

  // Returns the session's INI text without touching disk.
  static std::string Written(const TTaskSession& session) {
    IniFile ini;
    session.WriteToIni(ini);
    return ini.Text();
  }

  // Writes `text` as a session file of that extension and loads it again; the
  // session then writes `text` back.
  void ExpectReloadsTheSame(const std::string& text, const std::string& extension) {
    // The copy keeps the source's extension, so the factory reads it back as the same kind of
    // session.
    const fs::path file = dir_ / ("again" + extension);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    auto again = Load(file);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Written(*again), text);
    // Saving over the file it came from leaves its bytes as they were.
    again->SaveToFile(file);
    EXPECT_EQ(ReadBytes(file), text);
  }

  // The text with the folder of the tables (a new one each run) written "<tables>".
  std::string WithoutTempFolder(std::string text) const {
    const std::string folder = (dir_ / "tables").string();
    // Each occurrence of the folder path is replaced, so a path written more than once still gives
    // stable text.
    for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
      text.replace(at, folder.size(), "<tables>");
    }
    return text;
  }

  // dir_ is declared before the ScopedEnv members, so it exists when their initializers build
  // paths from it. Members are destroyed in reverse order, so the environment is restored before
  // the folder goes.
  testing::TempDir dir_;
  ScopedEnv config_;
  ScopedEnv data_;
  ScopedEnv docs_;
  TDBObjectFactory dbFactory_{"Dbf"};
  TDBConvertObjectFactory convertFactory_;
  TConvertSessionObjectFactory sessionFactory_;
};

// ---- every example session -------------------------------------------------

class ExampleSessionGoldenTest : public SessionGoldenTest, public ::testing::WithParamInterface<const char*> {};

// Each example is loaded, written and compared with "<example>.golden". The written text is then
// saved under the same extension, reloaded, and must come back byte for byte.
TEST_P(ExampleSessionGoldenTest, WritesTheGoldenBytesAndReadsThemBack) {
  const fs::path example = kExamples / "sessions" / GetParam();
  auto session = Load(example);
  ASSERT_NE(session, nullptr);
  const std::string text = Written(*session);
  ExpectGolden(std::string(GetParam()) + ".golden", text);
  ExpectReloadsTheSame(text, example.extension().string());
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleSessionGoldenTest,
                         ::testing::Values("customers.uld", "big_orders.ulq", "sales.uls", "shop.ula"),
                         [](const auto& info) {
                           // Test names allow no '.', so "customers.uld" becomes "customers_uld".
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

// ---- whole sessions with every group away from its defaults ---------------------

struct SessionCase {
  const char* name;
  const char* convertType;
  const char* extension;
  // When false, only the source is pointed at the examples; everything else stays at its defaults.
  bool changed;  // every key away from its default
};

// Fills whichever source options this convert type created, found by dynamic_cast. Blocks whose
// cast fails are skipped, so one function serves table, query and table-set sessions. For a table
// set the source is also given the item "ORDERS".
void PointSourceAtExamples(TConvertSession& session) {
  TSourceOptions& source = session.SourceSetOptions().SourceOptions();
  if (auto* table = dynamic_cast<TTableSourceOptions*>(&source)) {
    table->SourceTable.SourceTable = "CUSTOMERS";
    table->IncludeDeleted = true;
    table->DeletedField = "gone";
  }
  if (auto* query = dynamic_cast<TQuerySourceOptions*>(&source)) {
    query->SourceQuery.Sql = "select CUST_ID, NAME\r\nfrom [CUSTOMERS];";
  }
  if (auto* set = dynamic_cast<TNItemSourceSetOptions*>(&session.SourceSetOptions())) {
    set->SourceChoice().Items.SelectedItems = {"ORDERS", "CUSTOMERS"};
    set->SourceChoice().Schema.ShowViews = true;
    source.SetItemName("ORDERS");
  }
  // The items of the grid as the chosen tables give them (as loading makes them).
  if (auto* map = dynamic_cast<TNToNItemMapOptions*>(&session.ItemMapOptions())) {
    // The destination names stay empty, as they do for a freshly loaded grid.
    map->Items() = {{true, "ORDERS", ""}, {true, "CUSTOMERS", ""}};
  }
}

// Starts from the same source as the defaults case, then moves the remaining keys of every group
// away from their defaults.
void ChangeEveryGroup(TConvertSession& session) {
  PointSourceAtExamples(session);
  TSourceOptions& source = session.SourceSetOptions().SourceOptions();
  source.MapColumns = true;
  source.ColumnIndexes = {1, 0};
  source.ColumnNames = {"B", "A"};
  TDestOptions& destOptions = session.DestSetOptions().DestOptions();
  // Only sessions whose destination is a single collection have these fields. Sessions with a set
  // of collections get the container settings below instead.
  if (auto* dest = dynamic_cast<TMongoCollectionDestOptions*>(&destOptions)) {
    dest->Collection = "target";
    dest->DestFields = {"b", "a b"};
    dest->Settings.LoadType = "Upsert";
    dest->Settings.BatchSize = 250;
    dest->Settings.UseSourceTypes = false;
    dest->Settings.InsertWorkers = 5;
    dest->Settings.KeyFields = {"a", "b"};
  }
  if (auto* set = dynamic_cast<TNItemDestSetOptions*>(&session.DestSetOptions())) {
    if (auto* contain = dynamic_cast<TMongoCollectionsContainOptions*>(&set->ContainOptions())) {
      contain->Settings.LoadType = "Merge";
      contain->Settings.BatchSize = 10;
      contain->Settings.UseSourceTypes = false;
      contain->Settings.InsertWorkers = 3;
      contain->Settings.KeyFields = {"id"};
    }
  }
  if (auto* map = dynamic_cast<TNToNItemMapOptions*>(&session.ItemMapOptions())) {
    // Destination names hold a space and an odd case, and they are written exactly as they stand.
    map->Items() = {{true, "ORDERS", "orders x"}, {true, "CUSTOMERS", "To Be Created"}};
    if (auto* columns = dynamic_cast<TMongoCollectionItemMapDestColumnOptions*>(&map->DestColumnOptions())) {
      // Each map's text puts '|' between entries and ';' between the parts of one entry, so the
      // written file holds nested lists.
      columns->FieldsMaps = {{"ORDERS", "-1;ORDER_NO;no;;0|0;CUST_ID;;;0"}, {"A B", "-1;X;y;;-1"}};
    }
  }
  session.RowsSelectOptions().LoadRowsType = "Part";
  session.RowsSelectOptions().LoadRows = 7;
  session.RowsSelectOptions().SkipRows = 2;
  session.MiscOptions().ErrorsToAllow = 3;
  session.MiscOptions().LogFile = "/var/log/run.log";
  session.MiscOptions().ItemWorkers = 4;
}

class WholeSessionGoldenTest : public SessionGoldenTest, public ::testing::WithParamInterface<SessionCase> {};

// Each case starts from a new session of its convert type. The golden file is named name,
// extension and ".golden", for example "table_changed.uld.golden", and the written text must also
// reload unchanged.
TEST_P(WholeSessionGoldenTest, WritesTheGoldenBytesAndReadsThemBack) {
  const SessionCase& c = GetParam();
  auto session = New(c.convertType);
  ASSERT_NE(session, nullptr);
  if (c.changed) {
    ChangeEveryGroup(*session);
  } else {
    PointSourceAtExamples(*session);
  }
  const std::string text = Written(*session);
  ExpectGolden(std::string(c.name) + c.extension + ".golden", text);
  ExpectReloadsTheSame(text, c.extension);
}

INSTANTIATE_TEST_SUITE_P(
    ConvertTypes, WholeSessionGoldenTest,
    ::testing::Values(SessionCase{"table_defaults", "TableToMongoCollection", ".uld", false},
                      SessionCase{"table_changed", "TableToMongoCollection", ".uld", true},
                      SessionCase{"query_defaults", "QueryToMongoCollection", ".ulq", false},
                      SessionCase{"query_changed", "QueryToMongoCollection", ".ulq", true},
                      SessionCase{"tables_to_one_defaults", "TableSetToMongoCollection", ".uls", false},
                      SessionCase{"tables_to_one_changed", "TableSetToMongoCollection", ".uls", true},
                      SessionCase{"tables_to_many_defaults", "TableSetToMongoCollectionSet", ".ula", false},
                      SessionCase{"tables_to_many_changed", "TableSetToMongoCollectionSet", ".ula", true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- single option groups -----------------------------------------------------------

struct GroupCase {
  // Names must be unique, because each one becomes both a test name and the stem of two golden
  // files.
  const char* name;
  // A group at its defaults or changed; `fresh` makes an empty one of the same class.
  std::function<std::unique_ptr<TDataConvertModel>()> make;
  // `fresh` gives a group of the same class at its defaults, which loading then fills; `make`
  // gives the group whose bytes are pinned.
  std::function<std::unique_ptr<TDataConvertModel>()> fresh;
};

// The change function is captured by value, so each `make` closure stays usable after Group
// returns, every time the test runs it.
template <typename T>
GroupCase Group(const char* name, std::function<void(T&)> change) {
  return {name,
          [change] {
            auto group = std::make_unique<T>();
            change(*group);
            return std::unique_ptr<TDataConvertModel>(std::move(group));
          },
          [] { return std::unique_ptr<TDataConvertModel>(std::make_unique<T>()); }};
}

template <typename T>
GroupCase Defaults(const char* name) {
  // No change, so the group stays at its defaults.
  return Group<T>(name, [](T&) {});
}

// Both Mongo groups share these settings, so "collection_changed" and "collections_changed" move
// the same load settings off their defaults.
void Settings(TMongoLoadSettings& s) {
  s.LoadType = "Upsert";
  s.BatchSize = 42;
  s.InsertWorkers = 7;
  s.UseSourceTypes = false;
  s.KeyFields = {"id", "part no"};
}

std::vector<GroupCase> GroupCases() {
  return {
      Defaults<TConvertTypeOptions>("convert_type_defaults"),
      Group<TConvertTypeOptions>("convert_type_changed",
                                 [](auto& g) {
                                   g.ConvertType = "TableToMongoCollection";
                                   g.SourceType = "Table";
                                   g.DestType = "MongoCollection";
                                   g.SourceStoreType = "Table";
                                 }),
      Defaults<TConvertRowsSelectOptions>("rows_defaults"),
      Group<TConvertRowsSelectOptions>("rows_changed",
                                       [](auto& g) {
                                         g.LoadRowsType = "Part";
                                         g.LoadRows = 12;
                                         g.SkipRows = 3;
                                       }),
      Defaults<TConvertMiscOptions>("misc_defaults"),
      Group<TConvertMiscOptions>("misc_changed",
                                 [](auto& g) {
                                   g.ErrorsToAllow = 0;
                                   g.LogFile = "/tmp/a b.log";
                                   g.ItemWorkers = 9;
                                 }),
      Defaults<TSourceTableOptions>("source_table_defaults"),
      Group<TSourceTableOptions>("source_table_changed", [](auto& g) { g.SourceTable = "CUSTOMERS"; }),
      Defaults<TSourceQueryOptions>("source_query_defaults"),
      Group<TSourceQueryOptions>("source_query_changed",
                                 [](auto& g) { g.Sql = "select *\r\nfrom [ORDERS]\r\nwhere A = 'x=y';"; }),
      Defaults<TSourceSchemaOptions>("source_schema_defaults"),
      Group<TSourceSchemaOptions>("source_schema_changed",
                                  [](auto& g) {
                                    g.SourceSchema = "main";
                                    g.ShowViews = true;
                                  }),
      Defaults<TSourceItemsOptions>("source_items_defaults"),
      Group<TSourceItemsOptions>("source_items_changed",
                                 [](auto& g) { g.SelectedItems = {"ORDERS", "a b", "say \"hi\"", "c,d"}; }),
      Defaults<TSchemaChoiceOptions>("schema_choice_defaults"),
      Group<TSchemaChoiceOptions>("schema_choice_changed",
                                  [](auto& g) {
                                    g.Schema.SourceSchema = "main";
                                    g.Schema.ShowViews = true;
                                    g.Items.SelectedItems = {"ORDERS", "CUSTOMERS"};
                                  }),
      Defaults<TTableSourceOptions>("table_source_defaults"),
      Group<TTableSourceOptions>("table_source_changed",
                                 [](auto& g) {
                                   g.ColumnIndexes = {2, 0};
                                   g.ColumnNames = {"C", "A"};
                                   g.MapColumns = true;
                                   g.SourceSchema.SourceSchema = "main";
                                   g.SourceSchema.ShowViews = true;
                                   g.SourceTable.SourceTable = "CUSTOMERS";
                                   g.IncludeDeleted = true;
                                   g.DeletedField = "_gone";
                                 }),
      Defaults<TQuerySourceOptions>("query_source_defaults"),
      Group<TQuerySourceOptions>("query_source_changed",
                                 [](auto& g) {
                                   g.ColumnIndexes = {0};
                                   g.ColumnNames = {"A"};
                                   g.MapColumns = true;
                                   g.SourceQuery.Sql = "select A\r\nfrom [T]";
                                 }),
      Defaults<TMongoCollectionDestOptions>("collection_defaults"),
      Group<TMongoCollectionDestOptions>("collection_changed",
                                         [](auto& g) {
                                           g.Collection = "orders";
                                           g.DestFields = {"a", "b c", ""};
                                           Settings(g.Settings);
                                         }),
      Group<TMongoCollectionDestOptions>("collection_key_fields_only",
                                         [](auto& g) {
                                           // Only Collection and KeyFields leave their defaults,
                                           // which pins how a group with a single changed load
                                           // setting is written.
                                           g.Collection = "orders";
                                           g.Settings.KeyFields = {"id"};
                                         }),
      Defaults<TMongoCollectionsContainOptions>("collections_defaults"),
      Group<TMongoCollectionsContainOptions>("collections_changed", [](auto& g) { Settings(g.Settings); }),
      Group<TMongoCollectionsContainOptions>("collections_insert_workers_only",
                                             [](auto& g) { g.Settings.InsertWorkers = 1; }),
  };
}

class GroupGoldenTest : public SessionGoldenTest, public ::testing::WithParamInterface<GroupCase> {};

// Pins both the INI bytes and the Describe text, then loads the text into a fresh group and checks
// that it compares equal, writes the same bytes and describes the same way.
TEST_P(GroupGoldenTest, WritesTheGoldenBytesAndReadsThemBack) {
  const GroupCase& c = GetParam();
  const auto group = c.make();
  IniFile ini;
  group->SaveToIni(ini, kSection);
  const std::string text = ini.Text();
  ExpectGolden(std::string(c.name) + ".ini", text);
  // The description can name the tables folder, which is new each run, so that path is replaced
  // before comparing.
  ExpectGolden(std::string(c.name) + ".describe.txt", WithoutTempFolder(group->Describe()));

  const auto again = c.fresh();
  again->LoadFromIni(IniFile::FromText(text), kSection);
  // Equals is checked in both directions, so a comparison that reads only one side's keys cannot
  // pass unnoticed.
  EXPECT_TRUE(again->Equals(*group)) << c.name;
  EXPECT_TRUE(group->Equals(*again)) << c.name;
  IniFile written;
  again->SaveToIni(written, kSection);
  EXPECT_EQ(written.Text(), text);
  // Both groups come from the same fixture, so their raw descriptions are compared without
  // replacing the folder.
  EXPECT_EQ(again->Describe(), group->Describe());
}

// GroupCases is called once when the suite is instantiated, and each case's name becomes its test
// name.
INSTANTIATE_TEST_SUITE_P(Groups, GroupGoldenTest, ::testing::ValuesIn(GroupCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
