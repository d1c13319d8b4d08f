#include "wizard_test_support.h"

#include <fstream>
#include <sstream>

#include "mongo/bson_document.h"
#include "mongo/mongo_connection.h"
#include "session/db_source_options.h"
#include "session/session_object_factory.h"
#include "source/db_logon.h"
#include "ui/dialog_prompts.h"

namespace velmora::testing {

namespace fs = std::filesystem;

SharedFerretDbServer WizardWorld::server_;

void WizardWorld::SetUp() {
  VELMORA_REQUIRE_FERRETDB();
  ASSERT_NE(server_.get(), nullptr) << server_.Error();
  LogonSource(fs::path(VELMORA_SOURCE_DIR) / "examples" / "data");
  ASSERT_TRUE(mongo_.Logon().LogonFromParams(
      {{"mongo_host", "127.0.0.1"}, {"mongo_port", std::to_string(Port())}, {"mongo_database", Db()}}));
  mongoConvert_.SetConnection(mongo_.Connection());
  SetMongoObjectFactory(&mongo_);
  SetMongoConvertObjectFactory(&mongoConvert_);
  SetSessionObjectFactory(&sessionFactory_);
  DialogPrompts& prompts = Prompts();
  prompts.Warn = [this](QWidget*, const QString&, const QString& text) { warnings_.push_back(text.toStdString()); };
  prompts.Inform = [this](QWidget*, const QString&, const QString& text) { informs_.push_back(text.toStdString()); };
  prompts.Confirm = [this](QWidget*, const QString&, const QString& text) {
    questions_.push_back(text.toStdString());
    return confirmAnswer_;
  };
  prompts.OpenTextFile = [](const QString&) {};
  manager_.SetConfirm([this](const std::string& question) {
    questions_.push_back(question);
    return askToSave_;
  });
  manager_.SetSaveDialog([this](TTaskSession&) { return TSessionManager::SaveChoice{saveAs_, false}; });
}

void WizardWorld::TearDown() {
  ResetPrompts();
  SetSessionObjectFactory(nullptr);
  SetMongoConvertObjectFactory(nullptr);
  SetMongoObjectFactory(nullptr);
  SetSourceObjectFactories(nullptr, nullptr);
}

void WizardWorld::LogonSource(const fs::path& folder) {
  folder_ = folder;
  ASSERT_TRUE(dbFactory_.Logon().LogonFromParams({{"dbf_database", folder.string()}, {"dbf_format", "dfAuto"}}));
  dbConvert_.SetConnection(dbFactory_.Connection());
  SetSourceObjectFactories(&dbFactory_, &dbConvert_);
}

std::string WizardWorld::Db() {
  // Database names are short on the server: the test's name, cut.
  return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).substr(0, 40);
}

long long WizardWorld::Count(const std::string& collection) {
  auto command = TBSONDocument::Create();
  command->Set_Item("count", collection);
  return mongo_.Connection().RunCommand(command)->Get_Item("n").ToInt64();
}

fs::path WizardWorld::Rows(const std::string& table) {
  const fs::path tool = fs::path(VELMORA_BINARY_DIR) / "tools/velmora-dbf/velmora-dbf";
  const fs::path out = dir_ / (table + ".jsonl");
  EXPECT_EQ(RunProgram({tool.string(), "rows", (folder_ / (table + ".dbf")).string(), "--format", "jsonl"},
                       out.string()),
            0);
  return out;
}

void WizardWorld::ExpectCollectionMatches(const std::string& collection, const std::string& sources) {
  const std::string spec = "{\"port\": " + std::to_string(Port()) + ", \"db\": \"" + Db() + "\", \"coll\": \"" +
                           collection + "\", \"sources\": [" + sources + "]}";
  const fs::path out = dir_ / "compare.txt";
  const int status = RunProgram(
      {"/usr/bin/python3", std::string(VELMORA_SOURCE_DIR) + "/tests/session/mongo_compare_collection.py", spec},
      out.string());
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(status, 0) << text.str();
}

int WizardWorld::Replay(const fs::path& session) {
  const std::string program = std::string(VELMORA_BINARY_DIR) + "/src/velmora";
  return RunProgram({program, "session=" + session.string(), "logfile=" + (dir_ / "replay.log").string(),
                     "dbf_database=" + folder_.string(), "mongo_host=127.0.0.1", "mongo_port=" + std::to_string(Port()),
                     "mongo_database=" + Db()},
                    (dir_ / "replay.out").string());
}

}  // namespace velmora::testing
