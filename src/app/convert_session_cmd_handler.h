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

namespace velmora {

class TConvertSessionObjectFactory;
class TTaskSession;
class CmdLineLogFile;

class TConvertSessionCmdHandler {
 public:
  // `log` is the run's log file; `progress` the stream of the per-item
  // progress lines (nullptr: none).
  TConvertSessionCmdHandler(TConvertSessionObjectFactory& factory, CmdLineLogFile& log,
                            std::FILE* progress = nullptr);

  // Creates the session of the file, its outputer and executor, runs it and
  // destroys them (executor, outputer, session). Errors of these steps reach
  // the caller. Returns the outcome of the items.
  TExitCode Run(const std::string& sessionFile, const std::string& logFile);
  // Runs a session made in memory (from the arguments) the same way.
  TExitCode Run(TTaskSession& session);
  // The run's checkpoint file (empty: none), and whether the run continues the one
  // recorded there.
  void SetCheckpoint(std::string path, bool resume) {
    checkpoint_ = std::move(path);
    resume_ = resume;
  }
  // Items run side by side (item_workers=); 0: as the session says.
  void SetItemWorkers(int workers) { itemWorkers_ = workers; }

 private:
  TConvertSessionObjectFactory& factory_;
  CmdLineLogFile& log_;
  std::FILE* progress_;
  std::string checkpoint_;
  bool resume_ = false;
  int itemWorkers_ = 0;
};

// A stop request for the running conversion, set by SIGINT and SIGTERM while
// a session runs; the record loop ends its item after the current row, and a
// wait for the server's reply ends within a second.
bool CmdLineStopRequested();
void RequestCmdLineStop();
void ClearCmdLineStop();

}  // namespace velmora
