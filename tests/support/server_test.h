#pragma once

// The fixture of the tests that convert into a local MongoDB-compatible server and read
// the collections back with pymongo, an independent client.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/env_guard.h"
#include "support/ferretdb_server.h"
#include "support/temp_dir.h"

namespace velmora::testing {

// One server for the tests of a suite (started before its first test, stopped after
// its last; a test is skipped, or failed under CI, when the server program is missing),
// and for each test a fresh folder that also holds the program's per-user folders:
// documents (the bad-record files land in documents/Velmora), configuration and data.
class ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_.Start(); }
  static void TearDownTestSuite() { server_.Stop(); }
  void SetUp() override;

  int Port() const { return server_->Port(); }
  // The logon arguments of the server and one of its databases.
  std::vector<std::string> MongoLogon(const std::string& database) const;

  // Runs a pymongo script with the server's port and `arguments` as its arguments: its
  // output without the last line end, or "pymongo failed: " and its output.
  std::string Pymongo(const std::string& script, const std::vector<std::string>& arguments);
  // Reads collections back in pairs ("database.collection", "database.collection") and
  // says whether each pair holds the same documents, leaving out _id: as multisets, or,
  // with inOrder, in the order they were inserted and byte for byte. True when every
  // pair does; *report has a line per pair and the differences. With shownDoubles (and
  // inOrder), a double of the first collection of a pair matches one of the second that
  // holds it rounded to 15 significant digits, as its text shows it.
  bool SameDocuments(const std::vector<std::string>& pairs, bool inOrder, std::string* report,
                     bool shownDoubles = false);

  // The bad-record files the last run left in documents/Velmora, by name, with their
  // contents; they are removed, so that the next run starts without them.
  std::vector<std::pair<std::string, std::string>> TakeBadFiles();

  static SharedFerretDbServer server_;
  TempDir dir_;
  std::filesystem::path log_ = dir_ / "run.log";
  std::filesystem::path output_ = dir_ / "output.txt";
  EnvGuard documents_{"XDG_DOCUMENTS_DIR", (dir_ / "documents").string()};
  EnvGuard config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  EnvGuard dataHome_{"XDG_DATA_HOME", (dir_ / "data").string()};
};

}  // namespace velmora::testing
