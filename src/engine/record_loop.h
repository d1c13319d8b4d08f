#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/convert_checkpoint.h"
#include "engine/convert_status.h"

namespace velmora {

class TBadFileCreator;
class TConvertItem;
class TDataReader;
class TDataWriter;
struct TDataErrorNote;
struct WriteOutcome;

// Runs one prepared convert item: copies every row of its reader into its
// writer column by column, sends refused rows to the bad-record file, and
// stops when the source is exhausted, Stop is called, the error limit is
// passed or the row total is reached. Its log lines keep the names
// "TGridDataConverter." that the logs have always shown.
class TRecordLoop {
 public:
  TRecordLoop() = default;
  TRecordLoop(const TRecordLoop&) = delete;
  TRecordLoop& operator=(const TRecordLoop&) = delete;

  // The item to run (not owned); the executor binds the session's item.
  void SetItem(TConvertItem& item) { item_ = &item; }
  TConvertItem* Item() { return item_; }
  // When set, an item whose reader counts no rows creates no output at all
  // (neither BeforeWork nor AfterWork of the writer). Unless set here, the
  // configuration's [DBExport] NotCreateEmptyExportFile decides.
  void SetNotCreateEmptyExportFile(bool on) {
    notCreateEmptyExportFile_ = on;
    notCreateEmptyExportFileSet_ = true;
  }
  // Records the item's progress in `checkpoint` (not owned; nullptr: none) as item
  // `index`. `resumeFrom` (nullptr: a fresh start) continues the item where a stopped
  // run's checkpoint left it: its settled rows are skipped, its counts and files
  // continued, and its destination continued instead of replaced.
  void SetCheckpoint(ConvertCheckpoint* checkpoint, int index, const ConvertCheckpointItem* resumeFrom);
  // Whether the last run of an item went through to its last row (or had nothing to do).
  bool ItemComplete() const { return itemComplete_; }

  // Runs the bound item: Init; unless NothingToDo, StartConvert, the loop and
  // EndConvert; Finish always. Exceptions of a step propagate after Finish.
  bool Execute();
  // Asks the loop to stop before the next row. The request holds, for this item
  // and any later one, until ResetStop: whoever starts a run clears it once.
  void Stop() { stopped_ = true; }
  void ResetStop() { stopped_ = false; }
  bool IsStopped() const { return stopped_; }
  // Updates Done and fires OnProgress, then runs the message pump.
  void DoAfterConvertSome(bool afterLast);

  TConvertStatus& Status() { return status_; }
  int ErrorLimit() const { return errorLimit_; }
  int Processed() const { return processed_; }
  const std::string& CurrentStep() const { return currentStep_; }
  // Whether the last run was skipped as having nothing to do.
  bool Skipped() const { return skipped_; }

  // Called after every row: where a window processes its pending messages
  // (a Stop click arrives here).
  void SetMessagePump(std::function<void()> pump) { pump_ = std::move(pump); }

 private:
  // The steps of Execute, in order.
  void Init();
  bool NothingToDo();
  // Runs instead of StartConvert, the loop and EndConvert when NothingToDo.
  void SkipConvert();
  void StartConvert();
  void Loop();
  void AfterLoop();
  void EndConvert();
  void Finish();
  // The status at the start and at the end of the rows.
  void BeginStatus();
  void EndStatus();
  bool HasNext();
  void Next();
  void ConvertOneRecord();
  // After each row is converted (before the reader moves on).
  void AfterRecord();
  bool IsTotalUnknown();
  void CalcTotalRows();
  int CurrentIndex();

  // Status.ErrorText = report + CR LF + message; OnError; the message goes to
  // the log for the first 5 record errors of an item.
  void ReportRecordError(const std::string& report, const std::string& message);
  // Status.ErrorText = "On record index <n>, <message>"; OnError; error line.
  void ReportException(const std::string& message);
  // The stop conditions tested before each row.
  bool ShouldStop();
  // Ends the loop after this row (a reader that cannot move on).
  void EndLoop() { endLoop_ = true; }
  // Keeps Done as it is for the rest of the item (the destination was lost: no
  // later row can be converted, whatever the reader's position).
  void FreezeDone() { doneFrozen_ = true; }

  // Values of one field that the source could not read, in this item.
  struct FieldDataErrors {
    std::string name;
    int64_t count = 0;
    std::vector<std::string> firstRows;  // " Row <n>" of the first few
    int64_t namedCount = 0;              // values at those rows
    std::string firstReason;
  };

  void ReadError(const std::string& message);
  void SetValueError(int column, std::string_view value, const std::string& message);
  void WriteError(const WriteOutcome& outcome, const std::string& message);
  // Calls Write or FlushBatch: true when every row it answered for was stored; else
  // `outcome` says what became of them (empty when the call raised) and `message` is the
  // writer's report or error.
  bool CallWriter(WriteOutcome (TDataWriter::*call)(), WriteOutcome& outcome, std::string& message);
  // A Write or FlushBatch that did not store every row: its refused and unconfirmed rows
  // are counted and filed; a lost destination ends the item (as stopped when a stop
  // request ended the wait, else as failed).
  void WriteFailed(const WriteOutcome& outcome, const std::string& message);
  // Which columns go to the writer typed (decided at the item's first record).
  void DecideTypedColumns();
  bool WriterStartsAndEnds(bool end) const;
  // Counts the values of the current row that could not be read; true when the
  // row is refused for them.
  bool CheckDataErrors();
  // Adds values of one field to the item's counts; `position` is " Row <n>" or
  // where else they were met.
  void CountDataError(const TDataErrorNote& error, const std::string& position);
  // The per-field counts, at warning level (once per item).
  void ReportDataErrors();
  // After the destination was lost: what it confirmed, what it may hold, and the
  // first row never sent. currentSent: the reader's current row went to the writer.
  void ReportLostDestination(bool currentSent);
  // A line for the outputers and the log (error level).
  void ReportLine(const std::string& text);

  // Records that every row up to `rows` is settled; `complete`: the item is done.
  void SaveCheckpoint(int rows, bool complete);
  // The loop ended at the source's end (not stopped, not at the error limit).
  bool ReachedEnd();

  // Set by Stop from another thread (the window's) and read before each row.
  std::atomic<bool> stopped_{false};
  int errorLimit_ = 0;
  TConvertStatus status_;
  int loggedErrors_ = 0;
  int processed_ = 0;
  std::string currentStep_;
  bool skipped_ = false;
  bool endLoop_ = false;
  bool doneFrozen_ = false;
  std::function<void()> pump_;

  ConvertCheckpoint* checkpoint_ = nullptr;
  int checkpointIndex_ = -1;
  std::optional<ConvertCheckpointItem> resumeFrom_;
  bool itemComplete_ = false;
  TConvertItem* item_ = nullptr;
  int columnCount_ = 0;
  TDataReader* reader_ = nullptr;
  TDataWriter* writer_ = nullptr;
  TBadFileCreator* badFile_ = nullptr;
  bool notCreateEmptyExportFile_ = false;
  bool notCreateEmptyExportFileSet_ = false;
  std::vector<FieldDataErrors> dataErrors_;  // in the order the fields were met
  std::vector<bool> typedColumns_;
  bool typedColumnsKnown_ = false;
  bool dataErrorsReported_ = true;
};

}  // namespace velmora
