// A run killed in the middle and resumed, as a user meets it: the program converts a
// table into a local MongoDB-compatible server, is killed with SIGKILL once its
// checkpoint has passed a sixth of the rows, and is run again with resume=yes. The
// collection is then read with pymongo, an independent client: every source row must be
// there exactly once, and every refused row exactly once in the bad-record file. The
// refused rows are refused by the reader (an ID that is no number, with
// dbf_data_errors=refuse), so their lines reach the bad-record file between the batches.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/id_name_table.h"
#include "support/server_test.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(VELMORA_BINARY_DIR) + "/src/velmora";

struct ResumeCase {
  const char* name;
  std::vector<std::string> load;
  const char* idField;  // the field that holds the source's ID
  int rows;
  int refusedEvery;
  int batchSize;  // 0: the default, and the conversion given by arguments; else a session file
};

class ResumeEndToEndTest : public testing::ServerTest, public ::testing::WithParamInterface<ResumeCase> {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fs::create_directories(dir_ / "tables");
    // Every refusedEvery-th row has an ID that is no number: that row is refused.
    testing::WriteIdNameTable(dir_ / "tables" / "big.dbf", GetParam().rows, GetParam().refusedEvery);
  }

  std::vector<std::string> Logons() const {
    std::vector<std::string> arguments{kProgram, "logfile=" + log_.string(),
                                       "dbf_database=" + (dir_ / "tables").string(), "dbf_data_errors=refuse"};
    for (const std::string& logon : MongoLogon("resume")) arguments.push_back(logon);
    return arguments;
  }

  // The conversion as arguments, or as the session file they make with the case's batch size.
  std::vector<std::string> Arguments(const std::string& collection) const {
    std::vector<std::string> conversion{"table=big", "collection=" + collection};
    const std::vector<std::string>& load = GetParam().load;
    conversion.insert(conversion.end(), load.begin(), load.end());
    std::vector<std::string> arguments = Logons();
    if (GetParam().batchSize == 0) {
      arguments.insert(arguments.end(), conversion.begin(), conversion.end());
      return arguments;
    }
    const fs::path session = dir_ / "big.uld";
    if (!fs::exists(session)) {
      std::vector<std::string> save = arguments;
      save.insert(save.end(), conversion.begin(), conversion.end());
      save.push_back("save_session=" + session.string());
      save.push_back("run=no");
      EXPECT_EQ(testing::RunProgram(save, output_.string()), 0) << testing::FileBytes(output_);
      std::string text = testing::FileBytes(session);
      const size_t at = text.find("BatchSize=1000");
      EXPECT_NE(at, std::string::npos) << text;
      if (at != std::string::npos) text.replace(at, 14, "BatchSize=" + std::to_string(GetParam().batchSize));
      std::ofstream(session, std::ios::binary) << text;
    }
    arguments.push_back("session=" + session.string());
    return arguments;
  }

  // Runs a pymongo script with the port, the collection, the rows, the step of the refused
  // rows and the ID field as arguments.
  std::string Python(const std::string& script, const std::string& collection) {
    return Pymongo(script, {collection, std::to_string(GetParam().rows), std::to_string(GetParam().refusedEvery),
                            GetParam().idField});
  }

  // Rows settled according to the checkpoint, or -1 while there is none.
  int CheckpointRows() const {
    std::ifstream in(checkpoint_);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("Rows=", 0) == 0) return std::atoi(line.c_str() + 5);
    }
    return -1;
  }

  std::string Diagnostics() const { return testing::FileBytes(output_) + testing::FileBytes(log_); }

  fs::path checkpoint_ = dir_ / "run.checkpoint";
};

const char* const kPrepare =
    "import sys, pymongo\n"
    "pymongo.MongoClient('127.0.0.1', int(sys.argv[1]))['resume'][sys.argv[2]].drop()\n"
    "print('ok')\n";

// Waits until the collection stops changing: the server may still be working on the
// batches the killed run left in flight (this server rolls back what a dropped client's
// unfinished command wrote, after other clients may have seen it).
const char* const kSettle =
    "import sys, time, pymongo\n"
    "c = pymongo.MongoClient('127.0.0.1', int(sys.argv[1]))['resume'][sys.argv[2]]\n"
    "last, same = -1, 0\n"
    "for _ in range(120):\n"
    "    n = c.count_documents({})\n"
    "    same = same + 1 if n == last else 0\n"
    "    last = n\n"
    "    if same == 3: break\n"
    "    time.sleep(0.25)\n"
    "print('ok')\n";

// "<documents> <source rows> <distinct source rows> <missing source rows but the refused>".
const char* const kCheck =
    "import sys, pymongo\n"
    "c = pymongo.MongoClient('127.0.0.1', int(sys.argv[1]))['resume'][sys.argv[2]]\n"
    "rows, every, f = int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]\n"
    "ids = [d[f] for d in c.find({f: {'$gt': 0}}, {f: 1})]\n"
    "missing = set(range(1, rows + 1)) - set(ids) - set(range(every, rows + 1, every))\n"
    "print(c.count_documents({}), len(ids), len(set(ids)), len(missing))\n";

TEST_P(ResumeEndToEndTest, KilledRunResumedHoldsEveryRowOnce) {
  const std::string collection = std::string("big_") + GetParam().name;
  const int rows = GetParam().rows;
  ASSERT_EQ(Python(kPrepare, collection), "ok");

  const int killed = testing::RunProgramKilledWhen(Arguments(collection), output_.string(),
                                                   [&] { return CheckpointRows() >= rows / 6; });
  ASSERT_EQ(killed, -9) << "the run ended before it could be killed\n" << Diagnostics();
  const int settled = CheckpointRows();
  ASSERT_GE(settled, rows / 6);
  ASSERT_LT(settled, rows);

  ASSERT_EQ(Python(kSettle, collection), "ok");
  std::vector<std::string> resume = Arguments(collection);
  resume.push_back("resume=yes");
  // Rows were refused: the run finished partly.
  ASSERT_EQ(testing::RunProgram(resume, output_.string()), 3) << Diagnostics();

  const int refused = rows / GetParam().refusedEvery;
  EXPECT_EQ(Python(kCheck, collection),
            std::to_string(rows - refused) + " " + std::to_string(rows - refused) + " " +
                std::to_string(rows - refused) + " 0")
      << Diagnostics();
  EXPECT_FALSE(fs::exists(checkpoint_)) << "a completed run leaves no checkpoint";

  // Every refused row once in the bad-record file, and nothing else.
  const fs::path bad = dir_ / "documents" / "Velmora" / "big_bad.csv";
  std::ifstream in(bad, std::ios::binary);
  ASSERT_TRUE(in.is_open()) << bad;
  std::multiset<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find("row ");
    if (at != std::string::npos) names.insert(line.substr(at, line.find('"', at) - at));
  }
  std::multiset<std::string> expected;
  for (int k = GetParam().refusedEvery; k <= rows; k += GetParam().refusedEvery) expected.insert("row " + std::to_string(k));
  EXPECT_EQ(names, expected);
}

INSTANTIATE_TEST_SUITE_P(LoadTypes, ResumeEndToEndTest,
                         // The test server answers each update statement by reading the whole
                         // collection, so the keyed load gets a smaller table, in smaller batches.
                         ::testing::Values(ResumeCase{"Append", {"load=Append"}, "ID", 200000, 5000, 0},
                                           ResumeCase{"Upsert", {"load=Upsert", "fields=ID:_id,NAME", "key_fields=_id"},
                                                      "_id", 1200, 50, 100}),
                         [](const ::testing::TestParamInfo<ResumeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora
