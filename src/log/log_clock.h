#pragma once

// Time helpers of the logging layer: the millisecond tick count and the local
// time stamps that log lines carry.

#include <chrono>
#include <cstdint>
#include <string>

namespace velmora {

// Milliseconds of a monotonic clock; only differences are meaningful.
std::uint64_t TickCountMs();

// The wall clock that time stamps read. Tests may replace it; nullptr restores
// the system clock.
using LogClockFunction = std::chrono::system_clock::time_point (*)();
void SetLogClock(LogClockFunction clock);
std::chrono::system_clock::time_point LogNow();

// Local time as "yyyy-mm-dd hh:mm:ss:zzz" (zzz: milliseconds).
std::string FormatLogTime(std::chrono::system_clock::time_point when);
// The same for LogNow().
std::string LogTimeStamp();

}  // namespace velmora
