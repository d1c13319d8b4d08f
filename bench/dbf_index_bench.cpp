// Comparisons answered from a CDX tag ("IndexOnReading" ikNative) next to the
// same statements read record by record, on a generated 1,000,000-record
// table: one equality lookup, and a range of 1% of the rows.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../tests/dbf/cdx_builder.h"
#include "../tests/dbf/dbf_builder.h"
#include "dbf/dbf_engine.h"

namespace {

constexpr int kRecords = 1000000;

// An ID that is not the record order, so that the index order differs from it.
int IdOf(int recNo) { return static_cast<int>((static_cast<int64_t>(recNo) * 7919) % 1000003); }

class BenchFolder {
 public:
  BenchFolder() {
    path_ = std::filesystem::temp_directory_path() / ("velmora_index_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(path_);
    velmora::testing::DbfBuilder builder(0x30, {{"ID", 'I', 4}, {"NAME", 'C', 16}});
    builder.TableFlags(0x01);
    velmora::testing::CdxTagSpec tag{"ID", "ID", "", 4, 'I', true, {}};
    tag.entries.reserve(kRecords);
    // Records are numbered from 1, so each tag entry pairs the key of IdOf(i) with record i;
    // record 2, for example, has ID 15838 (2 × 7919).
    for (int i = 1; i <= kRecords; ++i) {
      builder.Record({velmora::testing::Le32(static_cast<uint32_t>(IdOf(i))), "Name " + std::to_string(i)});
      tag.entries.emplace_back(velmora::testing::CdxIntegerKey(IdOf(i)), i);
    }
    builder.Write((path_ / "big.dbf").string());
    velmora::testing::WriteFile((path_ / "big.cdx").string(), velmora::testing::BuildCdx({tag}));
  }
  ~BenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// The folder and the connector are function statics built on the first call; the folder is
// declared first, so it exists before the connector opens it and, being destroyed last, is removed
// only after the connector is gone.
velmora::TDBFDirectConnector& Connector() {
  static const BenchFolder folder;
  static const auto connector = [] {
    velmora::DBFReadOptions options;
    // ikNative makes reading use the CDX tag written next to the table.
    options.indexOnReading = velmora::TDBFIndexKind::ikNative;
    auto made = std::make_unique<velmora::TDBFDirectConnector>(folder.Path(), options);
    made->Connect();
    return made;
  }();
  return *connector;
}

// Prepares a new command on the shared connector for each statement and counts the rows it
// returns, reading column 0 of each row so the fetch is not optimised away.
int64_t Run(const std::string& sql) {
  velmora::TDBFDirectCommand command(Connector());
  command.Prepare(sql);
  int64_t rows = 0;
  while (command.Next()) {
    benchmark::DoNotOptimize(command.AsInteger(0));
    ++rows;
  }
  return rows;
}

// `column` is "ID" (the tag answers) or "+ID" (every record is read).
void Equality(benchmark::State& state, const char* column) {
  Run(std::string("SELECT * FROM big WHERE ") + column + " = 5");  // opens and checks the tag once
  int64_t rows = 0;
  int i = 0;
  for (auto _ : state) {
    // i counts up from 1, so the first timed lookup asks for IdOf(2) = 15838; every ID looked up
    // is IdOf of a record between 1 and kRecords.
    rows += Run(std::string("SELECT * FROM big WHERE ") + column + " = " + std::to_string(IdOf(++i % kRecords + 1)));
  }
  // Averages the matched rows over all iterations, which shows whether each lookup found its
  // record.
  state.counters["rows_per_statement"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}

void Range(benchmark::State& state, const char* column) {
  // Same untimed warm-up as Equality, so opening the tag stays outside the timing.
  Run(std::string("SELECT * FROM big WHERE ") + column + " = 5");
  int64_t rows = 0;
  int i = 0;
  for (auto _ : state) {
    // low walks through 0 to 990002 with the multiplier 104729; the first iteration reads IDs from
    // 104729 up to 114728, a window of 10000 over IDs spread across 0 to 1000002, about 1% of the
    // rows.
    const int low = (++i * 104729) % (1000003 - 10000);
    rows += Run(std::string("SELECT * FROM big WHERE ") + column + " >= " + std::to_string(low) + " AND " + column +
                " < " + std::to_string(low + 10000));
  }
  state.counters["rows_per_statement"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}

// Each pair runs the same statements; only the "+ID" form reads every record.
void BM_EqualityIndexed(benchmark::State& state) { Equality(state, "ID"); }
void BM_EqualityScanned(benchmark::State& state) { Equality(state, "+ID"); }
void BM_RangeOnePercentIndexed(benchmark::State& state) { Range(state, "ID"); }
void BM_RangeOnePercentScanned(benchmark::State& state) { Range(state, "+ID"); }

BENCHMARK(BM_EqualityIndexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EqualityScanned)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RangeOnePercentIndexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RangeOnePercentScanned)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
