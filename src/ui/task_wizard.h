#pragma once

// "Scheduled task wizard": asks for the task's name and program, its trigger
// (one time, daily, weekly, monthly, at start-up: what the user's crontab can
// run), the moment (time, date, days of the week, days and months of the
// year), and shows the account the task runs as (the current user, whose
// crontab holds it) with a summary. Finishing checks the task (ValidateTask)
// and keeps the wizard open with the reason when it is refused; the caller
// stores the task (Task()).

#include <QWizard>
#include <array>

#include "platform/task_scheduler.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QRadioButton;
class QStackedWidget;
class QTimeEdit;

namespace velmora {

class TTaskWizard : public QWizard {
  Q_OBJECT

 public:
  enum PageId { ProgramPage, TriggerPage, MomentPage, AccountPage };

  // `task` fills the fields (a new task or the one whose properties are shown).
  TTaskWizard(QWidget* parent, const ScheduledTask& task);

  // The task the fields describe (arguments kept from the given task).
  ScheduledTask Task() const;
  void SetTask(const ScheduledTask& task);

  // The account whose crontab holds the tasks: the current user's name.
  static QString AccountName();

  int nextId() const override;
  bool validateCurrentPage() override;

  QLineEdit* NameEdit() const { return edtTaskName_; }
  QLineEdit* ProgramEdit() const { return edtProgram_; }
  QRadioButton* TriggerButton(TaskTrigger trigger) const;
  QTimeEdit* TimeEdit() const { return tmeStart_; }
  QDateEdit* DateEdit() const { return dteStart_; }
  QCheckBox* WeekDayBox(int day) const { return weekDays_.at(day); }
  QCheckBox* MonthDayBox(int day) const { return monthDays_.at(day - 1); }
  QCheckBox* MonthBox(int month) const { return months_.at(month - 1); }

 private:
  TaskTrigger SelectedTrigger() const;
  void ShowMomentFor(TaskTrigger trigger);
  void UpdateSummary();
  void BrowseProgram();

  std::vector<std::string> arguments_;

  QLineEdit* edtTaskName_ = nullptr;
  QLineEdit* edtProgram_ = nullptr;
  std::array<QRadioButton*, 5> triggers_{};
  QStackedWidget* pgcMoment_ = nullptr;
  QTimeEdit* tmeStart_ = nullptr;
  QDateEdit* dteStart_ = nullptr;
  QLabel* lblTime_ = nullptr;
  QLabel* lblDate_ = nullptr;
  std::array<QCheckBox*, 7> weekDays_{};
  std::array<QCheckBox*, 31> monthDays_{};
  std::array<QCheckBox*, 12> months_{};
  QLabel* lblAccount_ = nullptr;
  QLabel* lblSummary_ = nullptr;
  QLabel* lblError_ = nullptr;
};

}  // namespace velmora
