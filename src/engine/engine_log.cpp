#include "engine/engine_log.h"

#include "log/debug_log.h"
#include "log/log.h"
#include "log/log_line_writer.h"

namespace velmora::engine_log {

void Debug(const std::string& text) { TLog::GetLogger("Global").Debug(text); }
void Info(const std::string& text) { TLog::GetLogger("Global").Info(text); }
void Error(const std::string& text) { TLog::GetLogger("Global").Error(text); }
void CmdlineDebug(const std::string& text) { TLog::GetLogger("cmdline").Debug(text); }
void Notice(const std::string& text) {
  TLog::GetLogger("Global").Info(text);
  TLog::GetLogger("cmdline").Info(text);
}

void Warning(const std::string& text) {
  TLog::GetLogger("Global").Warn(text);
  TLog::GetLogger("cmdline").Warn(text);
}

void AppendLine(const std::string& fileName, const std::string& text) {
  AppendLogLine(fileName, text);
}

void ReportIfErrors(const std::string& context) { TExceptionStat::ReportIfErrors(context); }

}  // namespace velmora::engine_log
