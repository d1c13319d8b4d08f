// The record loop's own cost: rows of 20 text columns from an in-memory
// reader, through the column and row filters, into a writer that only counts
// bytes. Real readers and writers cost far more per row than this.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/convert_item.h"
#include "engine/data_reader.h"
#include "engine/data_writer.h"
#include "engine/record_loop.h"
#include "log/log.h"

namespace velmora {
namespace {

constexpr int kColumns = 20;

// A reader that hands out the same stored texts for every row (no copying, as
// a block-fetching reader hands out views of its buffers).
class SyntheticReader : public TDataReader {
 public:
  explicit SyntheticReader(int rows) : rows_(rows) {
    for (int c = 0; c < kColumns; ++c) {
      names_.push_back("column_" + std::to_string(c));
      values_.push_back("value of column " + std::to_string(c) + " in a typical row");
    }
  }
  void Open() override { rowIndex_ = 1; }
  void Close() override {}
  void GotoIndex(int n) override {
    while (rowIndex_ < n && NotEof()) ++rowIndex_;
  }
  bool NotEof() override { return rowIndex_ >= 1 && rowIndex_ <= rows_; }
  void Next() override { ++rowIndex_; }
  std::string ColumnName(int i) override { return names_[static_cast<size_t>(i)]; }
  std::string_view Value(int i) override { return values_[static_cast<size_t>(i)]; }
  int RecordCount() override { return rows_; }
  int ColumnCount() override { return kColumns; }
  std::string Description() override { return "From Table: bench"; }
  std::string BadFileName() override { return "/tmp/velmora_bench_bad.csv"; }

 private:
  int rows_;
  std::vector<std::string> names_;
  std::vector<std::string> values_;
};

class NullWriter : public TDataWriter {
 public:
  explicit NullWriter(std::vector<std::string> fields) : fields_(std::move(fields)) {}
  const std::vector<std::string>& Fields() const override { return fields_; }
  void SetValue(int, std::string_view value) override { bytes_ += value.size(); }
  std::size_t Bytes() const { return bytes_; }

 private:
  std::vector<std::string> fields_;
  std::size_t bytes_ = 0;
};

class BenchSource : public ConvertItemSource {
 public:
  BenchSource(SyntheticReader& reader, bool filterColumns) : reader_(reader), filter_(filterColumns) {
    for (int c = 0; c < kColumns; ++c) all_.push_back(reader.ColumnName(c));
  }
  void PrepareConvert() override {}
  TDataReader& DataReader() override {
    if (!filter_) return reader_;
    // All columns, in reverse order: every value goes through the wrapper.
    std::vector<std::string> list;
    for (int c = kColumns - 1; c >= 0; --c) list.push_back(std::to_string(c));
    return adapter_.CreateReader(reader_, list);
  }
  void SelectAllColumns() override {}
  void ConfigureReader() override {}
  const std::vector<std::string>& AllColumnNames() const override { return all_; }
  const TTableStruct* TableStruct() const override { return nullptr; }
  const SampleRowList& SampleRows() const override { return sample_; }
  int SelectedColumnCount() const override { return kColumns; }
  int OriginColumnCount() const override { return kColumns; }
  std::string Describe() const override { return "bench source"; }

 private:
  SyntheticReader& reader_;
  bool filter_;
  TPartColumnDataReaderAdapter adapter_;
  std::vector<std::string> all_;
  SampleRowList sample_;
};

class BenchDest : public ConvertItemDest {
 public:
  explicit BenchDest(NullWriter& writer) : writer_(writer) {}
  void PrepareConvert() override {}
  TDataWriter& DataWriter() override { return writer_; }
  bool IsNTo1() const override { return false; }
  bool IsFirstItem() const override { return false; }
  bool IsLastItem() const override { return false; }
  bool NeedRefreshAfterNTo1First() const override { return false; }
  void RefreshAfterNTo1First(const std::vector<std::string>&) override {}
  bool CanConvert() override { return true; }
  std::string Description() const override { return "To Nothing"; }
  std::string DestName() const override { return "null"; }

 private:
  NullWriter& writer_;
};

// Arguments: rows, and whether the column and row filters are on.
void BM_RecordLoop(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const bool filters = state.range(1) != 0;
  SyntheticReader reader(rows);
  std::vector<std::string> fields;
  for (int c = 0; c < kColumns; ++c) fields.push_back("f" + std::to_string(c));
  NullWriter writer(fields);
  BenchSource source(reader, filters);
  BenchDest dest(writer);
  ConvertItemBinding binding;
  binding.Source = &source;
  binding.Dest = &dest;
  if (filters) {
    binding.LoadRowsType = "Part";
    binding.SkipRows = 0;
    binding.LoadRows = rows;
  }
  TConvertItem item;
  item.Bind(binding);
  TRecordLoop converter;
  converter.SetItem(item);
  converter.SetNotCreateEmptyExportFile(false);
  // A progress listener, as the outputers install one.
  int progress = 0;
  converter.Status().OnProgress = [&](TConvertStatus& s) { progress = s.Done; };
  for (auto _ : state) {
    converter.Execute();
    benchmark::DoNotOptimize(writer.Bytes());
  }
  if (converter.Status().Done != rows) state.SkipWithError("not every row was converted");
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * rows, benchmark::Counter::kIsRate);
  state.counters["ns_per_row"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * rows,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  benchmark::DoNotOptimize(progress);
}

BENCHMARK(BM_RecordLoop)
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Args({10000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
