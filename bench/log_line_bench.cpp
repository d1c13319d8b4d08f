// Cost of one log-file line (lock, open, append, close) and of a memory-log line.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "log/log_appender.h"
#include "log/log_line_writer.h"

namespace {

void BM_AppendLogLine(benchmark::State& state) {
  const auto file = std::filesystem::temp_directory_path() / "velmora-bench-log-line.log";
  std::filesystem::remove(file);
  const std::string text = "[info]\tTable orders: 1000 rows converted, 0 failed";
  for (auto _ : state) velmora::AppendLogLine(file, text);
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove(file);
}
BENCHMARK(BM_AppendLogLine);

void BM_MemoryLogAppend(benchmark::State& state) {
  velmora::TMemoryLogAppender memory(velmora::TLogLevel::Debug, 524288);
  const std::string text = "[debug]\tTConvertItem.Prepare: source options prepared";
  for (auto _ : state) memory.Append(text);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemoryLogAppend);

}  // namespace

BENCHMARK_MAIN();
