#include "log/log.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

#include "log/debug_log.h"
#include "log/deferred_log.h"

namespace velmora {

std::string_view LogLevelTag(TLogLevel level) {
  switch (level) {
    case TLogLevel::Fatal:
      return "[fatal]\t";
    case TLogLevel::Error:
      return "[error]\t";
    case TLogLevel::Warn:
      return "[warn]\t";
    case TLogLevel::Info:
      return "[info]\t";
    default:
      return "[debug]\t";
  }
}

std::string FormatLogLine(TLogLevel level, std::string_view message) {
  const std::string_view tag = LogLevelTag(level);
  std::string line;
  line.reserve(tag.size() + message.size());
  line.append(tag);
  line.append(message);
  return line;
}

void TLogger::Log(TLogLevel level, const std::string& message) {
  if (DeferredLog* deferred = DeferredLog::Current()) {
    // Written when the work of this thread has its turn (see DeferredLog).
    deferred->Add([this, level, message] { Log(level, message); });
    return;
  }
  std::vector<TLogAppender*> targets;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    targets = appenders_;
  }
  std::string line;
  for (TLogAppender* appender : targets) {
    if (static_cast<int>(level) < static_cast<int>(appender->Level())) continue;
    if (line.empty()) line = FormatLogLine(level, message);
    appender->Append(line);
  }
}

void TLogger::AddAppender(TLogAppender& appender) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (std::find(appenders_.begin(), appenders_.end(), &appender) == appenders_.end()) appenders_.push_back(&appender);
}

void TLogger::RemoveAppender(TLogAppender& appender) {
  std::lock_guard<std::mutex> guard(mutex_);
  appenders_.erase(std::remove(appenders_.begin(), appenders_.end(), &appender), appenders_.end());
}

bool TLogger::HasAppender(const TLogAppender& appender) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return std::find(appenders_.begin(), appenders_.end(), &appender) != appenders_.end();
}

std::size_t TLogger::AppenderCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return appenders_.size();
}

namespace {

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The logger registry: owns the loggers and the debug log, which is attached
// to "Global" for as long as the registry lives.
class LoggerRegistry {
 public:
  LoggerRegistry() : debugLog_(TLogLevel::Debug, TDebugHelper::kMaxSize) {
    Get("Global").AddAppender(debugLog_);
  }
  ~LoggerRegistry() {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = loggers_.find("global");
    if (it != loggers_.end()) it->second->RemoveAppender(debugLog_);
  }
  LoggerRegistry(const LoggerRegistry&) = delete;
  LoggerRegistry& operator=(const LoggerRegistry&) = delete;

  TLogger& Get(std::string_view name) {
    std::string key = LowerAscii(name);
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = loggers_.find(key);
    if (it == loggers_.end()) it = loggers_.emplace(key, std::make_unique<TLogger>(std::string(name))).first;
    return *it->second;
  }

  TMemoryLogAppender& DebugLog() { return debugLog_; }

 private:
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<TLogger>> loggers_;
  TMemoryLogAppender debugLog_;
};

LoggerRegistry& Registry() {
  static LoggerRegistry registry;
  return registry;
}

}  // namespace

TLogger& TLog::GetLogger(std::string_view name) { return Registry().Get(name); }

std::string TDebugHelper::GetText() { return Registry().DebugLog().GetText(); }
void TDebugHelper::Clear() { Registry().DebugLog().Clear(); }
TMemoryLogAppender& TDebugHelper::Appender() { return Registry().DebugLog(); }

namespace {

struct ExceptionStatState {
  std::mutex mutex;
  std::unique_ptr<TMemoryLogAppender> appender;
  TExceptionStat::ReportHandler handler;
};

ExceptionStatState& StatState() {
  static ExceptionStatState state;
  return state;
}

}  // namespace

void TExceptionStat::Create() {
  auto& state = StatState();
  std::lock_guard<std::mutex> guard(state.mutex);
  if (state.appender) return;
  state.appender = std::make_unique<TMemoryLogAppender>(TLogLevel::Error, kMaxSize);
  TLog::GetLogger("Global").AddAppender(*state.appender);
}

void TExceptionStat::Destroy() {
  auto& state = StatState();
  std::lock_guard<std::mutex> guard(state.mutex);
  if (!state.appender) return;
  TLog::GetLogger("Global").RemoveAppender(*state.appender);
  state.appender.reset();
}

bool TExceptionStat::Exists() {
  auto& state = StatState();
  std::lock_guard<std::mutex> guard(state.mutex);
  return state.appender != nullptr;
}

bool TExceptionStat::HasErrors() {
  auto& state = StatState();
  std::lock_guard<std::mutex> guard(state.mutex);
  return state.appender != nullptr && !state.appender->IsEmpty();
}

void TExceptionStat::Clear() {
  auto& state = StatState();
  std::lock_guard<std::mutex> guard(state.mutex);
  if (state.appender) state.appender->Clear();
}

std::string TExceptionStat::GetText() {
  auto& state = StatState();
  std::lock_guard<std::mutex> guard(state.mutex);
  return state.appender ? state.appender->GetText() : std::string();
}

void TExceptionStat::ReportIfErrors(const std::string& context) {
  if (!HasErrors()) return;
  ReportHandler handler;
  {
    auto& state = StatState();
    std::lock_guard<std::mutex> guard(state.mutex);
    handler = state.handler;
  }
  if (handler) handler(context);
  Clear();
}

void TExceptionStat::SetReportHandler(ReportHandler handler) {
  auto& state = StatState();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.handler = std::move(handler);
}

}  // namespace velmora
