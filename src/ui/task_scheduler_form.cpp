/*
 * Manages scheduled tasks through a TaskScheduler: it lists, creates, changes, deletes and runs
 * them. Every operation goes through Start, which marks the window busy and runs the operation,
 * and optionally a fresh List, on a worker thread under a shared mutex. Back on the window thread,
 * Start stores the listed tasks, redraws them while keeping the previous selection by name, sets
 * the status line, warns on error and emits operationFinished. tasks_ and the list rows keep the
 * same order, so SelectedTask maps a row index straight to a task. The wizards for new and changed
 * tasks start an operation only when they are accepted.
 */
#include "ui/task_scheduler_form.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <ctime>
#include <exception>

#include "ui/background_work.h"
#include "ui/dialog_prompts.h"
#include "ui/task_wizard.h"

namespace velmora {

namespace {

constexpr const char* kTitle = "Task Scheduler";
// These values are the column indexes of the tree.
enum Column { NameColumn, ScheduleColumn, ProgramColumn, StateColumn };

// What a worker thread hands back to the window.
struct Outcome {
  // Listed is true only when List succeeded. Error holds the first failure, from the work or from
  // the listing.
  bool Listed = false;
  std::vector<ScheduledTask> Tasks;
  std::string Error;
};

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Gives the program followed by each argument, each quoted by ShellQuote and preceded by a space.
QString CommandText(const ScheduledTask& task) {
  QString text = Q(task.Program);
  for (const std::string& argument : task.Arguments) text += QLatin1Char(' ') + Q(ShellQuote(argument));
  return text;
}

}  // namespace

TTaskSchedulerForm::TTaskSchedulerForm(QWidget* parent, std::unique_ptr<TaskScheduler> scheduler)
    : QDialog(parent),
      scheduler_(scheduler ? std::move(scheduler) : NewDefaultTaskScheduler()),
      schedulerLock_(std::make_shared<std::mutex>()) {
  setObjectName(QStringLiteral("TaskSchedulerForm"));
  setWindowTitle(QString::fromLatin1(kTitle));
  setSizeGripEnabled(true);

  lvTasks_ = new QTreeWidget(this);
  lvTasks_->setObjectName(QStringLiteral("lvTasks"));
  lvTasks_->setHeaderLabels({QStringLiteral("Task"), QStringLiteral("Schedule"), QStringLiteral("Program"),
                             QStringLiteral("State")});
  lvTasks_->setRootIsDecorated(false);
  lvTasks_->setUniformRowHeights(true);
  lvTasks_->setAllColumnsShowFocus(true);
  lvTasks_->setSelectionMode(QAbstractItemView::SingleSelection);
  const int em = fontMetrics().averageCharWidth();
  lvTasks_->setMinimumSize(em * 90, fontMetrics().height() * 12);
  lvTasks_->header()->resizeSection(NameColumn, em * 18);
  lvTasks_->header()->resizeSection(ScheduleColumn, em * 28);
  lvTasks_->header()->resizeSection(ProgramColumn, em * 34);

  auto* buttons = new QVBoxLayout;
  auto addButton = [this, buttons](const QString& caption, const QString& name) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    // Turning off auto-default keeps Enter from pressing whichever button has focus.
    button->setAutoDefault(false);
    buttons->addWidget(button);
    return button;
  };
  btnRefresh_ = addButton(QStringLiteral("&Refresh"), QStringLiteral("btnRefresh"));
  btnNew_ = addButton(QStringLiteral("&New..."), QStringLiteral("btnNew"));
  btnProperties_ = addButton(QStringLiteral("&Properties..."), QStringLiteral("btnProperties"));
  btnDelete_ = addButton(QStringLiteral("&Delete"), QStringLiteral("btnDelete"));
  btnRun_ = addButton(QStringLiteral("R&un"), QStringLiteral("btnRun"));
  buttons->addStretch(1);
  btnClose_ = addButton(QStringLiteral("&Close"), QStringLiteral("btnClose"));

  lblStatus_ = new QLabel(this);
  lblStatus_->setObjectName(QStringLiteral("lblStatus"));
  lblStatus_->setWordWrap(true);
  lblStatus_->setTextFormat(Qt::PlainText);
  pbBusy_ = new QProgressBar(this);
  pbBusy_->setObjectName(QStringLiteral("pbBusy"));
  // A range of 0 to 0 makes the bar an endless busy indicator instead of a percentage.
  pbBusy_->setRange(0, 0);
  pbBusy_->setTextVisible(false);
  pbBusy_->setMaximumWidth(em * 16);
  pbBusy_->setVisible(false);

  auto* top = new QHBoxLayout;
  top->addWidget(lvTasks_, 1);
  top->addLayout(buttons);
  auto* status = new QHBoxLayout;
  status->addWidget(lblStatus_, 1);
  status->addWidget(pbBusy_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(status);

  connect(btnRefresh_, &QPushButton::clicked, this, &TTaskSchedulerForm::Refresh);
  connect(btnNew_, &QPushButton::clicked, this, [this] { NewTask(); });
  connect(btnProperties_, &QPushButton::clicked, this, [this] { Properties(); });
  connect(btnDelete_, &QPushButton::clicked, this, &TTaskSchedulerForm::DeleteSelected);
  connect(btnRun_, &QPushButton::clicked, this, &TTaskSchedulerForm::RunSelected);
  connect(btnClose_, &QPushButton::clicked, this, &QDialog::accept);
  connect(lvTasks_, &QTreeWidget::itemSelectionChanged, this, &TTaskSchedulerForm::UpdateButtons);
  connect(lvTasks_, &QTreeWidget::itemDoubleClicked, this, [this] { Properties(); });

  // The buttons are set from the empty list first; Refresh then marks the window busy while the
  // first list is read.
  UpdateButtons();
  Refresh();
}

TTaskSchedulerForm::~TTaskSchedulerForm() = default;

void TTaskSchedulerForm::Start(const QString& what, std::function<void(TaskScheduler&)> work, bool thenList,
                               const QString& done) {
  // busy_ stays true until the completion callback. It disables the buttons and makes Refresh,
  // Properties, DeleteSelected and RunSelected return at once.
  busy_ = true;
  lblStatus_->setText(what);
  pbBusy_->setVisible(true);
  UpdateButtons();
  // The selected name is taken before the run, so ShowTasks can select the same task again after
  // the list is rebuilt.
  const QString selected = lvTasks_->currentItem() != nullptr ? lvTasks_->currentItem()->text(NameColumn) : QString();
  auto outcome = std::make_shared<Outcome>();
  // The scheduler and its lock are shared with the worker, so closing the
  // window while it runs leaves it nothing dangling.
  RunInBackground(
      this,
      [scheduler = scheduler_, lock = schedulerLock_, work = std::move(work), thenList, outcome] {
        // The worker holds copies of the scheduler and mutex pointers, so only one worker uses the
        // scheduler at a time, even one left over from a closed window.
        std::lock_guard<std::mutex> guard(*lock);
        try {
          if (work) work(*scheduler);
        } catch (const std::exception& e) {
          outcome->Error = e.what();
        }
        // The list is read even after the work failed, so the window shows the state the failed
        // operation left.
        if (thenList) {
          try {
            outcome->Tasks = scheduler->List();
            outcome->Listed = true;
          } catch (const std::exception& e) {
            // A listing error is kept only when the work itself raised none.
            if (outcome->Error.empty()) outcome->Error = e.what();
          }
        }
      },
      [this, outcome, selected, done](const QString& error) {
        // An error reported by the background runner is used only when the worker recorded none.
        if (outcome->Error.empty() && !error.isEmpty()) outcome->Error = error.toStdString();
        busy_ = false;
        pbBusy_->setVisible(false);
        // tasks_ is replaced only by a successful listing; otherwise the rows shown before stay.
        if (outcome->Listed) {
          tasks_ = outcome->Tasks;
          ShowTasks(selected);
        }
        const bool ok = outcome->Error.empty();
        // The status shows the error, else the done text, else a count: "1 task." for one task, "0
        // tasks." for none, "3 tasks." for three.
        if (!ok)
          lblStatus_->setText(Q(outcome->Error));
        else if (!done.isEmpty())
          lblStatus_->setText(done);
        else
          lblStatus_->setText(tasks_.size() == 1 ? QStringLiteral("1 task.")
                                                 : QStringLiteral("%1 tasks.").arg(tasks_.size()));
        UpdateButtons();
        // The warning comes after the status line and buttons are updated, so the window is
        // already out of its busy state behind the message.
        if (!ok) Prompts().Warn(this, QString::fromLatin1(kTitle), Q(outcome->Error));
        emit operationFinished(ok);
      });
}

void TTaskSchedulerForm::Refresh() {
  if (busy_) return;
  // Refresh passes no work, so the run does only the listing that thenList asks for.
  Start(QStringLiteral("Reading the task list..."), {});
}

void TTaskSchedulerForm::ShowTasks(const QString& keepSelected) {
  lvTasks_->clear();
  // The time is read once, so every row's Expired or Ready state is judged against the same
  // moment.
  const std::time_t now = std::time(nullptr);
  QTreeWidgetItem* current = nullptr;
  for (const ScheduledTask& task : tasks_) {
    auto* item = new QTreeWidgetItem(lvTasks_);
    item->setText(NameColumn, Q(task.Name));
    item->setText(ScheduleColumn, Q(DescribeSchedule(task.Schedule)));
    item->setText(ProgramColumn, CommandText(task));
    item->setToolTip(ProgramColumn, CommandText(task));
    item->setText(StateColumn, IsTaskExpired(task.Schedule, now) ? QStringLiteral("Expired") : QStringLiteral("Ready"));
    // When several tasks share the selected name, the last matching row wins.
    if (item->text(NameColumn) == keepSelected) current = item;
  }
  // Otherwise the first row becomes current; an empty list leaves no current item.
  if (current == nullptr && lvTasks_->topLevelItemCount() > 0) current = lvTasks_->topLevelItem(0);
  if (current != nullptr) lvTasks_->setCurrentItem(current);
  UpdateButtons();
}

void TTaskSchedulerForm::UpdateButtons() {
  const bool selected = SelectedTask() != nullptr;
  btnRefresh_->setEnabled(!busy_);
  btnNew_->setEnabled(!busy_);
  btnProperties_->setEnabled(!busy_ && selected);
  btnDelete_->setEnabled(!busy_ && selected);
  btnRun_->setEnabled(!busy_ && selected);
}

const ScheduledTask* TTaskSchedulerForm::SelectedTask() const {
  const QTreeWidgetItem* item = lvTasks_->currentItem();
  // A current item that is not also selected counts as no selection.
  if (item == nullptr || !item->isSelected()) return nullptr;
  const int row = lvTasks_->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item));
  // The row must also be within tasks_, so a row the list does not match yields nullptr.
  if (row < 0 || static_cast<std::size_t>(row) >= tasks_.size()) return nullptr;
  return &tasks_[static_cast<std::size_t>(row)];
}

// Selects the first row with this name and returns false when no row has it.
bool TTaskSchedulerForm::SelectTask(const QString& name) {
  for (int i = 0; i < lvTasks_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = lvTasks_->topLevelItem(i);
    if (item->text(NameColumn) == name) {
      lvTasks_->setCurrentItem(item);
      item->setSelected(true);
      return true;
    }
  }
  return false;
}

TTaskWizard* TTaskSchedulerForm::NewTask(const ScheduledTask& proposed) {
  auto* wizard = new TTaskWizard(this, proposed);
  OpenWizard(wizard, QString());
  return wizard;
}

TTaskWizard* TTaskSchedulerForm::Properties() {
  const ScheduledTask* task = SelectedTask();
  // Returns nullptr and opens nothing when no task is selected or an operation is running.
  if (task == nullptr || busy_) return nullptr;
  auto* wizard = new TTaskWizard(this, *task);
  wizard->setWindowTitle(QStringLiteral("Properties of ") + Q(task->Name));
  OpenWizard(wizard, Q(task->Name));
  return wizard;
}

void TTaskSchedulerForm::OpenWizard(TTaskWizard* wizard, const QString& originalName) {
  // The wizard deletes itself when closed, so the pointer returned by NewTask or Properties is
  // valid only until then.
  wizard->setAttribute(Qt::WA_DeleteOnClose);
  connect(wizard, &QDialog::accepted, this, [this, wizard, originalName] {
    const ScheduledTask task = wizard->Task();
    // An empty original name means a new task. Otherwise Update gets the name the task had when
    // the wizard opened, since the wizard may have changed task.Name.
    if (originalName.isEmpty()) {
      Start(QStringLiteral("Creating task ") + Q(task.Name) + QStringLiteral("..."),
            [task](TaskScheduler& scheduler) { scheduler.Create(task); });
    } else {
      const std::string name = originalName.toStdString();
      Start(QStringLiteral("Changing task ") + originalName + QStringLiteral("..."),
            [name, task](TaskScheduler& scheduler) { scheduler.Update(name, task); });
    }
  });
  // open() shows the wizard window-modal and returns at once; the work starts only from the
  // accepted handler.
  wizard->open();
}

void TTaskSchedulerForm::DeleteSelected() {
  const ScheduledTask* task = SelectedTask();
  if (task == nullptr || busy_) return;
  // The name is copied so the confirmation and the lambda do not depend on tasks_, which the next
  // listing replaces.
  const std::string name = task->Name;
  if (!Prompts().Confirm(this, QString::fromLatin1(kTitle),
                         QStringLiteral("Delete the task ") + Q(name) + QStringLiteral("?")))
    return;
  Start(QStringLiteral("Deleting task ") + Q(name) + QStringLiteral("..."),
        [name](TaskScheduler& scheduler) { scheduler.Delete(name); });
}

void TTaskSchedulerForm::RunSelected() {
  const ScheduledTask* task = SelectedTask();
  if (task == nullptr || busy_) return;
  const std::string name = task->Name;
  // thenList is false because starting a task does not change the list. The done text, e.g. "Task
  // Backup started.", replaces the count on the status line.
  Start(QStringLiteral("Starting task ") + Q(name) + QStringLiteral("..."),
        [name](TaskScheduler& scheduler) { scheduler.Run(name); }, false,
        QStringLiteral("Task ") + Q(name) + QStringLiteral(" started."));
}

}  // namespace velmora
