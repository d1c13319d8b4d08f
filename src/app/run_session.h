#pragma once

// One run of a conversion session, the same whether the window or the command
// line starts it. The caller logs on and makes the session; RunSession decides
// where the run's checkpoint lies, whether it is a dry run and what it resumes,
// sets the writers up accordingly and runs the executor.
//
//   the window        ui/convert_run.cpp       (on the run's worker thread)
//   the command line  app/convert_session_cmd_handler.cpp

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class ExecutableSession;
class TBatchOutputer;
class TConvertSessionExecutor;
class TDBConvertObjectFactory;
class TDBObjectFactory;
class TMongoConvertObjectFactory;
class TMongoObjectFactory;
class TOutputer;

// How a run writes, whoever starts it.
struct RunSettings {
  // Every row is read and typed, nothing is written; such a run neither records
  // nor continues a checkpoint.
  bool DryRun = false;
  // Connections each collection is written over (insert_workers=); unset: as the
  // session says.
  std::optional<int> InsertWorkers;
  // Items converted side by side (item_workers=); 0: as the session says.
  int ItemWorkers = 0;
};

// What a run works on, handed down by whoever starts it: the source connection
// (with its logon and dictionary) and the readers made on it, the MongoDB
// connection (with its logon) and the collection writers made on it, and how the
// run writes. Not owned; a side left empty is the process's. While the run goes,
// the readers and writers of its items are made on these connections.
struct RunContext {
  TDBObjectFactory* Source = nullptr;
  TDBConvertObjectFactory* Readers = nullptr;
  TMongoObjectFactory* Mongo = nullptr;
  TMongoConvertObjectFactory* Writers = nullptr;
  RunSettings Settings;
};

// What one run asks besides its context.
struct RunOptions {
  // Continue the stopped run recorded in the checkpoint.
  bool Resume = false;
  // The checkpoint lies beside the log file, else beside the session file.
  std::string LogFile;
  std::string SessionFile;
  // The executor to run with, so that the caller can stop it and name the item
  // being reported (not owned); nullptr: the run makes one of its own.
  TConvertSessionExecutor* Executor = nullptr;
  // The per-item view (not owned); optional.
  TBatchOutputer* Items = nullptr;
  // Called after every row of every item (where a stop request is noticed).
  std::function<void()> MessagePump;
};

struct RunResult {
  // False when an error ended the run as a whole; failures of single items
  // leave it true.
  bool WentThrough = false;
  int ItemCount = 0;
  int TotalRecords = 0;
  int RefusedRecords = 0;
  std::vector<std::string> BadFiles;
  // Items that failed or were converted partly, in order.
  std::vector<std::string> FailedItems;
};

// The checkpoint file of a run: beside the log file, else beside the session
// file; empty for a dry run or when there is neither.
std::string RunCheckpointPath(bool dryRun, const std::string& logFile, const std::string& sessionFile);

// Runs every item of `session`; its lines go to `outputer` (a TConvertOutputer).
RunResult RunSession(const RunContext& context, ExecutableSession& session, const RunOptions& options,
                     TOutputer& outputer);

}  // namespace velmora
