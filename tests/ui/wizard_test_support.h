#pragma once

// The world of the wizard tests: the sample tables as the source, a local
// test server as MongoDB, the process-wide factories published as the
// application publishes them, and the message boxes answered by the test.

#include <gtest/gtest.h>

#include <QString>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/db_convert_object_factory.h"
#include "engine/mongo_convert_object_factory.h"
#include "mongo/mongo_logon.h"
#include "session/session_manager.h"
#include "session/source_to_mongo_session_object_factory.h"
#include "source/db_object_factory.h"
#include "support/env_guard.h"
#include "support/ferretdb_server.h"
#include "support/temp_dir.h"

namespace velmora::testing {

class WizardWorld : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_.Start(); }
  static void TearDownTestSuite() { server_.Stop(); }

  void SetUp() override;
  void TearDown() override;

  // Logs the source on to another folder.
  void LogonSource(const std::filesystem::path& folder);
  static std::string Db();
  int Port() const { return server_->Port(); }
  long long Count(const std::string& collection);
  // `velmora-dbf rows` of a table of the source folder into a jsonl file.
  std::filesystem::path Rows(const std::string& table);
  // Compares a collection with rows files (see tests/session/mongo_compare_collection.py).
  void ExpectCollectionMatches(const std::string& collection, const std::string& sources);
  // The program replays a saved session with the test logons; its exit code.
  int Replay(const std::filesystem::path& session);

  static SharedFerretDbServer server_;
  TempDir dir_;
  std::filesystem::path folder_;
  EnvGuard documents_{"XDG_DOCUMENTS_DIR", (dir_ / "documents").string()};
  EnvGuard config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  EnvGuard data_{"XDG_DATA_HOME", (dir_ / "data").string()};
  TDBObjectFactory dbFactory_{"Dbf"};
  TDBConvertObjectFactory dbConvert_;
  TMongoObjectFactory mongo_;
  TMongoConvertObjectFactory mongoConvert_;
  TSourceToMongoSessionObjectFactory sessionFactory_;
  TSessionManager manager_;
  // What the message boxes were asked, and how the test answers.
  std::vector<std::string> warnings_;
  std::vector<std::string> informs_;
  std::vector<std::string> questions_;
  bool confirmAnswer_ = false;
  bool askToSave_ = false;
  std::filesystem::path saveAs_;
};

}  // namespace velmora::testing
