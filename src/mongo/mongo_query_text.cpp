/*
 * Parses mongo shell style texts such as db.orders.find({...}).sort({...}).limit(5) into a
 * TParsedQueryText and runs them over a TMongoClient, giving each result as an indented shell-JSON
 * line. ParseQueryText finds the first ".name(args)" call outside quoted text, takes what precedes
 * it as the collection, reads the whole chain of calls, and maps the chain to a kind. RunQueryText
 * dispatches on that kind: a find cursor, a count or distinct command, an aggregate cursor, a raw
 * command, or the eval command on servers that still have one. When the run carries a Rest slot,
 * find and aggregate keep their cursor open in a TQueryTextRest and return one page of Maximum
 * results; MoreQueryResults continues it until the rest is reset. Each run first clears its lines
 * and its Capped and Stopped flags, which then tell whether the output was cut by the maximum or
 * by the stop flag.
 */
#include "mongo/mongo_query_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>

#include "log/log.h"
#include "mongo/bson_json.h"
#include "platform/string_util.h"

namespace velmora {

namespace {

// Every byte from 0 to 32 counts as blank, control characters included.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }



// The unsigned cast keeps a negative char out of isalnum, where it would be undefined behaviour.
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$'; }

// Index just after the text quoted by s[i] (a double or single quote); escapes are
// skipped. An unterminated text runs to the end.
size_t SkipQuoted(std::string_view s, size_t i) {
  const char quote = s[i];
  for (size_t j = i + 1; j < s.size(); ++j) {
    if (s[j] == '\\') {
      // A backslash skips the character after it, so \" does not end the text.
      ++j;
    } else if (s[j] == quote) {
      return j + 1;
    }
  }
  // An unterminated text returns size(), so the callers' loops end.
  return s.size();
}

// Index of the ")" that closes the "(" at `open`, skipping texts and nested brackets;
// npos when it is missing.
size_t ClosingParen(std::string_view s, size_t open) {
  // One depth counts all three bracket kinds, e.g. "(a[1])" goes 1, 2, 1, 0 and returns the index
  // of the last ")".
  int depth = 0;
  for (size_t i = open; i < s.size();) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      i = SkipQuoted(s, i);
      continue;
    }
    if (c == '(' || c == '{' || c == '[') ++depth;
    if (c == ')' || c == '}' || c == ']') {
      --depth;
      // The bracket that brings depth back to zero must be ")": in "(a]" the "]" closes the "("
      // and the result is npos.
      if (depth == 0) return c == ')' ? i : std::string_view::npos;
    }
    ++i;
  }
  return std::string_view::npos;
}

// One ".name(args)" step of a chain; the lower-cased name makes method matching case-insensitive
// ("findOne" becomes "findone").
struct Call {
  std::string name;  // lower-cased
  std::string args;
};

// Reads ".name(args)" at position p; false when the text there is something else.
bool ReadCall(std::string_view s, size_t& p, Call& call) {
  // Works on a copy of p so that p only moves when a whole call was read.
  size_t i = p;
  while (i < s.size() && IsBlank(s[i])) ++i;
  if (i >= s.size() || s[i] != '.') return false;
  ++i;
  while (i < s.size() && IsBlank(s[i])) ++i;
  const size_t name_start = i;
  while (i < s.size() && IsIdentChar(s[i])) ++i;
  if (i == name_start) return false;
  call.name = ToLowerAscii(s.substr(name_start, i - name_start));
  while (i < s.size() && IsBlank(s[i])) ++i;
  if (i >= s.size() || s[i] != '(') return false;
  const size_t close = ClosingParen(s, i);
  if (close == std::string_view::npos) return false;
  // Brackets and quotes inside the arguments are kept; only the outer brackets and surrounding
  // blanks go.
  call.args = std::string(TrimView(s.substr(i + 1, close - i - 1)));
  // p ends just past ")", ready for the next call of the chain.
  p = close + 1;
  return true;
}

// Position of the "." that starts the first call of the text (outside texts), npos when
// there is none.
size_t FirstCall(std::string_view s) {
  // A dot that starts no call is passed over: in "db.orders.find()" the dot before "orders" is
  // followed by "." and not "(", so the result is 9, the dot before "find".
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      i = SkipQuoted(s, i);
      continue;
    }
    if (c == '.') {
      size_t p = i;
      Call call;
      if (ReadCall(s, p, call)) return i;
    }
    ++i;
  }
  return std::string_view::npos;
}

// Dots are allowed, so a head such as "a.b" is accepted; the empty name is not.
bool PlainCollectionName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (IsBlank(c) || c == '(' || c == ')' || c == '"' || c == '\'' || c == ';' || c == '=' || c == '{' ||
        c == '[' || c == ',')
      return false;
  return true;
}

// from_chars takes no leading "+", so one is skipped; the whole text must be read, so "1.5", ""
// and "+" throw, and an out-of-range value throws too.
int64_t IntegerArgument(const std::string& method, const std::string& text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data() + (!text.empty() && text[0] == '+' ? 1 : 0), end, value);
  if (text.empty() || ec != std::errc() || ptr != end)
    throw EMongoQueryTextError("'" + text + "' is not a valid integer value (in ." + method + "())");
  return value;
}

// A trailing comma adds no argument, so ".sort({a:1},)" counts as one.
std::vector<std::string> ArgumentsOf(const Call& call, size_t most) {
  std::vector<std::string> args = SplitQueryArguments(call.args);
  if (args.size() > most)
    throw EMongoQueryTextError("." + call.name + "() takes at most " + std::to_string(most) + " argument" +
                               (most == 1 ? "" : "s") + ", " + std::to_string(args.size()) + " given");
  return args;
}

TBSONDocumentRef DocumentOrEmpty(const std::string& json) {
  // An empty text stands for an empty filter document.
  return json.empty() ? TBSONDocument::Create() : JsonToBson(json);
}

// Any JSON value (an array, a text ...) read through a one-member document.
TBSONValue JsonValue(const std::string& json) {
  // E.g. "\"city\"" becomes {"v":"city"}, whose "v" member is the text city.
  TBSONDocumentRef holder = JsonToBson("{\"v\":" + json + "}");
  return holder->Get_Item("v");
}

// The cursor's Limit and NumberToReturn may already be set by the caller; this only lowers them.
void RunFind(TMongoCursor& cursor, const TParsedQueryText& q, const std::string& text) {
  TLogger& log = TLog::GetLogger("Global");
  log.Debug("Query: " + text);
  log.Debug("QueryJson: " + q.QueryJson);
  log.Debug("SelectorJson: " + q.SelectorJson);
  TBSONDocumentRef query = DocumentOrEmpty(q.QueryJson);
  TBSONDocumentRef selector = q.SelectorJson.empty() ? nullptr : JsonToBson(q.SelectorJson);
  cursor.Sort = q.SortJson.empty() ? nullptr : JsonToBson(q.SortJson);
  // NumberToSkip is 32-bit, so a larger skip is clamped to INT32_MAX.
  if (q.Skip > 0) cursor.NumberToSkip = static_cast<int32_t>(std::min<int64_t>(q.Skip, INT32_MAX));
  // A cursor limit of 21 (a maximum of 20 plus one) with .limit(5) becomes 5; with .limit(100) it
  // stays 21.
  if (q.Limit > 0 && (cursor.Limit <= 0 || q.Limit < cursor.Limit)) cursor.Limit = q.Limit;
  if (q.BatchSize > 0) cursor.NumberToReturn = q.BatchSize;
  // A batch of one would mean "one result only".
  if (cursor.NumberToReturn == 1 && cursor.Limit != 1) cursor.NumberToReturn = 2;
  // The batch never exceeds the limit: limit 5 with a batch of 101 asks for 5.
  if (cursor.Limit > 0 && cursor.NumberToReturn > cursor.Limit)
    cursor.NumberToReturn = static_cast<int32_t>(cursor.Limit);
  cursor.Query(q.Collection, query, 0, selector);
}

// No stop flag means the run is never stopped.
bool StopRequested(const TQueryTextRun& run) { return run.Stop != nullptr && run.Stop->load(); }

// Shows the cursor's documents until the limit, the maximum or a stop.
int FetchDocuments(TMongoCursor& cursor, int64_t limit, std::vector<std::string>& lines, TQueryTextRun& run) {
  // One document is reused for every Next.
  TBSONDocument doc;
  int count = 0;
  for (;;) {
    if (StopRequested(run)) {
      run.Stopped = true;
      break;
    }
    // A limit of 0 or less means no limit of the text's own.
    if (limit > 0 && count >= limit) break;
    if (run.Maximum > 0 && count >= run.Maximum) {
      // One more Next only tells whether results remain; that document is not shown.
      run.Capped = cursor.Next(doc);
      break;
    }
    if (!cursor.Next(doc)) break;
    lines.push_back(IndentJson(BsonToShellJson(doc)));
    ++count;
  }
  // The cursor is killed however the loop ends, so nothing stays open on the server.
  cursor.KillCursor();
  return count;
}

// The same for a cursor that stays open between pages: one result is read ahead
// to learn whether there are more; the rest is reset when there are none.
int FetchPage(std::unique_ptr<TQueryTextRest>& rest, std::vector<std::string>& lines, TQueryTextRun& run) {
  // HasNext and Next hold the document read ahead at the end of the previous page, which is shown
  // first on this one.
  TQueryTextRest& r = *rest;
  int count = 0;
  bool more = true;
  for (;;) {
    if (StopRequested(run)) {
      run.Stopped = true;
      more = false;
      break;
    }
    // Shown counts over all pages, e.g. .limit(50) with a maximum of 20 gives pages of 20, 20 and
    // 10, then the rest is reset.
    if (r.LimitLeft > 0 && r.Shown >= r.LimitLeft) {
      more = false;
      break;
    }
    if (run.Maximum > 0 && count >= run.Maximum) {
      // The read-ahead happens only once; the document waits in r.Next for the next page.
      if (!r.HasNext) r.HasNext = r.Cursor().Next(r.Next);
      more = r.HasNext;
      run.Capped = more;
      break;
    }
    // A held document is used before a new one is read.
    if (!r.HasNext && !r.Cursor().Next(r.Next)) {
      more = false;
      break;
    }
    r.HasNext = false;
    lines.push_back(IndentJson(BsonToShellJson(r.Next)));
    ++r.Shown;
    ++count;
  }
  // Resetting destroys the rest through the caller's own pointer, so a later MoreQueryResults
  // returns 0.
  if (!more) rest.reset();
  return count;
}

}  // namespace

// The text made here is read back by ParseQueryText as a find of the whole collection.
std::string FindAllQueryText(const std::string& collection) {
  // A name with a dot of its own would be read as db.<part>.<call> in the short form.
  if (PlainCollectionName(collection) && collection.find('.') == std::string::npos)
    return "db." + collection + ".find()";
  // E.g. "my orders" gives db.getCollection("my orders").find().
  return "db.getCollection(" + BsonValueToJson(TBSONValue(collection)) + ").find()";
}

// Splits at commas outside quoted text and brackets: "{a:1, b:2}, {c:1}" gives two arguments, and
// an empty text gives none.
std::vector<std::string> SplitQueryArguments(std::string_view args) {
  std::vector<std::string> out;
  args = TrimView(args);
  if (args.empty()) return out;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < args.size();) {
    const char c = args[i];
    if (c == '"' || c == '\'') {
      i = SkipQuoted(args, i);
      continue;
    }
    if (c == '{' || c == '[' || c == '(') ++depth;
    if (c == '}' || c == ']' || c == ')') --depth;
    if (c == ',' && depth == 0) {
      out.emplace_back(TrimView(args.substr(start, i - start)));
      start = i + 1;
    }
    ++i;
  }
  out.emplace_back(TrimView(args.substr(start)));
  // A trailing comma leaves no argument behind it.
  if (out.size() > 1 && out.back().empty()) out.pop_back();
  return out;
}

TParsedQueryText ParseQueryText(std::string_view whole) {
  TParsedQueryText q;
  std::string_view text = TrimView(whole);
  while (!text.empty() && (text.back() == ';' || IsBlank(text.back()))) text.remove_suffix(1);

  const size_t dot = FirstCall(text);
  // A text without a call comes back as a default TParsedQueryText, as do the other unrecognised
  // shapes below.
  if (dot == std::string_view::npos) return q;
  // The head is the text before the first call, e.g. "db.orders".
  std::string_view head = TrimView(text.substr(0, dot));
  std::vector<Call> calls;
  size_t p = dot;
  for (;;) {
    Call call;
    if (!ReadCall(text, p, call)) break;
    calls.push_back(std::move(call));
  }
  // E.g. "db.a.find() + 1" has text after its last call.
  if (!TrimView(text.substr(p)).empty()) return q;  // not a plain chain of calls

  // calls is not empty here: FirstCall only returns a dot at which ReadCall succeeds.
  if (head == "db" && calls.front().name == "runcommand") {
    if (calls.size() > 1) throw EMongoQueryTextError("db.runCommand() cannot be followed by ." + calls[1].name + "()");
    std::vector<std::string> args = ArgumentsOf(calls.front(), 1);
    // Only the first character is checked; the document itself is read when the command runs.
    if (args.empty() || args[0].empty() || args[0].front() != '{')
      throw EMongoQueryTextError("db.runCommand() needs a command document: db.runCommand({\"ping\": 1})");
    q.Kind = TQueryTextKind::RunCommand;
    q.CommandJson = args[0];
    return q;
  }
  if (head == "db" && calls.front().name == "getcollection") {
    std::vector<std::string> args = ArgumentsOf(calls.front(), 1);
    // The name is read as JSON, so it has to be quoted.
    TBSONValue name = args.empty() ? TBSONValue() : JsonValue(args[0]);
    if (name.Kind() != TBSONKind::Text || name.AsText().empty())
      throw EMongoQueryTextError("db.getCollection() needs a collection name");
    q.Collection = name.AsText();
    calls.erase(calls.begin());
    // db.getCollection("x") with no call after it is not recognised.
    if (calls.empty()) return TParsedQueryText{};
  } else {
    // "db.orders" becomes "orders"; a head such as "orders" without "db." is taken as it is.
    if (head.substr(0, 3) == "db.") head.remove_prefix(3);
    head = TrimView(head);
    if (!PlainCollectionName(head)) return q;
    q.Collection = std::string(head);
  }

  const Call& first = calls.front();
  size_t next = 1;
  if (first.name == "find" || first.name == "findone") {
    std::vector<std::string> args = ArgumentsOf(first, 2);
    if (!args.empty()) q.QueryJson = args[0];
    if (args.size() > 1) q.SelectorJson = args[1];
    q.Kind = TQueryTextKind::Find;
    // A later .limit() in the chain overrides findOne's limit of 1.
    if (first.name == "findone") q.Limit = 1;
    for (; next < calls.size(); ++next) {
      const Call& c = calls[next];
      if (c.name == "limit") {
        // The smallest int64 cannot be negated, so it gives 0, which means no limit.
        int64_t n = IntegerArgument(c.name, c.args);
        // A negative limit asks for one batch of that many: the same count here.
        q.Limit = n < 0 ? (n == std::numeric_limits<int64_t>::min() ? 0 : -n) : n;
      } else if (c.name == "skip") {
        q.Skip = IntegerArgument(c.name, c.args);
        if (q.Skip < 0) throw EMongoQueryTextError(".skip() needs a number of 0 or more");
      } else if (c.name == "batchsize") {
        int64_t n = IntegerArgument(c.name, c.args);
        // Clamped to 0..100000; 0 leaves the cursor's own batch size, as RunFind only applies a
        // positive one.
        q.BatchSize = static_cast<int32_t>(std::clamp<int64_t>(n, 0, 100000));
      } else if (c.name == "sort") {
        std::vector<std::string> args = ArgumentsOf(c, 1);
        // .sort() without an argument means no sort.
        q.SortJson = args.empty() ? std::string() : args[0];
      } else if (c.name == "count" || c.name == "size" || c.name == "itcount") {
        // The count then uses only the find's collection and query; sort, skip and limit are not
        // sent with the count command.
        q.Kind = TQueryTextKind::Count;
      } else if (c.name == "pretty" || c.name == "toarray") {
        // The output is always laid out for reading.
      } else {
        throw EMongoQueryTextError("Unknown method ." + c.name +
                                   "() after find; supported: .sort(), .skip(), .limit(), .batchSize(), .count()");
      }
    }
    return q;
  }
  if (first.name == "count" || first.name == "countdocuments" || first.name == "estimateddocumentcount") {
    std::vector<std::string> args = ArgumentsOf(first, 2);
    // estimatedDocumentCount accepts arguments but never uses them as a query.
    if (!args.empty() && first.name != "estimateddocumentcount") q.QueryJson = args[0];
    q.Kind = TQueryTextKind::Count;
  } else if (first.name == "distinct") {
    std::vector<std::string> args = ArgumentsOf(first, 2);
    if (args.empty() || args[0].empty())
      throw EMongoQueryTextError(".distinct() needs a field name: db.orders.distinct(\"city\")");
    q.DistinctKeyJson = args[0];
    if (args.size() > 1) q.QueryJson = args[1];
    q.Kind = TQueryTextKind::Distinct;
  } else if (first.name == "aggregate") {
    std::vector<std::string> args = ArgumentsOf(first, 2);
    // An aggregate without stages runs the empty pipeline.
    q.PipelineJson = args.empty() || args[0].empty() ? "[]" : args[0];
    q.Kind = TQueryTextKind::Aggregate;
  } else {
    // Any other first method is not recognised.
    return TParsedQueryText{};
  }
  for (; next < calls.size(); ++next) {
    const Call& c = calls[next];
    // After count, distinct or aggregate only .pretty() and .toArray() may follow, and they change
    // nothing.
    if (c.name == "pretty" || c.name == "toarray") continue;
    throw EMongoQueryTextError("Unknown method ." + c.name + "() after ." + first.name + "()");
  }
  return q;
}

std::string UnsupportedQueryTextMessage(int32_t wireVersion) {
  return "This server (wire version " + std::to_string(wireVersion) +
         ") has no \"eval\" command to run JavaScript (MongoDB 4.2 removed it). Supported texts: "
         "db.<collection>.find(query, projection) with .sort({...}), .skip(n), .limit(n), .batchSize(n) or .count(); "
         "db.<collection>.findOne(query, projection); db.<collection>.count(query); "
         "db.<collection>.countDocuments(query); db.<collection>.distinct(\"field\", query); "
         "db.<collection>.aggregate([stages]); db.runCommand({command})";
}

// Unlike RunQueryText, a count text is run here as a find of its query.
void QueryFromText(TMongoCursor& cursor, const std::string& text) {
  TParsedQueryText q = ParseQueryText(text);
  if (q.Kind != TQueryTextKind::Find && q.Kind != TQueryTextKind::Count)
    throw EMongoQueryTextError("Not a find text: " + text);
  RunFind(cursor, q, text);
}

// Sends {"eval": text} through "$cmd"; only the reply's retval is shown when it has one, otherwise
// the whole reply.
std::string EvalText(TMongoClient& client, const std::string& text) {
  auto command = TBSONDocument::Create();
  command->Set_Item("eval", TBSONValue(text));
  TBSONDocumentRef reply = client.Get("$cmd", command);
  if (reply->Contains("retval")) return IndentJson(BsonValueToShellJson(reply->Get_Item("retval")));
  return IndentJson(BsonToShellJson(*reply));
}

// A run with only the maximum set, whose flags the caller does not see.
int RunQueryText(TMongoClient& client, const std::string& text, std::vector<std::string>& lines, int maximum) {
  TQueryTextRun run;
  run.Maximum = maximum;
  return RunQueryText(client, text, lines, run);
}

int RunQueryText(TMongoClient& client, const std::string& text, std::vector<std::string>& lines,
                 TQueryTextRun& run) {
  // Output and flags of an earlier run are cleared before anything can throw.
  lines.clear();
  run.Capped = false;
  run.Stopped = false;
  // The cursor of an earlier text is closed first.
  if (run.Rest != nullptr) run.Rest->reset();
  const TParsedQueryText q = ParseQueryText(text);
  // At least 2, because a batch of one would mean one result only.
  const int32_t batch = std::max<int32_t>(2, run.BatchSize);
  switch (q.Kind) {
    case TQueryTextKind::Find: {
      if (run.Rest != nullptr) {
        // Pages of Maximum results each: the server is told only the text's limit.
        auto rest = std::make_unique<TQueryTextRest>(client);
        // The text's own limit goes to the server, not Maximum; LimitLeft stops the paging at it.
        rest->Cursor().NumberToReturn = batch;
        RunFind(rest->Cursor(), q, text);
        rest->LimitLeft = q.Limit;
        *run.Rest = std::move(rest);
        return FetchPage(*run.Rest, lines, run);
      }
      TMongoCursor cursor(client);
      // One result beyond the maximum tells whether there were more.
      if (run.Maximum > 0) cursor.Limit = static_cast<int64_t>(run.Maximum) + 1;
      cursor.NumberToReturn = batch;
      RunFind(cursor, q, text);
      // The text's limit is checked again while fetching, next to the maximum.
      return FetchDocuments(cursor, q.Limit, lines, run);
    }
    case TQueryTextKind::Count: {
      // The count command sends only the collection and the query.
      auto command = TBSONDocument::Create();
      command->Set_Item("count", TBSONValue(q.Collection));
      command->Set_Item("query", TBSONValue(DocumentOrEmpty(q.QueryJson)));
      TBSONDocumentRef reply = client.RunCommand(command);
      // The reply's "n" is taken as a 64-bit integer.
      lines.push_back(std::to_string(reply->Get_Item("n").ToInt64()));
      return 1;
    }
    case TQueryTextKind::Distinct: {
      // E.g. "\"city\"" is accepted while a bare city, which is not JSON, is not.
      TBSONValue key = JsonValue(q.DistinctKeyJson);
      if (key.Kind() != TBSONKind::Text) throw EMongoQueryTextError(".distinct() needs a field name as text");
      auto command = TBSONDocument::Create();
      command->Set_Item("distinct", TBSONValue(q.Collection));
      command->Set_Item("key", key);
      command->Set_Item("query", TBSONValue(DocumentOrEmpty(q.QueryJson)));
      TBSONDocumentRef reply = client.RunCommand(command);
      const TBSONValue& values = reply->Get_Item("values");
      // A reply without a values array gives no lines.
      if (values.Kind() != TBSONKind::Array) return 0;
      int count = 0;
      for (const TBSONValue& v : values.AsArray()) {
        if (StopRequested(run)) {
          run.Stopped = true;
          break;
        }
        // All values are already in the reply, so Capped is known without reading on.
        if (run.Maximum > 0 && count >= run.Maximum) {
          run.Capped = true;
          break;
        }
        lines.push_back(IndentJson(BsonValueToShellJson(v)));
        ++count;
      }
      return count;
    }
    case TQueryTextKind::Aggregate: {
      TBSONValue pipeline = JsonValue(q.PipelineJson);
      if (pipeline.Kind() != TBSONKind::Array)
        throw EMongoQueryTextError(".aggregate() needs an array of stages: db.orders.aggregate([{\"$match\": {}}])");
      if (run.Rest != nullptr) {
        auto rest = std::make_unique<TQueryTextRest>(client);
        rest->Cursor().NumberToReturn = batch;
        rest->Cursor().Aggregate(q.Collection, pipeline.AsArray());
        *run.Rest = std::move(rest);
        return FetchPage(*run.Rest, lines, run);
      }
      TMongoCursor cursor(client);
      // With a maximum of 20 and a batch of 101 the first batch asks for 21, one more than can be
      // shown.
      cursor.NumberToReturn = run.Maximum > 0 ? std::min(batch, run.Maximum + 1) : batch;
      cursor.Aggregate(q.Collection, pipeline.AsArray());
      // An aggregate has no limit of the text's own, only the maximum.
      return FetchDocuments(cursor, 0, lines, run);
    }
    case TQueryTextKind::RunCommand: {
      TBSONDocumentRef command = JsonToBson(q.CommandJson);
      TLog::GetLogger("Global").Debug("RunCommand: " + q.CommandJson);
      // The command runs against the client's Namespace as it stands.
      TBSONDocumentRef reply = client.Command(*command, client.Namespace);
      lines.push_back(IndentJson(BsonToShellJson(*reply)));
      return 1;
    }
    // Eval leaves the switch for the fallback below.
    case TQueryTextKind::Eval:
      break;
  }
  // The eval command went with MongoDB 4.2 (wire version 8).
  if (client.MaxWireVersion() >= 8) throw EMongoQueryTextError(UnsupportedQueryTextMessage(client.MaxWireVersion()));
  // An older server runs the whole text as JavaScript through eval.
  lines.push_back(EvalText(client, text));
  return 1;
}

// A finished or never-started paged run has no rest and gives no lines.
int MoreQueryResults(std::unique_ptr<TQueryTextRest>& rest, std::vector<std::string>& lines, TQueryTextRun& run) {
  lines.clear();
  run.Capped = false;
  run.Stopped = false;
  if (!rest) return 0;
  return FetchPage(rest, lines, run);
}

std::string QueryStatusText(int count, bool capped, double seconds) {
  char buf[64];
  // "%.15g" prints, e.g., 0.25 as "0.25" and 2 as "2".
  std::snprintf(buf, sizeof buf, "%.15g", seconds);
  // Up to 20 results, or a capped run, reads "First N"; e.g. 12 gives "First 12 records in 0.25
  // seconds. " and an uncapped 50 gives "50 records in ...".
  std::string status = count <= 20 || capped ? "First " + std::to_string(count) : std::to_string(count);
  return status + " records in " + buf + " seconds. ";
}

}  // namespace velmora
