// The client against old and broken servers, played by a mockupdb script.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "mongo/mongo_auth.h"
#include "mongo/mongo_client.h"
#include "support/ferretdb_server.h"

namespace velmora {
namespace {

// The result is cached in a function-local static, so the Python import check runs once per
// process however many tests ask.
bool MockupDbAvailable() {
  static const bool available =
      testing::RunProgram({"/usr/bin/python3", "-c", "import mockupdb, bson"}) == 0;
  return available;
}

class MockServerTest : public ::testing::Test {
 protected:
  // Starts the Python mock with the given scenario and reads its first output line as the port,
  // waiting up to 20000 ms; tests are skipped when the mock library is missing.
  void Start(const std::string& scenario) {
    if (!MockupDbAvailable()) GTEST_SKIP() << "python3-mockupdb is not installed";
    std::string line, error;
    ASSERT_TRUE(mock_.Start({"/usr/bin/python3", std::string(VELMORA_SOURCE_DIR) + "/tests/mongo/mock_mongo_server.py",
                             scenario},
                            &line, 20000, &error))
        << error;
    port_ = std::stoi(line);
  }
  // Connects to the mock with a reply timeout that defaults to 10000 ms; the broken-server cases
  // pass a shorter one.
  void Open(TMongoClient& client, int reply_timeout_ms = 10000) {
    TMongoClientOptions o;
    o.ReplyTimeoutMs = reply_timeout_ms;
    client.Open("127.0.0.1", port_, o);
  }
  testing::ChildProcess mock_;
  int port_ = 0;
};

TEST_F(MockServerTest, OldServerSpeaksTheLegacyProtocol) {
  Start("legacy");
  TMongoClient client("test");
  Open(client);
  EXPECT_EQ(client.MaxWireVersion(), 5) << "hello refused, isMaster answered";
  // Without OP_MSG, commands travel as OP_QUERY messages on the database's $cmd namespace.
  EXPECT_FALSE(client.UsesOpMsg());
  EXPECT_TRUE(client.Ping());
  try {
    // A refused command surfaces as EMongoCommandError, quoting the command name and the server's
    // text.
    client.RunCommand(BuildBSON({"fail", int32_t{1}}));
    FAIL();
  } catch (const EMongoCommandError& e) {
    EXPECT_STREQ(e.what(), "Command \"fail\" failed: no such cmd: fail");
  }
  EXPECT_EQ(client.Get("single", nullptr)->Get_Item("name").AsText(), "one");
  // Get: one OP_QUERY on Namespace.collection, skip 0, return 1, the selector after the query.
  TBSONDocumentRef frame = client.Get("frame", BuildBSON({"a", int32_t{1}}), BuildBSON({"b", int32_t{1}}));
  // The mock answers with the request it received, so these checks read the client's own frame:
  // the namespace joins the database test with the collection.
  EXPECT_EQ(frame->Get_Item("ns").AsText(), "test.frame");
  EXPECT_EQ(frame->Get_Item("skip").AsInt32(), 0);
  EXPECT_EQ(frame->Get_Item("ret").AsInt32(), 1);
  ASSERT_TRUE(frame->Get_Item("fields").IsDocument());
  EXPECT_EQ(frame->Get_Item("fields").AsDocument()->FirstKey(), "b");
  EXPECT_EQ(client.RunCommand(BuildBSON({"whereAmI", int32_t{1}}))->Get_Item("db").AsText(), "test")
      << "commands go to test.$cmd";
  try {
    // A query that returns nothing is an error for Get, not a null result.
    client.Get("empty", nullptr);
    FAIL();
  } catch (const EMongoQueryError& e) {
    EXPECT_STREQ(e.what(), "MongoClient.Get: no documents returned");
  }
  // Batches of two: OP_QUERY, then OP_GET_MORE until the cursor id is 0.
  TMongoCursor cursor(client);
  cursor.NumberToReturn = 2;
  cursor.Query("items", nullptr);
  // The mock hands out cursor id 77 for this scenario, and Next keeps fetching until the server
  // reports 0.
  EXPECT_EQ(cursor.CursorID, 77);
  TBSONDocument doc;
  std::vector<int32_t> ids;
  while (cursor.Next(doc)) ids.push_back(doc.Get_Item("_id").AsInt32());
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  // NextRequestId only reads the next id, since two reads with nothing sent between them compare
  // equal, so an unchanged id proves no message went out.
  int32_t id = client.NextRequestId();
  EXPECT_FALSE(cursor.Next(doc));
  EXPECT_EQ(client.NextRequestId(), id) << "an exhausted cursor sends nothing";
}

TEST_F(MockServerTest, LegacyQueryFailureAndKillCursors) {
  Start("legacy");
  TMongoClient client("test");
  Open(client);
  {
    TMongoCursor failing(client);
    try {
      // The mock refuses this selector, and the refusal becomes EMongoQueryError with the server's
      // text.
      failing.Query("items", BuildBSON({"bad", int32_t{1}}));
      FAIL();
    } catch (const EMongoQueryError& e) {
      EXPECT_STREQ(e.what(), "MongoClient.Query: bad query");
    }
  }
  {
    TMongoCursor cursor(client);
    cursor.Query("items", nullptr);
    TBSONDocument doc;
    ASSERT_TRUE(cursor.Next(doc));
  }  // abandoned with cursor 77 open: OP_KILL_CURSORS goes out
  // The mock reports, through a command of its own, which cursor ids it was asked to kill.
  TBSONDocumentRef killed = client.RunCommand(BuildBSON({"killedCursors", int32_t{1}}));
  ASSERT_EQ(killed->Get_Item("ids").Kind(), TBSONKind::Array);
  ASSERT_EQ(killed->Get_Item("ids").AsArray().size(), 1u);
  EXPECT_EQ(killed->Get_Item("ids").AsArray()[0].ToInt64(), 77);
}

TEST_F(MockServerTest, LegacyInsertIsSplitByTheServersBatchSize) {
  Start("legacy");
  TMongoClient client("test");
  Open(client);
  std::vector<TBSONDocumentRef> docs;
  for (int i = 0; i < 5; ++i) docs.push_back(BuildBSON({"_id", int32_t{i}}));
  int32_t before = client.NextRequestId();
  TMongoInsertResult r = client.Insert("things", docs);
  EXPECT_EQ(r.Inserted, 5);
  // Batches of 2, 2 and 1 documents make three requests.
  EXPECT_EQ(client.NextRequestId() - before, 3) << "5 documents in batches of at most 2";
}

TEST_F(MockServerTest, WriteErrorsMapToTheCallersIndexes) {
  Start("write_errors");
  TMongoClient client("test");
  Open(client);
  ASSERT_TRUE(client.UsesOpMsg());
  std::vector<TBSONDocumentRef> docs;
  // The mock refuses documents whose dup is true, here indexes 1 and 3.
  for (int i = 0; i < 5; ++i) docs.push_back(BuildBSON({"_id", int32_t{i}, "dup", i == 1 || i == 3}));
  TMongoInsertResult unordered = client.Insert("things", docs, false);
  // Unordered inserts keep going past refusals: 0, 2 and 4 are inserted, and both errors carry the
  // caller's indexes.
  EXPECT_EQ(unordered.Inserted, 3);
  ASSERT_EQ(unordered.WriteErrors.size(), 2u);
  EXPECT_EQ(unordered.WriteErrors[0].Index, 1);
  EXPECT_EQ(unordered.WriteErrors[1].Index, 3);
  EXPECT_EQ(unordered.WriteErrors[1].Code, 11000);
  TMongoInsertResult ordered = client.Insert("things", docs, true);
  // Ordered inserts stop at the first refusal, so only document 0 is inserted.
  EXPECT_EQ(ordered.Inserted, 1);
  ASSERT_EQ(ordered.WriteErrors.size(), 1u);
  EXPECT_EQ(ordered.WriteErrors[0].Index, 1);
}

TEST_F(MockServerTest, BatchesRespectTheServersMessageSize) {
  Start("small_messages");
  TMongoClient client("test");
  Open(client);
  std::vector<TBSONDocumentRef> docs;
  for (int i = 0; i < 10; ++i) docs.push_back(BuildBSON({"_id", int32_t{i}, "pad", std::string(1000, 'x')}));
  int32_t before = client.NextRequestId();
  TMongoInsertResult r = client.Insert("things", docs);
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.Inserted, 10);
  // Batches of 3, 3, 3 and 1 documents make four requests.
  EXPECT_EQ(client.NextRequestId() - before, 4) << "three documents of about 1 KB fit a 4000-byte message";
}

struct BrokenCase {
  const char* scenario;
  std::string message;
};

// Reuses the mock fixture, taking a scenario name and the exact error text expected.
class BrokenServerTest : public MockServerTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenServerTest, EndsTheRequestWithAClearError) {
  Start(GetParam().scenario);
  TMongoClient client("test");
  // The 1500 ms reply timeout reappears in the silent scenario's message, and the 5-second bound
  // below shows that no case waits much longer.
  Open(client, 1500);
  auto started = std::chrono::steady_clock::now();
  try {
    client.RunCommand(BuildBSON({"ping", int32_t{1}}));
    FAIL() << "no error";
  } catch (const EMongoException& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// Each scenario breaks the reply in one way: cut short, a length field the client rejects, no
// reply at all, or a closed connection.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, BrokenServerTest,
    ::testing::Values(BrokenCase{"truncated", "MongoClient: response aborted"},
                      BrokenCase{"oversized", "MongoClient: invalid response length 2147483632"},
                      BrokenCase{"silent", "MongoClient: no response within 1500 ms"},
                      BrokenCase{"hangup", "MongoClient: invalid response"}),
    [](const ::testing::TestParamInfo<BrokenCase>& i) { return std::string(i.param.scenario); });

TEST_F(MockServerTest, ReplyToAnotherRequestIsDrainedAndReported) {
  Start("wrong_id");
  TMongoClient client("test");
  Open(client);
  // The mock answers with a responseTo 1000 above this request id, and the client names that id in
  // the error.
  int32_t id = client.NextRequestId();
  try {
    client.RunCommand(BuildBSON({"ping", int32_t{1}}));
    FAIL();
  } catch (const EMongoTransferError& e) {
    EXPECT_EQ(std::string(e.what()), "MongoClient: unexpected response, requestID:" + std::to_string(id + 1000));
  }
}

TEST_F(MockServerTest, BrokenRepliesLeaveTheClientDisconnected) {
  Start("truncated");
  TMongoClient client("test");
  Open(client);
  EXPECT_THROW(client.RunCommand(BuildBSON({"ping", int32_t{1}})), EMongoException);
  // After a broken reply the client disconnects, so the next command fails at once with
  // EMongoNotConnected.
  EXPECT_FALSE(client.Connected());
  EXPECT_THROW(client.RunCommand(BuildBSON({"ping", int32_t{1}})), EMongoNotConnected);
}

TEST_F(MockServerTest, RefusedAuthentication) {
  Start("refuse_auth");
  TMongoClient client("test");
  Open(client);
  try {
    AuthenticateUser(client, "bob", "pw");
    FAIL();
  } catch (const EMongoAuthenticationFailed& e) {
    EXPECT_STREQ(e.what(), "MongoClient: failed to authenticate as \"bob\": Authentication failed.");
  }
}

TEST_F(MockServerTest, ServerWithoutTheRightSignatureIsRefused) {
  Start("bad_signature");
  TMongoClient client("test");
  Open(client);
  // The mock's server signature does not verify, so AuthenticateScram must fail.
  EXPECT_THROW(AuthenticateScram(client, "bob", "pw", "", TScramMechanism::Sha1), EMongoAuthenticationFailed);
}

TEST_F(MockServerTest, NonceMechanismForServersTooOldForScram) {
  Start("nonce");
  TMongoClient client("test");
  Open(client);
  // This mock reports a max wire version of 2, and AuthenticateUser then logs on with the nonce
  // mechanism instead of SCRAM.
  EXPECT_EQ(client.MaxWireVersion(), 2);
  EXPECT_NO_THROW(AuthenticateUser(client, "ann", "secret"));
  try {
    AuthenticateUser(client, "ann", "wrong");
    FAIL();
  } catch (const EMongoAuthenticationFailed& e) {
    EXPECT_EQ(std::string(e.what()).rfind("MongoClient: failed to authenticate as \"ann\"", 0), 0u) << e.what();
  }
}

// Five documents {_id: i, dup: ...} encoded into one batch.
BsonDocumentBatch FiveEncoded(std::initializer_list<int> dups) {
  // Each document is encoded straight into the batch between BeginDocument and EndDocument, with
  // dup true for the listed indexes.
  BsonDocumentBatch batch;
  for (int i = 0; i < 5; ++i) {
    batch.BeginDocument();
    batch.AppendInt32("_id", i);
    batch.AppendBool("dup", std::find(dups.begin(), dups.end(), i) != dups.end());
    batch.EndDocument();
  }
  return batch;
}

TEST_F(MockServerTest, EncodedBatchRefusalsKeepTheirBatchIndexesAcrossCommands) {
  Start("write_errors");
  TMongoClient client("test");
  Open(client);
  const BsonDocumentBatch batch = FiveEncoded({1, 3, 4});
  int32_t before = client.NextRequestId();
  TMongoInsertResult unordered = client.Insert("things", batch, false);
  EXPECT_EQ(client.NextRequestId() - before, 3) << "five documents in commands of at most two";
  // With dups 1, 3 and 4, command one holds 0 and 1 and refuses its local index 1. Command two
  // holds 2 and 3, where local 1 becomes 3, and command three holds 4, where local 0 becomes 4.
  // Only 0 and 2 are inserted.
  EXPECT_EQ(unordered.Inserted, 2);
  std::vector<int64_t> indexes;
  for (const TMongoWriteError& e : unordered.WriteErrors) indexes.push_back(e.Index);
  EXPECT_EQ(indexes, (std::vector<int64_t>{1, 3, 4}));

  before = client.NextRequestId();
  TMongoInsertResult ordered = client.Insert("things", batch, true);
  // Ordered: the first command inserts 0 and is refused at 1, so the later commands are never
  // sent.
  EXPECT_EQ(client.NextRequestId() - before, 1) << "an ordered write stops at the command with the refusal";
  EXPECT_EQ(ordered.Inserted, 1);
  ASSERT_EQ(ordered.WriteErrors.size(), 1u);
  EXPECT_EQ(ordered.WriteErrors[0].Index, 1);
  EXPECT_EQ(ordered.WriteErrors[0].Code, 11000);
}

TEST_F(MockServerTest, LegacyServerTakesAnEncodedBatch) {
  Start("legacy");
  TMongoClient client("test");
  Open(client);
  ASSERT_FALSE(client.UsesOpMsg());
  const BsonDocumentBatch batch = FiveEncoded({});
  int32_t before = client.NextRequestId();
  // StartInsert sends the batch and FinishInsert waits for its replies; on this legacy server the
  // five documents go as three requests of at most two.
  MongoWriteTicket ticket = client.StartInsert("things", batch);
  TMongoInsertResult r = client.FinishInsert(ticket);
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.Inserted, 5);
  EXPECT_EQ(client.NextRequestId() - before, 3);
  // Finishing uses up the ticket.
  EXPECT_FALSE(ticket.Pending());
}

// The parameter is the ordered flag, and both orders must report the same loss.
class LostWriteTest : public MockServerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LostWriteTest, ConnectionLostAfterTheFirstCommandLeavesTheRestUnconfirmed) {
  Start("lost_write");
  TMongoClient client("test");
  Open(client);
  const BsonDocumentBatch batch = FiveEncoded({});
  try {
    client.Insert("things", batch, GetParam());
    FAIL() << "no error";
  } catch (const EMongoInsertUnconfirmed& e) {
    // The mock answers the first command of two documents and then drops the connection. Documents
    // from index 2 on are therefore unconfirmed, while the two answered ones stay counted.
    EXPECT_EQ(e.FirstUnconfirmed, 2u);
    EXPECT_EQ(e.Answered.Inserted, 2);
    EXPECT_TRUE(e.Answered.WriteErrors.empty());
    EXPECT_EQ(std::string(e.what()), "MongoClient: invalid response");
  }
  EXPECT_FALSE(client.Connected());
}

INSTANTIATE_TEST_SUITE_P(Orders, LostWriteTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "ordered" : "unordered"; });

TEST_F(MockServerTest, TicketsInFlightWhenTheConnectionIsLostKeepWhatWasAnswered) {
  Start("lost_write");
  TMongoClient client("test");
  Open(client);
  // Three batches of two documents each, all sent as tickets before any reply is read.
  BsonDocumentBatch a, b, c;
  for (BsonDocumentBatch* batch : {&a, &b, &c})
    for (int i = 0; i < 2; ++i) {
      batch->BeginDocument();
      batch->AppendInt32("_id", i);
      batch->EndDocument();
    }
  MongoWriteTicket first = client.StartInsert("things", a);
  MongoWriteTicket second = client.StartInsert("things", b);
  MongoWriteTicket third = client.StartInsert("things", c);
  // Waiting for the last reply reads the first (kept for its ticket) and then loses the
  // connection at the second.
  try {
    client.FinishInsert(third);
    FAIL() << "no error";
  } catch (const EMongoInsertUnconfirmed& e) {
    // FirstUnconfirmed counts within the third batch, none of which was confirmed.
    EXPECT_EQ(e.FirstUnconfirmed, 0u);
  }
  EXPECT_FALSE(client.Connected());
  // The first reply was kept for its ticket while waiting, so it can still be collected after the
  // disconnect.
  TMongoInsertResult answered = client.FinishInsert(first);
  EXPECT_EQ(answered.Inserted, 2);
  try {
    // The second ticket's reply was lost with the connection, so collecting it reports not
    // connected and confirms no document of that batch.
    client.FinishInsert(second);
    FAIL() << "no error";
  } catch (const EMongoInsertUnconfirmed& e) {
    EXPECT_EQ(e.FirstUnconfirmed, 0u);
    EXPECT_STREQ(e.what(), "MongoClient: not connected");
  }
}

}  // namespace
}  // namespace velmora
