#pragma once

#include <string>

// The engine's log lines: debug, info and error lines of the "Global" logger,
// and the debug lines that also go to the "cmdline" logger.
namespace velmora::engine_log {

void Debug(const std::string& text);
void Info(const std::string& text);
void Error(const std::string& text);
// Debug line of the "cmdline" logger (the command-line run's log).
void CmdlineDebug(const std::string& text);
// Info line of the "Global" logger and of the "cmdline" logger (the application's log
// and the log file of a command-line run).
void Notice(const std::string& text);
// Warning line of the "Global" logger and of the "cmdline" logger, so that it
// also reaches a command-line run's log file.
void Warning(const std::string& text);

}  // namespace velmora::engine_log

namespace velmora::engine_log {

// Appends one time-stamped line to a log file (nothing when the name is empty).
void AppendLine(const std::string& fileName, const std::string& text);
// Shows the error report of the window's error statistics with the context
// text when errors were logged during the operation, then clears them.
void ReportIfErrors(const std::string& context);

}  // namespace velmora::engine_log
