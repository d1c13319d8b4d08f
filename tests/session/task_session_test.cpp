#include "session/task_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/settings_store.h"
#include "session/session_object_factory.h"
#include "support/temp_dir.h"
#include "test_session.h"

namespace velmora {
namespace {

class TaskSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SettingsStore::SetDefaultFolder(dir_ / "config");
    SetSessionObjectFactory(&factory_);
  }
  void TearDown() override {
    SetSessionObjectFactory(nullptr);
    SettingsStore::SetDefaultFolder({});
  }
  std::unique_ptr<testing::TTestSession> NewSession(const std::string& convertType) {
    auto session = std::make_unique<testing::TTestSession>();
    session->Initialize(factory_, TConvertTypeOptions::FromConvertType(convertType));
    session->ApplyFileSetting(factory_.GetFileSetting(convertType));
    return session;
  }
  testing::TempDir dir_;
  TConvertSessionObjectFactory factory_;
};

TEST_F(TaskSessionTest, ApplyFileSettingSetsRecentListAndNames) {
  auto session = NewSession("QueryToMongoCollection");
  EXPECT_EQ(session->RecentList().Key(), "Software\\Brenholt\\Velmora\\QueryToCollectionSessions");
  EXPECT_EQ(session->DefaultExt(), "ulq");
  EXPECT_EQ(session->FileFilter(), "Query To Collection Session(*.ulq)|*.ulq");
  EXPECT_EQ(session->Section(), "Convert");
}

TEST_F(TaskSessionTest, NewFileHasTheGroupsKeysInOrder) {
  auto session = NewSession("TableToMongoCollection");
  session->Group().LogFile = "/logs/run.log";
  session->Group().ErrorsToAllow = 7;
  session->SaveToFile(dir_ / "orders.uld");
  EXPECT_EQ(testing::FileBytes(dir_ / "orders.uld"),
            "[Convert]\r\nConvertType=TableToMongoCollection\r\nSourceType=Table\r\nDestType=MongoCollection\r\n"
            "SourceStoreType=\r\nLogFile=/logs/run.log\r\nErrorsToAllow=7\r\nMapColumns=0\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "orders.uld.bak"));
}

TEST_F(TaskSessionTest, WrittenAndReadBackComparesEqual) {
  for (const char* type : {"TableToMongoCollection", "QueryToMongoCollection", "TableSetToMongoCollection",
                           "TableSetToMongoCollectionSet"}) {
    auto session = NewSession(type);
    session->Group().LogFile = "  a log with blanks and \"quotes\"  ";
    session->Group().ErrorsToAllow = 0;
    session->Group().MapColumns = true;
    const auto file = dir_ / (std::string(type) + "." + session->DefaultExt());
    session->SaveToFile(file);
    auto loaded = NewSession(type);
    loaded->LoadFromFile(file);
    EXPECT_TRUE(loaded->Equals(*session)) << type;
    EXPECT_EQ(loaded->Group().afterLoads, 1);
    EXPECT_FALSE(session->IsModified()) << type;
    session->Group().ErrorsToAllow = 1;
    EXPECT_TRUE(session->IsModified()) << type;
  }
}

TEST_F(TaskSessionTest, SaveKeepsOtherSectionsAndUnknownKeysAndMakesABackup) {
  const auto file = dir_ / "orders.uld";
  const std::string original =
      "[SourceDB]\r\nDatabase=/data/dbf\r\n\r\n[Convert]\r\nConvertType=TableToMongoCollection\r\n"
      "LogFile=old.log\r\nFutureKey=kept\r\n\r\n[TargetDB]\r\nHost=localhost\r\nPort=27017\r\n";
  std::ofstream(file, std::ios::binary) << original;
  auto session = NewSession("TableToMongoCollection");
  session->LoadFromFile(file);
  EXPECT_EQ(session->Group().LogFile, "old.log");
  session->Group().LogFile = "new.log";
  session->SaveToFile(file);
  EXPECT_EQ(testing::FileBytes(dir_ / "orders.uld.bak"), original);
  EXPECT_EQ(testing::FileBytes(file),
            "[SourceDB]\r\nDatabase=/data/dbf\r\n\r\n[Convert]\r\nConvertType=TableToMongoCollection\r\n"
            "LogFile=new.log\r\nFutureKey=kept\r\nSourceType=Table\r\nDestType=MongoCollection\r\n"
            "SourceStoreType=\r\nErrorsToAllow=50\r\nMapColumns=0\r\n\r\n[TargetDB]\r\nHost=localhost\r\n"
            "Port=27017\r\n");
  // A second save replaces the backup with the previous content.
  const std::string first = testing::FileBytes(file);
  session->Group().ErrorsToAllow = 3;
  session->SaveToFile(file);
  EXPECT_EQ(testing::FileBytes(dir_ / "orders.uld.bak"), first);
}

TEST_F(TaskSessionTest, MissingFileLoadsDefaultsAndConvertTypeFromExtension) {
  auto session = NewSession("");
  session->LoadFromFile(dir_ / "new.ulq");
  EXPECT_EQ(session->TypeOptions().ConvertType, "QueryToMongoCollection");
  EXPECT_EQ(session->Group().ErrorsToAllow, 50);
  EXPECT_EQ(session->FileName(), (dir_ / "new.ulq").string());
}

TEST_F(TaskSessionTest, UnwritableFileRaisesUnableToWrite) {
  auto session = NewSession("TableToMongoCollection");
  const auto file = dir_ / "missing" / "x.uld";
  try {
    session->SaveToFile(file);
    FAIL() << "no error";
  } catch (const EIniFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + file.string());
  }
}

TEST_F(TaskSessionTest, ValueWithLineBreakIsRefusedAndTheFileStaysIntact) {
  const auto file = dir_ / "orders.uld";
  auto session = NewSession("TableToMongoCollection");
  session->SaveToFile(file);
  const std::string before = testing::FileBytes(file);
  session->Group().LogFile = "a\r\n[TargetDB]\r\nHost=evil";
  EXPECT_THROW(session->WriteTo(file), EIniFileError);
  EXPECT_EQ(testing::FileBytes(file), before);
}

TEST_F(TaskSessionTest, RecentListHoldsTenMostRecentFirstWithoutDuplicates) {
  auto session = NewSession("TableToMongoCollection");
  for (int i = 1; i <= 11; ++i) session->SaveToFile(dir_ / ("s" + std::to_string(i) + ".uld"));
  auto items = session->RecentList().Items();
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items.front(), (dir_ / "s11.uld").string());
  EXPECT_EQ(items.back(), (dir_ / "s2.uld").string());
  session->LoadFromFile(dir_ / "s5.uld");
  items = session->RecentList().Items();
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items.front(), (dir_ / "s5.uld").string());
  EXPECT_EQ(std::count(items.begin(), items.end(), (dir_ / "s5.uld").string()), 1);
  // Other convert types keep their own lists.
  EXPECT_TRUE(NewSession("QueryToMongoCollection")->RecentList().Items().empty());
}

TEST_F(TaskSessionTest, DisplayNameIsFileNameOrDescription) {
  auto session = NewSession("TableToMongoCollection");
  session->Group().LogFile = "x";
  EXPECT_EQ(session->DisplayName(), "From : source\r\nTo : x");
  EXPECT_TRUE(session->IsModified());
  session->SaveToFile(dir_ / "d.uld");
  EXPECT_EQ(session->DisplayName(), (dir_ / "d.uld").string());
}

}  // namespace
}  // namespace velmora
