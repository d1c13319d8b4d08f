// Reading and rewriting a session-sized ini file in memory.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/ini_file.h"

namespace {

std::string SessionText(int keys) {
  std::string text = "[SourceDB]\r\nDatabase=/data/dbf\r\n[Convert]\r\n";
  for (int i = 0; i < keys; ++i) text += "Key" + std::to_string(i) + "=value number " + std::to_string(i) + "\r\n";
  text += "[TargetDB]\r\nHost=localhost\r\n";
  return text;
}

void BM_IniParseAndReadAll(benchmark::State& state) {
  const std::string text = SessionText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const velmora::IniFile ini = velmora::IniFile::FromText(text);
    for (int i = 0; i < state.range(0); ++i) benchmark::DoNotOptimize(ini.ReadString("Convert", "Key" + std::to_string(i)));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_IniParseAndReadAll)->Arg(20)->Arg(200);

void BM_IniRewriteAllKeys(benchmark::State& state) {
  velmora::IniFile ini = velmora::IniFile::FromText(SessionText(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    for (int i = 0; i < state.range(0); ++i) ini.WriteString("Convert", "Key" + std::to_string(i), "changed");
    benchmark::DoNotOptimize(ini.Text());
  }
}
BENCHMARK(BM_IniRewriteAllKeys)->Arg(20)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
