#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/convert_status.h"

namespace velmora {

// "hh:mm:ss.zzz" (with milliseconds) or "hh:mm:ss" (seconds rounded) of a
// duration in milliseconds; hours are not limited to two digits.
std::string FormatElapsed(double milliseconds, bool withMilliseconds);
// Milliseconds still needed when `done` of `total` took `elapsed`; 0 when
// either count is 0 (or the total is unknown).
double EstimateRemaining(double done, double total, double elapsed);
// Rows between two progress displays for a total: below 100 gives 1, below
// 1,000 gives 10, below 10,000 gives 100, otherwise total / 100 rounded up;
// at most `cap`, at least 1.
int ProgressStep(int total, int cap);

// A receiver of the text lines of a run; writes each to its log file.
class TOutputer {
 public:
  TOutputer() = default;
  explicit TOutputer(std::string logFile) : logFile_(std::move(logFile)) {}
  virtual ~TOutputer() = default;
  TOutputer(const TOutputer&) = delete;
  TOutputer& operator=(const TOutputer&) = delete;

  virtual void BindStatus(TConvertStatus& status) = 0;
  // Empties the display before a run.
  virtual void Clear() {}
  // One text line; appended to the log file when one is set.
  virtual void Output(const std::string& text);

  const std::string& LogFile() const { return logFile_; }
  void SetLogFile(const std::string& logFile) { logFile_ = logFile; }

 private:
  std::string logFile_;
};

// An outputer that listens to the events of a converter status. It must
// outlive the runs of the status it is bound to.
class TConvertOutputer : public TOutputer {
 public:
  using TOutputer::TOutputer;

  void BindStatus(TConvertStatus& status) override;
  virtual void HandleError(TConvertStatus&) {}
  virtual void HandleMessage(TConvertStatus&) {}
  virtual void HandleStart(TConvertStatus&) {}
  virtual void HandleEnd(TConvertStatus&) {}
  virtual void HandleProgress(TConvertStatus&) {}

  TConvertStatus* Status() { return status_; }

 private:
  TConvertStatus* status_ = nullptr;
};

// The command line's outputer: writes errors, the stop message and the
// end-of-item totals to the log file.
class TLogConvertOutputer : public TConvertOutputer {
 public:
  using TConvertOutputer::TConvertOutputer;
  void HandleError(TConvertStatus& status) override;
  void HandleMessage(TConvertStatus& status) override;
  void HandleEnd(TConvertStatus& status) override;
};

// A progress display: a bar, a percentage, counts and times.
class TProgressMonitor {
 public:
  virtual ~TProgressMonitor() = default;
  virtual void SetTotal(int n) = 0;
  virtual void Progress(int done) = 0;
  virtual void FinishProgress(int done) = 0;
  virtual void Reset() = 0;
  virtual void SetErrorText(const std::string& text) = 0;
  virtual void SetStatusText(const std::string& text) = 0;

  double StartTick = 0;
  int Step = 1;
  std::string UnitName = "records";
};

class TMockProgressMonitor : public TProgressMonitor {
 public:
  void SetTotal(int) override {}
  void Progress(int) override {}
  void FinishProgress(int) override {}
  void Reset() override {}
  void SetErrorText(const std::string&) override {}
  void SetStatusText(const std::string&) override {}
};

// The state of the run window's progress controls: the window draws it and
// repaints when OnChanged fires (labels change between message pumps).
class TGUIProgressMonitor : public TProgressMonitor {
 public:
  TGUIProgressMonitor() { Reset(); }

  void SetTotal(int n) override;
  void Progress(int done) override;
  void FinishProgress(int done) override;
  void Reset() override;
  void SetErrorText(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  void AppendStatusText(const std::string& text);

  // Control state.
  int BarMax = 0;
  int BarPosition = 0;
  std::string StatusText;  // also the status label's tool tip
  std::string PercentText;
  std::string ErrorText;  // also the error label's tool tip; drawn in blue
  int Total = 0;
  bool OpenTotal = false;
  std::function<void()> OnChanged;

 private:
  void SetBarPosition(int d);
  void SetPercent(int done);
  void Changed() {
    if (OnChanged) OnChanged();
  }
};

// The lines of the run window's output memo.
class OutputMemo {
 public:
  virtual ~OutputMemo() = default;
  virtual void Clear() = 0;
  virtual void AddLine(const std::string& text) = 0;
};

// The window's outputer: the memo, the log file and a progress monitor.
class TProgressConvertOutputer : public TConvertOutputer {
 public:
  // `memo` is not owned and may be null.
  explicit TProgressConvertOutputer(OutputMemo* memo = nullptr, std::string logFile = {});

  void Clear() override;
  void Output(const std::string& text) override;
  void HandleError(TConvertStatus& status) override;
  void HandleStart(TConvertStatus& status) override;
  void HandleEnd(TConvertStatus& status) override;
  void HandleProgress(TConvertStatus& status) override;

  TGUIProgressMonitor& Monitor() { return *monitor_; }

 private:
  OutputMemo* memo_;
  std::unique_ptr<TGUIProgressMonitor> monitor_;
};

// One result row per item of a many-item session.
class TBatchOutputer {
 public:
  virtual ~TBatchOutputer() = default;
  virtual void BeginItem(const std::string& name) = 0;
  virtual void SetItemStatus(const std::string& word) = 0;
  virtual void SetItemRecords(int count) = 0;
  virtual void SetItemDest(const std::string& name) = 0;
  virtual void BeginSession() = 0;
  virtual void SetItemCount(int count) = 0;
  virtual void EndSession(int totalRecords) = 0;
  virtual void ShowMessage(const std::string& text) = 0;
};

enum class StatusColor { Red, Purple, Green, Olive };
// "Failed" red, "Partly" purple, "Success" green, anything else olive.
StatusColor StatusColorOf(const std::string& word);

// The items grid of the many-item run page.
struct BatchGridRow {
  std::string Name;
  std::string Status;
  std::string Records;
  std::string Dest;
  std::vector<std::string> DestChoices;  // when the destination column is a list
};

struct BatchGridModel {
  std::vector<BatchGridRow> Rows;
  bool HasDestColumn = true;
  bool DestIsList = false;
  std::function<void(int row)> OnRowChanged;
};

class TGridBatchOutputer : public TBatchOutputer {
 public:
  explicit TGridBatchOutputer(BatchGridModel& grid) : grid_(grid) {}

  void BeginItem(const std::string& name) override;
  void SetItemStatus(const std::string& word) override;
  void SetItemRecords(int count) override;
  void SetItemDest(const std::string& name) override;
  void BeginSession() override;
  void SetItemCount(int) override {}
  void EndSession(int) override {}
  void ShowMessage(const std::string&) override {}

  int CurrentRow() const { return row_; }

 private:
  BatchGridRow* Current();
  void Changed();

  BatchGridModel& grid_;
  int row_ = -1;
};

class TProgressBatchOutputer : public TBatchOutputer {
 public:
  // `itemNoun` is the unit of the monitor ("tables").
  explicit TProgressBatchOutputer(const std::string& itemNoun);

  void BeginItem(const std::string& name) override;
  void SetItemStatus(const std::string& word) override;
  void SetItemRecords(int count) override;
  void SetItemDest(const std::string& name) override;
  void BeginSession() override;
  void SetItemCount(int count) override;
  void EndSession(int totalRecords) override;
  void ShowMessage(const std::string& text) override;

  TGUIProgressMonitor& Monitor() { return monitor_; }
  int FinishedItems() const { return finished_; }

 private:
  void Refresh();

  TGUIProgressMonitor monitor_;
  std::string itemName_;
  std::string destName_;
  int records_ = 0;
  int finished_ = 0;
  int itemCount_ = 0;
};

}  // namespace velmora
