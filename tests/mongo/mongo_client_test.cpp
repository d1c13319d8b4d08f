#include "mongo/mongo_client.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmora
