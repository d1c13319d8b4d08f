#include "engine/session_executor.h"

#include <cstdio>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

#include "dbf/dbf_warnings.h"
#include "engine/convert_checkpoint.h"
#include "engine/convert_item.h"
#include "engine/deferred_outputer.h"
#include "engine/engine_error.h"
#include "engine/engine_log.h"
#include "engine/outputers.h"
#include "log/deferred_log.h"
#include "platform/process_values.h"

namespace velmora {

namespace {

std::string CurrentMessage() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

std::string Trim(const std::string& text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

// How often the lines of the item being reported are written while it runs.
constexpr std::chrono::milliseconds kLiveReportInterval(100);

// The outputer of an item worker's thread (nullptr on other threads).
thread_local TOutputer* t_itemOutputer = nullptr;

}  // namespace

// What one item that ran beside others left for its report, filled on the worker's
// thread and read by the run's thread once `done` is set.
struct TConvertSessionExecutor::ItemOutcome {
  DeferredLog lines;
  std::string name;
  std::string table;
  std::string dest;
  std::string sourceText;
  bool done = false;
  bool failed = false;
  bool partly = false;
  bool complete = true;
  bool counted = false;
  int records = 0;
  int unconfirmed = 0;
  int dataErrors = 0;
  int refused = 0;
  std::string badFile;  // the bad-record file it wrote rows to; empty when none
};

struct TConvertSessionExecutor::RunTotals {
  int failedItems = 0;
  int unconfirmed = 0;
  int dataErrors = 0;
  bool allComplete = true;
};

// A thread with its own copy of the session, connections, record loop and outputer.
class TConvertSessionExecutor::ItemWorker {
 public:
  ItemWorker(std::unique_ptr<ItemWorkerSession> session, TConvertOutputer& target)
      : session_(std::move(session)), outputer_(target) {
    converter_.SetItem(session_->Session().ConvertItem());
    outputer_.BindStatus(converter_.Status());
  }

  ItemWorkerSession& Session() { return *session_; }
  TRecordLoop& Converter() { return converter_; }
  DeferredConvertOutputer& Outputer() { return outputer_; }
  std::thread& Thread() { return thread_; }

 private:
  std::unique_ptr<ItemWorkerSession> session_;
  TRecordLoop converter_;
  DeferredConvertOutputer outputer_;
  std::thread thread_;
};

bool IsFileInUseMessage(const std::string& message) {
  const std::string text = Trim(message);
  if (text == "I/O error 32") return true;
  // strerror texts of EACCES, EAGAIN/EWOULDBLOCK (a lock held elsewhere),
  // EBUSY and ETXTBSY.
  for (const char* hint : {"Permission denied", "Resource temporarily unavailable",
                           "Device or resource busy", "Text file busy"}) {
    if (text.find(hint) != std::string::npos) return true;
  }
  return false;
}

TConvertSessionExecutor::TConvertSessionExecutor()
    : converter_(std::make_unique<TRecordLoop>()) {}

TConvertSessionExecutor::~TConvertSessionExecutor() = default;

void TConvertSessionExecutor::SetSession(ExecutableSession& session) {
  session_ = &session;
  converter_->SetItem(session.ConvertItem());
}

TOutputer* TConvertSessionExecutor::Out() { return t_itemOutputer != nullptr ? t_itemOutputer : outputer_; }

void TConvertSessionExecutor::Report(const std::string& text) {
  if (TOutputer* out = Out()) out->Output(text);
  engine_log::Debug(text);
}

void TConvertSessionExecutor::Stop() {
  bool first = false;
  {
    // No item worker takes up an item once this returns.
    std::lock_guard<std::mutex> guard(workersMutex_);
    first = !stopped_.exchange(true);
  }
  converter_->Stop();
  for (auto& worker : workers_) worker->Converter().Stop();
  // Items side by side may each notice the request: it is reported once.
  if (first || workers_.empty()) Report("Stopped");
}

void TConvertSessionExecutor::SetMessagePump(std::function<void()> pump) {
  pump_ = pump;
  converter_->SetMessagePump(std::move(pump));
}

std::string TConvertSessionExecutor::ReportedItemTableName() {
  return reported_ != nullptr ? reported_->table : session_->ItemTableName();
}

std::string TConvertSessionExecutor::ReportedItemSourceText() {
  return reported_ != nullptr ? reported_->sourceText : session_->SourceText();
}

void TConvertSessionExecutor::BeginRun() {
  stopped_ = false;
  converter_->ResetStop();
  begun_ = true;
}

bool TConvertSessionExecutor::Execute() {
  if (!begun_) BeginRun();
  begun_ = false;
  if (WindowMode() && session_ != nullptr) {
    try {
      session_->DumpRecent();
    } catch (...) {
      engine_log::Debug("Cannot dump session file: " + CurrentMessage());
    }
  }
  bool result = true;
  try {
    if (session_ == nullptr) throw EConvertError("No session to execute");
    itemCount_ = session_->ItemCount();
    if (batchOutputer_ != nullptr) {
      batchOutputer_->BeginSession();
      batchOutputer_->SetItemCount(itemCount_);
    }
    convertOutputer_ = dynamic_cast<TConvertOutputer*>(outputer_);
    if (convertOutputer_ == nullptr) {
      throw EConvertError("Cast Error: the outputer is not a TConvertOutputer");
    }
    convertOutputer_->BindStatus(converter_->Status());
    ExecuteItems();
  } catch (...) {
    const std::string message = CurrentMessage();
    if (outputer_ != nullptr) outputer_->Output(message);
    engine_log::Error("In TConvertSessionExecutor.Execute, " + message);
    result = false;
  }
  engine_log::ReportIfErrors("Convert Has Exception.");
  // The table layer warns once per table for a session, from its preparation to
  // its end; the next session warns again.
  ResetDBFWarnings();
  return result;
}

void TConvertSessionExecutor::NoteRefusals(int refused, const std::string& badFile) {
  refusedRecords_ += refused;
  if (!badFile.empty() && std::find(badFiles_.begin(), badFiles_.end(), badFile) == badFiles_.end())
    badFiles_.push_back(badFile);
}

namespace {
// The bad-record file an item wrote rows to; empty when it wrote none.
std::string WrittenBadFile(TConvertItem& item) {
  return item.BadFileCreator().HasRows() ? item.BadFileCreator().Path() : std::string();
}
}  // namespace

void TConvertSessionExecutor::ItemFailure(const std::string& message, const std::string& place) {
  if (TOutputer* out = Out()) {
    out->Output("Convert Failed");
    out->Output("ConvertSessionExecutor.Convert " + place + " Exception");
    out->Output(message);
    if (IsFileInUseMessage(message)) {
      out->Output("Please close data file if it is opened in other application.");
    }
  }
  engine_log::Error("In " + place + ", " + message);
}

namespace {

// The configured item's table and destination names; empty where the session has none.
std::pair<std::string, std::string> ItemNames(ExecutableSession& session) {
  std::pair<std::string, std::string> names;
  try {
    names.first = session.ItemTableName();
  } catch (...) {
    names.first.clear();
  }
  try {
    names.second = session.ItemDestName();
  } catch (...) {
    names.second.clear();
  }
  return names;
}

}  // namespace

void TConvertSessionExecutor::BatchRow(const std::string& result, int records, const std::string& table,
                                       const std::string& dest) {
  if (batchOutputer_ == nullptr) return;
  batchOutputer_->BeginItem(table);
  batchOutputer_->SetItemStatus(result);
  if (result != "Failed") batchOutputer_->SetItemRecords(records);
  batchOutputer_->SetItemDest(dest);
}

void TConvertSessionExecutor::ExecuteItems() {
  const std::string noun = session_->ItemNoun();
  totalRecords_ = 0;
  refusedRecords_ = 0;
  badFiles_.clear();
  failed_.clear();
  // The checkpoint of this run; when resuming, the one of the run it continues.
  std::unique_ptr<ConvertCheckpoint> checkpoint;
  if (!checkpointPath_.empty()) {
    checkpoint = std::make_unique<ConvertCheckpoint>(checkpointPath_);
    if (resume_) {
      checkpoint->Load();
      if (checkpoint->ItemCount() != itemCount_) {
        throw EConvertError("The checkpoint " + checkpointPath_ + " was recorded for a session of " +
                            std::to_string(checkpoint->ItemCount()) + " items, not " + std::to_string(itemCount_) +
                            ": run the session again without resuming");
      }
      Report("Resuming the run recorded in " + checkpointPath_);
    } else {
      checkpoint->Remove();
      checkpoint->Begin(itemCount_);
    }
  } else if (resume_) {
    throw EConvertError("This run records no checkpoint, so there is nothing to resume");
  }
  RunTotals totals;
  Report("Start Convert");
  // Items with destinations of their own may run side by side (not in a window,
  // whose run page follows one item at a time).
  const int workers = std::min(itemWorkers_ > 0 ? itemWorkers_ : session_->ItemWorkers(), itemCount_);
  int taken = -1;
  // A run that continues a stopped one goes item by item, as do runs whose checkpoint
  // would be needed: items side by side record none (the entries they made could not
  // yet be trusted to name every row they stored).
  if (workers > 1 && !WindowMode() && !resume_ && session_->ItemsRunApart()) {
    if (checkpoint) checkpoint->Remove();
    taken = ExecuteItemsApart(workers, nullptr, totals);
  }
  if (taken < 0) taken = ExecuteItemsInOrder(checkpoint.get(), totals);
  converter_->SetCheckpoint(nullptr, -1, nullptr);
  if (checkpoint) {
    if (totals.allComplete && taken == itemCount_) {
      checkpoint->Remove();
    } else if (checkpoint->Exists()) {
      Report("The run can be resumed from its checkpoint " + checkpointPath_);
    }
  }
  // The run is over: IsStopped answers for a run going on. A Stop that comes
  // now is cleared by the next run's BeginRun.
  stopped_ = false;
  Report("Total Convert Records: " + std::to_string(totalRecords_));
  if (totals.unconfirmed > 0) {
    Report("Total Unconfirmed Records: " + std::to_string(totals.unconfirmed) +
           " (sent, but the server was lost before it confirmed them)");
  }
  if (totals.dataErrors > 0) Report("Total Unreadable Values: " + std::to_string(totals.dataErrors));
  Report("End Convert");
  if (itemCount_ > 1) {
    const int f = static_cast<int>(failed_.size());
    Report("Total " + std::to_string(itemCount_) + " " + noun);
    // Items that failed are not converted, not even in part.
    Report("Converted " + std::to_string(taken - totals.failedItems) + " " + noun);
    Report("Succeeded " + std::to_string(taken - f) + " " + noun);
    Report("Failed (partly) " + std::to_string(f) + " " + noun);
    if (f > 0) {
      Report("Failed (partly) " + noun + ":");
      for (const auto& name : failed_) Report(name);
    }
  }
  if (batchOutputer_ != nullptr) batchOutputer_->EndSession(totalRecords_);
}

int TConvertSessionExecutor::ExecuteItemsInOrder(ConvertCheckpoint* checkpoint, RunTotals& totals) {
  session_->ConvertItem().ResetRun();
  // The writer's state of the last item recorded, for a set of tables into one collection.
  std::optional<std::string> lastWriterState;
  int i = 0;
  for (; i < itemCount_ && !stopped_; ++i) {
    ItemOutcome outcome;
    RunItem(*session_, *converter_, i, checkpoint, &lastWriterState, outcome);
    Account(outcome, i, totals);
  }
  return i;
}

// What the item workers of one run share: the outcome of every item, the next
// item to take up and how many workers still run (under workersMutex_).
struct TConvertSessionExecutor::ApartRun {
  std::vector<std::unique_ptr<ItemOutcome>> outcomes;
  std::condition_variable changed;
  int next = 0;
  int running = 0;
  ConvertCheckpoint* checkpoint = nullptr;
};

int TConvertSessionExecutor::ExecuteItemsApart(int workers, ConvertCheckpoint* checkpoint, RunTotals& totals) {
  // Each worker converts on a copy of the session with connections of its own.
  std::vector<std::unique_ptr<ItemWorker>> made;
  try {
    for (int w = 0; w < workers; ++w) {
      std::unique_ptr<ItemWorkerSession> copy = session_->NewItemWorker();
      if (!copy) break;
      made.push_back(std::make_unique<ItemWorker>(std::move(copy), *convertOutputer_));
    }
  } catch (...) {
    engine_log::Warning("Cannot open the connections of another item worker: " + CurrentMessage() +
                        "; the items run with " + std::to_string(made.size()) + " worker(s)");
  }
  if (made.size() < 2) return -1;
  ApartRun run;
  for (int i = 0; i < itemCount_; ++i) run.outcomes.push_back(std::make_unique<ItemOutcome>());
  run.running = static_cast<int>(made.size());
  run.checkpoint = checkpoint;
  workers_ = std::move(made);
  for (auto& worker : workers_) {
    worker->Converter().SetMessagePump(pump_);
    if (stopped_) worker->Converter().Stop();
    worker->Thread() = std::thread([this, &run, w = worker.get()] { WorkItemsApart(*w, run); });
  }
  const auto endWorkers = [&] {
    for (auto& worker : workers_) {
      if (worker->Thread().joinable()) worker->Thread().join();
    }
    workers_.clear();
  };
  int taken = 0;
  try {
    taken = ReportItemsApart(run, totals);
  } catch (...) {
    // The report failed: the workers stop after their current row.
    reported_ = nullptr;
    {
      std::lock_guard<std::mutex> guard(workersMutex_);
      stopped_ = true;
    }
    for (auto& worker : workers_) worker->Converter().Stop();
    endWorkers();
    throw;
  }
  endWorkers();
  return taken;
}

void TConvertSessionExecutor::WorkItemsApart(ItemWorker& worker, ApartRun& run) {
  worker.Session().Enter();
  t_itemOutputer = &worker.Outputer();
  while (true) {
    int index = 0;
    {
      std::lock_guard<std::mutex> guard(workersMutex_);
      if (stopped_ || run.next >= itemCount_) break;
      index = run.next++;
    }
    ItemOutcome& outcome = *run.outcomes[static_cast<size_t>(index)];
    {
      const ScopedDeferredLog deferred(&outcome.lines);
      try {
        worker.Session().Session().ConvertItem().ResetRun();
        RunItem(worker.Session().Session(), worker.Converter(), index, run.checkpoint, nullptr, outcome);
      } catch (...) {
        outcome.failed = true;
        outcome.complete = false;
        engine_log::Error("In an item worker, " + CurrentMessage());
      }
    }
    {
      std::lock_guard<std::mutex> guard(workersMutex_);
      outcome.done = true;
    }
    run.changed.notify_all();
  }
  t_itemOutputer = nullptr;
  worker.Session().Leave();
  {
    std::lock_guard<std::mutex> guard(workersMutex_);
    --run.running;
  }
  run.changed.notify_all();
}

int TConvertSessionExecutor::ReportItemsApart(ApartRun& run, RunTotals& totals) {
  // Reports each item when its turn comes, as a run one item after another would.
  int taken = 0;
  for (int i = 0; i < itemCount_; ++i) {
    ItemOutcome& outcome = *run.outcomes[static_cast<size_t>(i)];
    // Every item before this one is reported: its lines are written as it runs.
    reported_ = &outcome;
    bool done = false;
    bool takenUp = true;
    while (!done && takenUp) {
      {
        std::unique_lock<std::mutex> lock(workersMutex_);
        run.changed.wait_for(lock, kLiveReportInterval,
                             [&] { return outcome.done || (run.running == 0 && i >= run.next); });
        done = outcome.done;
        takenUp = done || i < run.next || run.running > 0;
      }
      outcome.lines.Replay();
    }
    if (!done) {
      reported_ = nullptr;
      break;
    }
    taken = i + 1;
    outcome.lines.Replay();
    Account(outcome, i, totals);
    reported_ = nullptr;
  }
  return taken;
}

namespace {

// What a resumed run does with one item: nothing when the stopped run completed
// it, else continue it from `from` (unset: from its start).
struct ResumePlan {
  ConvertCheckpointItem recorded;
  bool done = false;
  std::optional<ConvertCheckpointItem> from;
};

ResumePlan PlanResume(const ConvertCheckpoint& checkpoint, int index, bool nTo1,
                      std::optional<std::string>* lastWriterState) {
  ResumePlan plan;
  plan.recorded = checkpoint.Item(index);
  if (plan.recorded.started && lastWriterState != nullptr) *lastWriterState = plan.recorded.writerState;
  if (plan.recorded.complete) {
    plan.done = true;
  } else if (plan.recorded.started) {
    plan.from = plan.recorded;
  } else if (nTo1 && lastWriterState != nullptr && *lastWriterState) {
    // Not begun, but its collection was: continue that.
    plan.from = ConvertCheckpointItem{};
    plan.from->writerState = **lastWriterState;
  }
  return plan;
}

}  // namespace

void TConvertSessionExecutor::RunItem(ExecutableSession& session, TRecordLoop& loop, int index,
                                      ConvertCheckpoint* checkpoint, std::optional<std::string>* lastWriterState,
                                      ItemOutcome& outcome) {
  try {
    session.ConfigOne(index);
    outcome.name = session.SourceText();
  } catch (...) {
    const std::string message = CurrentMessage();
    std::tie(outcome.table, outcome.dest) = ItemNames(session);
    ItemFailure(message, "ConvertSession.ConfigOne(" + std::to_string(index) + ")");
    outcome.failed = true;
    outcome.complete = false;
    return;
  }
  outcome.sourceText = outcome.name;
  std::tie(outcome.table, outcome.dest) = ItemNames(session);
  TConvertItem& item = session.ConvertItem();
  ResumePlan plan;
  if (resume_ && checkpoint != nullptr) plan = PlanResume(*checkpoint, index, item.IsNTo1(), lastWriterState);
  if (plan.done) {
    // Converted by the run that stopped: its rows are in the destination already.
    outcome.records = std::max(plan.recorded.rows - plan.recorded.errors, 0);
    Report(outcome.name + ": converted by the resumed run (" + std::to_string(outcome.records) +
           " rows), not run again");
    outcome.partly = plan.recorded.errors > 0 || plan.recorded.dataErrors > 0;
    return;
  }
  // The item's counts as the destination left them.
  const auto takeCounts = [&](const TConvertStatus& status) {
    outcome.records = status.Done;
    outcome.unconfirmed = status.Unconfirmed;
    outcome.dataErrors = status.DataErrors;
    outcome.refused = status.Errors;
    outcome.badFile = WrittenBadFile(item);
  };
  loop.SetCheckpoint(checkpoint, index, plan.from ? &*plan.from : nullptr);
  bool ran = false;
  try {
    if (item.CanConvert()) {
      ran = true;
      loop.Execute();
    }
    if (ran && !loop.ItemComplete()) outcome.complete = false;
  } catch (...) {
    loop.SetCheckpoint(nullptr, -1, nullptr);
    outcome.complete = false;
    const std::string message = CurrentMessage();
    const std::string reason = loop.CurrentStep().empty() ? message : loop.CurrentStep();
    char buf[64];
    std::snprintf(buf, sizeof buf, " , DataIndex: %d. ", loop.Processed());
    engine_log::Debug("MaybeExceptReason: " + reason + buf);
    ItemFailure(message, "GridDataConverter.Execute");
    outcome.failed = true;
    // Rows the destination confirmed before the item failed are in it.
    takeCounts(loop.Status());
    return;
  }
  loop.SetCheckpoint(nullptr, -1, nullptr);
  try {
    session.AfterConvertOne(index);
  } catch (...) {
    engine_log::Debug("ConvertSession.AfterConvertOne(" + std::to_string(index) + "): " + CurrentMessage());
  }
  // An item that did not run, or had nothing to do, converted no rows.
  const TConvertStatus& status = loop.Status();
  const bool counted = ran && !loop.Skipped();
  if (counted) takeCounts(status);
  // Values that could not be read make an item partly converted, like refused rows.
  outcome.partly =
      counted && (loop.IsStopped() || status.Errors > 0 || status.DataErrors > 0 || status.Unconfirmed > 0);
}

void TConvertSessionExecutor::Account(const ItemOutcome& outcome, int index, RunTotals& totals) {
  if (outcome.failed) {
    failed_.push_back(outcome.name.empty() ? "Item on index: " + std::to_string(index) : outcome.name);
    ++totals.failedItems;
    BatchRow("Failed", 0, outcome.table, outcome.dest);
  } else {
    if (outcome.partly) failed_.push_back(outcome.name);
    BatchRow(outcome.partly ? "Partly" : "Success", outcome.records, outcome.table, outcome.dest);
  }
  totalRecords_ += outcome.records;
  totals.unconfirmed += outcome.unconfirmed;
  totals.dataErrors += outcome.dataErrors;
  NoteRefusals(outcome.refused, outcome.badFile);
  if (!outcome.complete) totals.allComplete = false;
}

}  // namespace velmora
