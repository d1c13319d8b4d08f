#include "mongo/mongo_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "mongo/bson_json.h"
#include "support/ferretdb_server.h"

namespace velmora {
namespace {

using testing::FerretDbServer;

// One server for the suite; every test uses collections of its own.
class MongoClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_.Start();
  }
  static void TearDownTestSuite() {
    server_.Stop();
  }
  void SetUp() override {
    VELMORA_REQUIRE_FERRETDB();
    ASSERT_NE(server_.get(), nullptr) << server_.Error();
    client_ = std::make_unique<TMongoClient>("velmora_test");
    client_->Open("127.0.0.1", server_->Port());
  }

  std::string Collection() const {
    return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  static testing::SharedFerretDbServer server_;
  std::unique_ptr<TMongoClient> client_;
};

testing::SharedFerretDbServer MongoClientTest::server_;

TEST_F(MongoClientTest, HandshakeLearnsTheServer) {
  EXPECT_GE(client_->MaxWireVersion(), 6);
  EXPECT_TRUE(client_->UsesOpMsg());
  EXPECT_EQ(client_->MaxBsonObjectSize(), 16 * 1024 * 1024);
  EXPECT_EQ(client_->MaxMessageSizeBytes(), 48000000);
  EXPECT_GE(client_->MaxWriteBatchSize(), 1000);
}

TEST_F(MongoClientTest, RequestIdsStartAtOneAndCountEveryMessage) {
  TMongoClient fresh("velmora_test");
  EXPECT_EQ(fresh.NextRequestId(), 1);
  fresh.Open("127.0.0.1", server_->Port());
  int32_t after_open = fresh.NextRequestId();
  EXPECT_GE(after_open, 2);
  EXPECT_TRUE(fresh.Ping());
  EXPECT_EQ(fresh.NextRequestId(), after_open + 1);
}

TEST_F(MongoClientTest, RunCommandChecksOk) {
  TBSONDocumentRef reply = client_->RunCommand(BuildBSON({"ping", int32_t{1}}));
  EXPECT_TRUE(reply->Get_Item("ok").EqualsOne());
  try {
    client_->RunCommand(BuildBSON({"noSuchCommand", int32_t{1}}));
    FAIL();
  } catch (const EMongoCommandError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Command \"noSuchCommand\" failed: ", 0), 0u) << e.what();
  }
  EXPECT_TRUE(client_->Ping()) << "the connection stays usable after a refused command";
}

TEST(TcpSocketTest, HostStartingWithADigitIsNeverResolvedByName) {
  TTcpSocket socket;
  EXPECT_THROW(socket.Connect("1nvalid.example", 27017, 100), ETcpSocketError);
  EXPECT_FALSE(socket.Connected());
}

TEST_F(MongoClientTest, PingIsFalseWithoutServerAndKeepsNamespace) {
  TMongoClient lost("mine");
  EXPECT_FALSE(lost.Ping());
  EXPECT_EQ(lost.Namespace, "mine");
  EXPECT_THROW(lost.Open("127.0.0.1", testing::FreeLoopbackPort()), ETcpSocketError);
  EXPECT_FALSE(lost.Ping());
  EXPECT_EQ(lost.Namespace, "mine");
  try {
    lost.RunCommand(BuildBSON({"ping", int32_t{1}}));
    FAIL();
  } catch (const EMongoNotConnected& e) {
    EXPECT_STREQ(e.what(), "MongoClient: not connected");
  }
}

TEST_F(MongoClientTest, InsertAndGetEveryValueKind) {
  auto doc = JsonToBson(R"({"_id": {"$oid": "5f0c6b3e2a1b4c5d6e7f8091"}, "i": 1, "l": 3000000000, "d": 2.5,
                           "s": "Grüße", "t": true, "when": ISODate("2021-03-04T05:06:07.089Z"),
                           "sub": {"x": [1, "a", null]}, "empty": {}})");
  doc->Set_Item("bin", TBSONValue::Binary(std::string("\x00\x01\x02", 3)));
  doc->Set_Item("uuid", TBSONValue("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
  client_->Insert(Collection(), doc);
  TBSONDocumentRef back = client_->Get(Collection(), BuildBSON({"i", int32_t{1}}));
  EXPECT_EQ(BsonToJson(*back), BsonToJson(*doc));
  EXPECT_EQ(back->Get_Item("l").Kind(), TBSONKind::Int64);
  try {
    client_->Get(Collection(), BuildBSON({"i", int32_t{2}}));
    FAIL();
  } catch (const EMongoQueryError& e) {
    EXPECT_STREQ(e.what(), "MongoClient.Get: no documents returned");
  }
  TBSONDocumentRef projected = client_->Get(Collection(), nullptr, BuildBSON({"s", int32_t{1}, "_id", int32_t{0}}));
  EXPECT_EQ(BsonToJson(*projected), "{\"s\":\"Grüße\"}");
}

TEST_F(MongoClientTest, SingleInsertRefusedRaisesWriteError) {
  client_->Insert(Collection(), BuildBSON({"_id", int32_t{1}}));
  try {
    client_->Insert(Collection(), BuildBSON({"_id", int32_t{1}}));
    FAIL() << "a duplicate key must not be reported as success";
  } catch (const EMongoWriteError& e) {
    EXPECT_EQ(e.Code(), 11000);
    EXPECT_EQ(std::string(e.what()).rfind("MongoClient.Insert: ", 0), 0u);
  }
  try {
    client_->Insert(Collection(), TBSONDocumentRef());
    FAIL();
  } catch (const EMongoException& e) {
    EXPECT_STREQ(e.what(), "MongoClient.Insert: Doc required");
  }
}

std::vector<TBSONDocumentRef> Numbered(int from, int count) {
  std::vector<TBSONDocumentRef> docs;
  for (int i = from; i < from + count; ++i)
    docs.push_back(BuildBSON({"_id", int32_t{i}, "name", "row " + std::to_string(i), "value", i * 1.5}));
  return docs;
}

TEST_F(MongoClientTest, BatchInsertReportsWriteErrorsWithTheirIndexes) {
  client_->Insert(Collection(), BuildBSON({"_id", int32_t{3}}));
  TMongoInsertResult ordered = client_->Insert(Collection(), Numbered(0, 6), true);
  EXPECT_EQ(ordered.Inserted, 3);
  ASSERT_EQ(ordered.WriteErrors.size(), 1u);
  EXPECT_EQ(ordered.WriteErrors[0].Index, 3);
  EXPECT_EQ(ordered.WriteErrors[0].Code, 11000);
  EXPECT_FALSE(ordered.WriteErrors[0].Message.empty());

  TMongoInsertResult unordered = client_->Insert(Collection(), Numbered(0, 8), false);
  EXPECT_EQ(unordered.Inserted, 4);  // 4 to 7; 0 to 3 are there now
  std::set<int64_t> indexes;
  for (const auto& e : unordered.WriteErrors) indexes.insert(e.Index);
  EXPECT_EQ(indexes, (std::set<int64_t>{0, 1, 2, 3}));
}

TEST_F(MongoClientTest, CursorReadsAcrossBatches) {
  TMongoInsertResult r = client_->Insert(Collection(), Numbered(0, 250));
  ASSERT_TRUE(r.Ok());
  ASSERT_EQ(r.Inserted, 250);
  TMongoCursor cursor(*client_);
  cursor.NumberToReturn = 100;
  cursor.Query(Collection(), nullptr);
  EXPECT_NE(cursor.CursorID, 0);
  TBSONDocument doc;
  std::set<int32_t> seen;
  while (cursor.Next(doc)) seen.insert(doc.Get_Item("_id").AsInt32());
  EXPECT_EQ(seen.size(), 250u);
  EXPECT_EQ(*seen.rbegin(), 249);
  EXPECT_EQ(cursor.CursorID, 0);
  EXPECT_EQ(cursor.NumberToSkip, 250);
  EXPECT_FALSE(cursor.Next(doc)) << "an exhausted cursor stays exhausted";
}

TEST_F(MongoClientTest, CursorWithQuerySelectorAndLimitOne) {
  client_->Insert(Collection(), Numbered(0, 20));
  TMongoCursor cursor(*client_);
  cursor.NumberToReturn = 1;
  cursor.Query(Collection(), JsonToBson(R"({"_id": {"$gte": 10}})"), 0, BuildBSON({"name", int32_t{1}}));
  auto doc = TBSONDocument::Create();
  ASSERT_TRUE(cursor.Next(doc));
  EXPECT_TRUE(doc->Get_Item("name").AsText().rfind("row 1", 0) == 0);
  EXPECT_TRUE(doc->Get_Item("value").IsNull()) << "the selector keeps only name and _id";
  EXPECT_FALSE(cursor.Next(doc));
  EXPECT_EQ(cursor.CursorID, 0);
}

TEST_F(MongoClientTest, KillCursorReleasesTheServerCursor) {
  client_->Insert(Collection(), Numbered(0, 50));
  int64_t id = 0;
  {
    TMongoCursor cursor(*client_);
    cursor.NumberToReturn = 10;
    cursor.Query(Collection(), nullptr);
    TBSONDocument doc;
    ASSERT_TRUE(cursor.Next(doc));
    id = cursor.CursorID;
    ASSERT_NE(id, 0);
  }
  // The cursor is gone on the server: continuing it fails.
  auto more = BuildBSON({"getMore", TBSONValue(id), "collection", Collection()});
  EXPECT_THROW(client_->RunCommand(more), EMongoCommandError);
  EXPECT_TRUE(client_->Ping());
}

TEST_F(MongoClientTest, QueryErrorsNameTheServerMessage) {
  client_->Insert(Collection(), Numbered(0, 1));
  TMongoCursor cursor(*client_);
  try {
    cursor.Query(Collection(), JsonToBson(R"({"a": {"$noSuchOperator": 1}})"));
    FAIL();
  } catch (const EMongoQueryError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("MongoClient.Query: ", 0), 0u) << e.what();
  }
  TBSONDocument doc;
  EXPECT_FALSE(cursor.Next(doc));
}

TEST_F(MongoClientTest, OversizedDocumentIsRefusedBeforeSending) {
  auto big = BuildBSON({"_id", int32_t{1}, "blob", TBSONValue::Binary(std::string(17 * 1024 * 1024, 'x'))});
  TMongoInsertResult r = client_->Insert(Collection(), {big, BuildBSON({"_id", int32_t{2}})}, false);
  ASSERT_EQ(r.WriteErrors.size(), 1u);
  EXPECT_EQ(r.WriteErrors[0].Index, 0);
  EXPECT_EQ(r.Inserted, 1);
}

// ---- documents encoded straight into the batch -----------------------------------------

// Rows of the kind a table load sends: ten fields of text, integers, doubles, booleans
// and dates; _id from `from` on.
void AppendRows(BsonDocumentBatch& batch, int from, int count) {
  for (int i = from; i < from + count; ++i) {
    batch.BeginDocument();
    batch.AppendInt32("_id", i);
    batch.AppendUtf8("name", "row " + std::to_string(i));
    batch.AppendUtf8("city", i % 2 ? "Oslo" : "Gr\xC3\xBCnwald");
    batch.AppendInt64("qty", int64_t{i} * 1000000007);
    batch.AppendDouble("price", i * 0.25);
    batch.AppendBool("paid", i % 3 == 0);
    batch.AppendDateTime("ordered", -86400000LL * 400 + i);
    batch.AppendDateTime("due", 4102444800000LL + i);
    batch.AppendNull("note");
    batch.AppendBinary("raw", "\x00\x01", 2);
    batch.EndDocument();
  }
}

int64_t CountOf(TMongoClient& client, const std::string& collection) {
  return client.RunCommand(BuildBSON({"count", collection}))->Get_Item("n").ToInt64();
}

std::vector<int64_t> RefusedIndexes(const TMongoInsertResult& r) {
  std::vector<int64_t> indexes;
  for (const TMongoWriteError& e : r.WriteErrors) {
    EXPECT_EQ(e.Code, 11000) << e.Message;
    indexes.push_back(e.Index);
  }
  std::sort(indexes.begin(), indexes.end());
  return indexes;
}

TEST_F(MongoClientTest, EncodedBatchStoresEveryRowAsEncoded) {
  BsonDocumentBatch batch;
  AppendRows(batch, 0, 1000);
  TMongoInsertResult r = client_->Insert(Collection(), batch);
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.Inserted, 1000);
  EXPECT_EQ(CountOf(*client_, Collection()), 1000);
  TBSONDocumentRef back = client_->Get(Collection(), BuildBSON({"_id", int32_t{501}}));
  TBSONDocument sent;
  sent.LoadFromBytes(batch.Data() + batch.DocumentOffset(501), batch.DocumentSize(501));
  EXPECT_EQ(BsonToJson(*back), BsonToJson(sent));
  EXPECT_EQ(back->Get_Item("qty").Kind(), TBSONKind::Int64);
  EXPECT_EQ(DateTimeToUnixMs(back->Get_Item("ordered").AsDateTime()), -86400000LL * 400 + 501);
}

// A batch beyond one of the server's limits, with a document in each part that the
// server refuses as a duplicate.
struct SplitCase {
  const char* name;
  // Documents in the batch and the size of the blob each carries.
  std::function<size_t(const TMongoClient&)> count;
  size_t blob;
};

class MongoClientSplitTest : public MongoClientTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(MongoClientSplitTest, BatchBeyondTheServersLimitsGoesInSeveralCommandsWithBatchIndexes) {
  const size_t count = GetParam().count(*client_);
  const std::string blob(GetParam().blob, 'b');
  BsonDocumentBatch batch;
  for (size_t i = 0; i < count; ++i) {
    batch.BeginDocument();
    batch.AppendInt64("_id", static_cast<int64_t>(i));
    if (!blob.empty()) batch.AppendBinary("blob", blob.data(), blob.size());
    batch.EndDocument();
  }
  const std::string collection = std::string("split_") + GetParam().name;
  client_->Insert(collection, BuildBSON({"_id", int64_t{1}}));
  client_->Insert(collection, BuildBSON({"_id", static_cast<int64_t>(count - 1)}));
  const int32_t before = client_->NextRequestId();
  TMongoInsertResult r = client_->Insert(collection, batch, false);
  EXPECT_EQ(client_->NextRequestId() - before, 2);
  EXPECT_EQ(RefusedIndexes(r), (std::vector<int64_t>{1, static_cast<int64_t>(count - 1)}));
  EXPECT_EQ(r.Inserted, static_cast<int64_t>(count - 2));
  EXPECT_EQ(CountOf(*client_, collection), static_cast<int64_t>(count));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, MongoClientSplitTest,
    ::testing::Values(
        SplitCase{"MoreDocumentsThanMaxWriteBatchSize",
                  [](const TMongoClient& c) { return static_cast<size_t>(c.MaxWriteBatchSize()) + 1; }, 0},
        SplitCase{"MoreBytesThanMaxMessageSizeBytes",
                  [](const TMongoClient& c) { return static_cast<size_t>(c.MaxMessageSizeBytes()) / (8 << 20) + 1; },
                  8 << 20}),
    [](const ::testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.name); });

// Three batches in flight at once, finished in the order given.
class MongoClientPipelineTest : public MongoClientTest,
                                public ::testing::WithParamInterface<std::vector<int>> {};

TEST_P(MongoClientPipelineTest, TicketsFinishInAnyOrderWithTheirOwnResults) {
  std::vector<BsonDocumentBatch> batches(3);
  AppendRows(batches[0], 0, 100);
  AppendRows(batches[1], 100, 100);
  AppendRows(batches[2], 200, 100);
  // The sixth row of the last batch repeats a row of the first.
  batches[2].Clear();
  AppendRows(batches[2], 200, 5);
  AppendRows(batches[2], 42, 1);
  AppendRows(batches[2], 206, 94);
  std::vector<MongoWriteTicket> tickets;
  for (const BsonDocumentBatch& b : batches) tickets.push_back(client_->StartInsert(Collection(), b, false));
  std::vector<TMongoInsertResult> results(3);
  for (int i : GetParam()) {
    EXPECT_TRUE(tickets[i].Pending());
    results[i] = client_->FinishInsert(tickets[i]);
    EXPECT_FALSE(tickets[i].Pending());
  }
  EXPECT_EQ(results[0].Inserted, 100);
  EXPECT_TRUE(results[0].Ok());
  EXPECT_EQ(results[1].Inserted, 100);
  EXPECT_EQ(results[2].Inserted, 99);
  EXPECT_EQ(RefusedIndexes(results[2]), (std::vector<int64_t>{5}));
  EXPECT_EQ(CountOf(*client_, Collection()), 299);
  EXPECT_THROW(client_->FinishInsert(tickets[0]), EMongoException);
}

INSTANTIATE_TEST_SUITE_P(Orders, MongoClientPipelineTest,
                         ::testing::Values(std::vector<int>{0, 1, 2}, std::vector<int>{2, 0, 1}),
                         [](const ::testing::TestParamInfo<std::vector<int>>& i) {
                           return i.param[0] == 0 ? std::string("InOrder") : std::string("OutOfOrder");
                         });

TEST_F(MongoClientTest, DroppedTicketsRepliesAreReadAndLetGo) {
  BsonDocumentBatch first, second;
  AppendRows(first, 0, 50);
  AppendRows(second, 50, 50);
  {
    MongoWriteTicket dropped = client_->StartInsert(Collection(), first);
    MongoWriteTicket replaced = client_->StartInsert(Collection(), second);
    replaced = client_->StartInsert(Collection(), second);  // the same rows again: refused
  }
  // The replies of all three arrive before this one's and are set aside unread.
  EXPECT_EQ(CountOf(*client_, Collection()), 100);
  EXPECT_TRUE(client_->Ping());
}

}  // namespace
}  // namespace velmora
