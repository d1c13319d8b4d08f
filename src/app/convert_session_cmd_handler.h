#pragma once

// TConvertSessionCmdHandler: runs one session file from the command line.
// The session is created (and loaded) by the session object factory, the run
// is written to the log file by the conversion log outputer, and the
// executor runs every item. The outcome of the items decides the exit code:
//   every item "Success"                            -> Success
//   an item "Failed", or the run failed as a whole  -> Failure
//   otherwise an item "Partly" (rows refused), or
//   the run was stopped (SIGINT / SIGTERM)          -> Partial

#include <cstdio>
#include <string>

#include "app/exit_codes.h"
#include "app/run_session.h"

namespace velmora {

class TConvertSessionObjectFactory;
class TTaskSession;
class CmdLineLogFile;

class TConvertSessionCmdHandler {
 public:
  // `context` is what the run works on; `log` is the run's log file; `progress`
  // the stream of the per-item progress lines (nullptr: none).
  TConvertSessionCmdHandler(TConvertSessionObjectFactory& factory, const RunContext& context, CmdLineLogFile& log,
                            std::FILE* progress = nullptr);

  // Creates the session of the file and runs it (RunSession), then destroys the
  // session. Errors of these steps reach the caller. Returns the outcome of the
  // items.
  TExitCode Run(const std::string& sessionFile, const std::string& logFile);
  // Runs a session made in memory (from the arguments) the same way.
  TExitCode Run(TTaskSession& session);
  // The run's log file and session file (its checkpoint lies beside one of them),
  // and whether the run continues the one recorded there.
  void SetRunFiles(std::string logFile, std::string sessionFile, bool resume) {
    logFile_ = std::move(logFile);
    sessionFile_ = std::move(sessionFile);
    resume_ = resume;
  }

 private:
  TConvertSessionObjectFactory& factory_;
  RunContext context_;
  CmdLineLogFile& log_;
  std::FILE* progress_;
  std::string logFile_;
  std::string sessionFile_;
  bool resume_ = false;
};

// A stop request for the running conversion, set by SIGINT and SIGTERM while
// a session runs; the record loop ends its item after the current row, and a
// wait for the server's reply ends within a second.
bool CmdLineStopRequested();
void RequestCmdLineStop();
void ClearCmdLineStop();

}  // namespace velmora
