// BSON encoding and decoding, and JSON reading, of small documents like one table row.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "mongo/bson_builder.h"
#include "mongo/bson_document.h"
#include "mongo/bson_json.h"
#include "mongo/bson_validate.h"

namespace {

using namespace velmora;

void FillRow(TBSONDocument& doc, int32_t i) {
  doc.Set_Item("_id", TBSONValue(i));
  doc.Set_Item("name", TBSONValue("customer number " + std::to_string(i)));
  doc.Set_Item("code", TBSONValue(int32_t{i % 977}));
  doc.Set_Item("amount", TBSONValue(i * 1.25));
  doc.Set_Item("active", TBSONValue(i % 2 == 0));
  doc.Set_Item("created", TBSONValue::DateTime(43861.5 + i % 1000));
  doc.Set_Item("city", TBSONValue("Springfield"));
  doc.Set_Item("quantity", TBSONValue(int64_t{i} * 1000));
  doc.Set_Item("note", TBSONValue("imported from a legacy table"));
  doc.Set_Item("seq", TBSONValue(int32_t{i}));
}

void BM_BsonEncodeRow(benchmark::State& state) {
  TBSONDocument doc;
  TMemoryStream out(1 << 20);
  int32_t i = 0;
  for (auto _ : state) {
    doc.Clear();
    FillRow(doc, i++);
    out.Reset();
    doc.Save(out);
    benchmark::DoNotOptimize(out.Data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.Size()));
}
BENCHMARK(BM_BsonEncodeRow);

// A write batch of 1000 such rows as the insert command carries it: document objects
// filled and encoded one by one into the message buffer, against the builder writing
// the rows straight into its buffer, which goes into the message with one copy.
constexpr int kBatchRows = 1000;

void BM_BatchEncodeDocumentObjects(benchmark::State& state) {
  std::vector<TBSONDocumentRef> docs;
  for (int i = 0; i < kBatchRows; ++i) docs.push_back(TBSONDocument::Create());
  TMemoryStream msg(1 << 20);
  int32_t n = 0;
  for (auto _ : state) {
    msg.Reset();
    for (const TBSONDocumentRef& d : docs) {
      d->Clear();
      FillRow(*d, n++);
    }
    for (const TBSONDocumentRef& d : docs) d->Save(msg);
    benchmark::DoNotOptimize(msg.Data());
  }
  state.SetItemsProcessed(state.iterations() * kBatchRows);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * msg.Size()));
}
BENCHMARK(BM_BatchEncodeDocumentObjects);

void BM_BatchEncodeBuilder(benchmark::State& state) {
  BsonBuilder batch(1 << 20);
  TMemoryStream msg(1 << 20);
  int32_t n = 0;
  for (auto _ : state) {
    batch.Clear();
    msg.Reset();
    for (int r = 0; r < kBatchRows; ++r) {
      const int32_t i = n++;
      batch.BeginDocument();
      batch.AppendInt32("_id", i);
      batch.AppendUtf8("name", "customer number " + std::to_string(i));
      batch.AppendInt32("code", i % 977);
      batch.AppendDouble("amount", i * 1.25);
      batch.AppendBool("active", i % 2 == 0);
      batch.AppendDateTime("created", DateTimeToUnixMs(43861.5 + i % 1000));
      batch.AppendUtf8("city", "Springfield");
      batch.AppendInt64("quantity", int64_t{i} * 1000);
      batch.AppendUtf8("note", "imported from a legacy table");
      batch.AppendInt32("seq", i);
      batch.EndDocument();
    }
    msg.Write(batch.Data(), batch.Size());
    benchmark::DoNotOptimize(msg.Data());
  }
  state.SetItemsProcessed(state.iterations() * kBatchRows);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * msg.Size()));
}
BENCHMARK(BM_BatchEncodeBuilder);

void BM_BsonDecodeRow(benchmark::State& state) {
  TBSONDocument src;
  FillRow(src, 12345);
  TMemoryStream in;
  src.Save(in);
  TBSONDocument doc;
  for (auto _ : state) {
    in.Seek(0);
    doc.Load(in);
    benchmark::DoNotOptimize(doc.Get_Item("seq").AsInt32());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.Size()));
}
BENCHMARK(BM_BsonDecodeRow);

void BM_BsonValidateRow(benchmark::State& state) {
  TBSONDocument src;
  FillRow(src, 12345);
  std::string bytes = src.SaveToBytes();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ValidateBSON(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).ok);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BsonValidateRow);

void BM_JsonToBsonRow(benchmark::State& state) {
  TBSONDocument src;
  FillRow(src, 12345);
  std::string json = BsonToJson(src);
  for (auto _ : state) benchmark::DoNotOptimize(JsonToBson(json));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_JsonToBsonRow);

void BM_BsonToJsonRow(benchmark::State& state) {
  TBSONDocument src;
  FillRow(src, 12345);
  for (auto _ : state) benchmark::DoNotOptimize(BsonToJson(src));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BsonToJsonRow);

// The same row encoded and decoded by Debian's python3-bson (C extension), timed by
// Python itself, for a side-by-side figure (time per row).
void PythonBson(benchmark::State& state, const char* what) {
  const int rows = 200000;
  std::string script = std::string(R"(
import datetime, sys, time
import bson
from bson import SON, Int64
i = 12345
doc = SON([("_id", i), ("name", "customer number %d" % i), ("code", i % 977), ("amount", i * 1.25),
           ("active", i % 2 == 0), ("created", datetime.datetime(2020, 1, 31, 12)), ("city", "Springfield"),
           ("quantity", Int64(i * 1000)), ("note", "imported from a legacy table"), ("seq", i)])
data = bson.BSON.encode(doc)
n = int(sys.argv[1])
start = time.perf_counter()
if sys.argv[2] == "encode":
    for _ in range(n):
        bson.BSON.encode(doc)
else:
    for _ in range(n):
        bson.BSON(data).decode()
print(time.perf_counter() - start)
)");
  for (auto _ : state) {
    std::string path = "/tmp/velmora-bench-bson-" + std::to_string(getpid()) + ".py";
    {
      FILE* f = std::fopen(path.c_str(), "w");
      if (f == nullptr) {
        state.SkipWithError("cannot write the Python script");
        return;
      }
      std::fputs(script.c_str(), f);
      std::fclose(f);
    }
    std::string cmd = "/usr/bin/python3 " + path + " " + std::to_string(rows) + " " + what;
    FILE* p = popen(cmd.c_str(), "r");
    double seconds = 0;
    if (p == nullptr || std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
    if (p != nullptr) pclose(p);
    std::remove(path.c_str());
    if (seconds <= 0) {
      state.SkipWithError("python3-bson run failed");
      return;
    }
    state.SetIterationTime(seconds / rows);
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_PythonBsonEncodeRow(benchmark::State& state) { PythonBson(state, "encode"); }
void BM_PythonBsonDecodeRow(benchmark::State& state) { PythonBson(state, "decode"); }
BENCHMARK(BM_PythonBsonEncodeRow)->Iterations(1)->UseManualTime();
BENCHMARK(BM_PythonBsonDecodeRow)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
