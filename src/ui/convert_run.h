#pragma once

// A conversion run from the window. The executor runs on a worker thread; the
// window's controls are never touched from there. The outputers write into a
// TRunRelay (lines and progress snapshots under a lock); the relay wakes the
// window through a queued call at most about ten times a second, and the
// window then draws what has gathered. Stop sets the executor's stop flag,
// which the record loop reads before each row.

#include <QLabel>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/outputers.h"

namespace velmora {

class TConvertSession;

// The line that marks a dry run on its run page and at the head of its log.
extern const char* const kDryRunNote;
class TConvertSessionExecutor;
class TUIPackage;

// What a progress display shows at one moment.
struct TProgressSnapshot {
  int BarMax = 0;
  int BarPosition = 0;
  std::string StatusText;
  std::string PercentText;
  std::string ErrorText;
  static TProgressSnapshot Of(const TGUIProgressMonitor& monitor);
};

// The controls a progress snapshot is drawn into (any may be missing).
struct TProgressControls {
  QPointer<QProgressBar> Bar;
  QPointer<QLabel> Status;
  QPointer<QLabel> Percent;
  QPointer<QLabel> Error;
  void Show(const TProgressSnapshot& snapshot) const;
};

class TRunRelay : public QObject, public OutputMemo {
  Q_OBJECT

 public:
  // Progress displays of a run: the rows, and the items of a many-item run.
  enum Display { Rows = 0, Items = 1 };

  explicit TRunRelay(QObject* parent = nullptr);

  // OutputMemo, from any thread.
  void Clear() override;
  void AddLine(const std::string& text) override;
  // A monitor changed (from the thread that changes it).
  void Post(Display display, const TGUIProgressMonitor& monitor);

  void SetMemo(QPlainTextEdit* memo) { memo_ = memo; }
  // The snapshot last drawn of a display (empty before the first).
  const TProgressSnapshot& Shown(Display display) const { return shown_[display]; }
  void SetControls(Display display, TProgressControls controls) { controls_[display] = std::move(controls); }
  // Draws what has gathered (GUI thread).
  void Deliver();
  // How many times the window was woken (for tests of the rate).
  int Deliveries() const { return deliveries_; }

 signals:
  // Something new was drawn.
  void Delivered();

 private:
  void Wake();

  std::mutex mutex_;
  std::vector<std::string> lines_;
  bool clear_ = false;
  TProgressSnapshot snapshots_[2];
  bool dirty_[2] = {false, false};
  std::atomic<bool> posted_{false};
  std::chrono::steady_clock::time_point lastWake_{};
  QPointer<QPlainTextEdit> memo_;
  TProgressControls controls_[2];
  TProgressSnapshot shown_[2];
  QTimer fallback_;
  int deliveries_ = 0;
};

// The title of a window (the main window) while a run goes: "Converting 42 % -
// " + the title of before, with the items' part for a run of several items;
// "VelmoraConvert Stop" once a stop was asked; the title of before when the run
// has ended.
class TRunTitle {
 public:
  void Begin(QWidget* window);
  void Show(const TProgressSnapshot& rows, const TProgressSnapshot* items);
  void Stopped();
  void End();
  static QString Text(const TProgressSnapshot& rows, const TProgressSnapshot* items, const QString& title);

 private:
  QPointer<QWidget> window_;
  QString saved_;
  bool active_ = false;
  bool stopped_ = false;
};

// Runs a session from the run page.
class TConvertSessionExecuteController : public QObject {
  Q_OBJECT

 public:
  explicit TConvertSessionExecuteController(TConvertSession& session, QObject* parent = nullptr);
  ~TConvertSessionExecuteController() override;

  // The run page's controls: progress bar, labels and run log.
  virtual void Bind(TUIPackage& package);
  // The window whose title shows the progress of a run (none: no title).
  void SetTitleWindow(QWidget* window) { titleWindow_ = window; }
  // Starts the run on a worker thread; false (and nothing runs) when either
  // side has no logon or a run is going. The worker first checks that both
  // sides answer (the MongoDB server within its connect time-out); when one
  // does not, the run ends with Finished(false) and Failure() says why.
  // `resume`: continue the stopped run recorded in the checkpoint.
  bool Run(bool resume = false);
  // Why the last run could not start; empty when it started.
  const std::string& Failure() const { return failure_; }
  // The copy of the session the last run worked on (null before a run ends).
  TConvertSession* RunSession() const { return running_ ? nullptr : runSession_.get(); }
  // The checkpoint file of the session's runs, beside its log file.
  std::string CheckpointPath() const;
  // A stopped run left a checkpoint to resume from.
  bool CanResume() const;
  // Asks the run to end after the current row.
  void Stop();
  // Stop, then waits for the worker (before the objects it uses go away).
  void StopAndWait();
  bool Running() const { return running_; }
  // The executor's answer of the last run.
  bool LastResult() const { return lastResult_; }
  TConvertSessionExecutor& Executor() { return *executor_; }
  TRunRelay& Relay() { return *relay_; }

 signals:
  void Finished(bool result);

 protected:
  TConvertSession& session_;
  std::unique_ptr<TRunRelay> relay_;
  std::unique_ptr<TProgressConvertOutputer> outputer_;
  std::unique_ptr<TConvertSessionExecutor> executor_;
  // The run has an items display (its part of the title).
  bool hasItems_ = false;
  // The per-item view of a run of several items (not owned); else nullptr.
  TBatchOutputer* items_ = nullptr;

 private:
  void Done(bool result);

  std::thread worker_;
  std::unique_ptr<TConvertSession> runSession_;
  std::string failure_;
  QPointer<QWidget> titleWindow_;
  TRunTitle title_;
  bool running_ = false;
  bool lastResult_ = false;
};

// A run of several items: a second progress display for the items.
class TNItemConvertSessionExecuteController : public TConvertSessionExecuteController {
  Q_OBJECT

 public:
  explicit TNItemConvertSessionExecuteController(TConvertSession& session, QObject* parent = nullptr);
  ~TNItemConvertSessionExecuteController() override;
  void Bind(TUIPackage& package) override;

 private:
  std::unique_ptr<TProgressBatchOutputer> batchOutputer_;
};

}  // namespace velmora
