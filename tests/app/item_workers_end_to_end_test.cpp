// Tables of a session converted side by side (item_workers=), as a user runs them: a
// session of four tables, each into a collection of its own, one of which cannot be
// read and one with rows the reader refuses, run with one item worker and with three
// into a local MongoDB-compatible server. The runs must store the same documents (read
// back with pymongo, an independent client), end with the same exit code and write
// logs with the same lines in the same order once times and rates are masked. A
// parallel run killed in the middle and resumed holds every row once.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dbf/dbf_builder.h"
#include "support/env_guard.h"
#include "support/ferretdb_server.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(VELMORA_BINARY_DIR) + "/src/velmora";
const std::string kSameDocuments = std::string(VELMORA_SOURCE_DIR) + "/tests/app/mongo_same_documents.py";

// The collections are named after the tables, in capitals.

// A dBase III table of ID N(8) and NAME C(20) with `rows` rows; the ID of every
// `refusedEvery`-th row is no number (0: none), so that the reader refuses the row.
void WriteTable(const fs::path& path, int rows, int refusedEvery) {
  testing::DbfBuilder table(0x03, {{"ID", 'N', 8, 0}, {"NAME", 'C', 20, 0}});
  for (int i = 1; i <= rows; ++i) {
    const std::string id = refusedEvery > 0 && i % refusedEvery == 0 ? std::string("12ab34") : std::to_string(i);
    table.Record({std::string(8 - id.size(), ' ') + id, "row " + std::to_string(i)});
  }
  table.Write(path.string());
}

// The log with what differs between two equal runs masked: the time stamps, the
// elapsed times, the rates, and the run's own names (its database and log file).
std::vector<std::string> MaskedLog(const fs::path& log, const std::vector<std::string>& names) {
  static const std::regex stamp(R"(^\[[^\]]*\] )");
  static const std::regex elapsed(R"(\d+:\d\d:\d\d(\.\d+)?)");
  static const std::regex rate(R"(\d+ rows/s)");
  std::vector<std::string> lines;
  std::ifstream in(log, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = std::regex_replace(line, stamp, "");
    line = std::regex_replace(line, elapsed, "<time>");
    line = std::regex_replace(line, rate, "<rate>");
    for (const std::string& name : names) {
      for (size_t at = line.find(name); at != std::string::npos; at = line.find(name, at)) {
        line.replace(at, name.size(), "<run>");
      }
    }
    lines.push_back(line);
  }
  return lines;
}

class ItemWorkersEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_.Start(); }
  static void TearDownTestSuite() { server_.Stop(); }

  void SetUp() override {
    VELMORA_REQUIRE_FERRETDB();
    ASSERT_NE(server_.get(), nullptr) << server_.Error();
    fs::create_directories(dir_ / "tables");
  }

  std::vector<std::string> Arguments(const std::string& database, const fs::path& log, int workers,
                                     const std::string& tables) const {
    return {kProgram,
            "logfile=" + log.string(),
            "dbf_database=" + (dir_ / "tables").string(),
            "mongo_host=127.0.0.1",
            "mongo_port=" + std::to_string(server_->Port()),
            "mongo_database=" + database,
            "dbf_data_errors=refuse",
            "tables=" + tables,
            "load=Replace",
            "item_workers=" + std::to_string(workers)};
  }

  // Runs a python program (a script, or "-c" and its text) with the server's port and
  // `arguments`; its output, or why it failed.
  std::string Python(const std::vector<std::string>& program, const std::vector<std::string>& arguments = {}) {
    const fs::path out = dir_ / "python.txt";
    std::vector<std::string> argv{"/usr/bin/python3"};
    argv.insert(argv.end(), program.begin(), program.end());
    argv.push_back(std::to_string(server_->Port()));
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const int code = testing::RunProgram(argv, out.string());
    std::string text = testing::FileBytes(out);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return code == 0 ? text : "python failed: " + text;
  }

  static testing::SharedFerretDbServer server_;
  testing::TempDir dir_;
  fs::path output_ = dir_ / "output.txt";
  testing::EnvGuard documents_{"XDG_DOCUMENTS_DIR", (dir_ / "documents").string()};
  testing::EnvGuard config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  testing::EnvGuard dataHome_{"XDG_DATA_HOME", (dir_ / "data").string()};
};

testing::SharedFerretDbServer ItemWorkersEndToEndTest::server_;

TEST_F(ItemWorkersEndToEndTest, ThreeWorkersStoreAndReportWhatOneWorkerDoes) {
  WriteTable(dir_ / "tables" / "alpha.dbf", 3000, 0);
  WriteTable(dir_ / "tables" / "beta.dbf", 2000, 100);
  // A table whose header is cut short: its item fails.
  testing::WriteFile((dir_ / "tables" / "gamma.dbf").string(), std::string("\x03\x7A\x0C", 3));
  WriteTable(dir_ / "tables" / "delta.dbf", 1500, 0);
  const std::string tables = "alpha,beta,gamma,delta";

  const fs::path oneLog = dir_ / "one.log";
  const fs::path threeLog = dir_ / "three.log";
  const int one = testing::RunProgram(Arguments("iw_one", oneLog, 1, tables), output_.string());
  const std::string oneOutput = testing::FileBytes(output_);
  const int three = testing::RunProgram(Arguments("iw_three", threeLog, 3, tables), output_.string());
  const std::string threeOutput = testing::FileBytes(output_);

  // An item failed: the run failed, whatever the number of workers.
  EXPECT_EQ(one, 1) << oneOutput << testing::FileBytes(oneLog);
  EXPECT_EQ(three, one) << threeOutput << testing::FileBytes(threeLog);
  const std::vector<std::string> threeLines = MaskedLog(threeLog, {"iw_three", "three."});
  const std::vector<std::string> oneLines = MaskedLog(oneLog, {"iw_one", "one."});
  EXPECT_EQ(threeLines.size(), oneLines.size());
  for (size_t i = 0; i < std::min(threeLines.size(), oneLines.size()); ++i) {
    ASSERT_EQ(threeLines[i], oneLines[i]) << "line " << i + 1 << " of the logs differs";
  }
  EXPECT_EQ(Python({kSameDocuments}, {"iw_one.ALPHA", "iw_three.ALPHA", "iw_one.BETA", "iw_three.BETA",
                    "iw_one.DELTA", "iw_three.DELTA"}),
            "SAME 3000 iw_one.ALPHA iw_three.ALPHA\nSAME 1980 iw_one.BETA iw_three.BETA\n"
            "SAME 1500 iw_one.DELTA iw_three.DELTA");

  const std::string log = testing::FileBytes(threeLog);
  EXPECT_NE(log.find("Total Convert Records: 6480"), std::string::npos) << log;
  EXPECT_NE(log.find("Failed (partly) 2 tables"), std::string::npos) << log;
}

TEST_F(ItemWorkersEndToEndTest, KilledParallelRunResumedHoldsEveryRowOnce) {
  const int rows = 60000;
  for (const char* name : {"t1", "t2", "t3"}) WriteTable(dir_ / "tables" / (std::string(name) + ".dbf"), rows, 0);
  const fs::path log = dir_ / "run.log";
  const fs::path checkpoint = dir_ / "run.checkpoint";
  const auto settled = [&] {
    std::ifstream in(checkpoint);
    std::string line;
    int total = 0;
    while (std::getline(in, line)) {
      if (line.rfind("Rows=", 0) == 0) total += std::atoi(line.c_str() + 5);
    }
    return total;
  };
  const std::vector<std::string> arguments = Arguments("iw_resume", log, 3, "t1,t2,t3");
  const int killed = testing::RunProgramKilledWhen(arguments, output_.string(), [&] { return settled() >= rows / 2; });
  ASSERT_EQ(killed, -9) << "the run ended before it could be killed\n" << testing::FileBytes(log);

  std::vector<std::string> resume = arguments;
  resume.push_back("resume=yes");
  ASSERT_EQ(testing::RunProgram(resume, output_.string()), 0) << testing::FileBytes(output_) << testing::FileBytes(log);
  EXPECT_FALSE(fs::exists(checkpoint)) << "a completed run leaves no checkpoint";
  const char* const kCount =
      "import sys, pymongo\n"
      "db = pymongo.MongoClient('127.0.0.1', int(sys.argv[1]))['iw_resume']\n"
      "print(' '.join('%d/%d' % (db[t].count_documents({}), len(set(d['ID'] for d in db[t].find({}, {'ID': 1}))))\n"
      "               for t in ('T1', 'T2', 'T3')))\n";
  const std::string each = std::to_string(rows) + "/" + std::to_string(rows);
  EXPECT_EQ(Python({"-c", kCount}), each + " " + each + " " + each);
}

}  // namespace
}  // namespace velmora
