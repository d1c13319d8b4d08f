// The sink server of the client benchmarks (bench/mongo_sink) takes inserts from our
// client and from pymongo, answers each with its count, and counts them all.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "mongo/bson_document.h"
#include "mongo/mongo_client.h"
#include "support/child_process.h"

namespace velmora {
namespace {

// The sink binary exists only in builds with benchmarks, and SetUp skips every case when it is
// missing.
const std::string kSink = std::string(VELMORA_BINARY_DIR) + "/bench/mongo_sink";

// A sink started with a reply delay; Stop() ends it and returns what it printed.
class Sink {
 public:
  // The sink is started with port 0 and the reply delay, and its first output line is read as
  // "port N". If the start fails or the line does not match, port_ stays 0 and the test's
  // ASSERT_GT stops it.
  explicit Sink(int delayMs) {
    std::string line;
    std::string error;
    if (process_.Start({kSink, "0", std::to_string(delayMs)}, &line, 10000, &error)) {
      std::sscanf(line.c_str(), "port %d", &port_);
    }
  }

  int Port() const { return port_; }
  // Ends the process and returns everything it printed, which is where the totals are read from.
  std::string Stop() { return process_.Finish(); }

 private:
  testing::ChildProcess process_;
  int port_ = 0;
};

// Each document holds n, running from 0 to count - 1, and a name built from it.
std::vector<TBSONDocumentRef> Documents(int count) {
  std::vector<TBSONDocumentRef> docs;
  for (int i = 0; i < count; ++i) {
    auto doc = TBSONDocument::Create();
    doc->Set_Item("n", TBSONValue(int32_t{i}));
    doc->Set_Item("name", TBSONValue("row " + std::to_string(i)));
    docs.push_back(doc);
  }
  return docs;
}

class MongoSinkTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kSink)) GTEST_SKIP() << kSink << " is not built (a build without benchmarks)";
  }
};

TEST_P(MongoSinkTest, CountsWhatOurClientAndPymongoInsert) {
  Sink sink(GetParam());
  ASSERT_GT(sink.Port(), 0);
  {
    TMongoClient client("bench");
    client.Open("127.0.0.1", sink.Port());
    // These limits come from the sink's handshake reply.
    EXPECT_TRUE(client.UsesOpMsg());
    EXPECT_EQ(client.MaxMessageSizeBytes(), 48000000);
    EXPECT_EQ(client.MaxWriteBatchSize(), 100000);
    TMongoInsertResult result = client.Insert("rows", Documents(2500), true);
    EXPECT_TRUE(result.WriteErrors.empty());
    EXPECT_TRUE(client.Ping());
  }
  int expected = 2500;
  // pymongo speaks the legacy handshake first and then OP_MSG with document sequences.
  const std::string script = "import pymongo, sys\n"
                             "c = pymongo.MongoClient('127.0.0.1', " + std::to_string(sink.Port()) +
                             ", serverSelectionTimeoutMS=5000)\n"
                             "r = c.bench.rows.insert_many([{'a': i} for i in range(1500)])\n"
                             "c.bench.rows.drop()\n"
                             "print(len(r.inserted_ids), c.bench.list_collection_names())\n";
  // The pymongo part runs only when python3 can import pymongo, and only then are its 1500
  // documents added to the expected total.
  if (std::system("/usr/bin/python3 -c 'import pymongo' 2>/dev/null") == 0) {
    FILE* python = ::popen(("/usr/bin/python3 -c \"" + script + "\"").c_str(), "r");
    ASSERT_NE(python, nullptr);
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, python) != nullptr;
    EXPECT_EQ(::pclose(python), 0);
    EXPECT_TRUE(read);
    // The script prints the inserted count and the collection names, which the sink reports as
    // none after the drop.
    EXPECT_EQ(std::string(line), "1500 []\n");
    expected += 1500;
  }
  const std::string totals = sink.Stop();
  // The sink's totals must include one line counting every document from both clients.
  EXPECT_NE(totals.find("documents " + std::to_string(expected) + "\n"), std::string::npos) << totals;
}

// Each case runs once with no reply delay and once with a 20 ms delay.
INSTANTIATE_TEST_SUITE_P(Delays, MongoSinkTest, ::testing::Values(0, 20),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "reply_delay_" + std::to_string(info.param) + "_ms";
                         });

}  // namespace
}  // namespace velmora
