// Rows per second of the client against the sink server (bench/mongo_sink, which keeps
// nothing and answers after a reply delay that stands for a distant server): 200,000 rows
// of ten fields in batches of 1000, sent
//   - as document objects through the document-list Insert (in_flight 0: the way rows
//     went before the builder),
//   - encoded with the builder, with one batch in flight (encode, send, wait for the reply, encode the next ...),
//   - pipelined: up to W batches in flight on one connection, the next one encoded while
//     the earlier ones travel,
//   - over C connections side by side, each pipelined like that.
// Arguments: reply delay (ms), batches in flight per connection, connections.
// VELMORA_BENCH_ROWS changes the row count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <deque>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "mongo/bson_builder.h"
#include "mongo/mongo_client.h"
#include "support/child_process.h"

namespace {

using namespace velmora;

constexpr int kBatchRows = 1000;

int RowCount() {
  const char* env = std::getenv("VELMORA_BENCH_ROWS");
  return env != nullptr ? std::atoi(env) : 200000;
}

// The sink, started with a reply delay for one benchmark.
class Sink {
 public:
  explicit Sink(int delay_ms) {
    const std::string program = std::string(VELMORA_BINARY_DIR) + "/bench/mongo_sink";
    std::string line;
    std::string error;
    if (process_.Start({program, "0", std::to_string(delay_ms)}, &line, 10000, &error)) {
      std::sscanf(line.c_str(), "port %d", &port_);
    }
  }
  int Port() const { return port_; }

 private:
  velmora::testing::ChildProcess process_;
  int port_ = 0;
};

void EncodeRows(BsonDocumentBatch& batch, int from, int count) {
  batch.Clear();
  for (int i = from; i < from + count; ++i) {
    batch.BeginDocument();
    batch.AppendInt32("_id", i);
    batch.AppendUtf8("name", "customer number " + std::to_string(i));
    batch.AppendInt32("code", i % 977);
    batch.AppendDouble("amount", i * 1.25);
    batch.AppendBool("active", i % 2 == 0);
    batch.AppendDateTime("created", 1580472000000LL + int64_t{i % 1000} * 86400000);
    batch.AppendUtf8("city", "Springfield");
    batch.AppendInt64("quantity", int64_t{i} * 1000);
    batch.AppendUtf8("note", "imported from a legacy table");
    batch.AppendInt32("seq", i);
    batch.EndDocument();
  }
}

// Rows as document objects, one batch at a time.
int64_t InsertDocumentObjects(TMongoClient& client, int from, int count) {
  std::vector<TBSONDocumentRef> docs;
  int64_t inserted = 0;
  for (int next = from; next < from + count;) {
    const int rows = std::min(kBatchRows, from + count - next);
    docs.resize(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r, ++next) {
      TBSONDocumentRef& d = docs[static_cast<size_t>(r)];
      if (!d) d = TBSONDocument::Create();
      d->Clear();
      d->Set_Item("_id", TBSONValue(int32_t{next}));
      d->Set_Item("name", TBSONValue("customer number " + std::to_string(next)));
      d->Set_Item("code", TBSONValue(int32_t{next % 977}));
      d->Set_Item("amount", TBSONValue(next * 1.25));
      d->Set_Item("active", TBSONValue(next % 2 == 0));
      d->Set_Item("created", TBSONValue::DateTime(43861.5 + next % 1000));
      d->Set_Item("city", TBSONValue("Springfield"));
      d->Set_Item("quantity", TBSONValue(int64_t{next} * 1000));
      d->Set_Item("note", TBSONValue("imported from a legacy table"));
      d->Set_Item("seq", TBSONValue(int32_t{next}));
    }
    inserted += client.Insert("rows", docs, false).Inserted;
  }
  return inserted;
}

// Inserts rows [from, from + count) with up to `window` batches in flight (0: as
// document objects); returns the server's count of inserted rows.
int64_t InsertRows(int port, size_t window, int from, int count) {
  TMongoClient client("bench");
  client.Open("127.0.0.1", port);
  if (window == 0) return InsertDocumentObjects(client, from, count);
  std::vector<BsonDocumentBatch> buffers(window);
  std::deque<MongoWriteTicket> in_flight;  // oldest first; batch i uses buffers[i % window]
  size_t started = 0;
  int64_t inserted = 0;
  int next = from;
  const int end = from + count;
  while (next < end || !in_flight.empty()) {
    if (next < end && in_flight.size() < window) {
      BsonDocumentBatch& batch = buffers[started++ % window];
      const int rows = std::min(kBatchRows, end - next);
      EncodeRows(batch, next, rows);
      next += rows;
      in_flight.push_back(client.StartInsert("rows", batch, false));
      continue;
    }
    inserted += client.FinishInsert(in_flight.front()).Inserted;
    in_flight.pop_front();
  }
  return inserted;
}

void BM_SinkInsert(benchmark::State& state) {
  const int delay = static_cast<int>(state.range(0));
  const size_t window = static_cast<size_t>(state.range(1));
  const int connections = static_cast<int>(state.range(2));
  const int rows = RowCount();
  Sink sink(delay);
  if (sink.Port() <= 0) {
    state.SkipWithError("bench/mongo_sink did not start (build the mongo_sink target)");
    return;
  }
  for (auto _ : state) {
    std::vector<int64_t> inserted(static_cast<size_t>(connections));
    std::vector<std::string> errors(static_cast<size_t>(connections));
    std::vector<std::thread> threads;
    const int share = (rows + connections - 1) / connections;
    for (int c = 0; c < connections; ++c) {
      threads.emplace_back([&, c] {
        try {
          const int from = c * share;
          inserted[static_cast<size_t>(c)] = InsertRows(sink.Port(), window, from, std::min(share, rows - from));
        } catch (const std::exception& e) {
          errors[static_cast<size_t>(c)] = e.what();
        }
      });
    }
    for (std::thread& t : threads) t.join();
    int64_t total = 0;
    for (int c = 0; c < connections; ++c) {
      if (!errors[static_cast<size_t>(c)].empty()) {
        state.SkipWithError(errors[static_cast<size_t>(c)].c_str());
        return;
      }
      total += inserted[static_cast<size_t>(c)];
    }
    if (total != rows) {
      state.SkipWithError("the sink did not confirm every row");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_SinkInsert)
    ->ArgNames({"delay_ms", "in_flight", "connections"})
    ->ArgsProduct({{0, 20}, {0, 1, 2, 4, 8}, {1, 2}})
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
