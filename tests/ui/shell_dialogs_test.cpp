// The dialogs around sessions, batch files and scheduled tasks, driven as a
// person would: fields typed, buttons clicked, modal dialogs answered.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/logon_batch_file_creator.h"
#include "mongo/mongo_logon.h"
#include "platform/crontab_task_scheduler.h"
#include "platform/ini_file.h"
#include "platform/task_scheduler.h"
#include "session/convert_type_options.h"
#include "session/session_manager.h"
#include "session/task_session.h"
#include "source/db_logon_option.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"
#include "ui/dialog_prompts.h"
#include "ui/logon_batch_file_create_dlg.h"
#include "ui/session_save_dlg.h"
#include "ui/task_scheduler_form.h"
#include "ui/task_wizard.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using velmora::testing::EnvGuard;
using velmora::testing::TempDir;

// Two distinct values, so a search of dialog texts, scripts and session files can tell which
// logon's password turned up.
constexpr const char* kSourcePassword = "s3cr3t-dbf-pw";
constexpr const char* kTargetPassword = "s3cr3t-mongo-pw";

// The stream is opened in binary mode so CRLF session text lands byte for byte, and the temporary
// stream is closed at the end of its statement, before chmod sets the exact mode bits; scripts
// written here rely on 0700 to be runnable.
void WriteFile(const fs::path& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

// A session with no option groups of its own: enough for the save dialog and
// the session file.
class BareSession : public TTaskSession {
 public:
  // The "uld" extension and "Convert" section given here are what the save test later expects in
  // my_orders.uld.
  BareSession() : type_(TConvertTypeOptions::FromConvertType("TableToMongoCollection")) {
    ApplyFileSetting({"TableToCollectionSessions", "Table To Collection Session(*.uld)|*.uld", "uld", "Convert"});
  }
  void Initialize(TConvertSessionObjectFactory&, std::unique_ptr<TConvertTypeOptions>) override {}
  // Equals and IsBlank return false whatever the input, so this session always counts as differing
  // from others and as holding content.
  bool Equals(const TTaskSession&) const override { return false; }
  bool IsBlank() const override { return false; }
  std::unique_ptr<TTaskSession> NewEmpty() const override { return std::make_unique<BareSession>(); }
  // The CRLF here is what the dialogs reshape: the save label expects "From : orders  To : orders"
  // and the save question expects "From : orders\nTo : orders".
  std::string Description() const override { return "From : orders\r\nTo : orders"; }
  // The pointer is owned by type_ and stays valid only while this session lives.
  std::vector<TDataConvertModel*> Models() const override { return {type_.get()}; }
  TConvertTypeOptions& TypeOptions() const override { return *type_; }

 private:
  std::unique_ptr<TConvertTypeOptions> type_;
};

// Calls `step` with the modal dialog of type T once it is shown (the caller
// then runs the code that opens it).
template <class T>
void WhenModal(std::function<void(T&)> step) {
  // The pending timer holds the attempt; the attempt holds itself only weakly.
  auto attempt = std::make_shared<std::function<void(int)>>();
  // Only the queued timer lambdas hold a strong reference; the attempt sees itself through this
  // weak pointer, because a shared pointer captured in its own body would form a cycle that is
  // never freed.
  std::weak_ptr<std::function<void(int)>> self = attempt;
  *attempt = [self, step](int left) {
    // qobject_cast yields null both when no modal widget is up and when the modal one is of
    // another type, so either case waits and tries again.
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
      step(*dialog);
    } else if (left > 0) {
      // lock() succeeds here because the timer lambda that is running this attempt still holds a
      // strong reference; 250 tries at 20 ms give the dialog about five seconds to appear.
      QTimer::singleShot(20, [again = self.lock(), left] { (*again)(left - 1); });
    } else {
      // Any other modal widget is closed so the caller's blocking call can return instead of
      // waiting forever.
      ADD_FAILURE() << "no modal dialog appeared";
      if (QWidget* other = QApplication::activeModalWidget()) other->close();
    }
  };
  // A zero delay still fires only once an event loop runs, which is the modal loop the caller
  // starts next; so WhenModal must be called before the code that opens the dialog.
  QTimer::singleShot(0, [attempt] { (*attempt)(250); });
}

// A fake crontab: keeps the table in a file, answers like the real program
// ("no crontab for ..." while there is none).
struct FakeCrontab {
  // Members are built in declaration order, so table and program exist before the guard points
  // VELMORA_CRONTAB at the script. The script prints the table for "-l", or fails with "no crontab
  // for tester" when there is no table file; any other first argument is read as a file whose
  // contents replace the table.
  explicit FakeCrontab(const TempDir& dir)
      : table(dir / "crontab table"), program(dir / "fake crontab"), guard("VELMORA_CRONTAB", program.string()) {
    WriteFile(program,
              "#!/bin/sh\n"
              "table='" + table.string() + "'\n"
              "case \"$1\" in\n"
              "  -l) [ -f \"$table\" ] || { echo \"no crontab for tester\" >&2; exit 1; }; cat \"$table\" ;;\n"
              "  *) cat \"$1\" > \"$table\" ;;\n"
              "esac\n",
              0700);
  }
  fs::path table;
  fs::path program;
  EnvGuard guard;
};

// Keeps the user's folders, editors and message boxes out of the tests and
// records what would have been shown.
class ShellDialogsTest : public ::testing::Test {
 protected:
  // dir_ is declared first, so it exists before the environment guards point HOME and the XDG
  // folders inside it; the documents folder set here is where the save test later finds
  // docs/Velmora.
  ShellDialogsTest()
      : home_("HOME", dir_.path().string()),
        config_("XDG_CONFIG_HOME", (dir_ / "config").string()),
        data_("XDG_DATA_HOME", (dir_ / "data").string()),
        docs_("XDG_DOCUMENTS_DIR", (dir_ / "docs").string()),
        crontab_(dir_) {
    // Each prompt is swapped for a recorder that keeps the shown text. Confirm answers with
    // answer_, which tests flip between calls.
    DialogPrompts& prompts = Prompts();
    prompts.Inform = [this](QWidget*, const QString&, const QString& text) { informed_.push_back(text.toStdString()); };
    prompts.Warn = [this](QWidget*, const QString&, const QString& text) { warned_.push_back(text.toStdString()); };
    prompts.Confirm = [this](QWidget*, const QString&, const QString& text) {
      asked_.push_back(text.toStdString());
      return answer_;
    };
    prompts.OpenTextFile = [this](const QString& file) { opened_.push_back(file.toStdString()); };

    // The DBF source database is this folder, so it must exist; the panel test looks for "tables"
    // in the source parameters.
    fs::create_directories(dir_ / "tables");
    source_.SetDatabase((dir_ / "tables").string());
    source_.SetUsername("ann");
    source_.SetPassword(kSourcePassword);
    // These target values are the ones later read back from the session file and looked for in the
    // target panel.
    target_.Host = "127.0.0.1";
    target_.Port = 27018;
    target_.Database = "sales";
    target_.Username = "bob";
    target_.SetPassword(kTargetPassword);
  }
  // The prompt lambdas capture this, so ResetPrompts runs before the fixture's members are
  // destroyed.
  ~ShellDialogsTest() override { ResetPrompts(); }

  // Waits for the task list's current scheduler call to end.
  static bool WaitIdle(TTaskSchedulerForm& form) {
    // The spy is attached before Busy is checked. The loop returns true at once when idle, and
    // keeps waiting while another call is still running. Each wait runs the event loop, which lets
    // the worker's result reach the form. It returns false if a single wait passes 10 s with no
    // finish signal.
    QSignalSpy finished(&form, &TTaskSchedulerForm::operationFinished);
    while (form.Busy())
      if (!finished.wait(10000)) return false;
    return true;
  }

  TempDir dir_;
  EnvGuard home_;
  EnvGuard config_;
  EnvGuard data_;
  EnvGuard docs_;
  FakeCrontab crontab_;
  TDBFDBLogonOption source_;
  TMongoLogonOption target_;
  std::vector<std::string> informed_;
  std::vector<std::string> warned_;
  std::vector<std::string> asked_;
  std::vector<std::string> opened_;
  bool answer_ = true;
};

// ---- every control the dialogs are known by --------------------------------

struct NamedControl {
  // Looked up with findChild by object name.
  const char* objectName;
  const char* caption;  // the button's text; nullptr: not a button
};

// One row per dialog: the name MakeDialog knows it by, its expected window title and its controls.
struct DialogControls {
  const char* dialog;
  const char* title;
  std::vector<NamedControl> controls;
};

// Adds 50 box names (7 week days 0–6, 31 month days, 12 months) to the 12 fixed controls, 62 in
// all.
std::vector<NamedControl> WizardControls() {
  std::vector<NamedControl> controls = {{"edtTaskName", nullptr}, {"edtProgram", nullptr},  {"btnProgram", "..."},
                                        {"rbOneTime", nullptr},   {"rbDaily", nullptr},     {"rbWeekly", nullptr},
                                        {"rbMonthly", nullptr},   {"rbAtStartup", nullptr}, {"tmeStart", nullptr},
                                        {"dteStart", nullptr},    {"lblAccount", nullptr},  {"lblSummary", nullptr}};
  // NamedControl keeps raw pointers, so the names live in a static vector that outlives every
  // returned list. It is filled once, on the first call, and never changed, so its c_str()
  // pointers stay valid.
  static std::vector<std::string> names;
  if (names.empty()) {
    for (int d = 0; d < 7; ++d) names.push_back("chkWeekDay" + std::to_string(d));
    for (int d = 1; d <= 31; ++d) names.push_back("chkMonthDay" + std::to_string(d));
    for (int m = 1; m <= 12; ++m) names.push_back("chkMonth" + std::to_string(m));
  }
  for (const std::string& name : names) controls.push_back({name.c_str(), nullptr});
  return controls;
}

// Captions are the raw button text, so they keep Qt's '&' mnemonic markers and the doubled '&&'
// that shows one ampersand.
std::vector<DialogControls> AllDialogControls() {
  return {
      {"SessionSaveDlg",
       "Save Session",
       {{"lblSession", nullptr},
        {"edtFileName", nullptr},
        {"btnBrowse", "..."},
        {"btnOK", "OK"},
        {"btnSaveAndMakeBatchFile", "Save && Make Batch File"},
        {"btnCancel", "Cancel"}}},
      {"LogonBatchFileCreateDlg",
       "Create Batch File",
       {{"edtSessionFile", nullptr},
        {"edtLogFile", nullptr},
        {"edtBatchFile", nullptr},
        {"btnSessionFile", "..."},
        {"btnLogFile", "..."},
        {"btnBatchFile", "..."},
        {"pnlSource", nullptr},
        {"pnlSourceType", nullptr},
        {"pnlSourceParams", nullptr},
        {"pnlTarget", nullptr},
        {"pnlTargetType", nullptr},
        {"pnlTargetParams", nullptr},
        {"chkStorePasswords", nullptr},
        {"btnOK", "OK"},
        {"btnCreateAndSchedule", "Create && Schedule Task"},
        {"btnCancel", "Cancel"}}},
      {"TaskSchedulerForm",
       "Task Scheduler",
       {{"lvTasks", nullptr},
        {"btnRefresh", "&Refresh"},
        {"btnNew", "&New..."},
        {"btnProperties", "&Properties..."},
        {"btnDelete", "&Delete"},
        {"btnRun", "R&un"},
        {"btnClose", "&Close"},
        {"lblStatus", nullptr}}},
      {"TaskWizard", "Scheduled task wizard", WizardControls()},
  };
}

// Inherits the fixture, so the fake crontab and the recorded prompts are in place for every dialog
// built here.
class DialogControlsTest : public ShellDialogsTest, public ::testing::WithParamInterface<DialogControls> {
 protected:
  // Any name other than the first three builds the wizard, which is how "TaskWizard" is reached.
  std::unique_ptr<QWidget> MakeDialog(const std::string& name) {
    if (name == "SessionSaveDlg") return std::make_unique<TSessionSaveDlg>(nullptr, session_);
    if (name == "LogonBatchFileCreateDlg") return std::make_unique<TLogonBatchFileCreateDlg>(nullptr, creator_, *options_);
    if (name == "TaskSchedulerForm") {
      // The form starts reading the crontab at once, so the test waits for that read to end before
      // it looks at the controls and destroys the form.
      auto form = std::make_unique<TTaskSchedulerForm>(nullptr);
      WaitIdle(*form);
      return form;
    }
    return std::make_unique<TTaskWizard>(nullptr, ScheduledTask{});
  }

  BareSession session_;
  // Points at the base fixture's logons, which are built before this derived class's members.
  // options_ is declared after creator_, so it is created from a finished creator.
  TLogonBatchFileCreator creator_{&source_, &target_};
  std::unique_ptr<TLogonBatchOptions> options_ = creator_.CreateOptions();
};

// Every named control must exist, and any control with a caption must also be a button with
// exactly that text. The ASSERT stops at the first missing control and names it.
TEST_P(DialogControlsTest, EveryNamedControlExists) {
  const DialogControls& expected = GetParam();
  std::unique_ptr<QWidget> dialog = MakeDialog(expected.dialog);
  EXPECT_EQ(dialog->windowTitle().toStdString(), expected.title);
  for (const NamedControl& control : expected.controls) {
    auto* widget = dialog->findChild<QWidget*>(QString::fromLatin1(control.objectName));
    ASSERT_NE(widget, nullptr) << control.objectName;
    if (control.caption != nullptr) {
      auto* button = qobject_cast<QAbstractButton*>(widget);
      ASSERT_NE(button, nullptr) << control.objectName;
      EXPECT_EQ(button->text().toStdString(), control.caption) << control.objectName;
    }
  }
}

// Each dialog's name becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(ShellDialogs, DialogControlsTest, ::testing::ValuesIn(AllDialogControls()),
                         [](const ::testing::TestParamInfo<DialogControls>& info) { return info.param.dialog; });

// ---- the batch-file dialog ----------------------------------------------------

TEST_F(ShellDialogsTest, BatchFilePanelsShowTheLogonsWithoutPasswords) {
  // Shows both logon panels and then checks that neither password appears anywhere in the dialog.
  TLogonBatchFileCreator creator(&source_, &target_);
  auto options = creator.CreateOptions();
  TLogonBatchFileCreateDlg dialog(nullptr, creator, *options);
  dialog.show();
  const QString sourceType = dialog.findChild<QLabel*>("pnlSourceType")->text();
  const QString targetType = dialog.findChild<QLabel*>("pnlTargetType")->text();
  EXPECT_EQ(sourceType.toStdString(), "DBF (Source DB)");
  EXPECT_EQ(targetType.toStdString(), "Mongo (Target DB)");
  EXPECT_TRUE(dialog.findChild<QLabel*>("pnlSourceParams")->text().contains("tables"));
  EXPECT_TRUE(dialog.findChild<QLabel*>("pnlTargetParams")->text().contains("127.0.0.1"));
  // No text, tooltip or title of the dialog holds a password.
  for (QWidget* widget : dialog.findChildren<QWidget*>()) {
    QStringList texts = {widget->toolTip(), widget->windowTitle(), widget->accessibleName()};
    if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) texts << edit->text();
    if (auto* box = qobject_cast<QGroupBox*>(widget)) texts << box->title();
    for (const QString& text : texts) {
      EXPECT_FALSE(text.contains(kSourcePassword)) << widget->objectName().toStdString();
      EXPECT_FALSE(text.contains(kTargetPassword)) << widget->objectName().toStdString();
    }
  }
}

TEST_F(ShellDialogsTest, BatchFileOkRefusesAnEmptyLogFileAndWritesNothing) {
  // The session bytes are written first and compared again at the end, proving the refused OK
  // neither rewrites the session nor makes the batch file.
  const fs::path session = dir_ / "orders.uld";
  WriteFile(session, "[Convert]\r\nConvertType=TableToMongoCollection\r\n", 0644);
  TLogonBatchFileCreator creator(&source_, &target_);
  // Options made for a session fill in the log and batch file names, so the log field is cleared
  // by hand here.
  auto options = creator.CreateOptionsFor(session.string());
  TLogonBatchFileCreateDlg dialog(nullptr, creator, *options);
  dialog.show();
  dialog.LogFileEdit()->clear();
  QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  EXPECT_EQ(warned_, std::vector<std::string>{"Please enter log file name."});
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(fs::exists(dir_ / "orders.sh"));
  EXPECT_EQ(testing::FileBytes(session), "[Convert]\r\nConvertType=TableToMongoCollection\r\n");
}

TEST_F(ShellDialogsTest, BatchFileOkWritesAnOwnerOnlyScriptThatReplaysTheSession) {
  // A folder with a blank and a session name with single quotes test the quoting of every path the
  // script uses.
  const fs::path folder = dir_ / "my sessions";
  fs::create_directories(folder);
  const fs::path session = folder / "orders 'q'.uld";
  WriteFile(session, "[Convert]\r\nConvertType=TableToMongoCollection\r\n", 0644);
  // The program the script starts: here one that records its arguments.
  const fs::path program = dir_ / "velmora";
  const fs::path seen = dir_ / "arguments";
  WriteFile(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + ShellQuote(seen.string()) + "\n", 0700);

  TLogonBatchFileCreator creator(&source_, &target_);
  auto options = creator.CreateOptions();
  options->SetProgramPath(program.string());
  TLogonBatchFileCreateDlg dialog(nullptr, creator, *options);
  dialog.show();
  // Typing the session file names the other two after it.
  QTest::keyClicks(dialog.SessionFileEdit(), QString::fromStdString(session.string()));
  EXPECT_EQ(dialog.LogFileEdit()->text().toStdString(), (folder / "orders 'q'.log").string());
  EXPECT_EQ(dialog.BatchFileEdit()->text().toStdString(), (folder / "orders 'q'.sh").string());
  QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);

  const fs::path script = folder / "orders 'q'.sh";
  // An OK that works shows no warning, one "Created" message naming the script, opens the script
  // once and accepts the dialog.
  EXPECT_TRUE(warned_.empty()) << warned_.front();
  EXPECT_EQ(informed_, std::vector<std::string>{"File " + script.string() + " Created."});
  EXPECT_EQ(opened_, std::vector<std::string>{script.string()});
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_TRUE(fs::exists(script));
  // Only the permission bits are compared: the script must be 0700.
  EXPECT_EQ(fs::status(script).permissions() & fs::perms::all, fs::perms::owner_all);
  const std::string text = testing::FileBytes(script);
  EXPECT_EQ(text.find(kSourcePassword), std::string::npos);
  EXPECT_EQ(text.find(kTargetPassword), std::string::npos);

  // Run as a scheduler runs it: elsewhere, with nothing but the script.
  ASSERT_EQ(std::system(("cd / && env -i " + ShellQuote(script.string())).c_str()), 0);
  // Exactly two argument lines are expected, session and log file, so the command line carries no
  // logon.
  EXPECT_EQ(testing::FileBytes(seen), "session=" + session.string() + "\nlogfile=" + (folder / "orders 'q'.log").string() + "\n");
  // The session file now holds both logons, so the command line needs no
  // logon argument; the passwords are there only enciphered.
  TDBFDBLogonOption sourceBack;
  // Read back through the same logon class: the password comes back equal to the original, while
  // the raw file bytes below do not contain it.
  sourceBack.LoadFromIni(session.string(), "SourceDB");
  EXPECT_EQ(sourceBack.Database(), source_.Database());
  EXPECT_EQ(sourceBack.Password(), kSourcePassword);
  TMongoLogonOption targetBack;
  targetBack.LoadFromIni(session.string(), "TargetDB");
  EXPECT_EQ(targetBack.Host, "127.0.0.1");
  EXPECT_EQ(targetBack.Port, 27018);
  EXPECT_EQ(targetBack.Password(), kTargetPassword);
  const std::string stored = testing::FileBytes(session);
  EXPECT_EQ(stored.find(kSourcePassword), std::string::npos);
  EXPECT_EQ(stored.find(kTargetPassword), std::string::npos);
  // After it holds the stored passwords, the session written as 0644 must be 0600.
  EXPECT_EQ(fs::status(session).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ShellDialogsTest, CreateAndScheduleTaskOpensTheWizardForTheScriptAndClosesWithTheTaskList) {
  const fs::path session = dir_ / "orders.uld";
  WriteFile(session, "[Convert]\r\n", 0644);
  // A user line is put in the table beforehand; it has to survive the new task being added.
  WriteFile(crontab_.table, "MAILTO=ann\n0 1 * * * /usr/bin/backup\n", 0600);
  TLogonBatchFileCreator creator(&source_, &target_);
  auto options = creator.CreateOptionsFor(session.string());
  TLogonBatchFileCreateDlg dialog(nullptr, creator, *options);
  dialog.show();
  // The dialog writes orders.sh first and then opens the task list, with the wizard filled in for
  // that script.
  QTest::mouseClick(dialog.ScheduleButton(), Qt::LeftButton);
  ASSERT_TRUE(fs::exists(dir_ / "orders.sh"));
  TTaskSchedulerForm* list = dialog.TaskList();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(WaitIdle(*list));
  auto* wizard = list->findChild<TTaskWizard*>();
  ASSERT_NE(wizard, nullptr);
  EXPECT_EQ(wizard->ProgramEdit()->text().toStdString(), (dir_ / "orders.sh").string());
  // The name is the session file's stem, and the trigger starts as daily.
  EXPECT_EQ(wizard->NameEdit()->text().toStdString(), "orders");
  EXPECT_TRUE(wizard->TriggerButton(TaskTrigger::Daily)->isChecked());
  // Three steps take the filled-in wizard to the account page, each page's check passing on the
  // values it was given.
  wizard->next();
  wizard->next();
  wizard->next();
  EXPECT_EQ(wizard->currentId(), TTaskWizard::AccountPage);
  EXPECT_EQ(wizard->findChild<QLabel*>("lblAccount")->text(), TTaskWizard::AccountName());
  QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
  // Finish starts a crontab write on the list; the wait lets it end before tasks and table are
  // read.
  ASSERT_TRUE(WaitIdle(*list));
  ASSERT_EQ(list->Tasks().size(), 1u);
  EXPECT_EQ(list->Tasks()[0].Program, (dir_ / "orders.sh").string());
  EXPECT_NE(testing::FileBytes(crontab_.table).find("0 1 * * * /usr/bin/backup\n"), std::string::npos);

  // Closing the task list also ends the batch dialog, which is then accepted and hidden.
  QTest::mouseClick(list->findChild<QPushButton*>("btnClose"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
}

// ---- the task list and the wizard ---------------------------------------------

TEST_F(ShellDialogsTest, WizardTaskAppearsInTheListAndIsDeletedAgain) {
  // The table is saved byte for byte so the test can show that adding and then deleting a task
  // gives it back unchanged.
  WriteFile(crontab_.table, "# the user's own lines stay\n*/5 * * * * /usr/bin/true\n", 0600);
  const std::string before = testing::FileBytes(crontab_.table);
  TTaskSchedulerForm form(nullptr);
  form.show();
  ASSERT_TRUE(WaitIdle(form));
  EXPECT_TRUE(form.Tasks().empty());

  // NewTask returns the wizard it opened, so the test drives it directly.
  TTaskWizard* wizard = form.NewTask();
  QTest::keyClicks(wizard->NameEdit(), "nightly-orders");
  QTest::keyClicks(wizard->ProgramEdit(), "/home/ann/orders run.sh");
  wizard->next();
  wizard->TriggerButton(TaskTrigger::Weekly)->setChecked(true);
  wizard->next();
  EXPECT_EQ(wizard->currentId(), TTaskWizard::MomentPage);
  wizard->TimeEdit()->setTime(QTime(6, 30));
  // Boxes 1 and 5 show as "Mon, Fri" and become "1,5" in the crontab day field, while 06:30
  // becomes minute 30, hour 6.
  wizard->WeekDayBox(1)->setChecked(true);
  wizard->WeekDayBox(5)->setChecked(true);
  wizard->next();
  EXPECT_TRUE(wizard->findChild<QLabel*>("lblSummary")->text().contains("Weekly on Mon, Fri at 06:30"));
  QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
  ASSERT_TRUE(WaitIdle(form));

  ASSERT_EQ(form.Tasks().size(), 1u);
  const ScheduledTask& task = form.Tasks()[0];
  EXPECT_EQ(task.Name, "nightly-orders");
  EXPECT_EQ(task.Program, "/home/ann/orders run.sh");
  EXPECT_EQ(task.Schedule.WeekDays, (std::vector<int>{1, 5}));
  EXPECT_EQ(form.TaskView()->topLevelItemCount(), 1);
  EXPECT_EQ(form.TaskView()->topLevelItem(0)->text(1).toStdString(), "Weekly on Mon, Fri at 06:30");
  // The program path holds a blank, so it is single-quoted in the line, and the line ends with a
  // marker comment naming the task.
  EXPECT_NE(testing::FileBytes(crontab_.table).find("30 6 * * 1,5 '/home/ann/orders run.sh' # velmora-task:nightly-orders"),
            std::string::npos);

  // Deleting asks first; "No" keeps the task.
  ASSERT_TRUE(form.SelectTask("nightly-orders"));
  // A "No" answer starts no scheduler call, so the form is not busy and the task stays; the
  // question is still recorded, giving two identical entries.
  answer_ = false;
  QTest::mouseClick(form.findChild<QPushButton*>("btnDelete"), Qt::LeftButton);
  EXPECT_FALSE(form.Busy());
  EXPECT_EQ(form.Tasks().size(), 1u);
  answer_ = true;
  QTest::mouseClick(form.findChild<QPushButton*>("btnDelete"), Qt::LeftButton);
  ASSERT_TRUE(WaitIdle(form));
  EXPECT_EQ(asked_, std::vector<std::string>(2, "Delete the task nightly-orders?"));
  EXPECT_TRUE(form.Tasks().empty());
  EXPECT_EQ(form.TaskView()->topLevelItemCount(), 0);
  EXPECT_EQ(testing::FileBytes(crontab_.table), before);
  EXPECT_TRUE(warned_.empty()) << warned_.front();
}

TEST_F(ShellDialogsTest, ATaskMadeWhileTheListIsStillReadIsListed) {
  TTaskSchedulerForm form(nullptr);
  // A task is made before that reading ends; WaitIdle then loops until both the read and the write
  // are done.
  EXPECT_TRUE(form.Busy());  // the first reading runs on a worker thread
  // The four fields are name, program, arguments and schedule; the schedule here is left default.
  TTaskWizard* wizard = form.NewTask({"early", "/srv/run.sh", {}, {}});
  wizard->next();
  wizard->next();
  wizard->next();
  QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
  ASSERT_TRUE(WaitIdle(form));
  ASSERT_EQ(form.Tasks().size(), 1u);
  EXPECT_EQ(form.Tasks()[0].Name, "early");
  EXPECT_TRUE(form.findChild<QPushButton*>("btnNew")->isEnabled());
}

TEST_F(ShellDialogsTest, PropertiesChangeTheTaskInPlace) {
  TTaskSchedulerForm form(nullptr);
  ASSERT_TRUE(WaitIdle(form));
  // Arguments and a monthly schedule are set so the comparison below proves every field survives
  // the trip through the crontab.
  ScheduledTask task{"monthly", "/srv/run.sh", {"--quiet"}, {}};
  task.Schedule.Trigger = TaskTrigger::Monthly;
  task.Schedule.Hour = 1;
  task.Schedule.Minute = 15;
  task.Schedule.MonthDays = {1, 15};
  task.Schedule.Months = {3, 6};
  TTaskWizard* created = form.NewTask(task);
  created->next();
  created->next();
  created->next();
  QTest::mouseClick(created->button(QWizard::FinishButton), Qt::LeftButton);
  ASSERT_TRUE(WaitIdle(form));
  ASSERT_EQ(form.Tasks(), std::vector<ScheduledTask>{task});

  ASSERT_TRUE(form.SelectTask("monthly"));
  TTaskWizard* wizard = form.Properties();
  ASSERT_NE(wizard, nullptr);
  // Months {3, 6} from the task check only those month boxes.
  EXPECT_TRUE(wizard->MonthBox(3)->isChecked());
  EXPECT_FALSE(wizard->MonthBox(4)->isChecked());
  wizard->next();
  wizard->TriggerButton(TaskTrigger::AtStartup)->setChecked(true);
  // The start-up trigger skips the moment page, and the arguments set earlier are kept.
  wizard->next();  // at start-up asks for no moment
  EXPECT_EQ(wizard->currentId(), TTaskWizard::AccountPage);
  QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
  ASSERT_TRUE(WaitIdle(form));
  ASSERT_EQ(form.Tasks().size(), 1u);
  EXPECT_EQ(form.Tasks()[0].Schedule.Trigger, TaskTrigger::AtStartup);
  EXPECT_EQ(form.Tasks()[0].Arguments, std::vector<std::string>{"--quiet"});
}

struct RefusedMoment {
  const char* name;
  // Moves the wizard to the right page and makes one field invalid there.
  std::function<void(TTaskWizard&)> change;
  const char* message;
};

class WizardRefusesTest : public ShellDialogsTest, public ::testing::WithParamInterface<RefusedMoment> {};

TEST_P(WizardRefusesTest, RefusedFieldsKeepTheWizardOnItsPage) {
  ScheduledTask task{"t", "/srv/run.sh", {}, {}};
  TTaskWizard wizard(nullptr, task);
  wizard.show();
  GetParam().change(wizard);
  // The page is read after the change, so it is the page holding the invalid field; next() must
  // stay there and warn exactly once.
  const int page = wizard.currentId();
  wizard.next();
  EXPECT_EQ(wizard.currentId(), page);
  EXPECT_EQ(warned_, std::vector<std::string>{GetParam().message});
}

INSTANTIATE_TEST_SUITE_P(
    TaskWizard, WizardRefusesTest,
    ::testing::Values(
        RefusedMoment{"NoName", [](TTaskWizard& w) { w.NameEdit()->clear(); }, "Please enter task name."},
        RefusedMoment{"NameWithBlank", [](TTaskWizard& w) { w.NameEdit()->setText("a b"); },
                      "Task name a b may hold only letters, digits, '.', '_' and '-'."},
        RefusedMoment{"RelativeProgram", [](TTaskWizard& w) { w.ProgramEdit()->setText("run.sh"); },
                      "Please give the program to run with its full path: run.sh"},
        RefusedMoment{"NoWeekDay",
                      [](TTaskWizard& w) {
                        // From the task page to the trigger page, choose weekly, then on to the
                        // moment page, where every week-day box is cleared.
                        w.next();
                        w.TriggerButton(TaskTrigger::Weekly)->setChecked(true);
                        w.next();
                        for (int d = 0; d < 7; ++d) w.WeekDayBox(d)->setChecked(false);
                      },
                      "Please choose at least one day of the week."},
        RefusedMoment{"NoMonth",
                      [](TTaskWizard& w) {
                        // The same route as for week days, but choosing monthly and clearing all
                        // twelve month boxes.
                        w.next();
                        w.TriggerButton(TaskTrigger::Monthly)->setChecked(true);
                        w.next();
                        for (int m = 1; m <= 12; ++m) w.MonthBox(m)->setChecked(false);
                      },
                      "Please choose at least one month."}),
    [](const ::testing::TestParamInfo<RefusedMoment>& info) { return info.param.name; });

TEST_F(ShellDialogsTest, AFailingCrontabEndsInTheStatusLine) {
  // The replacement fails for every call, reading and writing alike.
  WriteFile(crontab_.program, "#!/bin/sh\necho 'crontab: cannot connect to cron daemon' >&2\nexit 1\n", 0700);
  TTaskSchedulerForm form(nullptr);
  ASSERT_TRUE(WaitIdle(form));
  EXPECT_TRUE(form.StatusLabel()->text().contains("cannot connect to cron daemon")) << form.StatusLabel()->text().toStdString();
  // A failed read only goes to the status line, and Refresh stays enabled so it can be tried
  // again.
  EXPECT_TRUE(warned_.empty());  // reading the list: the status line tells
  EXPECT_TRUE(form.findChild<QPushButton*>("btnRefresh")->isEnabled());

  // A change the user asked for that fails is also shown as a message.
  TTaskWizard* wizard = form.NewTask({"t", "/srv/run.sh", {}, {}});
  wizard->next();
  wizard->next();
  wizard->next();
  QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
  ASSERT_TRUE(WaitIdle(form));
  // A failed write the user asked for gives exactly one warning, carrying crontab's error text.
  ASSERT_EQ(warned_.size(), 1u);
  EXPECT_NE(warned_[0].find("cannot connect to cron daemon"), std::string::npos) << warned_[0];
}

TEST_F(ShellDialogsTest, AMissingCrontabProgramIsNamed) {
  // This inner guard points VELMORA_CRONTAB at a path that does not exist, for this test only.
  EnvGuard missing("VELMORA_CRONTAB", (dir_ / "no such crontab").string());
  TTaskSchedulerForm form(nullptr);
  ASSERT_TRUE(WaitIdle(form));
  EXPECT_TRUE(form.StatusLabel()->text().contains("install the Debian package cron"))
      << form.StatusLabel()->text().toStdString();
}

// ---- the session save dialog ------------------------------------------------

TEST_F(ShellDialogsTest, SaveDialogShowsTheSessionAndRefusesABlankName) {
  BareSession session;
  TSessionSaveDlg dialog(nullptr, session);
  dialog.show();
  // The CRLF in the description shows as two spaces in the label.
  EXPECT_EQ(dialog.findChild<QLabel*>("lblSession")->text().toStdString(),
            "Save Session (From : orders  To : orders)");
  // A name of blanks alone counts as empty: the warning appears, the dialog stays open and no file
  // name is chosen.
  dialog.FileNameEdit()->setText("   ");
  QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  EXPECT_EQ(warned_, std::vector<std::string>{"Please choose/enter Sessoin file."});
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.Choice().FileName.empty());
}

TEST_F(ShellDialogsTest, SaveAndMakeBatchFileSavesThenOpensTheBatchFileDialogForTheFile) {
  BareSession session;
  TSessionManager manager;
  TLogonBatchFileCreator creator(&source_, &target_);
  std::vector<std::string> batchDialogs;
  // The batch-file dialog is swapped for a recorder of the three file names it would get.
  creator.SetDialogRunner([&](TLogonBatchFileCreator&, TLogonBatchOptions& options) {
    batchDialogs.push_back(options.SessionFile() + "|" + options.LogFile() + "|" + options.BatchFile());
  });
  InstallSessionDialogs(manager, creator, nullptr);

  // Registered before Save, because Save blocks inside the modal dialog that this step then
  // answers.
  WhenModal<TSessionSaveDlg>([](TSessionSaveDlg& dialog) {
    dialog.FileNameEdit()->setText("my orders");
    QTest::mouseClick(dialog.BatchFileButton(), Qt::LeftButton);
  });
  EXPECT_TRUE(manager.Save(session));

  // "my orders" is saved in the documents folder under Velmora as my_orders.uld: the blank becomes
  // '_' and the extension is added.
  const fs::path saved = dir_ / "docs" / "Velmora" / "my_orders.uld";
  EXPECT_TRUE(fs::exists(saved));
  EXPECT_EQ(session.FileName(), saved.string());
  EXPECT_TRUE(IniFile(saved).SectionExists("Convert"));
  const fs::path stem = dir_ / "docs" / "Velmora" / "my_orders";
  // The batch dialog gets the saved session plus its stem with .log and .sh.
  EXPECT_EQ(batchDialogs, std::vector<std::string>{saved.string() + "|" + stem.string() + ".log|" + stem.string() + ".sh"});

  // "OK" saves without the batch-file dialog; "Cancel" saves nothing.
  WhenModal<TSessionSaveDlg>([](TSessionSaveDlg& dialog) {
    EXPECT_TRUE(dialog.FileNameEdit()->text().endsWith("my_orders.uld"));
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  });
  EXPECT_TRUE(manager.Save(session));
  EXPECT_TRUE(fs::exists(saved.string() + ".bak"));
  EXPECT_EQ(batchDialogs.size(), 1u);
  // Rejecting the dialog makes Save return false for a new session.
  WhenModal<TSessionSaveDlg>([](TSessionSaveDlg& dialog) { dialog.reject(); });
  BareSession other;
  EXPECT_FALSE(manager.Save(other));
}

TEST_F(ShellDialogsTest, AskToSaveShowsTheQuestionWithTheSessionName) {
  BareSession session;
  TSessionManager manager;
  TLogonBatchFileCreator creator(&source_, &target_);
  InstallSessionDialogs(manager, creator, nullptr);
  answer_ = true;
  // The recorded answer decides the result; the question carries the description with CRLF turned
  // into a single newline.
  EXPECT_TRUE(manager.AskToSave(session));
  answer_ = false;
  EXPECT_FALSE(manager.AskToSave(session));
  EXPECT_EQ(asked_, std::vector<std::string>(2, "Save changed session now?\nFrom : orders\nTo : orders"));
}

}  // namespace
}  // namespace velmora
