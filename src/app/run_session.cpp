#include "app/run_session.h"

#include <memory>

#include "engine/convert_checkpoint.h"
#include "engine/mongo_convert_object_factory.h"
#include "engine/session_executor.h"
#include "mongo/mongo_logon.h"
#include "session/db_source_options.h"

namespace velmora {

namespace {

// The run's sides serve the option groups of the running thread for the scope
// of the run; the process's again afterwards.
class ScopedRunSides {
 public:
  explicit ScopedRunSides(const RunContext& context) {
    SetThreadSourceObjectFactories(context.Source, context.Readers);
    SetThreadMongoObjectFactory(context.Mongo);
    SetThreadMongoConvertObjectFactory(context.Writers);
  }
  ~ScopedRunSides() {
    SetThreadSourceObjectFactories(nullptr, nullptr);
    SetThreadMongoObjectFactory(nullptr);
    SetThreadMongoConvertObjectFactory(nullptr);
  }
  ScopedRunSides(const ScopedRunSides&) = delete;
  ScopedRunSides& operator=(const ScopedRunSides&) = delete;
};

}  // namespace

std::string RunCheckpointPath(bool dryRun, const std::string& logFile, const std::string& sessionFile) {
  // A dry run writes nothing, so it neither records nor continues a run.
  if (dryRun) return {};
  if (!logFile.empty()) return ConvertCheckpoint::PathForLog(logFile);
  if (!sessionFile.empty()) return ConvertCheckpoint::PathForLog(sessionFile);
  return {};
}

RunResult RunSession(const RunContext& context, ExecutableSession& session, const RunOptions& options,
                     TOutputer& outputer) {
  const RunSettings& settings = context.Settings;
  if (context.Writers != nullptr) {
    context.Writers->SetDryRun(settings.DryRun);
    context.Writers->SetInsertWorkers(settings.InsertWorkers);
  }
  std::unique_ptr<TConvertSessionExecutor> own;
  TConvertSessionExecutor* executor = options.Executor;
  if (executor == nullptr) {
    own = std::make_unique<TConvertSessionExecutor>();
    executor = own.get();
  }
  executor->SetSession(session);
  // A window's executor has its outputer from the start (a Stop may report meanwhile).
  if (executor->Outputer() != &outputer) executor->SetOutputer(outputer);
  executor->SetBatchOutputer(options.Items);
  executor->SetItemWorkers(settings.ItemWorkers);
  executor->SetMessagePump(options.MessagePump);
  executor->SetCheckpoint(RunCheckpointPath(settings.DryRun, options.LogFile, options.SessionFile),
                          options.Resume && !settings.DryRun);
  RunResult result;
  {
    const ScopedRunSides sides(context);
    result.WentThrough = executor->Execute();
  }
  result.ItemCount = executor->ItemCount();
  result.TotalRecords = executor->TotalRecords();
  result.RefusedRecords = executor->RefusedRecords();
  result.BadFiles = executor->BadFiles();
  result.FailedItems = executor->FailedItems();
  return result;
}

}  // namespace velmora
