// Inserts 1,000,000 small documents (10 fields) into a local MongoDB-compatible server
// in batches, and the same load through python3-pymongo's insert_many with the same batch
// size against the same server, so the two figures can be set side by side.
//
// The server is FerretDB (build/ferretdb/bin/ferretdb, or $VELMORA_FERRETDB), started on
// a free loopback port in a temporary folder. VELMORA_BENCH_DOCS changes the count.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "mongo/mongo_client.h"

namespace {

using namespace velmora;

int64_t DocCount() {
  const char* env = std::getenv("VELMORA_BENCH_DOCS");
  return env != nullptr ? std::atoll(env) : 1000000;
}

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

// A FerretDB for the whole run.
class Server {
 public:
  static Server& Get() {
    static Server s;
    return s;
  }
  bool ok() const { return pid_ > 0; }
  int port() const { return port_; }
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int st;
      waitpid(pid_, &st, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  Server() {
    std::string bin;
    if (const char* env = std::getenv("VELMORA_FERRETDB")) bin = env;
    else bin = std::string(VELMORA_SOURCE_DIR) + "/build/ferretdb/bin/ferretdb";
    if (access(bin.c_str(), X_OK) != 0) return;
    char tmpl[] = "/tmp/velmora-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    dir_ = tmpl;
    port_ = FreePort();
    std::string log = dir_ + "/ferretdb.log";
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      setenv("DO_NOT_TRACK", "1", 1);
      std::string a1 = "--sqlite-url=file:" + dir_ + "/";
      std::string a2 = "--state-dir=" + dir_;
      std::string a3 = "--listen-addr=127.0.0.1:" + std::to_string(port_);
      execl(bin.c_str(), bin.c_str(), "--handler=sqlite", a1.c_str(), a2.c_str(), a3.c_str(), "--telemetry=disable",
            "--debug-addr=-", "--log-level=warn", static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string want = "Listening on TCP 127.0.0.1:" + std::to_string(port_);
    for (int i = 0; i < 600; ++i) {
      std::ifstream in(log);
      std::stringstream ss;
      ss << in.rdbuf();
      if (ss.str().find(want) != std::string::npos) return;
      // At warn level the listener line is not logged: try to connect instead.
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

void BM_InsertVelmora(benchmark::State& state) {
  Server& server = Server::Get();
  if (!server.ok()) {
    state.SkipWithError("FerretDB not found: run scripts/build_ferretdb.sh");
    return;
  }
  const int64_t total = DocCount();
  const size_t batch = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    TMongoClient client("bench");
    client.Open("127.0.0.1", server.port());
    std::string coll = "velmora_" + std::to_string(batch);
    try {
      client.RunCommand(BuildBSON({"drop", coll}));
    } catch (const std::exception&) {
    }
    std::vector<TBSONDocumentRef> docs;
    for (size_t k = 0; k < batch; ++k) docs.push_back(TBSONDocument::Create());
    auto start = std::chrono::steady_clock::now();
    std::clock_t cpu_start = std::clock();
    int64_t done = 0;
    while (done < total) {
      size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(batch), total - done));
      docs.resize(n);
      for (size_t k = 0; k < n; ++k) {
        docs[k]->Clear();
        FillRow(*docs[k], static_cast<int32_t>(done + static_cast<int64_t>(k)));
      }
      TMongoInsertResult r = client.Insert(coll, docs);
      if (!r.Ok()) {
        state.SkipWithError("insert refused documents");
        return;
      }
      done += static_cast<int64_t>(n);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    state.counters["docs_per_s"] = static_cast<double>(total) / seconds;
    state.counters["client_cpu_s"] = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  }
  state.SetItemsProcessed(state.iterations() * total);
}
BENCHMARK(BM_InsertVelmora)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_InsertPymongo(benchmark::State& state) {
  Server& server = Server::Get();
  if (!server.ok()) {
    state.SkipWithError("FerretDB not found: run scripts/build_ferretdb.sh");
    return;
  }
  const int64_t total = DocCount();
  const int batch = static_cast<int>(state.range(0));
  const char* script = R"(
import datetime, sys, time
import pymongo
port, total, batch = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
c = pymongo.MongoClient("127.0.0.1", port)
coll = c.bench["pymongo_%d" % batch]
coll.drop()
base = datetime.datetime(2020, 1, 31, 12, 0, 0)
start = time.perf_counter()
done = 0
while done < total:
    n = min(batch, total - done)
    docs = [{"_id": i, "name": "customer number %d" % i, "code": i % 977, "amount": i * 1.25,
             "active": i % 2 == 0, "created": base + datetime.timedelta(days=i % 1000),
             "city": "Springfield", "quantity": i * 1000, "note": "imported from a legacy table", "seq": i}
            for i in range(done, done + n)]
    coll.insert_many(docs, ordered=True)
    done += n
print(time.perf_counter() - start, time.process_time())
)";
  for (auto _ : state) {
    std::string path = "/tmp/velmora-bench-pymongo-" + std::to_string(getpid()) + ".py";
    {
      std::ofstream(path) << script;
    }
    std::string cmd = "/usr/bin/python3 " + path + " " + std::to_string(server.port()) + " " + std::to_string(total) +
                      " " + std::to_string(batch);
    FILE* p = popen(cmd.c_str(), "r");
    double seconds = 0, cpu = 0;
    if (p == nullptr || std::fscanf(p, "%lf %lf", &seconds, &cpu) != 2) seconds = 0;
    if (p != nullptr) pclose(p);
    std::remove(path.c_str());
    if (seconds <= 0) {
      state.SkipWithError("python3-pymongo run failed");
      return;
    }
    state.SetIterationTime(seconds);
    state.counters["docs_per_s"] = static_cast<double>(total) / seconds;
    state.counters["client_cpu_s"] = cpu;
  }
  state.SetItemsProcessed(state.iterations() * total);
}
BENCHMARK(BM_InsertPymongo)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
