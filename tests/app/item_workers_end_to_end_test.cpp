// Tables of a session converted side by side (item_workers=), as a user runs them: a
// session of four tables, each into a collection of its own, one of which cannot be
// read and one with rows the reader refuses, run with one item worker and with three
// into a local MongoDB-compatible server. The runs must store the same documents (read
// back with pymongo, an independent client), end with the same exit code and write
// logs with the same lines in the same order once times and rates are masked.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/ferretdb_server.h"
#include "support/id_name_table.h"
#include "support/server_test.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(VELMORA_BINARY_DIR) + "/src/velmora";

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
    // Items side by side record no checkpoint to resume from.
    if (line.rfind("The run can be resumed from its checkpoint", 0) == 0) continue;
    for (const std::string& name : names) {
      for (size_t at = line.find(name); at != std::string::npos; at = line.find(name, at)) {
        line.replace(at, name.size(), "<run>");
      }
    }
    lines.push_back(line);
  }
  return lines;
}

class ItemWorkersEndToEndTest : public testing::ServerTest {
 protected:
  void SetUp() override {
    testing::ServerTest::SetUp();
    fs::create_directories(dir_ / "tables");
  }

  // The collections are named after the tables, in capitals.
  std::vector<std::string> Arguments(const std::string& database, const fs::path& log, int workers,
                                     const std::string& tables) const {
    std::vector<std::string> arguments{kProgram, "logfile=" + log.string(),
                                       "dbf_database=" + (dir_ / "tables").string(), "dbf_data_errors=refuse",
                                       "tables=" + tables, "load=Replace", "item_workers=" + std::to_string(workers)};
    for (const std::string& logon : MongoLogon(database)) arguments.push_back(logon);
    return arguments;
  }
};

TEST_F(ItemWorkersEndToEndTest, ThreeWorkersStoreAndReportWhatOneWorkerDoes) {
  testing::WriteIdNameTable(dir_ / "tables" / "alpha.dbf", 3000);
  testing::WriteIdNameTable(dir_ / "tables" / "beta.dbf", 2000, 100);
  // A table whose header is cut short: its item fails.
  std::ofstream(dir_ / "tables" / "gamma.dbf", std::ios::binary) << std::string("\x03\x7A\x0C", 3);
  testing::WriteIdNameTable(dir_ / "tables" / "delta.dbf", 1500);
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
  std::string report;
  EXPECT_TRUE(SameDocuments({"iw_one.ALPHA", "iw_three.ALPHA", "iw_one.BETA", "iw_three.BETA", "iw_one.DELTA",
                             "iw_three.DELTA"},
                            false, &report))
      << report;
  EXPECT_NE(report.find("SAME 1980 iw_one.BETA iw_three.BETA"), std::string::npos) << report;

  const std::string log = testing::FileBytes(threeLog);
  EXPECT_NE(log.find("Total Convert Records: 6480"), std::string::npos) << log;
  EXPECT_NE(log.find("Failed (partly) 2 tables"), std::string::npos) << log;
}

// Items side by side record no checkpoint: a killed parallel run leaves nothing to
// resume from, and resume=yes says so instead of storing rows twice.
TEST_F(ItemWorkersEndToEndTest, KilledParallelRunLeavesNoCheckpointToResumeFrom) {
  const int rows = 60000;
  for (const char* name : {"t1", "t2", "t3"}) testing::WriteIdNameTable(dir_ / "tables" / (std::string(name) + ".dbf"), rows);
  const fs::path log = dir_ / "run.log";
  const std::vector<std::string> arguments = Arguments("iw_resume", log, 3, "t1,t2,t3");
  const auto started = std::chrono::steady_clock::now();
  const int killed = testing::RunProgramKilledWhen(arguments, output_.string(), [&] {
    return std::chrono::steady_clock::now() - started > std::chrono::milliseconds(1500);
  });
  ASSERT_EQ(killed, -9) << "the run ended before it could be killed\n" << testing::FileBytes(log);
  EXPECT_FALSE(fs::exists(dir_ / "run.checkpoint"));
  std::vector<std::string> resume = arguments;
  resume.push_back("resume=yes");
  EXPECT_EQ(testing::RunProgram(resume, output_.string()), 2) << testing::FileBytes(output_);
  EXPECT_NE(testing::FileBytes(output_).find("there is no checkpoint"), std::string::npos) << testing::FileBytes(output_);
}

}  // namespace
}  // namespace velmora
