// "select * from" a generated 1,000,000-record table through the SQL layer
// (straight from the table, and through the engine), next to reading the same
// table directly with TDBFData: the cost of the SQL layer per row.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../tests/dbf/dbf_sql_test_tables.h"
#include "dbf/dbf_data.h"
#include "dbf/dbf_engine.h"

namespace {

using velmora::testing::SqlTestRecord;
using velmora::testing::SqlTestTable;

constexpr int kRecords = 1000000;

// The generated folder, made once per run and removed at exit.
class BenchFolder {
 public:
  BenchFolder() {
    path_ = std::filesystem::temp_directory_path() / ("velmora_sql_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(path_);
    SqlTestTable table;
    table.fields = {{"ID", 'N', 8, 0},    {"NAME", 'C', 20, 0}, {"AMOUNT", 'N', 12, 2},
                    {"BORN", 'D', 8, 0},  {"ACTIVE", 'L', 1, 0}, {"CITY", 'C', 30, 0}};
    std::ofstream out(path_ / "big.dbf", std::ios::binary);
    out << velmora::testing::SqlTestHeader(table, kRecords);
    char amount[32];
    char born[16];
    for (int i = 0; i < kRecords; ++i) {
      std::snprintf(amount, sizeof amount, "%d.%02d", i % 100000, i % 100);
      std::snprintf(born, sizeof born, "%04d%02d%02d", 1950 + i % 60, 1 + i % 12, 1 + i % 28);
      SqlTestRecord record{{std::to_string(i + 1), "Name " + std::to_string(i), amount, born, i % 2 ? "T" : "F",
                            "City number " + std::to_string(i % 1000)}};
      out << velmora::testing::SqlTestRecordBytes(table, record);
    }
    out << '\x1A';
  }
  ~BenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

const BenchFolder& Folder() {
  static const BenchFolder folder;
  return folder;
}

void BM_DirectScan(benchmark::State& state) {
  const std::string folder = Folder().Path();
  std::int64_t rows = 0;
  for (auto _ : state) {
    velmora::TDBFData data(folder, "big.dbf");
    data.Open();
    velmora::DBFValue value;
    const int fields = data.GetFieldCount();
    while (data.Next()) {
      for (int i = 0; i < fields; ++i) {
        data.GetFieldValue(i, value);
        benchmark::DoNotOptimize(value.integer);
      }
      ++rows;
    }
    data.Close();
  }
  state.SetItemsProcessed(rows);
  state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DirectScan)->Unit(benchmark::kMillisecond)->MinTime(2);

// `statement` over the table (empty: the table itself, read straight from its file as a
// table item reads it), every value of every row read as the reader does.
void SqlScan(benchmark::State& state, const std::string& statement) {
  velmora::TDBFConnection connection;
  connection.SetDatabase(Folder().Path());
  connection.Connect();
  std::int64_t rows = 0;
  for (auto _ : state) {
    velmora::TDBFDirectCommand command(connection.Connector());
    if (statement.empty()) {
      command.PrepareTable("BIG", {}, true, false);
    } else {
      command.Prepare(statement);
    }
    const int columns = command.ColumnCount();
    while (command.Next()) {
      for (int i = 0; i < columns; ++i) {
        switch (command.ValueType(i)) {
          case velmora::TDBFSQLValueType::Integer:
            benchmark::DoNotOptimize(command.AsInteger(i));
            break;
          case velmora::TDBFSQLValueType::Float:
            benchmark::DoNotOptimize(command.AsDouble(i));
            break;
          default:
            benchmark::DoNotOptimize(command.AsText(i).size());
            break;
        }
      }
      ++rows;
    }
  }
  state.SetItemsProcessed(rows);
  state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

// A table item's read: straight from the table.
void BM_SqlScan(benchmark::State& state) { SqlScan(state, ""); }
BENCHMARK(BM_SqlScan)->Unit(benchmark::kMillisecond)->MinTime(2);

// The same statement through the engine and the virtual table.
void BM_SqlScanThroughEngine(benchmark::State& state) { SqlScan(state, "select * from [BIG]"); }
BENCHMARK(BM_SqlScanThroughEngine)->Unit(benchmark::kMillisecond)->MinTime(2);

// A statement only the engine answers: every row passes the condition.
void BM_SqlFilteredScan(benchmark::State& state) { SqlScan(state, "select * from [BIG] where ID > 0"); }
BENCHMARK(BM_SqlFilteredScan)->Unit(benchmark::kMillisecond)->MinTime(2);

// One equality lookup on a column: answered from the in-memory index with
// "IndexOnReading" ikLocal (built on the first lookup, outside the timing), by a
// scan of every record otherwise.
void Lookups(benchmark::State& state, bool local) {
  velmora::TDBFConnection connection;
  connection.SetDatabase(Folder().Path());
  if (local) connection.SetOption("IndexOnReading", "ikLocal");
  connection.Connect();
  auto lookup = [&](int id) {
    velmora::TDBFDirectCommand command(connection.Connector());
    command.Prepare("select NAME from [BIG] where ID = " + std::to_string(id));
    int found = 0;
    while (command.Next()) ++found;
    return found;
  };
  lookup(1);
  int id = 0;
  for (auto _ : state) {
    id = (id + 7919) % kRecords;
    benchmark::DoNotOptimize(lookup(id + 1));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SqlLookupLocalIndex(benchmark::State& state) { Lookups(state, true); }
BENCHMARK(BM_SqlLookupLocalIndex)->Unit(benchmark::kMicrosecond);

void BM_SqlLookupScan(benchmark::State& state) { Lookups(state, false); }
BENCHMARK(BM_SqlLookupScan)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
