#pragma once

#include <cstdint>
#include <string_view>

namespace velmora {

// Log levels, ordered: an appender accepts its own level and every higher one.
enum class TLogLevel : std::uint8_t { Debug = 0, Info, Warn, Error, Fatal };

// The tag that starts a log line of that level, ending in one TAB:
// "[debug]\t", "[info]\t", "[warn]\t", "[error]\t", "[fatal]\t".
std::string_view LogLevelTag(TLogLevel level);

}  // namespace velmora
