/*
 * Walks the main window and its dialogs through a fixed order and saves a PNG of each into one
 * folder, returning Failure if any step or save failed while still trying every later shot.
 * Message boxes are first sent to stderr so no modal question can stall the run. The logon dialog
 * is shot on both pages, optionally connected from the environment, and accepted only when both
 * sides are connected. The main window, an opened SQL file and the built-in dialogs follow, then
 * every dialog from RegisterScreenshotDialog in the order it was registered, from a registry that
 * is a mutex-guarded process-wide vector.
 */
#include "ui/screenshot_tour.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>
#include <QLineEdit>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "app/logon_batch_file_creator.h"
#include "app/source_to_mongo.h"
#include "ui/db_logon_form.h"
#include "ui/dialog_prompts.h"
#include "ui/log_viewer_form.h"
#include "ui/main_form.h"
#include "ui/mongo_logon_form.h"
#include "ui/object_views.h"
#include "ui/source_to_mongo_info_dlg.h"
#include "ui/source_to_mongo_logon_form.h"
#include "ui/start_task_dlg.h"
#include "ui/task_scheduler_form.h"
#include "ui/velmora_application.h"
#include "ui/logon_batch_file_create_dlg.h"

namespace velmora {

namespace {

// Function-local statics, so a registration from a static object in another file finds the mutex
// and vector built, whatever the order of static initialisation.
std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
std::vector<std::pair<std::string, ScreenshotDialogFactory>>& Registry() {
  static std::vector<std::pair<std::string, ScreenshotDialogFactory>> registry;
  return registry;
}

// Pumps events while polling, so worker results and window shows are delivered during the wait;
// the condition is tested before the clock, so one already true returns at once, and one never
// true returns false after just over `milliseconds` (10000 gives about ten seconds).
bool WaitFor(const std::function<bool()>& condition, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
  return true;
}

// Five rounds of events and 20 ms sleeps, at least 100 ms in all, let layouts and repaints finish
// before a grab.
void Settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
  }
}

class Tour {
 public:
  // The mkpath result is not checked; a folder that cannot be made shows up later as failed saves.
  explicit Tour(const std::string& folder) : folder_(QString::fromStdString(folder)) { QDir().mkpath(folder_); }

  // Each saved path goes to stdout on its own line and is flushed at once for a script reading it;
  // a failed save is reported on stderr and marks the tour failed without stopping it.
  void Save(QWidget& widget, const char* name) {
    Settle();
    const QString file = QDir(folder_).filePath(QString::fromUtf8(name) + QStringLiteral(".png"));
    if (widget.grab().save(file)) {
      std::printf("%s\n", file.toLocal8Bit().constData());
      std::fflush(stdout);
    } else {
      std::fprintf(stderr, "velmora: cannot save %s\n", file.toLocal8Bit().constData());
      failed_ = true;
    }
  }
  void Fail(const char* what) {
    std::fprintf(stderr, "velmora: screenshot tour: %s\n", what);
    failed_ = true;
  }
  bool Failed() const { return failed_; }

 private:
  QString folder_;
  bool failed_ = false;
};

// Takes ownership of `dialog`: a null from a factory is skipped without a failure, anything else
// is shown, grabbed, closed and deleted.
void ShowAndSave(Tour& tour, QWidget* dialog, const char* name) {
  if (dialog == nullptr) return;
  dialog->show();
  tour.Save(*dialog, name);
  dialog->close();
  delete dialog;
}

}  // namespace

// Always returns true so the call can initialise a static const bool; names are not checked for
// duplicates, so one registered twice is shown twice.
bool RegisterScreenshotDialog(const std::string& name, ScreenshotDialogFactory factory) {
  std::lock_guard<std::mutex> guard(RegistryMutex());
  Registry().emplace_back(name, std::move(factory));
  return true;
}

// Registers the wizard pages first so this list matches what RunScreenshotTour shows.
std::vector<std::string> ScreenshotDialogNames() {
  RegisterWizardScreenshots();
  std::lock_guard<std::mutex> guard(RegistryMutex());
  std::vector<std::string> names;
  for (const auto& entry : Registry()) names.push_back(entry.first);
  return names;
}

TExitCode RunScreenshotTour(TMainForm& form, TSourceToMongo& app, const std::string& folder) {
  RegisterWizardScreenshots();
  Tour tour(folder);
  // Nobody is there to answer a message box: messages go to the terminal.
  auto print = [](QWidget*, const QString& title, const QString& text) {
    std::fprintf(stderr, "velmora: %s: %s\n", title.toLocal8Bit().constData(), text.toLocal8Bit().constData());
  };
  // These hooks stay replaced for the rest of the process: Confirm answers false and
  // AskYesNoCancel answers No, so any question asked during the tour takes its declining path.
  Prompts().Inform = print;
  Prompts().Warn = print;
  Prompts().Confirm = [print](QWidget* parent, const QString& title, const QString& text) {
    print(parent, title, text);
    return false;
  };
  Prompts().AskYesNoCancel = [print](QWidget* parent, const QString& title, const QString& text) {
    print(parent, title, text);
    return PromptAnswer::No;
  };
  Prompts().OpenTextFile = [](const QString&) {};
  SetErrorBoxFunction([](const std::string& message) {
    std::fprintf(stderr, "velmora: error report: %s\n", message.c_str());
  });
  form.show();
  TSourceToMongoLogonForm& logon = *form.LogonDialog();
  // The failure is recorded but the tour goes on, so the later shots are still attempted.
  if (!WaitFor([&]() { return logon.isVisible(); }, 10000)) tour.Fail("the logon dialog did not open");

  logon.Pages()->setCurrentIndex(0);
  tour.Save(logon, "logon_source");
  logon.Pages()->setCurrentIndex(1);
  tour.Save(logon, "logon_mongo");

  // The wait's result is not checked: the shot is taken after at most 30 seconds whether or not
  // the connect finished, and page 0 is selected again so the source page is the one shown.
  if (const char* dbf = std::getenv("VELMORA_SCREENSHOTS_DBF")) {
    logon.Pages()->setCurrentIndex(0);
    logon.SourceForm()->PathEdit()->setText(QString::fromLocal8Bit(dbf));
    logon.SourceForm()->Connect();
    WaitFor([&]() { return !logon.SourceForm()->Busy(); }, 30000);
    logon.Pages()->setCurrentIndex(0);
    tour.Save(logon, "logon_source_connected");
  }
  if (const char* port = std::getenv("VELMORA_SCREENSHOTS_MONGO_PORT")) {
    logon.Pages()->setCurrentIndex(1);
    logon.MongoForm()->ServerEdit()->setText(QStringLiteral("127.0.0.1"));
    // atoi gives 0 for text that is not a number; the spin box then holds whatever value its range
    // allows.
    logon.MongoForm()->PortEdit()->setValue(std::atoi(port));
    logon.MongoForm()->Connect();
    WaitFor([&]() { return !logon.MongoForm()->Busy(); }, 30000);
    tour.Save(logon, "logon_mongo_connected");
  }
  // "Ok" with a side not logged on would ask for it in a message box.
  if (logon.SourceForm()->IsConnected() && logon.MongoForm()->IsConnected())
    logon.accept();
  else
    logon.reject();
  WaitFor([&]() { return !logon.isVisible(); }, 5000);

  // The launch dialog is rejected after its shot so it does not cover the main window; both trees
  // are then waited for and the first object under the first group (the first entry under
  // "Tables") is selected so the main-window shot shows a selection.
  if (form.LoggedOn()) {
    if (WaitFor([&]() { return form.LaunchDialog() != nullptr && form.LaunchDialog()->isVisible(); }, 5000)) {
      tour.Save(*form.LaunchDialog(), "start_task");
      form.LaunchDialog()->reject();
    }
    WaitFor([&]() { return !form.SourceTree()->Filling() && !form.TargetTree()->Filling(); }, 30000);
    QTreeWidget& tree = form.SourceTree()->Tree();
    if (tree.topLevelItemCount() > 0 && tree.topLevelItem(0)->childCount() > 0 &&
        tree.topLevelItem(0)->child(0)->childCount() > 0)
      tree.setCurrentItem(tree.topLevelItem(0)->child(0)->child(0));
  } else {
    tour.Fail("not logged on; the main window shows without trees");
  }
  tour.Save(form, "main_window");

  // "Open Sql File": the file's text in a new tab, not run.
  if (form.LoggedOn()) {
    // QTemporaryDir deletes the folder and the file at the end of this block; CloseChildWindows
    // closes the SQL tab before that.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("cleanup.sql"));
    QFile out(file);
    if (folder.isValid() && out.open(QIODevice::WriteOnly)) {
      out.write("-- Opened from File > Open Sql File: nothing runs until Run or F5.\n"
                "select CUST_ID, NAME, CITY\n  from CUSTOMERS\n where COUNTRY = 'Germany'\n order by NAME;\n");
      out.close();
      form.OpenSqlFile(file);
      tour.Save(form, "sql_window_opened");
      form.CloseChildWindows();
    } else {
      tour.Fail("cannot write the SQL file for the opened SQL window");
    }
  }

  // InfoLoaded comes when the background read ends; the 15-second wait lets the shot show the
  // result instead of "Reading ...", and a timeout still takes the shot; the dialog is deleted in
  // ShowAndSave, so its connection to the local `loaded` ends before `loaded` does.
  auto* info = new TSourceToMongoInfoDlg(app, &form);
  bool loaded = false;
  QObject::connect(info, &TSourceToMongoInfoDlg::InfoLoaded, [&loaded]() { loaded = true; });
  info->show();
  WaitFor([&]() { return loaded; }, 15000);
  ShowAndSave(tour, info, "database_information");
  ShowAndSave(tour, new TLogViewerForm(&form), "log_viewer");
  ShowAndSave(tour, new TStartTaskDlg(app.SessionObjectFactory(), &form), "start_task_dialog");
  if (TLogonBatchFileCreator* creator = app.LogonBatchFileCreator()) {
    auto options = creator->CreateOptions();
    ShowAndSave(tour, new TLogonBatchFileCreateDlg(&form, *creator, *options), "create_batch_file");
  }
  {
    // Busy() is polled for up to 15 seconds so the task list has loaded before the grab.
    auto* tasks = new TTaskSchedulerForm(&form);
    tasks->show();
    WaitFor([&]() { return !tasks->Busy(); }, 15000);
    ShowAndSave(tour, tasks, "scheduled_tasks");
  }
  // The registry is copied under the lock and the factories run outside it, so a factory that
  // registers another dialog cannot deadlock on the non-recursive mutex; such a new entry is not
  // shown in this run.
  std::vector<std::pair<std::string, ScreenshotDialogFactory>> registered;
  {
    std::lock_guard<std::mutex> guard(RegistryMutex());
    registered = Registry();
  }
  for (const auto& [name, factory] : registered) ShowAndSave(tour, factory(form, app), name.c_str());

  form.close();
  return tour.Failed() ? TExitCode::Failure : TExitCode::Success;
}

}  // namespace velmora
