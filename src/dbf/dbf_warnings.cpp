#include "dbf/dbf_warnings.h"

#include <mutex>
#include <set>

#include "log/log.h"

namespace velmora {
namespace {

std::mutex& WarnedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::set<std::string>& Warned() {
  static std::set<std::string> warned;
  return warned;
}

}  // namespace

bool WarnOnce(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(WarnedMutex());
    // Bounded: a folder of thousands of damaged tables keeps warning, and the
    // set never grows past this.
    if (Warned().size() >= 10000) Warned().clear();
    if (!Warned().insert(text).second) return false;
  }
  // A log line must never stop a read.
  try {
    TLog::GetLogger().Warn(text);
  } catch (...) {
  }
  try {
    TLog::GetLogger("cmdline").Warn(text);
  } catch (...) {
  }
  return true;
}

void ResetDBFWarnings() {
  std::lock_guard<std::mutex> lock(WarnedMutex());
  Warned().clear();
}

}  // namespace velmora
