// A generated DBF table (the dBase III table of bench/dbf_rows_bench's generator: 20
// fields, memos) converted into a local MongoDB-compatible server through the source
// reader and the collection writer, side by side with the same rows loaded by
// python3-pymongo insert_many (batches of 1000) from python3-dbfread. Rows per second,
// their ratio, and peak resident memory per table size (it must stay flat).
//
// The server is FerretDB (build/ferretdb/bin/ferretdb or $VELMORA_FERRETDB). The table
// generator is <build>/bench/dbf_rows_bench --generate. VELMORA_BENCH_ROWS replaces the
// sizes (one number).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "engine/db_convert_object_factory.h"
#include "engine/db_table_struct.h"
#include "engine/mongo_writer.h"
#include "engine/sql_db_reader.h"
#include "mongo/mongo_connection.h"
#include "source/db_logon.h"
#include "source/db_object_factory.h"

namespace {

using namespace velmora;

// Binds a loopback socket to port 0 so the system picks a free port, reads it back and closes the
// socket; the port becomes the server's listen address.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// ru_maxrss is in kilobytes on Linux and is the peak of the whole process so far, so later
// benchmarks' figures include memory used by earlier ones.
double PeakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A FerretDB and a folder of generated tables for the whole run.
class Bench {
 public:
  // One server and folder per process, set up on the first call and shut down when statics are
  // destroyed.
  static Bench& Get() {
    static Bench b;
    return b;
  }
  // True only when the server was started and answered a connection.
  bool ok() const { return pid_ > 0; }
  int port() const { return port_; }
  const std::string& dir() const { return dir_; }

  // "dbase3_<records>" (without ".dbf"), generated once.
  std::string Table(int64_t records) {
    // Reuses an existing table of this size; otherwise runs the generator through the shell and
    // returns empty when it fails.
    const std::string name = "dbase3_" + std::to_string(records);
    if (std::filesystem::exists(dir_ + "/" + name + ".dbf")) return name;
    const std::string gen = std::string(VELMORA_BINARY_DIR) + "/bench/dbf_rows_bench";
    const std::string cmd = gen + " --generate " + dir_ + " " + std::to_string(records) + " dbase3 > /dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    return name;
  }

  // Stops the server with SIGTERM and waits for it, then removes the folder with the server data
  // and tables, ignoring errors.
  ~Bench() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int st;
      waitpid(pid_, &st, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Rows per second of BM_ConvertVelmora by table size, read by BM_ConvertPymongo for its ratio; a
  // size has an entry only if the Velmora run for it came first.
  std::map<int64_t, double> velmoraRate;

 private:
  // Without a temporary folder or an executable server the constructor returns early with pid_
  // still -1, so ok() is false.
  Bench() {
    std::string bin;
    if (const char* env = std::getenv("VELMORA_FERRETDB")) bin = env;
    else bin = std::string(VELMORA_SOURCE_DIR) + "/build/ferretdb/bin/ferretdb";
    char tmpl[] = "/tmp/velmora-writer-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    dir_ = tmpl;
    if (access(bin.c_str(), X_OK) != 0) return;
    std::filesystem::create_directories(dir_ + "/server");
    port_ = FreePort();
    const std::string log = dir_ + "/server/ferretdb.log";
    pid_ = fork();
    // In the child, output and errors go to the log; a failing exec ends the child with status
    // 127.
    if (pid_ == 0) {
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      setenv("DO_NOT_TRACK", "1", 1);
      std::string a1 = "--sqlite-url=file:" + dir_ + "/server/";
      std::string a2 = "--state-dir=" + dir_ + "/server";
      std::string a3 = "--listen-addr=127.0.0.1:" + std::to_string(port_);
      execl(bin.c_str(), bin.c_str(), "--handler=sqlite", a1.c_str(), a2.c_str(), a3.c_str(), "--telemetry=disable",
            "--debug-addr=-", "--log-level=warn", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Polls every 100 ms for up to 60 seconds and stops at the first connection that opens; on
    // timeout the server is killed and marked absent.
    for (int i = 0; i < 600; ++i) {
      try {
        TMongoClient probe("admin");
        probe.Open("127.0.0.1", port_);
        return;
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid_, SIGTERM);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  int port_ = 0;
  std::string dir_;
};

// The table read by the source reader ("select * from [T]") into the collection writer,
// typed by the source's declared column types, 1000 documents per insert.
void BM_ConvertVelmora(benchmark::State& state) {
  Bench& bench = Bench::Get();
  if (!bench.ok()) return state.SkipWithError("FerretDB not found: run scripts/build_ferretdb.sh");
  const int64_t records = state.range(0);
  const std::string table = bench.Table(records);
  if (table.empty()) return state.SkipWithError("table generator (bench/dbf_rows_bench) not built");

  TDBObjectFactory db("Dbf");
  db.Logon().LogonFromParams({{"dbf_database", bench.dir()}, {"dbf_format", "dfAuto"}});
  TDBConvertObjectFactory convert;
  convert.SetConnection(db.Connection());
  TMongoConnection mongo;
  mongo.Host = "127.0.0.1";
  mongo.Port = bench.port();
  mongo.Database = "bench";
  mongo.Open();

  // Time is taken by hand from filling the structure to closing the reader, since the benchmark
  // uses manual time.
  int64_t rows = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TDBTableStruct structure;
    structure.SetFactory(db);
    structure.SetTableName(table);
    structure.FillStruct();
    auto reader = convert.CreateTableReader();
    reader->SetSourceStoreType("Table");
    reader->SetTableName(table);
    reader->SetSql("select * from [" + table + "]");
    reader->Open();
    const int columns = reader->ColumnCount();
    std::vector<std::string> names;
    for (int i = 0; i < columns; ++i) names.push_back(reader->ColumnName(i));
    TMongoWriter writer(&mongo);
    writer.Collection = "velmora_" + std::to_string(records);
    writer.SetLoadType("Replace");
    writer.SetFieldNames(names);
    // The writer gets the column names, then column types from the source structure filled above.
    writer.InitBySourceTableStruct(structure);
    writer.BeforeWork();
    int64_t read = 0;
    // One document per source row: BeginRecord, one value per column, then Write.
    for (; reader->NotEof(); reader->Next()) {
      writer.BeginRecord();
      for (int i = 0; i < columns; ++i) writer.SetValue(i, reader->FilteredValue(i));
      writer.Write();
      ++read;
    }
    rows += read;
    // FlushBatch comes after the last Write and before AfterWork, and the inserted count is
    // checked after both.
    writer.FlushBatch();
    writer.AfterWork();
    reader->Close();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    // The generator marks some records deleted; those are not rows of the table.
    if (writer.InsertedCount() != read) state.SkipWithError("not every row was inserted");
    state.counters["rows"] = static_cast<double>(read);
    state.counters["rows_per_s"] = static_cast<double>(read) / seconds;
    bench.velmoraRate[records] = static_cast<double>(read) / seconds;
  }
  state.SetItemsProcessed(rows);
  state.counters["peak_rss_MiB"] = PeakResidentMiB();
}

// The client side alone: DBF bytes through the reader and the writer's typing into BSON
// bytes (each document saved as the insert would), without a server.
void BM_DbfToBsonBytes(benchmark::State& state) {
  // Needs no server, so ok() is not checked, although Get still tries to start one.
  Bench& bench = Bench::Get();
  const int64_t records = state.range(0);
  const std::string table = bench.Table(records);
  if (table.empty()) return state.SkipWithError("table generator (bench/dbf_rows_bench) not built");
  TDBObjectFactory db("Dbf");
  db.Logon().LogonFromParams({{"dbf_database", bench.dir()}, {"dbf_format", "dfAuto"}});
  TDBConvertObjectFactory convert;
  convert.SetConnection(db.Connection());
  int64_t rows = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    TDBTableStruct structure;
    structure.SetFactory(db);
    structure.SetTableName(table);
    structure.FillStruct();
    auto reader = convert.CreateTableReader();
    reader->SetSourceStoreType("Table");
    reader->SetTableName(table);
    reader->SetSql("select * from [" + table + "]");
    reader->Open();
    const int columns = reader->ColumnCount();
    std::vector<std::string> names;
    for (int i = 0; i < columns; ++i) names.push_back(reader->ColumnName(i));
    // A writer with no connection, used only to build each document.
    TMongoWriter writer;
    writer.SetFieldNames(names);
    writer.InitBySourceTableStruct(structure);
    int detected = 0;
    // Counts the columns whose kind the structure left as Detect.
    for (int i = 0; i < columns; ++i) detected += writer.ColumnKind(i) == TMongoWriter::TColumnKind::Detect ? 1 : 0;
    state.counters["detected_columns"] = detected;
    for (; reader->NotEof(); reader->Next()) {
      writer.BeginRecord();
      for (int i = 0; i < columns; ++i) writer.SetValue(i, reader->FilteredValue(i));
      // Each current document is serialised and only its size is kept.
      bytes += writer.CurrentDocument()->SaveToBytes().size();
      ++rows;
    }
    reader->Close();
    int own = 0;
    // Per-field counts of values the writer stored with its own types, printed to standard error
    // and summed.
    for (const auto& [field, count] : writer.OwnTypeCounts()) {
      own += count;
      std::fprintf(stderr, "own type %s %d\n", field.c_str(), count);
    }
    state.counters["own_type_values"] = own;
  }
  state.SetItemsProcessed(rows);
  // Average bytes per row over every iteration.
  state.counters["bson_bytes_per_row"] = static_cast<double>(bytes) / static_cast<double>(rows);
  state.counters["peak_rss_MiB"] = PeakResidentMiB();
}

// The same table read by python3-dbfread and loaded with pymongo insert_many (1000).
void BM_ConvertPymongo(benchmark::State& state) {
  Bench& bench = Bench::Get();
  if (!bench.ok()) return state.SkipWithError("FerretDB not found: run scripts/build_ferretdb.sh");
  const int64_t records = state.range(0);
  const std::string table = bench.Table(records);
  if (table.empty()) return state.SkipWithError("table generator (bench/dbf_rows_bench) not built");
  // The script drops the collection before its clock starts, turns datetime.date values into
  // midnight datetimes because pymongo encodes datetime.datetime but not datetime.date, leaves out
  // None and empty strings, and inserts unordered batches of 1000 plus the remainder. It prints
  // seconds, its own peak memory in MiB and the row count.
  const char* script = R"(
import datetime, resource, sys, time
import dbfread, pymongo
port, path, coll_name = int(sys.argv[1]), sys.argv[2], sys.argv[3]
coll = pymongo.MongoClient("127.0.0.1", port, directConnection=True).bench[coll_name]
coll.drop()
start = time.perf_counter()
def value(v):
    if isinstance(v, datetime.date) and not isinstance(v, datetime.datetime):
        return datetime.datetime(v.year, v.month, v.day)
    return v
batch, n = [], 0
for record in dbfread.DBF(path, load=False):
    batch.append({k: value(v) for k, v in record.items() if v is not None and v != ""})
    if len(batch) == 1000:
        coll.insert_many(batch, ordered=False)
        n += len(batch)
        batch = []
if batch:
    coll.insert_many(batch, ordered=False)
    n += len(batch)
print(time.perf_counter() - start, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0, n)
)";
  const std::string scriptPath = bench.dir() + "/load.py";
  // Written once per benchmark run; each iteration runs the same file.
  std::ofstream(scriptPath) << script;
  for (auto _ : state) {
    const std::string out = bench.dir() + "/pymongo.out";
    const std::string cmd = "/usr/bin/python3 " + scriptPath + " " + std::to_string(bench.port()) + " " + bench.dir() +
                            "/" + table + ".dbf pymongo_" + std::to_string(records) + " > " + out;
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("python3-pymongo / python3-dbfread run failed");
    std::ifstream in(out);
    double seconds = 0;
    double peak = 0;
    long long n = 0;
    in >> seconds >> peak >> n;
    // The three numbers the script printed; missing output leaves n at 0, which skips.
    if (n <= 0) return state.SkipWithError("pymongo loaded no row");
    state.SetIterationTime(seconds);
    state.counters["rows"] = static_cast<double>(n);
    state.counters["rows_per_s"] = static_cast<double>(n) / seconds;
    state.counters["peak_rss_MiB"] = peak;
    auto it = bench.velmoraRate.find(records);
    // Above 1 when the Velmora conversion was faster: 50000 rows/s against 25000 gives 2.
    if (it != bench.velmoraRate.end()) state.counters["velmora_ratio"] = it->second / (n / seconds);
  }
  
}

// VELMORA_BENCH_ROWS replaces both default sizes with the one number it gives.
void Sizes(benchmark::internal::Benchmark* b) {
  if (const char* env = std::getenv("VELMORA_BENCH_ROWS")) {
    b->Arg(std::atoll(env));
    return;
  }
  b->Arg(100000)->Arg(1000000);
}

}  // namespace

BENCHMARK(BM_DbfToBsonBytes)->Apply(Sizes)->Iterations(1)->Unit(benchmark::kMillisecond);
// Registration order is run order, so the Velmora conversion of each size runs before the pymongo
// one that reads its rate; both convert benchmarks report the hand-taken times.
BENCHMARK(BM_ConvertVelmora)->Apply(Sizes)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ConvertPymongo)->Apply(Sizes)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
