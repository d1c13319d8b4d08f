#include "engine/mongo_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "engine/bson_kind_text.h"
#include "engine/engine_error.h"
#include "mongo/bson_json.h"
#include "mongo/mongo_client.h"
#include "mongo/mongo_connection.h"
#include "parsing/table_struct.h"
#include "support/ferretdb_server.h"

namespace velmora {
namespace {

using testing::FerretDbServer;

// Sets one record's values and returns the document the writer built.
TBSONDocumentRef Record(TMongoWriter& writer, const std::vector<std::string>& values) {
  writer.BeginRecord();
  for (size_t i = 0; i < values.size(); ++i) writer.SetValue(static_cast<int>(i), values[i]);
  return writer.CurrentDocument();
}

// The typing of values is the field typer's (mongo_field_typer_test); a value goes to a
// column of the record being built, which must exist.
TEST(MongoWriterTest, ValueOfAColumnWithoutAFieldRaises) {
  TMongoWriter writer;
  writer.SetFieldNames({"f"});
  EXPECT_THROW(writer.SetValue(0, "x"), EConvertError) << "no record begun";
  writer.BeginRecord();
  EXPECT_THROW(writer.SetValue(1, "x"), EConvertError);
  EXPECT_THROW(writer.SetValue(-1, "x"), EConvertError);
  // A value the typer refuses leaves the record open for the loop to drop.
  EXPECT_ANY_THROW(writer.SetValue(0, "NumberInt(x)"));
  writer.SetValue(0, "7");
  EXPECT_EQ(Kind(writer.CurrentDocument()->Get_Item("f")), "int64:7");
}

TEST(MongoWriterTest, InsertLoadsGiveEachDocumentItsOwnIdUnlessAColumnDoes) {
  TMongoWriter writer;
  writer.SetFieldNames({"n"});
  writer.BeforeWork();
  const TBSONValue first = Record(writer, {"1"})->Get_Item("_id");
  writer.Write();
  const TBSONValue second = Record(writer, {"2"})->Get_Item("_id");
  // ObjectIds read back in their text shape: ObjectID("<24 hex digits>").
  ASSERT_EQ(first.Kind(), TBSONKind::Text);
  ASSERT_TRUE(IsObjectIdText(first.AsText())) << first.AsText();
  EXPECT_NE(first.AsText(), second.AsText());
  EXPECT_EQ(first.AsText().substr(0, 10 + 18), second.AsText().substr(0, 10 + 18)) << "one run, one seed";

  writer.SetFieldNames({"n", "_id"});
  const TBSONDocumentRef own = Record(writer, {"3", "7"});
  EXPECT_EQ(own->Count(), 2u);
  EXPECT_EQ(Kind(own->Get_Item("_id")), "int64:7");

  writer.SetLoadType("Upsert");  // a keyed load finds documents by their key: no id of its own
  writer.KeyFields = {"n"};
  writer.SetFieldNames({"n"});
  EXPECT_FALSE(Record(writer, {"4"})->Contains("_id"));
}

TEST(MongoWriterTest, FieldNamesAndLaterColumnsOfTheSameName) {
  TMongoWriter writer;
  writer.SetFieldNames({"a/b", "c", "A/B"});
  EXPECT_EQ(writer.Fields(), (std::vector<std::string>{"a_b", "c", "A_B"}));
  writer.SetFieldNames({"x", "y", "x"});
  const TBSONDocumentRef doc = Record(writer, {"1", "2", "3"});
  std::vector<std::string> keys;
  doc->ForEach([&](const std::string& key, const TBSONValue&) { keys.push_back(key); });
  // The id the writer gives comes first; a field takes the value (and the place) of the
  // last column of its name.
  EXPECT_EQ(keys, (std::vector<std::string>{"_id", "y", "x"}));
  EXPECT_EQ(Kind(doc->Get_Item("x")), "int64:3");
  EXPECT_EQ(writer.Description(), "To Collection: ");
  EXPECT_TRUE(writer.IsBatch());
}

// Declared source types decide; columns without one are detected.
TEST(MongoWriterTest, DeclaredSourceTypes) {
  TTableStruct ts;
  ts.AddColumn("CODE", TColumnType::VarText);
  ts.AddColumn("QTY", TColumnType::Int64);
  ts.AddColumn("PRICE", TColumnType::Numeric);
  ts.AddColumn("OK", TColumnType::Boolean);
  ts.AddColumn("DAY", TColumnType::Date);
  ts.AddColumn("AT", TColumnType::DateTime);
  ts.AddColumn("PIC", TColumnType::Blob);
  ts.AddColumn("N", TColumnType::Int64);
  ts.AddColumn("EXPR", TColumnType::Unknown);
  ts.SetSelectedColumns({"CODE", "QTY", "PRICE", "OK", "DAY", "AT", "PIC", "N", "EXPR"});

  TMongoWriter writer;
  writer.SetFieldNames({"code", "qty", "price", "ok", "day", "at", "pic", "n", "expr"});
  writer.InitBySourceTableStruct(ts);
  TBSONDocumentRef doc = Record(writer, {"00123", "42", "3.5", "True", "2020-01-31", "2020-01-31 10:00:00.250",
                                         "0AFF", "9223372036854775807", "00123"});
  EXPECT_EQ(Kind(doc->Get_Item("code")), "text:00123");
  EXPECT_EQ(Kind(doc->Get_Item("qty")), "int64:42");
  EXPECT_EQ(Kind(doc->Get_Item("price")), "double:3.5");
  EXPECT_EQ(Kind(doc->Get_Item("ok")), "bool:true");
  EXPECT_EQ(Kind(doc->Get_Item("day")), "date:1580428800000");
  EXPECT_EQ(Kind(doc->Get_Item("at")), "date:1580464800250");
  EXPECT_EQ(Kind(doc->Get_Item("pic")), "binary:2");
  EXPECT_EQ(doc->Get_Item("pic").Bytes(), std::string("\x0A\xFF", 2));
  EXPECT_EQ(Kind(doc->Get_Item("n")), "int64:9223372036854775807");
  EXPECT_EQ(Kind(doc->Get_Item("expr")), "int64:123");

  // JSON-shaped texts and wrappers are honoured in text columns too.
  doc = Record(writer, {"{\"k\":[1]}", "1e3", "x", "F", "31.01.2020", "", "zz", "1", "7"});
  EXPECT_EQ(Kind(doc->Get_Item("code")), "document");
  EXPECT_EQ(Kind(doc->Get_Item("qty")), "double:1000");  // integer column meeting a fraction form
  EXPECT_EQ(Kind(doc->Get_Item("price")), "text:x");
  EXPECT_EQ(Kind(doc->Get_Item("ok")), "bool:false");
  EXPECT_EQ(Kind(doc->Get_Item("day")), "date:1580428800000");  // another layout still reads
  EXPECT_EQ(Kind(doc->Get_Item("at")), "absent");
  EXPECT_EQ(Kind(doc->Get_Item("pic")), "text:zz");
  EXPECT_EQ(writer.OwnTypeCounts(), (std::map<std::string, int>{{"pic", 1}, {"price", 1}, {"qty", 1}}));

  // Off: the text alone decides again.
  TMongoWriter detecting;
  detecting.UseSourceTypes = false;
  detecting.SetFieldNames({"code"});
  detecting.InitBySourceTableStruct(ts);
  EXPECT_EQ(Kind(Record(detecting, {"00123"})->Get_Item("code")), "int64:123");
}

// ---------------------------------------------------------------------------

// Without KeyFields a keyed load takes the source's primary key, as the fields its
// columns go to; a row without a key value is refused before anything is sent.
TEST(MongoWriterTest, KeyedLoadTakesTheFieldsOfThePrimaryKey) {
  TTableStruct source;
  source.AddColumn("NAME", TColumnType::VarText);
  source.AddColumn("CODE", TColumnType::VarText);
  source.KeyColumns() = {"code"};
  TMongoWriter writer;
  writer.Collection = "c";
  writer.SetLoadType("merge");
  writer.SetFieldNames({"name", "code/id"});
  writer.InitBySourceTableStruct(source);
  writer.BeforeWork();
  Record(writer, {"a", ""});
  const WriteOutcome refused = writer.Write();
  EXPECT_EQ(refused.errorText, "Record 1 refused by collection c: key field \"code_id\" has no value");
  EXPECT_EQ(refused.refused, 1);
  EXPECT_EQ(refused.badRowsText, "\"a\",\"\"");
  EXPECT_FALSE(refused.destinationLost);
  Record(writer, {"b", "7"});
  EXPECT_FALSE(writer.Write().Failed());
  EXPECT_EQ(writer.PendingCount(), 1);

  // A key column that is not converted gives no key.
  source.KeyColumns() = {"ID"};
  writer.InitBySourceTableStruct(source);
  EXPECT_THROW(writer.BeforeWork(), EConvertError);
}

// A dry run types every row as a run would and sends nothing: a keyed load still refuses
// the rows without a key value (a dry run keeps nulls, which are no key value either).
TEST(MongoWriterTest, DryRunOfAKeyedLoadRefusesRowsWithoutAKey) {
  TMongoWriter writer;  // no connection: nothing can be sent
  writer.Collection = "c";
  writer.SetLoadType("Upsert");
  writer.KeyFields = {"id"};
  writer.DryRun = true;
  writer.SetFieldNames({"id", "name"});
  writer.BeforeWork();
  Record(writer, {"1", "Ann"});
  EXPECT_FALSE(writer.Write().Failed());
  Record(writer, {"", "NoKey"});
  const WriteOutcome refused = writer.Write();
  EXPECT_EQ(refused.refused, 1);
  EXPECT_EQ(refused.errorText, "Record 2 refused by collection c: key field \"id\" has no value");
  EXPECT_EQ(refused.badRowsText, "\"\",\"NoKey\"");
  Record(writer, {"3", ""});
  EXPECT_FALSE(writer.Write().Failed());
  EXPECT_EQ(writer.UnsettledRows(), 2);
  EXPECT_FALSE(writer.FlushBatch().Failed());
  EXPECT_EQ(writer.InsertedCount(), 2);
  const std::map<std::string, std::map<std::string, long long>> types = {
      {"id", {{BsonKindName(TBSONKind::Int64), 2}}},
      {"name", {{BsonKindName(TBSONKind::Null), 1}, {BsonKindName(TBSONKind::Text), 1}}}};
  EXPECT_EQ(writer.StoredTypes(), types);
}

class MongoWriterServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORA_REQUIRE_FERRETDB();
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    connection_.Host = "127.0.0.1";
    connection_.Port = server_.Port();
    connection_.Database = "writer_db";
    connection_.Open();
  }

  long long Count(const std::string& collection) {
    auto command = TBSONDocument::Create();
    command->Set_Item("count", collection);
    return connection_.RunCommand(command)->Get_Item("n").ToInt64();
  }

  FerretDbServer server_;
  TMongoConnection connection_;
};

TEST_F(MongoWriterServerTest, BatchesRefusedRowsAndReplace) {
  TMongoWriter writer(&connection_);
  // A quote in a name must not break the drop command (this server cannot create such
  // a collection, so it only refuses the drop, which is logged).
  writer.Collection = "it\"ems";
  writer.SetLoadType("Replace");
  writer.DropCollectionIfNeed();
  writer.Collection = "items";
  writer.BatchSize = 3;
  writer.SetFieldNames({"_id", "name"});
  writer.BeforeWork();  // the collection does not exist: the drop is refused and logged
  int refused = 0;
  std::string badRows;
  std::string errorText;
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"1", "a"}, {"2", "b"}, {"1", "dup, \"one\""}, {"3", "c"}, {"4", "d"}, {"3", "dup three"}, {"5", "e"}};
  // Batches are answered later than they are sent: refusals are reported by the call
  // that takes the answer (a later Write, or FlushBatch for those still in flight).
  const auto answered = [&](const WriteOutcome& outcome) {
    if (!outcome.Failed()) return;
    refused += outcome.refused;
    std::string lines = outcome.badRowsText;
    for (size_t at = lines.find("\r\n"); at != std::string::npos; at = lines.find("\r\n", at)) lines.replace(at, 2, "\n");
    badRows += lines + "\n";
    errorText += outcome.errorText;
  };
  for (const auto& [id, name] : rows) {
    Record(writer, {id, name});
    answered(writer.Write());
  }
  EXPECT_EQ(writer.PendingCount(), 1);
  EXPECT_EQ(writer.UnsettledRows(), 7);
  answered(writer.FlushBatch());
  EXPECT_EQ(writer.UnsettledRows(), 0);
  writer.AfterWork();
  EXPECT_EQ(refused, 2);
  EXPECT_EQ(badRows, "\"1\",\"dup, \"\"one\"\"\"\n\"3\",\"dup three\"\n");
  EXPECT_NE(errorText.find("1 of 3 records refused by collection items:\r\nRecord 3: "), std::string::npos)
      << errorText;
  EXPECT_NE(errorText.find("Record 6: "), std::string::npos) << errorText;
  EXPECT_NE(errorText.find("(code 11000)"), std::string::npos) << errorText;
  EXPECT_EQ(writer.InsertedCount(), 5);
  EXPECT_EQ(Count("items"), 5);

  // Replace empties the collection again; Append adds.
  writer.BeforeWork();
  Record(writer, {"9", "z"});
  writer.Write();
  writer.FlushBatch();
  EXPECT_EQ(Count("items"), 1);
  writer.SetLoadType("Append");
  writer.BeforeWork();
  Record(writer, {"10", "y"});
  writer.Write();
  writer.FlushBatch();
  EXPECT_EQ(Count("items"), 2);
}

TEST_F(MongoWriterServerTest, LostServerLeavesTheBatchUnconfirmedAndBreaksTheWriter) {
  TMongoWriter writer(&connection_);
  writer.Collection = "lost";
  writer.BatchSize = 4;
  writer.BatchesInFlight = 0;  // each batch answered by the Write that fills it
  writer.SetFieldNames({"n"});
  writer.BeforeWork();
  for (int i = 1; i <= 4; ++i) {
    Record(writer, {std::to_string(i)});
    writer.Write();
  }
  EXPECT_EQ(writer.InsertedCount(), 4);
  server_.Stop();
  for (int i = 5; i <= 7; ++i) {
    Record(writer, {std::to_string(i)});
    writer.Write();
  }
  Record(writer, {"8"});
  const WriteOutcome lost = writer.Write();
  EXPECT_TRUE(lost.Failed());
  EXPECT_TRUE(lost.destinationLost);
  EXPECT_TRUE(writer.IsBroken());
  // The server went away with the batch on its way: it may hold any of its rows, so
  // none is called refused and none counted as inserted.
  EXPECT_EQ(lost.refused, 0);
  EXPECT_EQ(lost.badRowsText, "");
  EXPECT_EQ(lost.unconfirmed, 4);
  EXPECT_EQ(lost.unconfirmedRowsText, "\"5\"\r\n\"6\"\r\n\"7\"\r\n\"8\"");
  EXPECT_EQ(writer.InsertedCount(), 4);
  EXPECT_EQ(lost.errorText.rfind("Connection lost while inserting records 5 to 8 into collection lost: ", 0), 0u)
      << lost.errorText;
  // Nothing more is sent: a later batch is refused at once, before it is sent.
  for (int i = 9; i <= 12; ++i) {
    Record(writer, {std::to_string(i)});
    if (i < 12) {
      EXPECT_FALSE(writer.Write().Failed());
    }
  }
  const WriteOutcome refused = writer.Write();
  EXPECT_TRUE(refused.destinationLost);
  EXPECT_EQ(refused.refused, 4);
  EXPECT_EQ(refused.unconfirmed, 0);
}

// What the calls of one run said about its rows: each Write and FlushBatch may answer for
// rows of earlier batches (refused, unconfirmed), never twice for one row.
struct RunReport {
  int refused = 0;
  int unconfirmed = 0;
  std::multiset<std::string> badLines;
  std::multiset<std::string> unconfirmedLines;

  void Take(const WriteOutcome& outcome) {
    refused += outcome.refused;
    unconfirmed += outcome.unconfirmed;
    Lines(outcome.badRowsText, badLines);
    Lines(outcome.unconfirmedRowsText, unconfirmedLines);
  }
  static void Lines(const std::string& text, std::multiset<std::string>& lines) {
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = std::min(text.find("\r\n", at), text.size());
      lines.insert(text.substr(at, end - at));
      at = end + 2;
    }
  }
};

// Batches in flight over several connections: rows the server refuses in several batches
// at once are each reported once, against their own rows, and the totals are exact.
TEST_F(MongoWriterServerTest, BatchesInFlightOverSeveralConnectionsReportEachRefusedRowOnce) {
  TMongoWriter writer(&connection_);
  writer.Collection = "parallel";
  writer.SetLoadType("Replace");
  writer.BatchSize = 5;
  writer.InsertWorkers = 3;
  writer.SetFieldNames({"_id", "name"});
  writer.BeforeWork();
  EXPECT_EQ(writer.ConnectionCount(), 3);
  RunReport report;
  // Per repeated id, the lines of its two rows: the server keeps the one that reaches it
  // first (over several connections either may) and refuses the other.
  std::map<std::string, std::set<std::string>> pairs;
  int unique = 0;
  for (int row = 1; row <= 120; ++row) {
    // Every 7th row repeats the id of the row 3 before it: refused, in many batches.
    const bool duplicate = row % 7 == 0;
    const std::string id = std::to_string(duplicate ? row - 3 : row);
    const std::string name = "row " + std::to_string(row);
    if (duplicate) {
      pairs[id] = {"\"" + id + "\",\"" + name + "\"", "\"" + id + "\",\"row " + id + "\""};
    } else {
      ++unique;
    }
    Record(writer, {id, name});
    report.Take(writer.Write());
  }
  EXPECT_GT(writer.UnsettledRows(), 0);
  report.Take(writer.FlushBatch());
  EXPECT_EQ(writer.UnsettledRows(), 0);
  EXPECT_EQ(report.refused, static_cast<int>(pairs.size()));
  ASSERT_EQ(report.badLines.size(), pairs.size());
  std::set<std::string> refusedIds;
  for (const std::string& line : report.badLines) {
    const std::string id = line.substr(1, line.find('"', 1) - 1);
    EXPECT_TRUE(pairs.count(id) > 0 && pairs[id].count(line) > 0) << line;
    refusedIds.insert(id);
  }
  EXPECT_EQ(refusedIds.size(), pairs.size()) << "one row of each repeated id";
  EXPECT_EQ(report.unconfirmed, 0);
  EXPECT_EQ(writer.InsertedCount(), unique);
  EXPECT_EQ(Count("parallel"), unique);
  writer.AfterWork();
}

// The server goes away with batches in flight on several connections: every row taken is
// confirmed, refused or unconfirmed, exactly once, and the writer is broken.
TEST_F(MongoWriterServerTest, ServerLostWithBatchesInFlightAccountsForEveryRowOnce) {
  TMongoWriter writer(&connection_);
  writer.Collection = "lost_parallel";
  writer.BatchSize = 10;
  writer.InsertWorkers = 2;
  writer.SetFieldNames({"n"});
  writer.BeforeWork();
  RunReport report;
  int taken = 0;
  for (int row = 1; row <= 2000 && !writer.IsBroken(); ++row) {
    if (row == 300) server_.Stop();
    Record(writer, {std::to_string(row)});
    ++taken;
    report.Take(writer.Write());
  }
  if (!writer.IsBroken()) report.Take(writer.FlushBatch());
  EXPECT_TRUE(writer.IsBroken());
  EXPECT_EQ(writer.UnsettledRows(), 0);
  EXPECT_EQ(writer.InsertedCount() + report.refused + report.unconfirmed, taken);
  EXPECT_EQ(static_cast<int>(report.badLines.size()), report.refused);
  EXPECT_EQ(static_cast<int>(report.unconfirmedLines.size()), report.unconfirmed);
  std::set<std::string> lines(report.badLines.begin(), report.badLines.end());
  lines.insert(report.unconfirmedLines.begin(), report.unconfirmedLines.end());
  EXPECT_EQ(lines.size(), report.badLines.size() + report.unconfirmedLines.size()) << "a row reported twice";
  EXPECT_GE(writer.InsertedCount(), 0);
  EXPECT_LT(writer.InsertedCount(), 300);
}

// A run that stopped with a batch sent but not acknowledged is resumed from its last
// checkpoint: the rows of that batch are sent again. Those the server already holds are
// the rows' own earlier copies (same id, which the writer derives from the run and the
// record) and count as stored; a refusal of another unique index stands.
TEST_F(MongoWriterServerTest, ResumedRunTakesItsOwnEarlierCopiesAsStored) {
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "a"};  // row 6 repeats row 1's name
  std::string checkpoint;
  {
    TMongoWriter writer(&connection_);
    writer.Collection = "resumed";
    writer.SetLoadType("Replace");
    writer.BatchSize = 3;
    writer.BatchesInFlight = 0;
    writer.SetFieldNames({"name"});
    writer.BeforeWork();
    auto createIndex = TBSONDocument::Create();
    JsonIntoBson(R"({"createIndexes": "resumed", "indexes": [{"key": {"name": 1}, "name": "name_1", "unique": true}]})",
                 *createIndex);
    connection_.RunCommand(createIndex);
    for (int i = 0; i < 5; ++i) {
      Record(writer, {names[static_cast<size_t>(i)]});
      writer.Write();
      if (i == 2) checkpoint = writer.ResumeState();  // rows 1-3 acknowledged
    }
    writer.FlushBatch();  // rows 4 and 5 reach the server, but the run "dies" before its checkpoint
    EXPECT_EQ(Count("resumed"), 5);
  }
  TMongoWriter writer(&connection_);
  writer.Collection = "resumed";
  writer.SetLoadType("Replace");
  writer.BatchSize = 3;
  writer.BatchesInFlight = 0;
  writer.SetFieldNames({"name"});
  writer.PrepareResume(checkpoint);
  writer.BeforeWork();  // resumed: the collection is not dropped
  WriteOutcome outcome;
  for (int i = 3; i < 6; ++i) {
    Record(writer, {names[static_cast<size_t>(i)]});
    outcome = writer.Write();
  }
  EXPECT_EQ(writer.AlreadyStoredCount(), 2);
  EXPECT_EQ(outcome.refused, 1);
  EXPECT_EQ(outcome.badRowsText, "\"a\"");
  EXPECT_EQ(writer.InsertedCount(), 2);
  EXPECT_EQ(Count("resumed"), 5);

  EXPECT_THROW(writer.PrepareResume("not a state"), EConvertError);
  EXPECT_THROW(writer.PrepareResume("00112233445566778899:-1"), EConvertError);
}

// Keyed loads: a load of the same rows again changes nothing; a changed row changes its
// document (Upsert replaces it, Merge sets the row's fields and keeps the others); a row
// without a key value is refused.
struct KeyedLoadCase {
  const char* loadType;
  // The document of key 2 after the second load, which gives it only "id" and "name".
  const char* changedDocument;
};

class MongoWriterKeyedLoadTest : public MongoWriterServerTest,
                                 public ::testing::WithParamInterface<KeyedLoadCase> {
 protected:
  using Row = std::vector<std::string>;

  // Loads rows through a writer with these fields; the refused rows' bad-file lines.
  std::string Load(const std::vector<std::string>& fields, const std::vector<Row>& rows) {
    TMongoWriter writer(&connection_);
    writer.Collection = "keyed";
    writer.SetLoadType(GetParam().loadType);
    writer.KeyFields = {"id"};
    writer.BatchSize = 2;
    writer.SetFieldNames(fields);
    writer.BeforeWork();
    std::string bad;
    for (const Row& row : rows) {
      Record(writer, row);
      const WriteOutcome outcome = writer.Write();
      if (outcome.Failed()) bad += outcome.badRowsText + "\n";
    }
    writer.AfterWork();
    inserted_ = writer.UpsertedCount();
    modified_ = writer.ModifiedCount();
    unchanged_ = writer.UnchangedCount();
    return bad;
  }

  // The documents of the collection by id, without their _id.
  std::vector<std::string> Documents() {
    auto command = TBSONDocument::Create();
    command->Set_Item("find", "keyed");
    auto sort = TBSONDocument::Create();
    sort->Set_Item("id", int32_t{1});
    command->Set_Item("sort", sort);
    auto projection = TBSONDocument::Create();
    projection->Set_Item("_id", int32_t{0});
    command->Set_Item("projection", projection);
    command->Set_Item("batchSize", int32_t{1000});
    const TBSONDocumentRef reply = connection_.RunCommand(command);
    std::vector<std::string> documents;
    for (const TBSONValue& doc :
         reply->Get_Item("cursor").AsDocument()->Get_Item("firstBatch").AsArray()) {
      // Fields by name: the server may keep them in another order.
      std::vector<std::string> fields;
      for (const auto& [name, value] : doc.AsDocument()->ToPairs()) fields.push_back(name + "=" + Kind(value));
      std::sort(fields.begin(), fields.end());
      std::string text;
      for (const std::string& field : fields) text += (text.empty() ? "" : " ") + field;
      documents.push_back(text);
    }
    return documents;
  }

  long long inserted_ = 0;
  long long modified_ = 0;
  long long unchanged_ = 0;
};

TEST_P(MongoWriterKeyedLoadTest, LoadingAgainChangesOnlyChangedRows) {
  const std::vector<std::string> fields = {"id", "name", "city"};
  const std::vector<Row> rows = {{"1", "Ann", "Oslo"}, {"2", "Bob", "Rome"}, {"3", "Cid", "Kyiv"}};
  EXPECT_EQ(Load(fields, rows), "");
  EXPECT_EQ(inserted_, 3);
  const std::vector<std::string> once = Documents();
  ASSERT_EQ(once.size(), 3u);

  EXPECT_EQ(Load(fields, rows), "");
  EXPECT_EQ(Documents(), once);
  EXPECT_EQ(inserted_, 0);
  // The server decides what it calls modified: this one counts a replacement by an equal
  // document as a change, a $set of equal values as none.
  EXPECT_EQ(modified_ + unchanged_, 3);

  EXPECT_EQ(Load({"id", "name"}, {{"2", "Bea"}}), "");
  EXPECT_EQ(inserted_, 0);
  EXPECT_EQ(modified_, 1);
  const std::vector<std::string> after = Documents();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], once[0]);
  EXPECT_EQ(after[1], GetParam().changedDocument);
  EXPECT_EQ(after[2], once[2]);
}

TEST_P(MongoWriterKeyedLoadTest, RowWithoutKeyValueIsRefused) {
  EXPECT_EQ(Load({"id", "name"}, {{"1", "Ann"}, {"", "NoKey"}, {"3", "Cid"}}), "\"\",\"NoKey\"\n");
  EXPECT_EQ(inserted_, 2);
  EXPECT_EQ(Documents().size(), 2u);
}

TEST_P(MongoWriterKeyedLoadTest, KeyFieldThatIsNoFieldIsNamed) {
  TMongoWriter writer(&connection_);
  writer.Collection = "keyed";
  writer.SetLoadType(GetParam().loadType);
  writer.KeyFields = {"code"};
  writer.SetFieldNames({"id", "name"});
  try {
    writer.BeforeWork();
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "Key field \"code\" is not a field of collection keyed (its fields: id, name)");
  }
  writer.KeyFields.clear();
  try {
    writer.BeforeWork();
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_NE(std::string(e.what()).find("needs the fields that identify a document: give KeyFields"),
              std::string::npos)
        << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    LoadTypes, MongoWriterKeyedLoadTest,
    ::testing::Values(KeyedLoadCase{"Upsert", "id=int64:2 name=text:Bea"},
                      KeyedLoadCase{"Merge", "city=text:Rome id=int64:2 name=text:Bea"}),
    [](const ::testing::TestParamInfo<KeyedLoadCase>& info) { return std::string(info.param.loadType); });

}  // namespace
}  // namespace velmora
