/*
 * Builds a four-page wizard (program, trigger, moment, account) whose widgets mirror the fields of
 * one ScheduledTask. SetTask writes a task into the widgets and Task() reads one back, so the two
 * must stay in step whenever a field or widget is added. The trigger radio buttons switch the
 * moment page's stack. nextId() skips the moment page for an at-start-up task.
 * validateCurrentPage() runs ValidateTask on the task read from the fields before each page is
 * left. Reaching the account page rebuilds the summary, so it always reflects the latest edits.
 */
#include "ui/task_wizard.h"

#include <pwd.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QWizardPage>
#include <algorithm>
#include <cstdlib>

#include "ui/dialog_prompts.h"

namespace velmora {

namespace {

constexpr const char* kTitle = "Scheduled task wizard";
// Index i of kTriggers, kTriggerObjectNames and triggers_ refers to the same trigger;
// TriggerButton and SelectedTrigger translate between a trigger and its button through that shared
// index.
constexpr TaskTrigger kTriggers[5] = {TaskTrigger::OneTime, TaskTrigger::Daily, TaskTrigger::Weekly,
                                      TaskTrigger::Monthly, TaskTrigger::AtStartup};
constexpr const char* kTriggerObjectNames[5] = {"rbOneTime", "rbDaily", "rbWeekly", "rbMonthly", "rbAtStartup"};
// Indexed with Sunday as 0, the same numbering used by weekDays_ and by the values in
// TaskSchedule::WeekDays.
constexpr const char* kWeekDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
// The moment page's stack: nothing but the time, the days of the week, the
// days and months of the year.
enum MomentStack { TimeOnly, WeekDays, MonthDays };

// The page is created without a parent; setPage in the constructor hands it to the wizard, which
// takes ownership.
QWizardPage* NewPage(const QString& objectName, const QString& title, const QString& subTitle) {
  auto* page = new QWizardPage;
  page->setObjectName(objectName);
  page->setTitle(title);
  page->setSubTitle(subTitle);
  return page;
}

}  // namespace

TTaskWizard::TTaskWizard(QWidget* parent, const ScheduledTask& task) : QWizard(parent) {
  setObjectName(QStringLiteral("TaskWizard"));
  setWindowTitle(QString::fromLatin1(kTitle));
  setWizardStyle(QWizard::ClassicStyle);
  setOption(QWizard::NoBackButtonOnStartPage);

  // The program.
  QWizardPage* program = NewPage(QStringLiteral("pgProgram"), QStringLiteral("Program"),
                                 QStringLiteral("The task runs a program, normally a batch file that replays a "
                                                "saved session."));
  edtTaskName_ = new QLineEdit(program);
  edtTaskName_->setObjectName(QStringLiteral("edtTaskName"));
  edtTaskName_->setMaxLength(static_cast<int>(kMaxTaskNameLength));
  edtTaskName_->setToolTip(QStringLiteral("Letters, digits, '.', '_' and '-'"));
  edtProgram_ = new QLineEdit(program);
  edtProgram_->setObjectName(QStringLiteral("edtProgram"));
  // Sized to about fifty average characters so a typical script path fits without scrolling.
  edtProgram_->setMinimumWidth(edtProgram_->fontMetrics().averageCharWidth() * 50);
  auto* browse = new QPushButton(QStringLiteral("..."), program);
  browse->setObjectName(QStringLiteral("btnProgram"));
  browse->setToolTip(QStringLiteral("Choose the program"));
  auto* programRow = new QHBoxLayout;
  programRow->addWidget(edtProgram_, 1);
  programRow->addWidget(browse);
  auto* programForm = new QFormLayout(program);
  programForm->addRow(QStringLiteral("Task &name:"), edtTaskName_);
  programForm->addRow(QStringLiteral("&Program:"), programRow);
  connect(browse, &QPushButton::clicked, this, &TTaskWizard::BrowseProgram);

  // The trigger.
  QWizardPage* trigger = NewPage(QStringLiteral("pgTrigger"), QStringLiteral("Trigger"),
                                 QStringLiteral("When should the task run?"));
  auto* triggerLayout = new QVBoxLayout(trigger);
  // Each toggle of a radio button emits toggled for both the button turned off and the button
  // turned on; the `on` test lets only the newly checked one switch the moment stack.
  for (int i = 0; i < 5; ++i) {
    triggers_[i] = new QRadioButton(QString::fromStdString(TaskTriggerName(kTriggers[i])), trigger);
    triggers_[i]->setObjectName(QString::fromLatin1(kTriggerObjectNames[i]));
    triggerLayout->addWidget(triggers_[i]);
    connect(triggers_[i], &QRadioButton::toggled, this, [this](bool on) {
      if (on) ShowMomentFor(SelectedTrigger());
    });
  }
  auto* cronNote = new QLabel(QStringLiteral("\"At start-up\" runs the task when the computer starts."), trigger);
  cronNote->setWordWrap(true);
  triggerLayout->addSpacing(cronNote->fontMetrics().height());
  triggerLayout->addWidget(cronNote);
  triggerLayout->addStretch(1);

  // The moment.
  QWizardPage* moment = NewPage(QStringLiteral("pgMoment"), QStringLiteral("Moment"),
                                QStringLiteral("At what time, and on which days?"));
  tmeStart_ = new QTimeEdit(moment);
  tmeStart_->setObjectName(QStringLiteral("tmeStart"));
  tmeStart_->setDisplayFormat(QStringLiteral("HH:mm"));
  dteStart_ = new QDateEdit(moment);
  dteStart_->setObjectName(QStringLiteral("dteStart"));
  dteStart_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  dteStart_->setCalendarPopup(true);
  // The earliest date the date field accepts is 1970-01-01.
  dteStart_->setMinimumDate(QDate(1970, 1, 1));
  lblTime_ = new QLabel(QStringLiteral("&Time:"), moment);
  lblTime_->setBuddy(tmeStart_);
  lblDate_ = new QLabel(QStringLiteral("&Date:"), moment);
  lblDate_->setBuddy(dteStart_);
  auto* when = new QFormLayout;
  when->addRow(lblTime_, tmeStart_);
  when->addRow(lblDate_, dteStart_);

  pgcMoment_ = new QStackedWidget(moment);
  pgcMoment_->setObjectName(QStringLiteral("pgcMoment"));
  // The order of addWidget calls fixes the stack indexes, which must equal MomentStack: 0 is this
  // empty TimeOnly page, 1 the week days, 2 the month page.
  pgcMoment_->addWidget(new QWidget(pgcMoment_));
  auto* weekBox = new QGroupBox(QStringLiteral("Days of the week"), pgcMoment_);
  weekBox->setObjectName(QStringLiteral("grpWeekDays"));
  auto* weekGrid = new QGridLayout(weekBox);
  for (int i = 0; i < 7; ++i) {
    // Positions run Monday to Sunday while the array stays indexed by day number: i=0 gives day 1
    // (Monday) at row 0, column 0; i=6 gives day 0 (Sunday) at row 1, column 2.
    const int day = (i + 1) % 7;  // Monday first, Sunday last
    weekDays_[day] = new QCheckBox(QString::fromLatin1(kWeekDayNames[day]), weekBox);
    weekDays_[day]->setObjectName(QStringLiteral("chkWeekDay%1").arg(day));
    weekGrid->addWidget(weekDays_[day], i / 4, i % 4);
  }
  pgcMoment_->addWidget(weekBox);
  auto* monthPage = new QWidget(pgcMoment_);
  auto* monthLayout = new QVBoxLayout(monthPage);
  monthLayout->setContentsMargins(0, 0, 0, 0);
  auto* dayBox = new QGroupBox(QStringLiteral("Days of the month (a day a month lacks is skipped)"), monthPage);
  dayBox->setObjectName(QStringLiteral("grpMonthDays"));
  auto* dayGrid = new QGridLayout(dayBox);
  for (int d = 1; d <= 31; ++d) {
    monthDays_[d - 1] = new QCheckBox(QString::number(d), dayBox);
    monthDays_[d - 1]->setObjectName(QStringLiteral("chkMonthDay%1").arg(d));
    // Eight boxes per row: days 1 to 8 fill row 0, and days 25 to 31 fill row 3.
    dayGrid->addWidget(monthDays_[d - 1], (d - 1) / 8, (d - 1) % 8);
  }
  auto* monthBox = new QGroupBox(QStringLiteral("Months"), monthPage);
  monthBox->setObjectName(QStringLiteral("grpMonths"));
  auto* monthGrid = new QGridLayout(monthBox);
  for (int m = 1; m <= 12; ++m) {
    months_[m - 1] = new QCheckBox(QString::fromLatin1(kMonthNames[m - 1]), monthBox);
    months_[m - 1]->setObjectName(QStringLiteral("chkMonth%1").arg(m));
    // Four months per row, giving three rows: January to April, May to August, September to
    // December.
    monthGrid->addWidget(months_[m - 1], (m - 1) / 4, (m - 1) % 4);
  }
  monthLayout->addWidget(dayBox);
  monthLayout->addWidget(monthBox);
  pgcMoment_->addWidget(monthPage);
  auto* momentLayout = new QVBoxLayout(moment);
  momentLayout->addLayout(when);
  momentLayout->addWidget(pgcMoment_, 1);

  // The account and a summary.
  QWizardPage* account = NewPage(QStringLiteral("pgAccount"), QStringLiteral("Account"),
                                 QStringLiteral("The task runs as your user, from your crontab."));
  lblAccount_ = new QLabel(account);
  lblAccount_->setObjectName(QStringLiteral("lblAccount"));
  lblSummary_ = new QLabel(account);
  lblSummary_->setObjectName(QStringLiteral("lblSummary"));
  lblSummary_->setWordWrap(true);
  // Plain text, so a task name or program path containing markup characters is shown literally.
  lblSummary_->setTextFormat(Qt::PlainText);
  lblSummary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblError_ = new QLabel(account);
  lblError_->setObjectName(QStringLiteral("lblError"));
  lblError_->setWordWrap(true);
  auto* accountForm = new QFormLayout(account);
  accountForm->addRow(QStringLiteral("Account:"), lblAccount_);
  accountForm->addRow(QStringLiteral("Task:"), lblSummary_);
  accountForm->addRow(lblError_);
  // Read once at construction; the label is not updated afterwards.
  lblAccount_->setText(AccountName());

  // The page ids come from PageId and are the values that nextId() returns and compares against.
  setPage(ProgramPage, program);
  setPage(TriggerPage, trigger);
  setPage(MomentPage, moment);
  setPage(AccountPage, account);
  setStartId(ProgramPage);
  // Rebuilt on every arrival at the account page, so going back and changing a field and then
  // returning shows the new values.
  connect(this, &QWizard::currentIdChanged, this, [this](int id) {
    if (id == AccountPage) UpdateSummary();
  });

  // Runs last because it writes to every widget created above and calls ShowMomentFor, which needs
  // the labels and the stack.
  SetTask(task);
}

// Looks up the effective user id in the password database with the reentrant call; a failed lookup
// or a missing entry falls back to $USER, and without that to "uid N", for example "uid 1000".
QString TTaskWizard::AccountName() {
  const uid_t uid = ::geteuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // When sysconf gives no usable limit (zero or -1), a 16384-byte buffer is used instead.
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return QString::fromLocal8Bit(found->pw_name);
  if (const char* user = std::getenv("USER")) return QString::fromLocal8Bit(user);
  return QStringLiteral("uid %1").arg(uid);
}

// Returns nullptr for a value outside the five known triggers; SetTask calls setChecked on the
// result directly, so it relies on the task's trigger being one of them.
QRadioButton* TTaskWizard::TriggerButton(TaskTrigger trigger) const {
  for (int i = 0; i < 5; ++i)
    if (kTriggers[i] == trigger) return triggers_[i];
  return nullptr;
}

// Falls back to Daily when no button is checked.
TaskTrigger TTaskWizard::SelectedTrigger() const {
  for (int i = 0; i < 5; ++i)
    if (triggers_[i]->isChecked()) return kTriggers[i];
  return TaskTrigger::Daily;
}

// Only a one-time task shows the date row; daily, one-time and at-start-up triggers all show the
// empty stack page, so the only moment left to set is the time.
void TTaskWizard::ShowMomentFor(TaskTrigger trigger) {
  const bool oneTime = trigger == TaskTrigger::OneTime;
  lblDate_->setVisible(oneTime);
  dteStart_->setVisible(oneTime);
  pgcMoment_->setCurrentIndex(trigger == TaskTrigger::Weekly    ? WeekDays
                              : trigger == TaskTrigger::Monthly ? MonthDays
                                                                : TimeOnly);
}

void TTaskWizard::SetTask(const ScheduledTask& task) {
  // The arguments have no widget; they are held here so that Task() can return them unchanged.
  arguments_ = task.Arguments;
  edtTaskName_->setText(QString::fromStdString(task.Name));
  edtProgram_->setText(QString::fromStdString(task.Program));
  const TaskSchedule& s = task.Schedule;
  TriggerButton(s.Trigger)->setChecked(true);
  tmeStart_->setTime(QTime(s.Hour, s.Minute));
  const QDate date(s.Year, s.Month, s.Day);
  // When the task's year, month and day do not form a valid date, the field proposes tomorrow.
  dteStart_->setDate(date.isValid() ? date : QDate::currentDate().addDays(1));
  for (int d = 0; d < 7; ++d)
    weekDays_[d]->setChecked(std::find(s.WeekDays.begin(), s.WeekDays.end(), d) != s.WeekDays.end());
  for (int d = 1; d <= 31; ++d)
    monthDays_[d - 1]->setChecked(std::find(s.MonthDays.begin(), s.MonthDays.end(), d) != s.MonthDays.end());
  // No months named means every month.
  for (int m = 1; m <= 12; ++m)
    months_[m - 1]->setChecked(s.Months.empty() || std::find(s.Months.begin(), s.Months.end(), m) != s.Months.end());
  // Starting points for a trigger the task does not have yet.
  if (s.WeekDays.empty()) weekDays_[1]->setChecked(true);
  // A task with no week days starts with Monday checked, and one with no month days starts with
  // day 1, so that switching to that trigger begins with a usable choice.
  if (s.MonthDays.empty()) monthDays_[0]->setChecked(true);
  // Called directly because setChecked emits no toggled signal when the button is already checked,
  // for example when SetTask is called again with the same trigger.
  ShowMomentFor(s.Trigger);
}

// Copies only the fields the selected trigger uses and leaves the rest of the schedule at its
// defaults; for example, weekly with Monday and Friday checked gives WeekDays {1, 5} and no date.
ScheduledTask TTaskWizard::Task() const {
  ScheduledTask task;
  task.Name = edtTaskName_->text().trimmed().toStdString();
  task.Program = edtProgram_->text().trimmed().toStdString();
  task.Arguments = arguments_;
  TaskSchedule& s = task.Schedule;
  s.Trigger = SelectedTrigger();
  // An at-start-up task has no time, so its schedule keeps only the trigger.
  if (s.Trigger == TaskTrigger::AtStartup) return task;
  s.Hour = tmeStart_->time().hour();
  s.Minute = tmeStart_->time().minute();
  switch (s.Trigger) {
    case TaskTrigger::OneTime: {
      const QDate date = dteStart_->date();
      s.Year = date.year();
      s.Month = date.month();
      s.Day = date.day();
      break;
    }
    case TaskTrigger::Weekly:
      for (int d = 0; d < 7; ++d)
        if (weekDays_[d]->isChecked()) s.WeekDays.push_back(d);
      break;
    case TaskTrigger::Monthly: {
      for (int d = 1; d <= 31; ++d)
        if (monthDays_[d - 1]->isChecked()) s.MonthDays.push_back(d);
      // All twelve months checked leave Months empty; January, April and July give {1, 4, 7}; none
      // checked give {0}.
      std::vector<int> chosen;
      for (int m = 1; m <= 12; ++m)
        if (months_[m - 1]->isChecked()) chosen.push_back(m);
      // Every month checked is the same as none named.
      if (chosen.size() < 12) s.Months = chosen;
      if (chosen.empty()) s.Months = {0};  // no month at all: refused by ValidateTask
      break;
    }
    case TaskTrigger::Daily:
    case TaskTrigger::AtStartup: break;
  }
  return task;
}

// At-start-up goes straight from the trigger page to the account page; -1 after the account page
// makes it the last page, where Finish is offered.
int TTaskWizard::nextId() const {
  switch (currentId()) {
    case ProgramPage: return TriggerPage;
    case TriggerPage: return SelectedTrigger() == TaskTrigger::AtStartup ? AccountPage : MomentPage;
    case MomentPage: return AccountPage;
    default: return -1;
  }
}

// QWizard calls this when Next or Finish is pressed; returning false keeps the current page open.
// The program page checks only the name and program, the trigger page always passes, and the
// moment and account pages check the whole task.
bool TTaskWizard::validateCurrentPage() {
  ScheduledTask task = Task();
  if (currentId() == ProgramPage) {
    // The name and program alone; the moment is checked on its own page.
    task.Schedule = TaskSchedule{};
  } else if (currentId() == TriggerPage) {
    return true;
  }
  QString message;
  try {
    ValidateTask(task);
  } catch (const ETaskSchedulerError& e) {
    message = QString::fromStdString(e.what());
  }
  // Replaces ValidateTask's message with a clearer one for a monthly task that has days but no
  // month; with no days either, ValidateTask's own message stays.
  if (task.Schedule.Trigger == TaskTrigger::Monthly && task.Schedule.Months == std::vector<int>{0} &&
      !task.Schedule.MonthDays.empty())
    message = QStringLiteral("Please choose at least one month.");
  if (!message.isEmpty()) {
    // The reason is also kept in the account page's error label, next to the summary, as well as
    // in the warning box.
    lblError_->setText(message);
    Prompts().Warn(this, QString::fromLatin1(kTitle), message);
    return false;
  }
  // Clears a reason left by an earlier refusal.
  lblError_->clear();
  return true;
}

// Three lines: the name, DescribeSchedule's text for the schedule, and the program.
void TTaskWizard::UpdateSummary() {
  const ScheduledTask task = Task();
  lblSummary_->setText(QString::fromStdString(task.Name) + QStringLiteral("\n") +
                       QString::fromStdString(DescribeSchedule(task.Schedule)) + QStringLiteral("\n") +
                       QString::fromStdString(task.Program));
}

// Opens at the current program text; ExistingFile allows only a file that exists, and cancelling
// leaves the field as it was.
void TTaskWizard::BrowseProgram() {
  QFileDialog dialog(this, QStringLiteral("Program"), edtProgram_->text(),
                     QStringLiteral("Shell scripts (*.sh);;All files (*)"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    edtProgram_->setText(dialog.selectedFiles().first());
}

}  // namespace velmora
