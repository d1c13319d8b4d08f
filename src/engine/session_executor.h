#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/iterative_converter.h"

namespace velmora {

class TBatchOutputer;
class TConvertItem;
class TConvertOutputer;
class TOutputer;

// What the executor needs from a conversion session. The session implements it.
class ExecutableSession {
 public:
  virtual ~ExecutableSession() = default;
  virtual int ItemCount() = 0;
  // Points the session's convert item at item `index`.
  virtual void ConfigOne(int index) = 0;
  // The configured item's source text (its name in reports).
  virtual std::string SourceText() = 0;
  virtual TConvertItem& ConvertItem() = 0;
  virtual void AfterConvertOne(int index) = 0;
  // The plural noun of the session's items ("tables").
  virtual std::string ItemNoun() = 0;
  // The configured item's table name (trimmed) and destination name, for the
  // per-item result rows.
  virtual std::string ItemTableName() = 0;
  virtual std::string ItemDestName() = 0;
  // Leaves a copy of the session about to run (window mode).
  virtual void DumpRecent() = 0;
};

// Runs a session; the base of the conversion executor.
class TSessionExecutor {
 public:
  TSessionExecutor() = default;
  virtual ~TSessionExecutor() = default;
  TSessionExecutor(const TSessionExecutor&) = delete;
  TSessionExecutor& operator=(const TSessionExecutor&) = delete;

  virtual void SetSession(ExecutableSession& session) { session_ = &session; }
  virtual bool Execute() = 0;
  virtual void Stop() = 0;

  // The line outputer (not owned).
  void SetOutputer(TOutputer& outputer) { outputer_ = &outputer; }
  void SetCommandLine(bool on) { commandLine_ = on; }
  bool CommandLine() const { return commandLine_; }

 protected:
  ExecutableSession* session_ = nullptr;
  TOutputer* outputer_ = nullptr;
  bool commandLine_ = false;
};

// Runs every item of a session through the record loop, with a text report,
// per-item result rows, the total of converted records and a summary.
class TConvertSessionExecutor : public TSessionExecutor {
 public:
  TConvertSessionExecutor();
  ~TConvertSessionExecutor() override;

  // Stores the session and binds its convert item to the converter.
  void SetSession(ExecutableSession& session) override;
  // Clears the stop flags for a new run. A window calls it before it starts the
  // run's thread, so that a Stop pressed from then on is never lost; Execute
  // calls it itself when nobody did.
  void BeginRun();
  // True when the run went through; false when an error escaped the run as a
  // whole. Failures of single items do not make it false.
  bool Execute() override;
  // Ends the running item after its current row; no further item starts.
  void Stop() override;
  virtual void ExecuteItems();

  // Records a checkpoint of the run in the file `path` (empty: none), from which a run
  // that stops can be continued; with `resume`, continues the run recorded there: items
  // it completed are not run again, the others continue after their settled rows.
  void SetCheckpoint(const std::string& path, bool resume) {
    checkpointPath_ = path;
    resume_ = resume;
  }

  // The per-item view (not owned); optional.
  void SetBatchOutputer(TBatchOutputer* outputer) { batchOutputer_ = outputer; }

  TGridDataConverter& Converter() { return *converter_; }
  int ItemCount() const { return itemCount_; }
  int TotalRecords() const { return totalRecords_; }
  bool IsStopped() const { return stopped_; }
  // Names of the items that failed or were converted partly, in order.
  const std::vector<std::string>& FailedItems() const { return failed_; }

 private:
  void Report(const std::string& text);
  void ItemFailure(const std::string& message, const std::string& place);
  void BatchRow(const std::string& result, int records);

  // Set by Stop from another thread (the window's); no further item starts.
  std::atomic<bool> stopped_{false};
  // BeginRun was called for the next Execute.
  std::atomic<bool> begun_{false};
  int itemCount_ = 0;
  int totalRecords_ = 0;
  std::unique_ptr<TGridDataConverter> converter_;
  TConvertOutputer* convertOutputer_ = nullptr;
  TBatchOutputer* batchOutputer_ = nullptr;
  std::vector<std::string> failed_;
  std::string checkpointPath_;
  bool resume_ = false;
};

// Whether an error message is the file system's sharing or permission
// failure, which arises when another program holds a data file.
bool IsFileInUseMessage(const std::string& message);

}  // namespace velmora
