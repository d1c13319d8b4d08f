#pragma once

// The log file of a command-line run. Lines reach it through the shared line
// writer, from the "cmdline" logger and from the conversion outputer. When the
// file cannot be written, the first failure is reported on standard error,
// every later line goes to standard error instead (so nothing of the run is
// lost), and the run ends as failed.

#include <cstdio>
#include <string>
#include <string_view>

#include "log/log_appender.h"

namespace velmora {

class CmdLineLogFile {
 public:
  // `errorStream` receives the failure report and the lines that could not
  // be written (standard error unless a test gives another stream).
  explicit CmdLineLogFile(std::string fileName, std::FILE* errorStream = stderr);

  const std::string& FileName() const { return fileName_; }
  std::FILE* ErrorStream() const { return errorStream_; }

  // Opens the file for appending (creating it when missing) and closes it
  // again; on failure reports it and returns false. True for an empty name.
  bool CheckWritable();
  // Appends one time-stamped line; a failure is reported and the line shown
  // on the error stream. Nothing happens for an empty name.
  void Append(std::string_view text);
  // A line that could not be written (text without time stamp).
  void WriteFailed(std::string_view text, const std::string& reason);

  bool Failed() const { return failed_; }

 private:
  std::string fileName_;
  std::FILE* errorStream_;
  bool failed_ = false;
};

// The "cmdline" logger's file destination: a file appender whose failures
// are taken by the CmdLineLogFile instead of ending the run.
class CmdLineLogAppender : public TFileLogAppender {
 public:
  CmdLineLogAppender(CmdLineLogFile& file, TLogLevel level);
  void Append(std::string_view line) override;

 private:
  CmdLineLogFile& file_;
};

// Shows the error lines of the "cmdline" logger on a stream ("velmora: " +
// message), for runs without a log file, so that a failure is never silent.
class StreamErrorAppender : public TLogAppender {
 public:
  explicit StreamErrorAppender(std::FILE* stream) : TLogAppender(TLogLevel::Error), stream_(stream) {}
  void Append(std::string_view line) override;

 private:
  std::FILE* stream_;
};

}  // namespace velmora
