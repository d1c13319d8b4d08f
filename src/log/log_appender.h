#pragma once

// Destinations of log lines. An appender receives lines that already carry
// their level tag; it is attached to loggers by reference and must be detached
// from every logger (TLogger::RemoveAppender) before it is destroyed.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "log/log_level.h"

namespace velmora {

class TLogAppender {
 public:
  explicit TLogAppender(TLogLevel level = TLogLevel::Debug) : level_(level) {}
  virtual ~TLogAppender() = default;
  TLogAppender(const TLogAppender&) = delete;
  TLogAppender& operator=(const TLogAppender&) = delete;

  // The lowest level this appender accepts.
  TLogLevel Level() const { return level_; }
  void SetLevel(TLogLevel level) { level_ = level; }

  virtual void Append(std::string_view line) = 0;

 private:
  TLogLevel level_;
};

// Appends every line to a file through AppendLogLine. An empty file name
// discards everything. File errors (EInOutError) reach the caller.
class TFileLogAppender : public TLogAppender {
 public:
  explicit TFileLogAppender(std::filesystem::path fileName = {}, TLogLevel level = TLogLevel::Debug)
      : TLogAppender(level), fileName_(std::move(fileName)) {}

  const std::filesystem::path& FileName() const { return fileName_; }
  void SetFileName(std::filesystem::path fileName) { fileName_ = std::move(fileName); }

  void Append(std::string_view line) override;

 private:
  std::filesystem::path fileName_;
};

// Keeps lines in memory, each as local time + TAB + line. With a MaxSize other
// than 0 the text is measured on every 1,001st append; when it is longer than
// MaxSize characters it is cut to "......" followed by its last MaxSize - 6
// characters, so between two checks the text may grow beyond MaxSize.
class TMemoryLogAppender : public TLogAppender {
 public:
  explicit TMemoryLogAppender(TLogLevel level = TLogLevel::Debug, std::size_t maxSize = 0)
      : TLogAppender(level), maxSize_(maxSize) {}

  void Append(std::string_view line) override;

  std::vector<std::string> Lines() const;
  // All lines, each followed by CR LF.
  std::string GetText() const;
  bool IsEmpty() const;
  void Clear();

  std::size_t MaxSize() const { return maxSize_; }
  void SetMaxSize(std::size_t maxSize);
  std::size_t AppendCount() const;

 private:
  std::string JoinedLocked() const;
  void ShrinkLocked();

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::size_t maxSize_;
  std::size_t appendCount_ = 0;
};

}  // namespace velmora
