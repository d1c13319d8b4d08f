#pragma once

// The two process-wide memory logs.
//
// TDebugHelper: the debug log, a memory appender at debug level with a size
// limit of 524,288 characters, attached to the "Global" logger from the first
// use of the logger registry to the end of the process.
//
// TExceptionStat: the error statistics, a memory appender at error level with
// a size limit of 1,024 characters, attached to the "Global" logger only while
// window mode runs (Create / Destroy). They tell whether an operation logged an
// error.

#include <cstddef>
#include <functional>
#include <string>

#include "log/log_appender.h"

namespace velmora {

class TDebugHelper {
 public:
  static constexpr std::size_t kMaxSize = 524288;
  // All lines of the debug log, each followed by CR LF.
  static std::string GetText();
  static void Clear();
  static TMemoryLogAppender& Appender();
};

class TExceptionStat {
 public:
  static constexpr std::size_t kMaxSize = 1024;
  // Shows an error report (window mode); set by the window layer.
  using ReportHandler = std::function<void(const std::string& context)>;

  // Creates the error statistics and attaches them to "Global" (idempotent).
  static void Create();
  // Detaches them from "Global" and destroys them.
  static void Destroy();
  static bool Exists();
  // True when the error statistics exist and their text is not empty.
  static bool HasErrors();
  // Empties them; does nothing when they do not exist.
  static void Clear();
  static std::string GetText();
  // When HasErrors: calls the report handler with the context text (when one
  // is set) and then Clear.
  static void ReportIfErrors(const std::string& context);
  static void SetReportHandler(ReportHandler handler);
};

}  // namespace velmora
