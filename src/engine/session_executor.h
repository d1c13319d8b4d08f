#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/record_loop.h"

namespace velmora {

class TBatchOutputer;
class TConvertItem;
class TConvertOutputer;
class TOutputer;
class ItemWorkerSession;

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
  // Whether every item has a destination of its own, so that items may run side
  // by side (a set of tables into one collection: never).
  virtual bool ItemsRunApart() { return false; }
  // A copy of the session that converts items on connections of its own, for an
  // item worker; nullptr when the session cannot make one.
  virtual std::unique_ptr<ItemWorkerSession> NewItemWorker() { return nullptr; }
  // How many items may run at the same time, as the session says (1: in order).
  virtual int ItemWorkers() { return 1; }
};

// One item worker's copy of a session, with source and destination connections of
// its own. The worker's thread enters it before it converts an item and leaves it
// afterwards; readers and writers made in between use its connections.
class ItemWorkerSession {
 public:
  virtual ~ItemWorkerSession() = default;
  virtual ExecutableSession& Session() = 0;
  virtual void Enter() = 0;
  virtual void Leave() = 0;
};

// Runs every item of a session through the record loop, with a text report,
// per-item result rows, the total of converted records and a summary.
class TConvertSessionExecutor {
 public:
  TConvertSessionExecutor();
  ~TConvertSessionExecutor();
  TConvertSessionExecutor(const TConvertSessionExecutor&) = delete;
  TConvertSessionExecutor& operator=(const TConvertSessionExecutor&) = delete;

  // Stores the session and binds its convert item to the converter.
  void SetSession(ExecutableSession& session);
  // The line outputer (not owned); a TConvertOutputer, which the run binds to
  // the record loop's status.
  void SetOutputer(TOutputer& outputer) { outputer_ = &outputer; }
  TOutputer* Outputer() const { return outputer_; }
  // Clears the stop flags for a new run. A window calls it before it starts the
  // run's thread, so that a Stop pressed from then on is never lost; Execute
  // calls it itself when nobody did.
  void BeginRun();
  // True when the run went through; false when an error escaped the run as a
  // whole. Failures of single items do not make it false.
  bool Execute();
  // Ends the running item after its current row; no further item starts.
  void Stop();
  void ExecuteItems();

  // Records a checkpoint of the run in the file `path` (empty: none), from which a run
  // that stops can be continued; with `resume`, continues the run recorded there: items
  // it completed are not run again, the others continue after their settled rows.
  void SetCheckpoint(const std::string& path, bool resume) {
    checkpointPath_ = path;
    resume_ = resume;
  }

  // The per-item view (not owned); optional.
  void SetBatchOutputer(TBatchOutputer* outputer) { batchOutputer_ = outputer; }

  // How many items of a session whose items have destinations of their own run at
  // the same time (1: one after another; 0: as the session says). Each runs on its
  // own thread with its own connections; its lines are reported when its turn
  // comes, in item order.
  void SetItemWorkers(int workers) { itemWorkers_ = workers < 0 ? 0 : workers; }
  int ItemWorkers() const { return itemWorkers_; }
  // Called after every row of every item (where a Stop request is noticed).
  void SetMessagePump(std::function<void()> pump);
  // The table name and source text of the item whose lines are being reported.
  std::string ReportedItemTableName();
  std::string ReportedItemSourceText();

  TRecordLoop& Converter() { return *converter_; }
  int ItemCount() const { return itemCount_; }
  int TotalRecords() const { return totalRecords_; }
  // Rows the destination refused in the last run, and the bad-record files that hold
  // them (in item order, each once).
  int RefusedRecords() const { return refusedRecords_; }
  const std::vector<std::string>& BadFiles() const { return badFiles_; }
  bool IsStopped() const { return stopped_; }
  // Names of the items that failed or were converted partly, in order.
  const std::vector<std::string>& FailedItems() const { return failed_; }

 private:
  struct ItemOutcome;
  struct RunTotals;
  struct ApartRun;
  class ItemWorker;

  void Report(const std::string& text);
  void NoteRefusals(int refused, const std::string& badFile);
  // The outputer of the calling thread: an item worker's own, or the run's.
  TOutputer* Out();
  void ItemFailure(const std::string& message, const std::string& place);
  void BatchRow(const std::string& result, int records, const std::string& table, const std::string& dest);
  // The per-item work of both item loops: configures item `index` of `session`,
  // decides what to resume from `checkpoint` (nullptr: none), converts it with
  // `loop` and fills `outcome`. `lastWriterState` carries the writer state of the
  // last item recorded from one item to the next (a set of tables into one
  // collection); nullptr where items have destinations of their own.
  void RunItem(ExecutableSession& session, TRecordLoop& loop, int index, ConvertCheckpoint* checkpoint,
               std::optional<std::string>* lastWriterState, ItemOutcome& outcome);
  // Adds an item's outcome to the run's totals, failures and result rows (on the
  // run's thread, in item order).
  void Account(const ItemOutcome& outcome, int index, RunTotals& totals);
  // The item loop one item after another; returns the number of items taken up.
  int ExecuteItemsInOrder(ConvertCheckpoint* checkpoint, RunTotals& totals);
  // The item loop with items side by side; returns the number of items taken up, or
  // -1 when fewer than two workers could be made (the items then run in order).
  int ExecuteItemsApart(int workers, ConvertCheckpoint* checkpoint, RunTotals& totals);
  // An item worker's thread: takes up the next item until none is left or the run stops.
  void WorkItemsApart(ItemWorker& worker, ApartRun& run);
  // Reports the items in order as their workers finish them; returns how many were taken up.
  int ReportItemsApart(ApartRun& run, RunTotals& totals);

  // Set by Stop from another thread (the window's); no further item starts.
  std::atomic<bool> stopped_{false};
  // BeginRun was called for the next Execute.
  std::atomic<bool> begun_{false};
  int itemCount_ = 0;
  int totalRecords_ = 0;
  int refusedRecords_ = 0;
  std::vector<std::string> badFiles_;
  ExecutableSession* session_ = nullptr;
  TOutputer* outputer_ = nullptr;
  std::unique_ptr<TRecordLoop> converter_;
  TConvertOutputer* convertOutputer_ = nullptr;
  TBatchOutputer* batchOutputer_ = nullptr;
  std::vector<std::string> failed_;
  std::string checkpointPath_;
  bool resume_ = false;
  int itemWorkers_ = 0;
  std::function<void()> pump_;
  // The item workers of a run going on (Stop reaches their converters).
  std::vector<std::unique_ptr<ItemWorker>> workers_;
  // Guards the item workers' choice of their next item against Stop.
  std::mutex workersMutex_;
  // The names of the item being reported (items side by side), else empty.
  const ItemOutcome* reported_ = nullptr;
};

// Whether an error message is the file system's sharing or permission
// failure, which arises when another program holds a data file.
bool IsFileInUseMessage(const std::string& message);

}  // namespace velmora
