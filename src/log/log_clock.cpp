#include "log/log_clock.h"

#include <atomic>
#include <cstdio>
#include <ctime>

namespace velmora {

namespace {
std::atomic<LogClockFunction> g_clock{nullptr};
}

std::uint64_t TickCountMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
}

void SetLogClock(LogClockFunction clock) { g_clock.store(clock); }

std::chrono::system_clock::time_point LogNow() {
  LogClockFunction clock = g_clock.load();
  return clock != nullptr ? clock() : std::chrono::system_clock::now();
}

std::string FormatLogTime(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto since = when.time_since_epoch();
  auto secs = duration_cast<seconds>(since);
  auto ms = duration_cast<milliseconds>(since - secs).count();
  if (ms < 0) {  // before 1970: floor to the previous second
    ms += 1000;
    secs -= seconds(1);
  }
  const std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm local{};
  localtime_r(&t, &local);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d:%03d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
  return buf;
}

std::string LogTimeStamp() { return FormatLogTime(LogNow()); }

}  // namespace velmora
