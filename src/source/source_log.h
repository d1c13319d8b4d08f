#pragma once

#include <string>

// Log lines of the source side: lines of the "Global" logger, and the error
// lines that also go to the "cmdline" logger. No password ever reaches them.
namespace velmora::source_log {

void Debug(const std::string& text);
void Info(const std::string& text);
void Error(const std::string& text);
// Error line of the "cmdline" logger (the command-line run's log).
void CmdlineError(const std::string& text);

}  // namespace velmora::source_log
