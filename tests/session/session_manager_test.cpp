#include "session/session_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "log/debug_log.h"
#include "platform/process_values.h"
#include "platform/settings_store.h"
#include "session/session_object_factory.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"
#include "test_session.h"

namespace velmora {
namespace {

class SessionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { SettingsStore::SetDefaultFolder(dir_ / "config"); }
  void TearDown() override {
    SettingsStore::SetDefaultFolder({});
    SetWindowMode(false);
  }
  std::unique_ptr<testing::TTestSession> NewSession(const std::string& convertType) {
    auto session = std::make_unique<testing::TTestSession>();
    session->Initialize(factory_, TConvertTypeOptions::FromConvertType(convertType));
    session->ApplyFileSetting(factory_.GetFileSetting(convertType));
    return session;
  }
  testing::TempDir dir_;
  testing::EnvGuard docs_{"XDG_DOCUMENTS_DIR", (dir_ / "Docs").string()};
  testing::EnvGuard data_{"XDG_DATA_HOME", (dir_ / "data").string()};
  TConvertSessionObjectFactory factory_;
};

struct NameCase {
  const char* name;
  bool valid;
  const char* expected;  // file below the temp folder, or the message
};

class SaveNameTest : public SessionManagerTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(SaveNameTest, RulesOfTheSaveDialog) {
  const NameCase c = GetParam();
  std::string name = c.name;
  if (name.rfind("@/", 0) == 0) name = (dir_ / name.substr(2)).string();
  const TSessionSaveName result = ValidateSessionSaveName(name, "uld");
  ASSERT_EQ(result.Valid, c.valid) << result.Message;
  if (c.valid) {
    EXPECT_EQ(result.FileName, dir_ / c.expected);
    EXPECT_TRUE(std::filesystem::exists(result.FileName));
  } else {
    std::string expected = c.expected;
    if (const auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, dir_.path().string());
    EXPECT_EQ(result.Message, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, SaveNameTest,
    ::testing::Values(NameCase{"", false, "Please choose/enter Sessoin file."},
                      NameCase{"   ", false, "Please choose/enter Sessoin file."},
                      NameCase{"my orders", true, "Docs/Velmora/my_orders.uld"},
                      NameCase{"orders.ulq", true, "Docs/Velmora/orders.ulq"},
                      NameCase{"@/kept name", true, "kept name.uld"},
                      NameCase{"@/no-folder/x.uld", false,
                               "Can not create Session file \"@/no-folder/x.uld\": No such file or directory, please "
                               "select another file."}));

TEST_F(SessionManagerTest, NewFileIsCreatedWithOneEmptyLineExistingFileUntouched) {
  const auto file = dir_ / "existing.uld";
  std::ofstream(file) << "[Convert]\nLogFile=a\n";
  EXPECT_TRUE(ValidateSessionSaveName(file.string(), "uld").Valid);
  EXPECT_EQ(testing::FileBytes(file), "[Convert]\nLogFile=a\n");
  const auto made = ValidateSessionSaveName((dir_ / "made").string(), "uld");
  EXPECT_EQ(testing::FileBytes(made.FileName), "\r\n");
}

TEST_F(SessionManagerTest, AskToSaveOnlyForChangedSessionsThatAreNotBlank) {
  auto session = NewSession("TableToMongoCollection");
  std::vector<std::string> questions;
  const auto yes = [&](const std::string& q) {
    questions.push_back(q);
    return true;
  };
  EXPECT_FALSE(AskToSave(*session, yes));  // blank
  session->Group().LogFile = "x.log";
  EXPECT_TRUE(AskToSave(*session, yes));
  EXPECT_EQ(questions.back(), "Save changed session now?\r\nFrom : source\r\nTo : x.log");
  EXPECT_EQ(SaveDialogLabel(*session), "Save Session (From : source  To : x.log)");
  session->SaveToFile(dir_ / "s.uld");
  questions.clear();
  EXPECT_FALSE(AskToSave(*session, yes));  // saved, not modified
  EXPECT_TRUE(questions.empty());
  session->Group().ErrorsToAllow = 9;
  EXPECT_FALSE(AskToSave(*session, [](const std::string&) { return false; }));
}

TEST_F(SessionManagerTest, SaveRunsTheDialogAndTheBatchFileStep) {
  auto session = NewSession("TableToMongoCollection");
  TSessionManager manager;
  EXPECT_FALSE(manager.Save(*session));  // no dialog: nothing saved
  std::filesystem::path batchFor;
  manager.SetSaveDialog([&](TTaskSession&) { return TSessionManager::SaveChoice{dir_ / "b.uld", true}; });
  manager.SetBatchFileDialog([&](const std::filesystem::path& f) { batchFor = f; });
  EXPECT_TRUE(manager.Save(*session));
  EXPECT_EQ(batchFor, dir_ / "b.uld");
  EXPECT_EQ(session->FileName(), (dir_ / "b.uld").string());
}

TEST_F(SessionManagerTest, DumpIsWrittenAndLoggedOnlyInWindowMode) {
  auto session = NewSession("TableToMongoCollection");
  session->Group().LogFile = "dump.log";
  const auto dump = dir_ / "data" / "Velmora" / "recent.uld";
  DumpRecentSession(*session);
  EXPECT_FALSE(std::filesystem::exists(dump));
  SetWindowMode(true);
  TDebugHelper::Clear();
  DumpRecentSession(*session);
  const std::string text = testing::FileBytes(dump);
  EXPECT_EQ(text, "\r\n[Convert]\r\nConvertType=TableToMongoCollection\r\nSourceType=Table\r\nDestType=MongoCollection"
                  "\r\nSourceStoreType=\r\nLogFile=dump.log\r\nErrorsToAllow=50\r\nMapColumns=0\r\n");
  EXPECT_NE(TDebugHelper::GetText().find("[debug]\t" + text), std::string::npos);
  EXPECT_TRUE(session->RecentList().Items().empty());
  EXPECT_EQ(session->FileName(), "");
}

TEST_F(SessionManagerTest, DumpFailureIsLoggedNotRaised) {
  auto session = NewSession("TableToMongoCollection");
  SetWindowMode(true);
  std::filesystem::create_directories(dir_ / "data" / "Velmora" / "recent.uld");  // a folder in the way
  TDebugHelper::Clear();
  EXPECT_NO_THROW(DumpRecentSession(*session));
  EXPECT_NE(TDebugHelper::GetText().find("Cannot create template session file \"" +
                                         (dir_ / "data" / "Velmora" / "recent.uld").string() + "\": "),
            std::string::npos);
}

}  // namespace
}  // namespace velmora
