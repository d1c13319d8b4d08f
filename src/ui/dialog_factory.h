#pragma once

// TDialogFactory: the dialogs the main window opens around one use — the
// launch dialog (once per run, unless "NotShowLaunch" says not to), the task
// list, "Database Information", the log viewer and "About" — and the hooks
// through which the conversion wizards and the SQL and query windows join
// the main window.

#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace velmora {

class TSourceToMongo;
class TStartTaskDlg;

// Filled by the parts of the window that come with the wizards and the SQL
// and query windows; an empty hook leaves its actions with the message
// "<caption> is not yet available in this version.".
struct WindowHooks {
  // Runs the wizard of a convert type ("TableToMongoCollection" ...) modally;
  // `table`: the source table it starts with (empty: none chosen).
  std::function<void(QWidget* parent, const std::string& convertType, const std::string& table)> RunWizard;
  // Opens a saved session file of that convert type in its wizard (summary page).
  std::function<void(QWidget* parent, const std::string& convertType, const std::string& fileName)> OpenSession;
  // Makes an SQL window over the source holding the text; the main window
  // shows it as a tab with the title. nullptr: nothing to show.
  std::function<QWidget*(QWidget* parent, const QString& sql, const QString& title)> NewSqlWindow;
  // Makes an SQL window holding the text of the file, not run (raises when the
  // file cannot be read).
  std::function<QWidget*(QWidget* parent, const QString& fileName, const QString& title)> OpenSqlFile;
  // Makes a MongoDB query window that runs the query when it is not empty.
  std::function<QWidget*(QWidget* parent, const QString& query, const QString& title)> NewQueryWindow;
};

// The hooks of this process.
WindowHooks& TheWindowHooks();

class TDialogFactory {
 public:
  static constexpr const char* kSettingsKey = "Software\\Brenholt\\Velmora";
  static constexpr const char* kNotShowLaunch = "NotShowLaunch";

  explicit TDialogFactory(TSourceToMongo& app) : app_(app) {}

  // Whether the launch dialog was shown in this run.
  bool LaunchShown() const { return launchShown_; }
  // "NotShowLaunch" read as a boolean; absent or unreadable: false.
  static bool NotShowLaunch();
  static void SetNotShowLaunch(bool value);

  using StartFunction =
      std::function<void(const std::string& convertType, bool session, const std::string& fileName)>;
  // The launch dialog, when it was not shown in this run and "NotShowLaunch"
  // does not forbid it; nullptr otherwise. It opens window-modal without
  // waiting and deletes itself when closed. `start` gets what the user chose:
  // a convert type and, for a saved session, the file ("" for the open
  // dialog, a name for a recent one); it is not called when the dialog was
  // closed without a choice.
  TStartTaskDlg* ShowLaunchOnce(QWidget* parent, StartFunction start);
  // The launch dialog in any case ("Select Task").
  TStartTaskDlg* ShowLaunch(QWidget* parent, StartFunction start);
  void ShowTaskList(QWidget* parent);
  void ShowDatabaseInformation(QWidget* parent);
  void ShowLog(QWidget* parent);
  void ShowAbout(QWidget* parent);

 private:
  TSourceToMongo& app_;
  bool launchShown_ = false;
};

}  // namespace velmora
