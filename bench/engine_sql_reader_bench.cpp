// "select * from [T]" read through the source reader into a writer that keeps
// nothing, next to scanning the same table directly with TDBFData: the cost of
// the SQL path (record count, engine, block fetching, value texts) per row.
// Peak resident memory is reported per table size to show that it stays flat.

#include <memory>
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "../tests/dbf/dbf_sql_test_tables.h"
#include "dbf/dbf_data.h"
#include "dbf/dbf_vtab.h"
#include "engine/data_writer.h"
#include "engine/db_convert_object_factory.h"
#include "engine/sql_db_reader.h"
#include "source/db_connection.h"
#include "source/db_query.h"
#include "dbf/dbf_engine.h"

namespace {

using velmora::testing::SqlTestRecord;
using velmora::testing::SqlTestTable;

// Generated tables of several sizes, made on first use and removed at exit.
class BenchFolder {
 public:
  BenchFolder() {
    path_ = std::filesystem::temp_directory_path() / ("velmora_reader_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(path_);
  }
  ~BenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string Path() const { return path_.string(); }

  // Table T<records> with six fields of the usual kinds.
  std::string Table(int records) {
    const std::string name = "T" + std::to_string(records);
    if (made_[records]) return name;
    SqlTestTable table;
    table.fields = {{"ID", 'N', 8, 0},   {"NAME", 'C', 20, 0},  {"AMOUNT", 'N', 12, 2},
                    {"BORN", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0}, {"CITY", 'C', 30, 0}};
    std::ofstream out(path_ / (name + ".dbf"), std::ios::binary);
    out << velmora::testing::SqlTestHeader(table, static_cast<std::uint32_t>(records));
    char amount[32];
    char born[16];
    for (int i = 0; i < records; ++i) {
      std::snprintf(amount, sizeof amount, "%d.%02d", i % 100000, i % 100);
      std::snprintf(born, sizeof born, "%04d%02d%02d", 1950 + i % 60, 1 + i % 12, 1 + i % 28);
      SqlTestRecord record{{std::to_string(i + 1), "Name " + std::to_string(i), amount, born,
                            i % 2 ? "T" : "F", "City number " + std::to_string(i % 1000)}};
      out << velmora::testing::SqlTestRecordBytes(table, record);
    }
    out << '\x1A';
    made_[records] = true;
    return name;
  }

 private:
  std::filesystem::path path_;
  std::map<int, bool> made_;
};

BenchFolder& Folder() {
  static BenchFolder folder;
  return folder;
}

// A writer that takes every value and keeps none.
class NullWriter : public velmora::TDataWriter {
 public:
  const std::vector<std::string>& Fields() const override { return fields_; }
  void SetValue(int, std::string_view value) override { bytes_ += value.size(); }
  std::size_t Bytes() const { return bytes_; }

 private:
  std::vector<std::string> fields_;
  std::size_t bytes_ = 0;
};

double PeakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_DirectScan(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string table = Folder().Table(records);
  std::int64_t rows = 0;
  for (auto _ : state) {
    velmora::TDBFData data(Folder().Path(), table + ".dbf");
    data.Prepare();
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
  state.counters["peak_rss_MiB"] = PeakResidentMiB();
}

// What the table tool's "rows" does before printing: every value of every
// record decoded and written as text.
void BM_DirectScanAsText(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string table = Folder().Table(records);
  std::int64_t rows = 0;
  NullWriter writer;
  for (auto _ : state) {
    velmora::TDBFData data(Folder().Path(), table + ".dbf");
    data.Prepare();
    data.Open();
    velmora::DBFValue value;
    std::string text;
    char buf[64];
    const int fields = data.GetFieldCount();
    while (data.Next()) {
      writer.BeginRecord();
      for (int i = 0; i < fields; ++i) {
        data.GetFieldValue(i, value);
        text.clear();
        switch (value.kind) {
          case velmora::DBFValueKind::Integer:
          case velmora::DBFValueKind::Currency:
            text.assign(buf, std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value.integer)).ptr);
            break;
          case velmora::DBFValueKind::Double:
            text.assign(buf, std::to_chars(buf, buf + sizeof buf, value.number, std::chars_format::general, 15).ptr);
            break;
          case velmora::DBFValueKind::Boolean:
            text = value.boolean ? "True" : "False";
            break;
          case velmora::DBFValueKind::Date:
            text = velmora::DBFDateText(value.integer);
            break;
          case velmora::DBFValueKind::DateTime:
            text = velmora::DBFDateTimeText(value.integer);
            break;
          case velmora::DBFValueKind::Text:
          case velmora::DBFValueKind::Bytes:
            text = value.data;
            break;
          case velmora::DBFValueKind::Null:
            break;
        }
        writer.SetValue(i, text);
      }
      writer.Write();
      ++rows;
    }
    data.Close();
  }
  benchmark::DoNotOptimize(writer.Bytes());
  state.SetItemsProcessed(rows);
  state.counters["peak_rss_MiB"] = PeakResidentMiB();
}

// The bench folder's connection as conversions open it.
std::unique_ptr<velmora::TDBConnection> ReaderConnection() {
  auto connection = std::make_unique<velmora::TDBConnection>("DBF");
  connection->SetDatabase(Folder().Path());
  connection->SetProviderOption("Direct", "True");
  connection->SetProviderOption("IgnoreDataErrors", "True");
  connection->SetProviderOption("IgnoreMetadataErrors", "True");
  connection->Open();
  return connection;
}

// The reader of a whole table as a table conversion makes it, open.
auto OpenTableReader(velmora::TDBConvertObjectFactory& factory, const std::string& table, int records,
                     benchmark::State& state) {
  auto reader = factory.CreateTableReader();
  reader->SetSourceStoreType("Table");
  reader->SetTableName(table);
  reader->SetSql("select * from [" + table + "]");
  reader->Open();
  if (reader->RecordCount() != records) state.SkipWithError("wrong record count");
  return reader;
}

void BM_SqlReader(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string table = Folder().Table(records);
  const auto connection = ReaderConnection();
  velmora::TDBConvertObjectFactory factory;
  factory.SetConnection(*connection);
  std::int64_t rows = 0;
  NullWriter writer;
  for (auto _ : state) {
    const auto reader = OpenTableReader(factory, table, records, state);
    const int columns = reader->ColumnCount();
    for (; reader->NotEof(); reader->Next()) {
      writer.BeginRecord();
      for (int i = 0; i < columns; ++i) writer.SetValue(i, reader->FilteredValue(i));
      writer.Write();
      ++rows;
    }
    reader->Close();
  }
  benchmark::DoNotOptimize(writer.Bytes());
  state.SetItemsProcessed(rows);
  state.counters["peak_rss_MiB"] = PeakResidentMiB();
}

// The same rows taken as typed values (what a writer that stores declared types
// takes): no text is made of numbers, logicals and dates.
void BM_SqlReaderTyped(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string table = Folder().Table(records);
  const auto connection = ReaderConnection();
  velmora::TDBConvertObjectFactory factory;
  factory.SetConnection(*connection);
  std::int64_t rows = 0;
  std::int64_t sum = 0;
  for (auto _ : state) {
    const auto reader = OpenTableReader(factory, table, records, state);
    const int columns = reader->ColumnCount();
    for (int i = 0; i < columns; ++i) {
      if (!reader->HasTypedValue(i)) state.SkipWithError("a column without a typed value");
    }
    for (; reader->NotEof(); reader->Next()) {
      for (int i = 0; i < columns; ++i) {
        const velmora::TypedValue value = reader->GetTypedValue(i);
        sum += value.integer + static_cast<std::int64_t>(value.data.size()) + (value.boolean ? 1 : 0);
      }
      ++rows;
    }
    reader->Close();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(rows);
  state.counters["peak_rss_MiB"] = PeakResidentMiB();
}

// The record count alone: "select count(1) from (select * from [T]) a".
void BM_CountOnly(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string table = Folder().Table(records);
  velmora::TDBConnection connection("DBF");
  connection.SetDatabase(Folder().Path());
  connection.Open();
  for (auto _ : state) {
    velmora::TDBQuery query(connection);
    query.SetSql("select * from [" + table + "]");
    benchmark::DoNotOptimize(query.CountRows());
  }
}

// The engine's own rows, each value taken as the engine holds it.
void BM_CommandScan(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string table = Folder().Table(records);
  velmora::TDBConnection connection("DBF");
  connection.SetDatabase(Folder().Path());
  connection.Open();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto command = connection.NewCommand();
    command->Prepare("select * from [" + table + "]");
    const int columns = command->ColumnCount();
    while (command->Next()) {
      for (int i = 0; i < columns; ++i) {
        if (command->ValueType(i) == velmora::TDBFSQLValueType::Text) bytes += command->AsText(i).size();
        else bytes += static_cast<std::size_t>(command->AsInteger(i));
      }
    }
  }
  benchmark::DoNotOptimize(bytes);
}

}  // namespace

BENCHMARK(BM_CommandScan)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CountOnly)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DirectScan)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DirectScanAsText)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqlReader)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqlReaderTyped)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
