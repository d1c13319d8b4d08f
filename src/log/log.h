#pragma once

// Named loggers. TLog::GetLogger returns the logger of a name (compared without
// regard to case), creating it on first use; "Global" is the default. A logger
// forms "<tag>\t<message>" for each appender whose level the message reaches
// and hands it over. A logger without appenders writes nothing.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "log/log_appender.h"
#include "log/log_level.h"

namespace velmora {

class TLogger {
 public:
  explicit TLogger(std::string name) : name_(std::move(name)) {}
  TLogger(const TLogger&) = delete;
  TLogger& operator=(const TLogger&) = delete;

  const std::string& Name() const { return name_; }

  void Debug(const std::string& message) { Log(TLogLevel::Debug, message); }
  void Info(const std::string& message) { Log(TLogLevel::Info, message); }
  void Warn(const std::string& message) { Log(TLogLevel::Warn, message); }
  void Error(const std::string& message) { Log(TLogLevel::Error, message); }
  void Fatal(const std::string& message) { Log(TLogLevel::Fatal, message); }
  // Hands the tagged line to every appender whose level it reaches, in the
  // order they were added. A file appender's I/O error reaches the caller.
  void Log(TLogLevel level, const std::string& message);

  // Appenders are not owned. Adding one twice is ignored.
  void AddAppender(TLogAppender& appender);
  void RemoveAppender(TLogAppender& appender);
  bool HasAppender(const TLogAppender& appender) const;
  std::size_t AppenderCount() const;

 private:
  std::string name_;
  mutable std::mutex mutex_;
  std::vector<TLogAppender*> appenders_;
};

class TLog {
 public:
  // The logger of that name; names compare without regard to case.
  static TLogger& GetLogger(std::string_view name = "Global");
};

// The line a logger hands to appenders: level tag + message.
std::string FormatLogLine(TLogLevel level, std::string_view message);

}  // namespace velmora
