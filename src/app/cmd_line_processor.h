#pragma once

// TCmdLineProcessor: the command-line run of the program. Arguments are
// name=value entries (names without regard to case; the first of a name
// counts). Execute attaches the log file named by "logfile" to the "cmdline"
// logger at info level and runs Process; its outcome becomes the exit code.
//
// Besides the run itself:
//   --help / -h          prints the help text (arguments, exit codes); no logon
//   table=, tables=, query= and their options   a session built from the
//                                            arguments (app/cmd_line_conversion.h)
//   an unknown name                          usage error, nothing is run
//   an argument without "="                  ignored (named in the log)
//   a log file that cannot be written        reported on standard error; the
//                                            run fails (its lines go there)
//   no log file                              error lines go to standard error

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line_args.h"
#include "app/exit_codes.h"

namespace velmora {

class TConvertSessionObjectFactory;
class TLogger;
class CmdLineLogFile;

// The argument names the command line knows (lower case).
const std::vector<std::string>& KnownCmdLineArgumentNames();

class TCmdLineProcessor {
 public:
  explicit TCmdLineProcessor(TConvertSessionObjectFactory* sessionObjectFactory);
  virtual ~TCmdLineProcessor();
  TCmdLineProcessor(const TCmdLineProcessor&) = delete;
  TCmdLineProcessor& operator=(const TCmdLineProcessor&) = delete;

  // Runs the command line given by the arguments (without the program name).
  // True when Process succeeded; ExitCode() tells how the run ended.
  bool Execute(const std::vector<std::string>& arguments);
  // The work of the run; false in the base.
  virtual bool Process() { return false; }

  TExitCode ExitCode() const { return exitCode_; }
  const CommandLineArgs& Params() const { return *params_; }
  const std::string& LogFile() const { return logFile_; }
  const std::string& SessionFile() const { return sessionFile_; }
  TConvertSessionObjectFactory* SessionObjectFactory() const { return sessionObjectFactory_; }
  TLogger& Logger() const { return logger_; }

  // The program name shown by --help, and the streams of the help text and
  // of the messages for the user (stdout and stderr unless set).
  void SetProgramName(std::string name) { programName_ = std::move(name); }
  void SetStreams(std::FILE* out, std::FILE* err);
  // Whether progress lines are drawn on the error stream: by default when it
  // is a terminal.
  void SetShowProgress(bool on) { showProgress_ = on ? 1 : 0; }

 protected:
  // Records an outcome; the worst one counts (usage error, failure, partial).
  void Note(TExitCode code);
  // Logs each problem (and shows it on the error stream) and notes a usage error.
  void ReportUsageProblems(const std::vector<std::string>& problems);
  CmdLineLogFile& Log() const { return *logFile_ptr_; }
  std::FILE* ErrStream() const { return err_; }
  // The stream of the progress lines, or nullptr.
  std::FILE* ProgressStream() const;
  std::string sessionFile_;

 private:
  bool CheckUsage();

  TConvertSessionObjectFactory* sessionObjectFactory_;
  TLogger& logger_;
  std::unique_ptr<CommandLineArgs> params_;
  std::string logFile_;
  std::unique_ptr<CmdLineLogFile> logFile_ptr_;
  TExitCode exitCode_ = TExitCode::Success;
  std::string programName_ = "velmora";
  std::FILE* out_ = stdout;
  std::FILE* err_ = stderr;
  int showProgress_ = -1;  // -1: when the error stream is a terminal
};

}  // namespace velmora
