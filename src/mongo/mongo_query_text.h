#pragma once

// Shell-like query texts of the query window, run against the connected database:
//
//   [db.]orders.find({"a": 1}, {"b": 1}).sort({"a": -1}).skip(10).limit(5)
//   db.orders.find({"a": 1}).count()       db.orders.count({"a": 1})
//   db.orders.countDocuments({"a": 1})     db.orders.distinct("city", {"a": 1})
//   db.orders.aggregate([{"$match": {"a": 1}}])
//   db.runCommand({"listCollections": 1})
//
// Finds, counts, distinct and aggregate become the server's commands; limit, skip, sort
// and a batch size go to the server. Any other text is JavaScript for the "eval" command,
// which only servers before wire version 8 (MongoDB 4.2 removed it) still have; other
// servers get EMongoQueryTextError naming the forms above.

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "mongo/mongo_client.h"

namespace velmora {

// A query text that cannot be run as written.
class EMongoQueryTextError : public EMongoException {
 public:
  using EMongoException::EMongoException;
};

enum class TQueryTextKind { Find, Count, Distinct, Aggregate, RunCommand, Eval };

// What a query text asks for; the JSON texts are as written (empty when absent).
struct TParsedQueryText {
  TQueryTextKind Kind = TQueryTextKind::Eval;
  std::string Collection;
  std::string QueryJson;     // find, count and distinct filter
  std::string SelectorJson;  // find projection
  std::string SortJson;
  std::string PipelineJson;  // aggregate: the array of stages
  std::string CommandJson;   // runCommand
  std::string DistinctKeyJson;
  int64_t Skip = 0;
  int64_t Limit = 0;  // 0: none
  int32_t BatchSize = 0;
};

// Reads a query text. Texts of none of the known forms are Eval; a known form with bad
// arguments ("db.a.find().limit(x)", an unknown method after find) raises
// EMongoQueryTextError naming the problem (bad JSON in db.getCollection("...") the JSON
// reader's error).
TParsedQueryText ParseQueryText(std::string_view text);

// The text of a find over every document of a collection: "db.<name>.find()", or
// db.getCollection("<name>").find() for a name that the short form cannot hold.
std::string FindAllQueryText(const std::string& collection);

// The arguments of a call split at its top-level commas (commas inside texts, objects,
// arrays and parentheses do not split), each trimmed; no arguments for blank text.
std::vector<std::string> SplitQueryArguments(std::string_view args);

// The message for a text that is no supported form on a server without "eval".
std::string UnsupportedQueryTextMessage(int32_t wireVersion);

// Parses a find text and runs the query on the cursor, with its skip, limit, sort and
// batch size (a limit below the cursor's Limit keeps the smaller one).
void QueryFromText(TMongoCursor& cursor, const std::string& text);

// Runs the "eval" command and returns the indented JSON of its "retval", or of the whole
// reply when it has none (a refusal comes back as the reply).
std::string EvalText(TMongoClient& client, const std::string& text);

class TQueryTextRest;

// How RunQueryText runs and what it saw.
struct TQueryTextRun {
  // At most this many results are shown (0: no maximum besides a limit in the text).
  int Maximum = 0;
  // Results fetched per round trip.
  int32_t BatchSize = 100;
  // Set from any thread to stop: the fetch ends before the next result and the server
  // cursor is killed.
  const std::atomic<bool>* Stop = nullptr;
  // Filled by the run.
  bool Capped = false;   // there were more results than Maximum
  bool Stopped = false;  // the stop request ended the fetch
  // When set, a find or aggregate that has more results than Maximum leaves its
  // open cursor here instead of closing it, so that MoreQueryResults shows the next
  // ones (as the shell's "it" does); reset when there is nothing more.
  std::unique_ptr<TQueryTextRest>* Rest = nullptr;
};

// The results of a find or aggregate not shown yet: its open server cursor and the
// one result read ahead. Freeing it kills the server cursor (an exchange with the
// server, on the client the cursor was opened on).
class TQueryTextRest {
 public:
  explicit TQueryTextRest(TMongoClient& client) : cursor_(client) {}

  TMongoCursor& Cursor() { return cursor_; }
  TMongoClient& Client() { return cursor_.Client(); }
  // How many of the text's .limit(n) are still to show (0: no limit).
  int64_t LimitLeft = 0;
  // The result read ahead to learn that there are more.
  TBSONDocument Next;
  bool HasNext = false;
  // Results shown by the pages so far.
  int64_t Shown = 0;

 private:
  TMongoCursor cursor_;
};

// Shows the next run.Maximum results of the rest (all of them when Maximum is 0) as
// RunQueryText does; afterwards `rest` is reset when nothing is left. Returns the
// number of results shown.
int MoreQueryResults(std::unique_ptr<TQueryTextRest>& rest, std::vector<std::string>& lines, TQueryTextRun& run);

// Runs a query text, one indented JSON text per shown result in `lines` (cleared
// first), and returns the number of results shown: documents of a find or aggregate,
// values of distinct, 1 for a count, a command reply or an eval result.
int RunQueryText(TMongoClient& client, const std::string& text, std::vector<std::string>& lines, int maximum);
int RunQueryText(TMongoClient& client, const std::string& text, std::vector<std::string>& lines,
                 TQueryTextRun& run);

// The status line of a run: "First " + count when the count is 20 or less or the results
// were capped, else the count alone, then " records in " + seconds + " seconds. ".
std::string QueryStatusText(int count, bool capped, double seconds);

}  // namespace velmora
