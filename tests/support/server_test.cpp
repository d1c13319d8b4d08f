/*
 * Helpers of the server fixture that reach the shared server only through its port: logon
 * arguments, pymongo scripts, a Python comparison of collection pairs, and the bad-record files a
 * run left. Each child program writes its output to a file in the test's folder, which is read
 * back once the program exits.
 */
#include "support/server_test.h"

#include <algorithm>

namespace velmora::testing {

// Shared by every suite derived from ServerTest; each suite starts and stops it in turn.
SharedFerretDbServer ServerTest::server_;

void ServerTest::SetUp() {
  // Checked before the null test, so a missing program skips the test instead of failing it as a
  // server that did not start.
  VELMORA_REQUIRE_FERRETDB();
  ASSERT_NE(server_.get(), nullptr) << server_.Error();
}

std::vector<std::string> ServerTest::MongoLogon(const std::string& database) const {
  return {"mongo_host=127.0.0.1", "mongo_port=" + std::to_string(Port()), "mongo_database=" + database};
}

std::string ServerTest::Pymongo(const std::string& script, const std::vector<std::string>& arguments) {
  std::vector<std::string> command{"/usr/bin/python3", "-c", script, std::to_string(Port())};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const std::filesystem::path out = dir_ / "pymongo.txt";
  const int code = RunProgram(command, out.string());
  std::string text = FileBytes(out);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return code == 0 ? text : "pymongo failed: " + text;
}

bool ServerTest::SameDocuments(const std::vector<std::string>& pairs, bool inOrder, std::string* report,
                               bool shownDoubles) {
  std::vector<std::string> command{"/usr/bin/python3", std::string(VELMORA_SOURCE_DIR) + "/tests/support/mongo_same_documents.py"};
  if (inOrder) command.push_back("--in-order");
  // --shown-doubles is passed only together with --in-order.
  if (inOrder && shownDoubles) command.push_back("--shown-doubles");
  command.push_back(std::to_string(Port()));
  command.insert(command.end(), pairs.begin(), pairs.end());
  const std::filesystem::path out = dir_ / "same_documents.txt";
  const int code = RunProgram(command, out.string());
  *report = FileBytes(out);
  return code == 0;
}

std::vector<std::pair<std::string, std::string>> ServerTest::TakeBadFiles() {
  std::vector<std::pair<std::string, std::string>> files;
  const std::filesystem::path folder = dir_ / "documents" / "Velmora";
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files.emplace_back(entry.path().filename().string(), FileBytes(entry.path()));
  }
  // Removed only after the loop, so the folder does not change while it is being iterated.
  for (const auto& [name, text] : files) std::filesystem::remove(folder / name);
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace velmora::testing
