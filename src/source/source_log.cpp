#include "source/source_log.h"

#include "log/log.h"

namespace velmora::source_log {

// A log line must never stop a read; a failing file appender is left to the
// caller that owns it.
void Debug(const std::string& text) {
  try {
    TLog::GetLogger().Debug(text);
  } catch (...) {
  }
}

void Info(const std::string& text) {
  try {
    TLog::GetLogger().Info(text);
  } catch (...) {
  }
}

void Error(const std::string& text) {
  try {
    TLog::GetLogger().Error(text);
  } catch (...) {
  }
}

void CmdlineError(const std::string& text) {
  try {
    TLog::GetLogger("cmdline").Error(text);
  } catch (...) {
  }
}

}  // namespace velmora::source_log
