#pragma once

// TMainForm: the main window. It logs on to both sides (the logon dialog
// TSourceToMongoLogonForm), shows the source database and the MongoDB
// database as trees ("tvSourceDB", "tvTargetDB"), starts the conversion
// wizards and opens saved sessions (through WindowHooks, see
// dialog_factory.h), hosts SQL and query windows as tabs of "pgcChild", and
// leads to batch files, scheduled tasks, the log and the exception file.
//
// Every action except "Logon" (and "Exit") is enabled only while both sides
// are logged on; "Logon" only while they are not. The first show opens the
// logon dialog, then (once per run, unless "NotShowLaunch") the launch dialog.
// Logon, logoff and filling the trees run on worker threads; the window stays
// responsive and shows the busy cursor meanwhile.
//
// Logoff and Exit first close the child windows (each may ask about unsaved
// text, and a refusal keeps everything open), then stop the work still running
// on the connections and wait for it, and only then close the connections. The
// window remembers its size, position and maximized state.

#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTreeWidget;

namespace velmora {

class TSourceToMongo;
class TDBLogon;
class TMongoLogon;
class TSourceToMongoLogonForm;
class TDialogFactory;
class TDBObjectView;
class TMongoObjectView;
class TMDIPager;
class TStartTaskDlg;

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(TSourceToMongo& app, QWidget* parent = nullptr);
  ~TMainForm() override;

  // Whether both sides were logged on (as the last logon or logoff left them).
  bool LoggedOn() const { return loggedOn_; }
  // The window title of a logged-on window.
  QString LoggedOnTitle() const;

  // The actions (objectName "actLogon" ...).
  QAction* Action(const QString& objectName) const;

  TSourceToMongoLogonForm* LogonDialog() const { return logonDialog_; }
  TDialogFactory& DialogFactory() const { return *dialogFactory_; }
  TDBObjectView* SourceTree() const { return sourceTree_; }
  TMongoObjectView* TargetTree() const { return targetTree_; }
  TMDIPager* Pager() const { return pager_; }
  // The launch dialog while it is open.
  TStartTaskDlg* LaunchDialog() const;

  // actLogon: opens the logon dialog (window-modal; returns at once).
  void Logon();
  // actLogoff: closes both logons (worker thread), then empties the window.
  void Logoff();
  // Adds a child window as a tab; a window that cannot be made shows
  // "Form create error" in a "System Error" box.
  void AddChildWindow(QWidget* child, const QString& caption);
  // "Open Sql File" with the file chosen: a new SQL window holding the file's
  // text, not run; the tab is named after the file.
  void OpenSqlFile(const QString& fileName);
  // Closes every child window; false when one of them refused (unsaved text
  // the user wants to keep).
  bool CloseChildWindows();

  // Settings key of the window's place and size.
  static constexpr const char* kPlacementKey = "Software\\Brenholt\\Velmora\\MainForm";

 public slots:
  // Reads the collections of the MongoDB tree again (after a run wrote some).
  void RefreshMongoTree();
  // Reads the tables of the source tree again.
  void RefreshSourceTree();

 signals:
  // The logon dialog closed and the window shows the outcome.
  void LogonFinished(bool loggedOn);
  void LogoffFinished(bool loggedOff);
  // Both trees are filled after a logon.
  void TreesFilled();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void CreatePanels();
  void FirstShow();
  void AfterLogon();
  void ShowLoggedOff();
  void UpdateActions();
  void ShowLaunch(bool always);
  void StartFromLaunch(const std::string& convertType, bool session, const std::string& fileName);
  void RunWizard(const std::string& convertType, const QString& caption);
  void OpenSession(const std::string& convertType, const QString& caption, const QString& filter,
                   const std::string& fileName);
  void ViewTableData();
  void ViewCollectionData();
  void NewSqlWindow(const QString& sql);
  void NewQueryWindow(const QString& query);
  void ChooseSqlFile();
  // Stops the work on both connections and calls `then` once it has ended.
  void StopConnectionWork(std::function<void()> then);
  // A tree that lost its server: log off what is left and log on again.
  void LogonAgain();
  void FillWindowMenu();
  void RestorePlacement();
  void SavePlacement() const;
  void OpenExceptionFile();
  void NotAvailable(const QString& caption);
  QString ProviderName() const;
  QAction* AddAction(const char* objectName, const QString& caption, bool needsLogon);

  // How long the work on the MongoDB connection may take to stop by itself
  // before a logoff cuts the connection under it (milliseconds).
  static constexpr int kStopGraceMs = 250;

  TSourceToMongo& app_;
  TDBLogon& sourceLogon_;
  TMongoLogon& mongoLogon_;
  TSourceToMongoLogonForm* logonDialog_ = nullptr;
  std::unique_ptr<TDialogFactory> dialogFactory_;
  TDBObjectView* sourceTree_ = nullptr;
  TMongoObjectView* targetTree_ = nullptr;
  TMDIPager* pager_ = nullptr;
  QTreeWidget* tvSourceDB_ = nullptr;
  QTreeWidget* tvTargetDB_ = nullptr;
  QLabel* lblSchema_ = nullptr;
  QComboBox* cbbSchema_ = nullptr;
  QList<QAction*> logonActions_;
  QMenu* wizardMenu_ = nullptr;
  QMenu* sessionMenu_ = nullptr;
  QMenu* windowMenu_ = nullptr;
  QList<QAction*> windowListActions_;
  bool loggedOn_ = false;
  bool busy_ = false;
  // The source table whose context menu is open (a wizard started there starts with it).
  std::string menuTable_;
  bool firstShown_ = false;
  int treesPending_ = 0;
};

}  // namespace velmora
