// BSON encoding and decoding, and JSON reading, of small documents like one table row.
#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK_MAIN();
