#pragma once

// "Task Scheduler": the list of Velmora's scheduled tasks (name, schedule,
// program, state) with the buttons "Refresh", "New", "Properties", "Delete",
// "Run" and "Close". "New" and "Properties" open the "Scheduled task wizard"
// (TTaskWizard); "Delete" asks first.
//
// Every call into the scheduler (reading or replacing the crontab, starting a
// program) runs on a worker thread: meanwhile the buttons are disabled and the
// status line says what is being done; a failure ends in the status line and a
// message. The window never waits for the scheduler.

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/task_scheduler.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace velmora {

class TTaskWizard;

class TTaskSchedulerForm : public QDialog {
  Q_OBJECT

 public:
  // Without a scheduler, the one of this system (the user's crontab).
  explicit TTaskSchedulerForm(QWidget* parent, std::unique_ptr<TaskScheduler> scheduler = {});
  ~TTaskSchedulerForm() override;

  // The tasks last listed.
  const std::vector<ScheduledTask>& Tasks() const { return tasks_; }
  // Whether a scheduler call is under way.
  bool Busy() const { return busy_; }

  // Reads the list again.
  void Refresh();
  // Opens the wizard for a new task, filled from `proposed` (empty: a daily
  // task without a program); returns it (it deletes itself when closed).
  TTaskWizard* NewTask(const ScheduledTask& proposed = {});
  // Opens the wizard over the selected task; nullptr when none is selected.
  TTaskWizard* Properties();
  void DeleteSelected();
  void RunSelected();
  // Selects the task of that name; false when it is not listed.
  bool SelectTask(const QString& name);

  QTreeWidget* TaskView() const { return lvTasks_; }
  QLabel* StatusLabel() const { return lblStatus_; }

 signals:
  // A scheduler call ended (the list is up to date, the status line set).
  void operationFinished(bool ok);

 private:
  // Runs `work` on a worker thread; afterwards the list is read again (when
  // `thenList`) and the window updated on its own thread; `done` is the
  // status text of a success (empty: the number of tasks).
  void Start(const QString& what, std::function<void(TaskScheduler&)> work, bool thenList = true,
             const QString& done = {});
  void ShowTasks(const QString& keepSelected);
  void UpdateButtons();
  const ScheduledTask* SelectedTask() const;
  void OpenWizard(TTaskWizard* wizard, const QString& originalName);

  std::shared_ptr<TaskScheduler> scheduler_;
  // Keeps two worker threads from using the scheduler at once.
  std::shared_ptr<std::mutex> schedulerLock_;
  std::vector<ScheduledTask> tasks_;
  bool busy_ = false;

  QTreeWidget* lvTasks_ = nullptr;
  QLabel* lblStatus_ = nullptr;
  QProgressBar* pbBusy_ = nullptr;
  QPushButton* btnRefresh_ = nullptr;
  QPushButton* btnNew_ = nullptr;
  QPushButton* btnProperties_ = nullptr;
  QPushButton* btnDelete_ = nullptr;
  QPushButton* btnRun_ = nullptr;
  QPushButton* btnClose_ = nullptr;
};

}  // namespace velmora
