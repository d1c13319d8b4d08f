#include "session/session_object_factory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "engine/outputers.h"
#include "engine/session_executor.h"
#include "platform/settings_store.h"
#include "session/db_source_options.h"
#include "session/mongo_collection_options.h"
#include "support/temp_dir.h"
#include "test_session.h"

namespace velmora {
namespace {

class FactoryTest : public ::testing::Test {
 protected:
  TConvertSessionObjectFactory factory_;
};

template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

TEST_F(FactoryTest, ExtensionsAreRecognisedCaseSensitivelyButMappedWithoutCase) {
  const std::pair<const char*, bool> cases[] = {{"a.uld", true},  {"a.ulq", true},  {"/x/a.uls", true},
                                                {"a.ula", true},  {"a.ULD", false}, {"a.txt", false},
                                                {"uld", false},   {"a.uld.bak", false}};
  for (const auto& [name, expected] : cases) EXPECT_EQ(factory_.IsSessionFile(name), expected) << name;
  EXPECT_EQ(factory_.ConvertTypeOfExtension(".ULD"), "TableToMongoCollection");
  EXPECT_EQ(factory_.ConvertTypeOfExtension(".ula"), "TableSetToMongoCollectionSet");
  EXPECT_EQ(factory_.ConvertTypeOfExtension(".txt"), "");
}

TEST_F(FactoryTest, FileSettingsOfTheFourTypes) {
  struct Row {
    const char* type;
    const char* key;
    const char* filter;
    const char* ext;
  };
  const Row rows[] = {
      {"TableToMongoCollection", "TableToCollectionSessions", "Table To Collection Session(*.uld)|*.uld", "uld"},
      {"QueryToMongoCollection", "QueryToCollectionSessions", "Query To Collection Session(*.ulq)|*.ulq", "ulq"},
      {"TableSetToMongoCollection", "SimilarTablesToCollectionSessions",
       "Similar Tables To 1 Collection Session(*.uls)|*.uls", "uls"},
      {"TableSetToMongoCollectionSet", "TablesToCollectionsSessions", "Tables To Collections Session(*.ula)|*.ula",
       "ula"},
  };
  for (const auto& row : rows) {
    const TSessionFileSetting s = factory_.GetFileSetting(row.type);
    EXPECT_EQ(s.RecentListKey, row.key);
    EXPECT_EQ(s.FileFilter, row.filter);
    EXPECT_EQ(s.DefaultExt, row.ext);
    EXPECT_EQ(s.SectionName, "Convert");
  }
  EXPECT_TRUE(factory_.GetFileSetting("tabletomongocollection").Empty());  // convert types compare exactly
}

// Options of the types a session file may name: the product's classes, or
// the exact error a session file of another type meets.
struct PartCase {
  const char* name;
  std::function<std::string(TConvertSessionObjectFactory&)> make;  // the class made, or the error
  std::string expected;
};

template <class T>
std::string ClassOf(const std::unique_ptr<T>& object) {
  return object ? ClassNameOf(typeid(*object)) : "null";
}

class PartTest : public ::testing::TestWithParam<PartCase> {
 protected:
  TConvertSessionObjectFactory factory_;
};

TEST_P(PartTest, ClassOrExactError) {
  std::string result;
  try {
    result = GetParam().make(factory_);
  } catch (const ESessionFactoryError& e) {
    result = e.what();
  }
  EXPECT_EQ(result, GetParam().expected);
}

const std::string kNoSource =
    "TConvertSessionObjectFactory.GetSourceTypeClass Result Empty Error SourceType/ClassType: ";
const std::string kNoDest = "TConvertSessionObjectFactory.GetDestTypeClass Result Empty Error DestType/ClassType: ";

INSTANTIATE_TEST_SUITE_P(
    Types, PartTest,
    ::testing::Values(
        PartCase{"Table", [](auto& f) { return ClassOf(f.NewSourceOptions("Table")); }, "TTableSourceOptions"},
        PartCase{"table", [](auto& f) { return ClassOf(f.NewSourceOptions("table")); }, "TTableSourceOptions"},
        PartCase{"Query", [](auto& f) { return ClassOf(f.NewSourceOptions("Query")); }, "TQuerySourceOptions"},
        PartCase{"QueryOrigin", [](auto& f) { return ClassOf(f.NewSourceOptions("Query_Origin")); },
                 "TQuerySourceOptions"},
        PartCase{"TableChoice", [](auto& f) { return ClassOf(f.NewSourceSetChoiceOptions("Table")); },
                 "TSchemaChoiceOptions"},
        PartCase{"QueryChoice", [](auto& f) { return ClassOf(f.NewSourceSetChoiceOptions("Query")); },
                 (kNoSource + "Query/SourceSetChoiceOptions")},
        PartCase{"Csv", [](auto& f) { return ClassOf(f.NewSourceOptions("Csv")); },
                 (kNoSource + "Csv/SourceOptions")},
        PartCase{"Collection", [](auto& f) { return ClassOf(f.NewDestOptions("MongoCollection")); },
                 "TMongoCollectionDestOptions"},
        PartCase{"COLLECTION", [](auto& f) { return ClassOf(f.NewDestSetContainOptions("MONGOCOLLECTION")); },
                 "TMongoCollectionsContainOptions"},
        PartCase{"TableDest", [](auto& f) { return ClassOf(f.NewDestOptions("Table")); },
                 (kNoDest + "Table/DestOptions")},
        PartCase{"TableContain", [](auto& f) { return ClassOf(f.NewDestSetContainOptions("Table")); },
                 (kNoDest + "Table/DestSetContainOptions")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FactoryTest, ExecutorAndLogOutputer) {
  const auto executor = factory_.CreateSessionExecutor();
  EXPECT_NE(dynamic_cast<TConvertSessionExecutor*>(executor.get()), nullptr);
  const auto outputer = factory_.CreateOutputer("a.uld", "/tmp/run.log");
  EXPECT_NE(dynamic_cast<TLogConvertOutputer*>(outputer.get()), nullptr);
  EXPECT_EQ(outputer->LogFile(), "/tmp/run.log");
}

// Sessions made by the factory, with the test session standing in for the
// conversion session.
class CreateSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SettingsStore::SetDefaultFolder(dir_ / "config");
    SetSessionObjectFactory(&factory_);
    factory_.Parts().Session = [] { return std::make_unique<testing::TTestSession>(); };
  }
  void TearDown() override {
    SetSessionObjectFactory(nullptr);
    SettingsStore::SetDefaultFolder({});
  }
  testing::TempDir dir_;
  TConvertSessionObjectFactory factory_;
};

TEST_F(CreateSessionTest, TypesInTheFileWinOverTheExtension) {
  const auto file = dir_ / "a.uls";
  std::ofstream(file) << "[Convert]\r\nSourceType=Table\r\nDestType=MongoCollection\r\nLogFile=x.log\r\n";
  const auto session = factory_.CreateSession(file);
  EXPECT_TRUE(session->TypeOptions().Is1To1());
  EXPECT_EQ(session->FileName(), file.string());
  // The file names no ConvertType: after loading it is taken from the
  // extension, while the kind follows the types of the file.
  EXPECT_EQ(session->TypeOptions().ConvertType, "TableSetToMongoCollection");
  EXPECT_EQ(session->TypeOptions().SourceType, "Table");
}

TEST_F(CreateSessionTest, WithoutTypesTheExtensionDecides) {
  const auto file = dir_ / "b.ula";
  std::ofstream(file) << "[Convert]\r\nLogFile=x.log\r\n";
  const auto session = factory_.CreateSession(file);
  EXPECT_EQ(session->TypeOptions().ConvertType, "TableSetToMongoCollectionSet");
  EXPECT_TRUE(session->TypeOptions().IsNToN());
  EXPECT_EQ(session->DefaultExt(), "ula");
  EXPECT_EQ(session->RecentList().Key(), "Software\\Brenholt\\Velmora\\TablesToCollectionsSessions");
}

}  // namespace
}  // namespace velmora
