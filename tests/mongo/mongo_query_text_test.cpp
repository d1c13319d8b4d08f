/*
 * Checks how shell-style query texts are read and run. Without a server, ParseQueryText must turn
 * each text into a kind, a collection and the raw JSON of its arguments, or throw
 * EMongoQueryTextError naming the bad part. FindAllQueryText, SplitQueryArguments, IndentJson and
 * QueryStatusText are checked alongside it. With a shared FerretDB server, each suite fills its
 * collection once in SetUpTestSuite, and every test opens its own client in SetUp. RunQueryText,
 * QueryFromText and MoreQueryResults are then run against that data, with TQueryTextRun carrying
 * the cap, the stop flag and the rest of an unfinished find between calls.
 */
#include "mongo/mongo_query_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "mongo/bson_json.h"
#include "support/ferretdb_server.h"

namespace velmora {
namespace {

// ---- reading query texts (no server) ---------------------------------------------------

struct ParseCase {
  const char* name;
  const char* text;
  // An empty expected string means the argument is absent, and limit is 0 when the text sets none.
  TQueryTextKind kind;
  const char* collection;
  const char* query;
  const char* selector;
  int64_t limit;
};

class ParseQueryTextTest : public ::testing::TestWithParam<ParseCase> {};

// All five fields are compared for every case, so empty expectations also assert that nothing was
// read there.
TEST_P(ParseQueryTextTest, ReadsTheForm) {
  const ParseCase& c = GetParam();
  TParsedQueryText q = ParseQueryText(c.text);
  EXPECT_EQ(q.Kind, c.kind);
  EXPECT_EQ(q.Collection, c.collection);
  EXPECT_EQ(q.QueryJson, c.query);
  EXPECT_EQ(q.SelectorJson, c.selector);
  EXPECT_EQ(q.Limit, c.limit);
}

// In these rows, findOne reads as a find with limit 1, and distinct keeps its second argument as
// the query. An aggregate pipeline is not put in QueryJson. An unknown method, or text after the
// chain, turns the whole text into Eval with an empty collection.
const ParseCase kParseCases[] = {
    {"PlainFind", "db.orders.find()", TQueryTextKind::Find, "orders", "", "", 0},
    {"WithoutDb", "orders.find({\"a\":1}, {\"b\":1})", TQueryTextKind::Find, "orders", "{\"a\":1}", "{\"b\":1}", 0},
    {"FindIgnoresCase", "db.orders.FIND({}).Limit(2)", TQueryTextKind::Find, "orders", "{}", "", 2},
    {"OrArrayIsOneArgument", "db.o.find({\"$or\": [{\"a\": 1}, {\"b\": 2}]}, {\"a\": 1})", TQueryTextKind::Find,
     "o", "{\"$or\": [{\"a\": 1}, {\"b\": 2}]}", "{\"a\": 1}", 0},
    {"CommaInsideText", "db.o.find({\"t\": \"x}, {y\"})", TQueryTextKind::Find, "o", "{\"t\": \"x}, {y\"}", "", 0},
    {"DottedCollection", "db.sales.2024.find({\"a.b\": 1});", TQueryTextKind::Find, "sales.2024", "{\"a.b\": 1}",
     "", 0},
    {"GetCollection", "db.getCollection(\"my orders\").find().limit(3)", TQueryTextKind::Find, "my orders", "", "", 3},
    {"FindOneIsLimitOne", "db.o.findOne({\"a\": 1})", TQueryTextKind::Find, "o", "{\"a\": 1}", "", 1},
    {"FindThenCount", "db.orders.find({\"a\": 1}).count()", TQueryTextKind::Count, "orders", "{\"a\": 1}", "", 0},
    {"CountOfCollection", "db.orders.count()", TQueryTextKind::Count, "orders", "", "", 0},
    {"CountDocuments", "db.orders.countDocuments({\"a\": {\"$gt\": 1}})", TQueryTextKind::Count, "orders",
     "{\"a\": {\"$gt\": 1}}", "", 0},
    {"Distinct", "db.orders.distinct(\"city\", {\"a\": 1})", TQueryTextKind::Distinct, "orders", "{\"a\": 1}", "", 0},
    {"Aggregate", "db.orders.aggregate([{\"$match\": {}}])", TQueryTextKind::Aggregate, "orders", "", "", 0},
    {"RunCommand", "db.runCommand({\"ping\": 1})", TQueryTextKind::RunCommand, "", "", "", 0},
    {"ScriptIsEval", "var x = 1; x + 1", TQueryTextKind::Eval, "", "", "", 0},
    {"UnknownCollectionMethodIsEval", "db.orders.insert({\"a\": 1})", TQueryTextKind::Eval, "", "", "", 0},
    {"TextAfterTheChainIsEval", "db.orders.find() + 1", TQueryTextKind::Eval, "", "", "", 0},
};

// The case name becomes the test name, so each name must be unique and made only of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Forms, ParseQueryTextTest, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(ParseQueryTextExtras, SortSkipAndBatchSizeAreKept) {
  TParsedQueryText q = ParseQueryText("db.o.find().sort({\"a\": -1}).skip(5).batchSize(7).pretty()");
  EXPECT_EQ(q.SortJson, "{\"a\": -1}");
  EXPECT_EQ(q.Skip, 5);
  EXPECT_EQ(q.BatchSize, 7);
  EXPECT_EQ(ParseQueryText("db.runCommand({\"count\": \"o\"})").CommandJson, "{\"count\": \"o\"}");
  // The distinct key is kept as its raw argument text, quotes included.
  EXPECT_EQ(ParseQueryText("db.o.distinct(\"city\")").DistinctKeyJson, "\"city\"");
}

// Each text must throw EMongoQueryTextError with the given words in its message. An accepted text
// only adds a failure, so the remaining cases still run. The cases show that limit takes integers
// only and that count() ends the chain.
TEST(ParseQueryTextExtras, BadArgumentsNameTheProblem) {
  const std::pair<const char*, const char*> cases[] = {
      {"db.o.find().limit(x)", "'x' is not a valid integer value"},
      {"db.o.find().limit(2.5)", "'2.5' is not a valid integer value"},
      {"db.o.find().explain()", "Unknown method .explain() after find"},
      {"db.o.find({}, {}, {})", ".find() takes at most 2 arguments, 3 given"},
      {"db.runCommand(\"ping\")", "db.runCommand() needs a command document"},
      {"db.o.distinct()", ".distinct() needs a field name"},
      {"db.o.count().limit(1)", "Unknown method .limit() after .count()"},
  };
  for (const auto& [text, message] : cases) {
    try {
      ParseQueryText(text);
      ADD_FAILURE() << text << " was accepted";
    } catch (const EMongoQueryTextError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << text << ": " << e.what();
    }
  }
}

// Every name reads back as the find over that collection; plain names keep the short form.
TEST(FindAllQueryText, ReadsBackAsAFindOverTheCollection) {
  EXPECT_EQ(FindAllQueryText("orders"), "db.orders.find()");
  // The names hold a space, a dot, a double quote, parentheses, a comma, non-ASCII bytes and the
  // word db. Each must survive the round trip through FindAllQueryText and ParseQueryText.
  for (const char* name : {"orders", "db", "my orders", "a.b", "x\"y", "q(1)", "j,k", "\xC3\xBC" "ber"}) {
    const TParsedQueryText q = ParseQueryText(FindAllQueryText(name));
    EXPECT_EQ(q.Kind, TQueryTextKind::Find) << name;
    EXPECT_EQ(q.Collection, name) << FindAllQueryText(name);
    EXPECT_TRUE(q.QueryJson.empty()) << name;
    // The main window's "View Table Data" adds a limit.
    const TParsedQueryText limited = ParseQueryText(FindAllQueryText(name) + ".limit(20)");
    EXPECT_EQ(limited.Collection, name);
    EXPECT_EQ(limited.Limit, 20) << name;
  }
}

// Commas inside brackets, braces, parentheses and double- or single-quoted strings do not split,
// and each piece comes back trimmed. Text of only blanks gives no pieces.
TEST(SplitQueryArguments, SplitsOnlyAtTopLevelCommas) {
  EXPECT_TRUE(SplitQueryArguments("  ").empty());
  EXPECT_EQ(SplitQueryArguments("{\"a\": [1, 2]}, {\"b\": 1}"),
            (std::vector<std::string>{"{\"a\": [1, 2]}", "{\"b\": 1}"}));
  EXPECT_EQ(SplitQueryArguments("{\"a\": \"},{\"}"), (std::vector<std::string>{"{\"a\": \"},{\"}"}));
  EXPECT_EQ(SplitQueryArguments("'a,b', ISODate(\"2020-01-01\")"),
            (std::vector<std::string>{"'a,b'", "ISODate(\"2020-01-01\")"}));
  // The backslash-escaped quote does not end the string, so the comma and braces after it stay
  // inside the one argument.
  EXPECT_EQ(SplitQueryArguments("{\"e\": \"\\\"}, {\"}"), (std::vector<std::string>{"{\"e\": \"\\\"}, {\"}"}));
}

TEST(IndentJson, OneMemberPerLineAndNestedLevelsIndented) {
  // Members go one per line, with two spaces per level and ": " after each key. An empty object
  // stays {}, and punctuation inside a string is left alone.
  EXPECT_EQ(IndentJson("{\"a\":1,\"b\":{\"c\":[1,2]},\"d\":{},\"e\":\"x,{y}:\"}"),
            "{\n  \"a\": 1,\n  \"b\": {\n    \"c\": [\n      1,\n      2\n    ]\n  },\n  \"d\": {},\n"
            "  \"e\": \"x,{y}:\"\n}");
}

TEST(QueryStatusText, FirstForSmallOrCappedResults) {
  // In these cases "First" is written for 2 and 0 uncapped records and for a capped result, but
  // not for 21 uncapped ones. Seconds print in their shortest form (0.25, 0, 1.5, 1), and the text
  // ends with a space.
  EXPECT_EQ(QueryStatusText(2, false, 0.25), "First 2 records in 0.25 seconds. ");
  EXPECT_EQ(QueryStatusText(0, false, 0), "First 0 records in 0 seconds. ");
  EXPECT_EQ(QueryStatusText(21, false, 1.5), "21 records in 1.5 seconds. ");
  EXPECT_EQ(QueryStatusText(1000, true, 1), "First 1000 records in 1 seconds. ");
}

// ---- running query texts against a server ----------------------------------------------

class RunQueryTextTest : public ::testing::Test {
 protected:
  // Runs once per suite. The five orders are inserted once and all tests only read them: ids 1 to
  // 5, a equal to the id, b ten times it, cities Oslo, Lima, Oslo, Kyiv, Lima.
  static void SetUpTestSuite() {
    server_.Start();
    // Without a server nothing is inserted, and SetUp's check of server_ then ends each test
    // before a client is made.
    if (server_.get() == nullptr) return;
    TMongoClient client("velmora_query");
    client.Open("127.0.0.1", server_->Port());
    std::vector<TBSONDocumentRef> docs;
    const char* cities[] = {"Oslo", "Lima", "Oslo", "Kyiv", "Lima"};
    for (int32_t i = 1; i <= 5; ++i)
      docs.push_back(BuildBSON({"_id", i, "a", i, "b", i * 10, "city", cities[i - 1]}));
    client.Insert("orders", docs);
  }
  static void TearDownTestSuite() { server_.Stop(); }
  void SetUp() override {
    VELMORA_REQUIRE_FERRETDB();
    ASSERT_NE(server_.get(), nullptr) << server_.Error();
    client_ = std::make_unique<TMongoClient>("velmora_query");
    client_->Open("127.0.0.1", server_->Port());
  }

  // Static, so the derived LargeCollectionTest shares this same server object, and the inherited
  // TearDownTestSuite stops it.
  static testing::SharedFerretDbServer server_;
  std::unique_ptr<TMongoClient> client_;
};

testing::SharedFerretDbServer RunQueryTextTest::server_;

struct RunCase {
  const char* name;
  const char* text;
  // The cap passed to RunQueryText. It is 0 in every case except MaximumCaps, where 3 of the five
  // documents are shown.
  int maximum;
  // The expected return value is the number of shown lines, so a count gives 1.
  int count;
  std::vector<std::string> lines;  // compact: the shown texts without blanks or line ends
};

// Drops spaces and line ends outside double-quoted strings, so indented output compares with
// compact expectations. A quote after a backslash does not toggle the string state, and blanks
// inside strings are kept. For example, {\n  "a": 1\n} becomes {"a":1}.
std::string Compact(const std::string& s) {
  std::string out;
  bool in_text = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"' && (i == 0 || s[i - 1] != '\\')) in_text = !in_text;
    if (!in_text && (s[i] == ' ' || s[i] == '\n')) continue;
    out.push_back(s[i]);
  }
  return out;
}

class RunQueryTextCases : public RunQueryTextTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunQueryTextCases, ShowsTheResults) {
  const RunCase& c = GetParam();
  // No expected list contains this stale line, so RunQueryText must replace what lines held.
  std::vector<std::string> lines{"left from before"};
  EXPECT_EQ(RunQueryText(*client_, c.text, lines, c.maximum), c.count);
  std::vector<std::string> compact;
  for (const std::string& l : lines) compact.push_back(Compact(l));
  EXPECT_EQ(compact, c.lines);
}

// _id stays in each projection unless excluded. In SortSkipLimit, a sorts down to 5,4,3,2,1, the
// skip drops 5, and the limit keeps 4 and 3. FindCount matches ids 3 to 5. Distinct over ids 1 to
// 4 still finds Lima at id 2 and lists the values sorted, one per line.
const RunCase kRunCases[] = {
    {"FindAll", "db.orders.find({}, {\"a\": 1})", 0, 5,
     {"{\"_id\":1,\"a\":1}", "{\"_id\":2,\"a\":2}", "{\"_id\":3,\"a\":3}", "{\"_id\":4,\"a\":4}",
      "{\"_id\":5,\"a\":5}"}},
    {"LimitTwo", "db.orders.find({}, {\"a\": 1}).limit(2)", 0, 2, {"{\"_id\":1,\"a\":1}", "{\"_id\":2,\"a\":2}"}},
    {"QueryAndSelector", "orders.find({\"a\":3}, {\"b\":1})", 0, 1, {"{\"_id\":3,\"b\":30}"}},
    {"OrOfObjects", "db.orders.find({\"$or\": [{\"a\": 1}, {\"a\": 4}]}, {\"_id\": 1})", 0, 2,
     {"{\"_id\":1}", "{\"_id\":4}"}},
    {"SortSkipLimit", "db.orders.find({}, {\"_id\": 1}).sort({\"a\": -1}).skip(1).limit(2)", 0, 2,
     {"{\"_id\":4}", "{\"_id\":3}"}},
    {"NoResult", "db.orders.find({\"a\": 99})", 0, 0, {}},
    {"MaximumCaps", "db.orders.find({}, {\"_id\": 1})", 3, 3, {"{\"_id\":1}", "{\"_id\":2}", "{\"_id\":3}"}},
    {"FindCount", "db.orders.find({\"a\": {\"$gt\": 2}}).count()", 0, 1, {"3"}},
    {"CollectionCount", "db.orders.count()", 0, 1, {"5"}},
    {"CountDocuments", "db.orders.countDocuments({\"city\": \"Oslo\"})", 0, 1, {"2"}},
    {"Distinct", "db.orders.distinct(\"city\", {\"a\": {\"$lt\": 5}})", 0, 3, {"\"Kyiv\"", "\"Lima\"", "\"Oslo\""}},
    {"Aggregate",
     "db.orders.aggregate([{\"$match\": {\"city\": \"Lima\"}}, {\"$project\": {\"_id\": 1}}, {\"$sort\": {\"_id\": 1}}])",
     0, 2, {"{\"_id\":2}", "{\"_id\":5}"}},
};

INSTANTIATE_TEST_SUITE_P(Texts, RunQueryTextCases, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST_F(RunQueryTextTest, RunCommandShowsTheReply) {
  std::vector<std::string> lines;
  // A command reply is one shown line holding the whole reply document, indented over several
  // lines.
  EXPECT_EQ(RunQueryText(*client_, "db.runCommand({\"count\": \"orders\"})", lines, 0), 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(Compact(lines[0]).find("\"n\":5"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find('\n'), std::string::npos) << "indented";
}

// The error message names the method in lower case. A plain script fails with a message saying the
// server has no eval command and listing supported forms such as countDocuments.
TEST_F(RunQueryTextTest, EvalOnANewServerNamesWhatIsSupported) {
  std::vector<std::string> lines;
  try {
    RunQueryText(*client_, "db.orders.find().forEach(printjson)", lines, 0);
    FAIL() << "accepted";
  } catch (const EMongoQueryTextError& e) {
    EXPECT_NE(std::string(e.what()).find("Unknown method .foreach()"), std::string::npos) << e.what();
  }
  try {
    RunQueryText(*client_, "return 1 + 1", lines, 0);
    FAIL() << "accepted";
  } catch (const EMongoQueryTextError& e) {
    EXPECT_NE(std::string(e.what()).find("has no \"eval\" command"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("db.<collection>.countDocuments(query)"), std::string::npos);
  }
}

// A JSON syntax error surfaces as EJsonDecodeException, and an operator the server refuses
// surfaces as EMongoQueryError.
TEST_F(RunQueryTextTest, ErrorsOfJsonAndServerReachTheCaller) {
  std::vector<std::string> lines;
  EXPECT_THROW(RunQueryText(*client_, "db.orders.find({\"a\": })", lines, 0), EJsonDecodeException);
  EXPECT_THROW(RunQueryText(*client_, "db.orders.find({\"a\": {\"$bogus\": 1}})", lines, 0), EMongoQueryError);
  // The client stays usable.
  EXPECT_EQ(RunQueryText(*client_, "db.orders.count()", lines, 0), 1);
}

TEST_F(RunQueryTextTest, QueryFromTextSendsLimitAndSelector) {
  TMongoCursor cursor(*client_);
  // QueryFromText only sets up the cursor, and the documents come from Next. Four orders match a
  // >= 2, the limit keeps two, and the selector keeps b without a.
  QueryFromText(cursor, "orders.find({\"a\": {\"$gte\": 2}}, {\"b\": 1}).limit(2)");
  EXPECT_EQ(cursor.Limit, 2);
  TBSONDocument doc;
  int n = 0;
  while (cursor.Next(doc)) {
    EXPECT_FALSE(doc.Contains("a"));
    EXPECT_TRUE(doc.Contains("b"));
    ++n;
  }
  EXPECT_EQ(n, 2);
}

// A large collection: the server is told the limit, the shown documents stay capped, and
// a stop request from another thread ends a fetch and kills the server cursor.
class LargeCollectionTest : public RunQueryTextTest {
 protected:
  static constexpr int kDocuments = 100000;
  // Hides the base SetUpTestSuite, so this suite fills only big while still using the same static
  // server_.
  static void SetUpTestSuite() {
    server_.Start();
    if (server_.get() == nullptr) return;
    TMongoClient client("velmora_query");
    client.Open("127.0.0.1", server_->Port());
    std::vector<TBSONDocumentRef> docs;
    for (int32_t i = 0; i < kDocuments; ++i) {
      docs.push_back(BuildBSON({"_id", i, "text", "some text to give the document a body"}));
      // kDocuments is a multiple of 10000, so every document is sent inside the loop and docs is
      // empty after it.
      if (docs.size() == 10000) {
        client.Insert("big", docs);
        docs.clear();
      }
    }
  }
};

TEST_F(LargeCollectionTest, FindStaysCapped) {
  std::vector<std::string> lines;
  // The same run and lines are reused for three texts. The cap of 1000 sets Capped on the
  // unlimited find, a limit of 10 below the cap clears it, and count shows the total as its one
  // line.
  TQueryTextRun run;
  run.Maximum = 1000;
  EXPECT_EQ(RunQueryText(*client_, "db.big.find()", lines, run), 1000);
  EXPECT_EQ(lines.size(), 1000u);
  EXPECT_TRUE(run.Capped);
  EXPECT_FALSE(run.Stopped);
  EXPECT_EQ(QueryStatusText(1000, run.Capped, 0.5), "First 1000 records in 0.5 seconds. ");

  EXPECT_EQ(RunQueryText(*client_, "db.big.find().limit(10)", lines, run), 10);
  EXPECT_FALSE(run.Capped);
  EXPECT_EQ(RunQueryText(*client_, "db.big.count()", lines, run), 1);
  EXPECT_EQ(lines, std::vector<std::string>{std::to_string(kDocuments)});
}

TEST_F(LargeCollectionTest, StopFromAnotherThreadEndsTheFetch) {
  std::atomic<bool> stop{false};
  std::vector<std::string> lines;
  TQueryTextRun run;
  run.Stop = &stop;
  // Batches of 50 spread the 100000 documents over many fetches. The stopper sets the flag after
  // 100 ms, and the run must end within 5 seconds with Stopped set and fewer documents than exist.
  run.BatchSize = 50;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
  });
  const auto start = std::chrono::steady_clock::now();
  int shown = RunQueryText(*client_, "db.big.find()", lines, run);
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_TRUE(run.Stopped);
  EXPECT_LT(shown, kDocuments);
  EXPECT_LT(took, std::chrono::seconds(5));
  // The killed cursor left the connection in order.
  EXPECT_EQ(RunQueryText(*client_, "db.big.find({\"_id\": 7}, {\"_id\": 1})", lines, 0), 1);
}

// Pages of a find go on where the last one ended, as the shell's "it" does, until the
// results or the text's limit run out; then nothing is left open.
TEST_F(LargeCollectionTest, PagesOfAFindGoOnWhereTheLastEnded) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<int> pages;  // documents of each page
  };
  // Page sizes follow from the cap of 1000. A limit of 2500 gives 1000, 1000 and 500, and a limit
  // of 2000 ends on a page end with no empty third page. The aggregate of 1200 gives 1000 and 200.
  const std::vector<Case> cases = {
      {"LimitInTheText", "db.big.find({}, {\"_id\": 1}).sort({\"_id\": 1}).limit(2500)", {1000, 1000, 500}},
      {"LimitOnAPageEnd", "db.big.find({}, {\"_id\": 1}).sort({\"_id\": 1}).limit(2000)", {1000, 1000}},
      {"FewerThanAPage", "db.big.find({\"_id\": {\"$lt\": 3}}, {\"_id\": 1}).sort({\"_id\": 1})", {3}},
      {"Aggregate", "db.big.aggregate([{\"$match\": {\"_id\": {\"$lt\": 1200}}}, {\"$sort\": {\"_id\": 1}}, "
                    "{\"$project\": {\"_id\": 1}}])", {1000, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TQueryTextRest> rest;
    TQueryTextRun run;
    run.Maximum = 1000;
    // Rest points at a holder the caller owns. The open cursor is left there while more may
    // follow, and MoreQueryResults reads on from it.
    run.Rest = &rest;
    std::vector<std::string> lines;
    int next = 0;
    for (size_t page = 0; page < c.pages.size(); ++page) {
      const int shown = page == 0 ? RunQueryText(*client_, c.text, lines, run) : MoreQueryResults(rest, lines, run);
      ASSERT_EQ(shown, c.pages[page]) << "page " << page;
      ASSERT_EQ(lines.size(), static_cast<size_t>(shown));
      // Each page must start at the _id after the previous page's last, so pages neither overlap
      // nor skip. For example, page two under a cap of 1000 starts with _id 1000.
      EXPECT_EQ(lines.front(), "{\n  \"_id\": " + std::to_string(next) + "\n}");
      next += shown;
      const bool last = page + 1 == c.pages.size();
      // rest is empty exactly after the last page, and Capped is set on every earlier page.
      EXPECT_EQ(rest == nullptr, last) << "page " << page;
      EXPECT_EQ(run.Capped, !last) << "page " << page;
    }
    // With rest empty, asking for more shows nothing and returns 0.
    EXPECT_EQ(MoreQueryResults(rest, lines, run), 0);
  }
  // A new text closes the cursor of the last one.
  std::unique_ptr<TQueryTextRest> rest;
  TQueryTextRun run;
  run.Maximum = 10;
  run.Rest = &rest;
  std::vector<std::string> lines;
  EXPECT_EQ(RunQueryText(*client_, "db.big.find()", lines, run), 10);
  ASSERT_NE(rest, nullptr);
  // A new text run through the same run drops the rest of the previous find.
  EXPECT_EQ(RunQueryText(*client_, "db.big.count()", lines, run), 1);
  EXPECT_EQ(rest, nullptr);
}

}  // namespace
}  // namespace velmora
