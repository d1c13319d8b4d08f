/*
 * Builds the main window over the application's source and MongoDB logons: the actions, the two
 * object trees beside the MDI pager, the menus and the tool bar. Logging on goes through one
 * shared logon dialog. AfterLogon keeps the form busy until both trees report Filled, and the
 * actions in logonActions_ are enabled only while logged on and not busy. Logoff and closing the
 * window first close the child windows, then stop work still running on the connections before the
 * connections close. Wizards, sessions and query windows open through TheWindowHooks; a missing
 * hook shows a "not yet available" message. The window's place is saved to and restored from the
 * settings store.
 */
#include "ui/main_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QMessageBox>
#include <QPointer>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>

#include "app/logon_batch_file_creator.h"
#include "app/source_to_mongo.h"
#include "log/log.h"
#include "mongo/mongo_logon.h"
#include "mongo/mongo_query_text.h"
#include "platform/folders.h"
#include "platform/settings_store.h"
#include "session/session_manager.h"
#include "source/db_connection.h"
#include "source/db_dictionary.h"
#include "source/db_logon.h"
#include "source/db_object_factory.h"
#include "ui/background_work.h"
#include "session/convert_kind.h"
#include "ui/desktop_links.h"
#include "ui/dialog_factory.h"
#include "ui/dialog_prompts.h"
#include "ui/file_dialog_filter.h"
#include "ui/task_scheduler_form.h"  // before the batch-file dialog, which holds a pointer to it
#include "ui/logon_batch_file_create_dlg.h"
#include "ui/mdi_pager.h"
#include "ui/object_views.h"
#include "ui/session_save_dlg.h"
#include "ui/source_to_mongo_logon_form.h"
#include "ui/start_task_dlg.h"

namespace velmora {

namespace {

// The constructor binds references to both logons through these helpers, so a missing factory
// stops construction with an exception rather than leaving a reference to nothing.
TDBLogon& SourceLogonOf(TSourceToMongo& app) {
  if (app.DBObjectFactory() == nullptr) throw std::runtime_error("The source database factory is missing.");
  return app.DBObjectFactory()->Logon();
}

TMongoLogon& MongoLogonOf(TSourceToMongo& app) {
  if (app.MongoObjectFactory() == nullptr) throw std::runtime_error("The MongoDB factory is missing.");
  return app.MongoObjectFactory()->Logon();
}

}  // namespace

TMainForm::TMainForm(TSourceToMongo& app, QWidget* parent)
    : QMainWindow(parent),
      app_(app),
      sourceLogon_(SourceLogonOf(app)),
      mongoLogon_(MongoLogonOf(app)),
      dialogFactory_(std::make_unique<TDialogFactory>(app)) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Velmora"));
  // The logon dialog is made once and reused by every Logon, holding the same two logon objects.
  logonDialog_ = new TSourceToMongoLogonForm(sourceLogon_, mongoLogon_, this);
  CreateActions();
  CreatePanels();
  CreateMenus();
  CreateToolBar();
  // Calling statusBar() creates the status bar now, so it shows from the start.
  statusBar();
  const QFontMetrics metrics(font());
  resize(metrics.averageCharWidth() * 150, metrics.lineSpacing() * 40);
  // This runs after the default size is set, so a saved place overrides it.
  RestorePlacement();

  // The batch-file dialog is installed only when the application has a creator, and the session
  // dialogs only when it also has a session manager.
  if (TLogonBatchFileCreator* creator = app_.LogonBatchFileCreator()) {
    TLogonBatchFileCreateDlg::Install(*creator, this);
    if (TSessionManager* manager = app_.SessionManager()) InstallSessionDialogs(*manager, *creator, this);
  }
  // Sets the enabled state of every action from the starting flags before the window is shown.
  UpdateActions();
}

TMainForm::~TMainForm() = default;

QAction* TMainForm::AddAction(const char* objectName, const QString& caption, bool needsLogon) {
  auto* action = new QAction(caption, this);
  action->setObjectName(QString::fromUtf8(objectName));
  // Actions made with needsLogon go into logonActions_, which UpdateActions enables only while
  // logged on and not busy.
  if (needsLogon) logonActions_.push_back(action);
  return action;
}

// Looks an action up by object name among the form's children, so the menus and the tool bar can
// only use names given in CreateActions.
QAction* TMainForm::Action(const QString& objectName) const { return findChild<QAction*>(objectName); }

void TMainForm::CreateActions() {
  connect(AddAction("actLogon", QStringLiteral("Logon"), false), &QAction::triggered, this, &TMainForm::Logon);
  connect(AddAction("actLogoff", QStringLiteral("Logoff"), true), &QAction::triggered, this, &TMainForm::Logoff);
  // Each convert kind gets one wizard action and one session action. The type and captions are
  // copied into the lambdas, so the handlers do not depend on the table row.
  for (const ConvertKindTraits& row : kConvertKinds) {
    const std::string type = row.ConvertType;
    const QString wizardCaption = QString::fromUtf8(row.WizardCaption);
    connect(AddAction(row.WizardName, wizardCaption, true), &QAction::triggered, this,
            [this, type, wizardCaption]() { RunWizard(type, wizardCaption); });
    const QString sessionCaption = QString::fromUtf8(row.SessionCaption);
    const QString filter = QString::fromUtf8(row.SessionFilter);
    connect(AddAction(row.SessionName, sessionCaption, true), &QAction::triggered, this,
            [this, type, sessionCaption, filter]() { OpenSession(type, sessionCaption, filter, {}); });
  }
  connect(AddAction("actQuerySource", QStringLiteral("Source DB Sql Query"), true), &QAction::triggered, this,
          [this]() { NewSqlWindow(QString()); });
  connect(AddAction("actQueryTarget", QStringLiteral("Mongo Query"), true), &QAction::triggered, this,
          [this]() { NewQueryWindow(QString()); });
  connect(AddAction("actOpenSql", QStringLiteral("Open Sql File"), true), &QAction::triggered, this,
          &TMainForm::ChooseSqlFile);
  connect(AddAction("actCreateBatchFile", QStringLiteral("Create Batch File"), true), &QAction::triggered, this,
          [this]() {
            if (TLogonBatchFileCreator* creator = app_.LogonBatchFileCreator()) creator->ShowBatchFileDialog();
          });
  connect(AddAction("actViewTableData", QStringLiteral("View Table Data"), true), &QAction::triggered, this,
          &TMainForm::ViewTableData);
  connect(AddAction("actViewCollectionData", QStringLiteral("View Table Data"), true), &QAction::triggered, this,
          &TMainForm::ViewCollectionData);
  QAction* exit = AddAction("actExit", QStringLiteral("Exit"), false);
  // The standard Quit shortcut closes the window, so quitting goes through closeEvent and its
  // checks.
  exit->setShortcut(QKeySequence::Quit);
  connect(exit, &QAction::triggered, this, &QWidget::close);
}

void TMainForm::CreatePanels() {
  auto* left = new QSplitter(Qt::Vertical);
  left->setObjectName(QStringLiteral("pnlLeft"));
  auto* sourcePanel = new QWidget(left);
  auto* sourceLayout = new QVBoxLayout(sourcePanel);
  sourceLayout->setContentsMargins(0, 0, 0, 0);
  auto* schemaRow = new QHBoxLayout();
  lblSchema_ = new QLabel(QStringLiteral("Schema"), sourcePanel);
  lblSchema_->setObjectName(QStringLiteral("lblSchema"));
  cbbSchema_ = new QComboBox(sourcePanel);
  cbbSchema_->setObjectName(QStringLiteral("cbbSchema"));
  schemaRow->addWidget(lblSchema_);
  schemaRow->addWidget(cbbSchema_, 1);
  sourceLayout->addLayout(schemaRow);
  tvSourceDB_ = new QTreeWidget(sourcePanel);
  tvSourceDB_->setObjectName(QStringLiteral("tvSourceDB"));
  sourceLayout->addWidget(tvSourceDB_, 1);
  tvTargetDB_ = new QTreeWidget(left);
  tvTargetDB_->setObjectName(QStringLiteral("tvTargetDB"));
  left->addWidget(sourcePanel);
  left->addWidget(tvTargetDB_);

  sourceTree_ = new TDBObjectView(*tvSourceDB_, *lblSchema_, *cbbSchema_, this);
  sourceTree_->OnViewData = [this]() { ViewTableData(); };
  targetTree_ = new TMongoObjectView(*tvTargetDB_, this);
  targetTree_->OnViewData = [this]() { ViewCollectionData(); };
  for (ObjectTreeView* view : {static_cast<ObjectTreeView*>(sourceTree_), static_cast<ObjectTreeView*>(targetTree_)})
    view->OnLogonAgain = [this]() { LogonAgain(); };
  for (ObjectTreeView* view : {static_cast<ObjectTreeView*>(sourceTree_), static_cast<ObjectTreeView*>(targetTree_)}) {
    for (const ConvertKindTraits& row : kConvertKinds) view->ContextMenu().addAction(Action(row.WizardName));
    // A wizard started from a tree's menu starts with the table chosen there
    // (the menu hides before its command runs: the table is forgotten after it).
    connect(&view->ContextMenu(), &QMenu::aboutToShow, this, [this, view] {
      // Only the source tree supplies a table; opening the MongoDB tree's menu clears any earlier
      // one.
      menuTable_ = view == sourceTree_ ? sourceTree_->SelectedTable().toStdString() : std::string();
    });
    connect(&view->ContextMenu(), &QMenu::aboutToHide, this,
            [this] { QTimer::singleShot(0, this, [this] { menuTable_.clear(); }); });
    connect(view, &ObjectTreeView::Filled, this, [this]() {
      // treesPending_ counts down from the 2 set by AfterLogon. The zero test stops a Filled from
      // a later refresh from making it negative or emitting TreesFilled again. Example: after
      // logon the two Filled signals give 2, 1, 0, and the second one clears busy_.
      if (treesPending_ > 0 && --treesPending_ == 0) {
        busy_ = false;
        UpdateActions();
        emit TreesFilled();
      }
    });
  }

  // The pager has no parent here; adding it to the splitter reparents it.
  pager_ = new TMDIPager();
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName(QStringLiteral("splMain"));
  split->addWidget(left);
  split->addWidget(pager_);
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  // The trees start about 40 average characters wide and the pager three times that; only the
  // pager grows when the window is resized.
  const int leftWidth = fontMetrics().averageCharWidth() * 40;
  split->setSizes({leftWidth, leftWidth * 3});
  setCentralWidget(split);
}

void TMainForm::CreateMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("mnuFile"));
  for (const ConvertKindTraits& row : kConvertKinds) file->addAction(Action(row.WizardName));
  file->addSeparator();
  file->addAction(Action(QStringLiteral("actOpenSql")));
  sessionMenu_ = file->addMenu(QStringLiteral("Open Session"));
  sessionMenu_->setObjectName(QStringLiteral("mnuOpenSession"));
  for (const ConvertKindTraits& row : kConvertKinds) sessionMenu_->addAction(Action(row.SessionName));
  file->addSeparator();
  file->addAction(Action(QStringLiteral("actExit")));

  QMenu* database = menuBar()->addMenu(QStringLiteral("&Database"));
  database->setObjectName(QStringLiteral("mnuDatabase"));
  database->addAction(Action(QStringLiteral("actLogon")));
  database->addAction(Action(QStringLiteral("actLogoff")));
  database->addSeparator();
  database->addAction(Action(QStringLiteral("actQuerySource")));
  database->addAction(Action(QStringLiteral("actQueryTarget")));
  database->addSeparator();
  QAction* info = database->addAction(QStringLiteral("Database Information"));
  info->setObjectName(QStringLiteral("mnuDatabaseInformation"));
  connect(info, &QAction::triggered, this, [this]() { dialogFactory_->ShowDatabaseInformation(this); });

  QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
  tools->setObjectName(QStringLiteral("mnuTools"));
  tools->addAction(Action(QStringLiteral("actCreateBatchFile")));
  QAction* tasks = tools->addAction(QStringLiteral("Scheduled Tasks"));
  tasks->setObjectName(QStringLiteral("mnuScheduledTasks"));
  connect(tasks, &QAction::triggered, this, [this]() { dialogFactory_->ShowTaskList(this); });

  QMenu* window = menuBar()->addMenu(QStringLiteral("&Window"));
  window->setObjectName(QStringLiteral("mnuWindow"));
  connect(window->addAction(QStringLiteral("Arrange")), &QAction::triggered, pager_, &TMDIPager::ShowTabs);
  connect(window->addAction(QStringLiteral("Cascade")), &QAction::triggered, pager_, &TMDIPager::Cascade);
  // Close acts on the active child window only.
  connect(window->addAction(QStringLiteral("Close")), &QAction::triggered, pager_, &QMdiArea::closeActiveSubWindow);
  connect(window->addAction(QStringLiteral("Minimize All")), &QAction::triggered, pager_, &TMDIPager::MinimizeAll);
  connect(window->addAction(QStringLiteral("Tile Horizontally")), &QAction::triggered, pager_,
          &TMDIPager::TileHorizontally);
  connect(window->addAction(QStringLiteral("Tile Vertically")), &QAction::triggered, pager_,
          &TMDIPager::TileVertically);
  windowMenu_ = window;
  // The list of open windows is rebuilt each time the menu opens, so it always matches the pager.
  connect(window, &QMenu::aboutToShow, this, &TMainForm::FillWindowMenu);

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("mnuHelp"));
  QAction* content = help->addAction(QStringLiteral("Content"));
  content->setShortcut(QKeySequence::HelpContents);
  connect(content, &QAction::triggered, this, [this]() { OpenUserGuide(this); });
  connect(help->addAction(QStringLiteral("Show Log")), &QAction::triggered, this,
          [this]() { dialogFactory_->ShowLog(this); });
  connect(help->addAction(QStringLiteral("Open Exception File")), &QAction::triggered, this,
          &TMainForm::OpenExceptionFile);
  help->addSeparator();
  QAction* about = help->addAction(QStringLiteral("About Velmora"));
  about->setObjectName(QStringLiteral("mnuAbout"));
  connect(about, &QAction::triggered, this, [this]() { dialogFactory_->ShowAbout(this); });
}

void TMainForm::CreateToolBar() {
  QToolBar* bar = addToolBar(QStringLiteral("Main"));
  bar->setObjectName(QStringLiteral("tbMain"));
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  bar->setMovable(false);

  // With a click action the button is split: its main part triggers the action and its arrow opens
  // the menu. Without one, the whole button opens the menu.
  auto addDropDown = [&](const char* name, const QString& caption, QMenu* menu, QAction* click) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromUtf8(name));
    button->setText(caption);
    button->setMenu(menu);
    button->setPopupMode(click != nullptr ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
    if (click != nullptr) connect(button, &QToolButton::clicked, click, &QAction::trigger);
    bar->addWidget(button);
    return button;
  };
  wizardMenu_ = new QMenu(this);
  for (const ConvertKindTraits& row : kConvertKinds) wizardMenu_->addAction(Action(row.WizardName));
  auto* sessions = new QMenu(this);
  for (const ConvertKindTraits& row : kConvertKinds) sessions->addAction(Action(row.SessionName));
  auto* queries = new QMenu(this);
  queries->addAction(Action(QStringLiteral("actQuerySource")));
  queries->addAction(Action(QStringLiteral("actQueryTarget")));
  queries->addAction(Action(QStringLiteral("actOpenSql")));

  bar->addAction(Action(QStringLiteral("actLogon")));
  bar->addAction(Action(QStringLiteral("actLogoff")));
  bar->addSeparator();
  // The drop-down's menu action goes into logonActions_; UpdateActions finds the button through
  // it.
  logonActions_.push_back(addDropDown("btnImportExcel", QStringLiteral("Import"), wizardMenu_, nullptr)
                              ->menu()
                              ->menuAction());
  logonActions_.push_back(
      addDropDown("btnOpenSession", QStringLiteral("Open Session File"), sessions, nullptr)->menu()->menuAction());
  auto* select = new QAction(QStringLiteral("Select Task"), this);
  select->setObjectName(QStringLiteral("actSelectTask"));
  connect(select, &QAction::triggered, this, [this]() { ShowLaunch(true); });
  logonActions_.push_back(select);
  bar->addAction(select);
  // Clicking the main part of Sql Query opens a source query window; the arrow offers the other
  // query commands.
  addDropDown("btnSqlQuery", QStringLiteral("Sql Query"), queries, Action(QStringLiteral("actQuerySource")));
  bar->addSeparator();
  bar->addAction(Action(QStringLiteral("actCreateBatchFile")));
  // The Open Session submenu in the File menu is disabled with the other logon actions.
  logonActions_.push_back(sessionMenu_->menuAction());
}

QString TMainForm::ProviderName() const { return QString::fromStdString(sourceLogon_.Connection().ProviderName()); }

QString TMainForm::LoggedOnTitle() const {
  return QStringLiteral("Velmora -- Source ") + ProviderName() + QStringLiteral(": ") +
         QString::fromStdString(sourceLogon_.Connection().Database()) + QStringLiteral("  Target Mongo: ") +
         QString::fromStdString(mongoLogon_.Connection().Description());
}

void TMainForm::UpdateActions() {
  for (QAction* action : logonActions_) action->setEnabled(loggedOn_ && !busy_);
  // The tool buttons follow their menus.
  for (QToolButton* button : findChildren<QToolButton*>()) {
    if (button->menu() != nullptr && logonActions_.contains(button->menu()->menuAction()))
      button->setEnabled(loggedOn_ && !busy_);
  }
  Action(QStringLiteral("actLogon"))->setEnabled(!loggedOn_ && !busy_);
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Only the first show starts the logon; later shows, such as after a restore from minimized, do
  // not.
  if (firstShown_) return;
  firstShown_ = true;
  // A zero-delay timer lets the show finish, so the window is on screen before the logon dialog
  // opens.
  QTimer::singleShot(0, this, &TMainForm::FirstShow);
}

void TMainForm::FirstShow() {
  // When both connections are already open, the form goes straight to AfterLogon without the
  // dialog.
  if (!sourceLogon_.IsConnected() || !mongoLogon_.Connection().IsOpen()) {
    Logon();
    return;
  }
  AfterLogon();
}

void TMainForm::Logon() {
  // Ignored while busy or while the dialog is open, so repeated requests do not open it twice.
  if (busy_ || logonDialog_->isVisible()) return;
  logonDialog_->Refresh();
  // Window-modal without waiting: the window keeps painting, and the outcome
  // arrives through finished().
  disconnect(logonDialog_, &QDialog::finished, this, nullptr);
  connect(logonDialog_, &QDialog::finished, this, [this]() { AfterLogon(); }, Qt::SingleShotConnection);
  logonDialog_->open();
}

void TMainForm::AfterLogon() {
  // Logged on only when both sides are connected; one side alone leaves the logon actions off and
  // reports false.
  const bool both = sourceLogon_.IsConnected() && mongoLogon_.Connection().IsOpen();
  loggedOn_ = both;
  if (!both) {
    UpdateActions();
    emit LogonFinished(false);
    return;
  }
  setWindowTitle(LoggedOnTitle());
  busy_ = true;
  // Busy until both trees have emitted Filled after their factories are set.
  treesPending_ = 2;
  UpdateActions();
  sourceTree_->SetFactory(*app_.DBObjectFactory());
  targetTree_->SetFactory(*app_.MongoObjectFactory());
  emit LogonFinished(true);
  // ShowLaunchOnce leaves the choice of showing the launch dialog to the factory; the Select Task
  // action always shows it.
  ShowLaunch(false);
}

void TMainForm::ShowLaunch(bool always) {
  auto start = [this](const std::string& convertType, bool session, const std::string& fileName) {
    StartFromLaunch(convertType, session, fileName);
  };
  if (always)
    dialogFactory_->ShowLaunch(this, start);
  else
    dialogFactory_->ShowLaunchOnce(this, start);
}

// Gives the first TStartTaskDlg child of the form, or null when none exists.
TStartTaskDlg* TMainForm::LaunchDialog() const { return findChild<TStartTaskDlg*>(); }

void TMainForm::StartFromLaunch(const std::string& convertType, bool session, const std::string& fileName) {
  for (const ConvertKindTraits& row : kConvertKinds) {
    // An unknown convert type matches no row and does nothing.
    if (convertType != row.ConvertType) continue;
    if (session)
      OpenSession(convertType, QString::fromUtf8(row.SessionCaption), QString::fromUtf8(row.SessionFilter), fileName);
    else
      RunWizard(convertType, QString::fromUtf8(row.WizardCaption));
    return;
  }
}

void TMainForm::Logoff() {
  if (busy_ || !loggedOn_) return;
  // The windows go first: each may ask about its unsaved text, and a refusal
  // keeps the logon.
  if (!CloseChildWindows()) return;
  busy_ = true;
  UpdateActions();
  statusBar()->showMessage(QStringLiteral("Logging off ..."));
  // The logoff itself runs only after the background work on both connections has ended.
  StopConnectionWork([this]() {
    // Only the logon objects go to the worker thread; it never touches the form.
    TDBLogon* source = &sourceLogon_;
    TMongoLogon* mongo = &mongoLogon_;
    RunInBackground(
        this,
        [source, mongo]() {
          source->Logoff();
          // A server that no longer answers is not waited for longer than a connect.
          if (mongo->Connection().IsOpen()) mongo->Connection().Client().UseConnectTimeout();
          mongo->Logoff();
        },
        [this](const QString& error) {
          busy_ = false;
          statusBar()->clearMessage();
          if (!error.isEmpty()) TLog::GetLogger("Global").Error("Logoff: " + error.toStdString());
          // Logged off only when both connections are closed; if either is still open, the form
          // stays logged on with its actions enabled again and reports false.
          if (sourceLogon_.IsConnected() || mongoLogon_.Connection().IsOpen()) {
            UpdateActions();
            if (!error.isEmpty()) Prompts().Warn(this, QStringLiteral("Velmora"), error);
            emit LogoffFinished(false);
            return;
          }
          ShowLoggedOff();
          emit LogoffFinished(true);
        });
  });
}

void TMainForm::StopConnectionWork(std::function<void()> then) {
  TDBConnection* source = &sourceLogon_.Connection();
  TMongoConnection* mongo = &mongoLogon_.Connection();
  // A statement on the source ends at once when interrupted.
  if (BackgroundWorkRunning(source)) source->Interrupt();
  // Work on the MongoDB connection that has not ended shortly after its window
  // asked it to stop waits for the server: the connection is cut under it.
  if (BackgroundWorkRunning(mongo)) {
    QTimer::singleShot(kStopGraceMs, this, [mongo]() {
      // The checks are repeated when the timer fires, since the work may have ended or the
      // connection closed during the wait.
      if (BackgroundWorkRunning(mongo) && mongo->IsOpen()) mongo->Client().Abort();
    });
  }
  // The waits are chained: first for the source work, then for the MongoDB work; only then is
  // `then` called.
  WhenBackgroundWorkDone(source, this, [this, mongo, then = std::move(then)]() mutable {
    WhenBackgroundWorkDone(mongo, this, std::move(then));
  });
}

bool TMainForm::CloseChildWindows() {
  for (QMdiSubWindow* window : pager_->subWindowList()) {
    // A window that refuses to close stops the loop; the windows before it are already gone.
    if (!window->close()) return false;
    // Gone now, not later: a window hands its work over (or waits for it) as it
    // goes, before the connections it used may close.
    delete window;
  }
  pager_->CloseAll();
  return true;
}

void TMainForm::ShowLoggedOff() {
  loggedOn_ = false;
  // Zero pending means a Filled arriving after the logoff cannot clear busy_ or emit TreesFilled.
  treesPending_ = 0;
  sourceTree_->Clear();
  targetTree_->Clear();
  setWindowTitle(QStringLiteral("Velmora -- Not Logged On"));
  pager_->CloseAll();
  UpdateActions();
}

void TMainForm::RefreshMongoTree() {
  if (loggedOn_) targetTree_->Refresh();
}

void TMainForm::RefreshSourceTree() {
  if (loggedOn_) sourceTree_->Refresh();
}

void TMainForm::LogonAgain() {
  if (busy_) return;
  if (!loggedOn_) {
    Logon();
    return;
  }
  // Logon follows only a successful logoff; the single-shot connection is dropped after the first
  // LogoffFinished, whatever its result.
  connect(this, &TMainForm::LogoffFinished, this, [this](bool loggedOff) {
    if (loggedOff) Logon();
  }, Qt::SingleShotConnection);
  Logoff();
}

void TMainForm::NotAvailable(const QString& caption) {
  Prompts().Inform(this, QStringLiteral("Velmora"),
                   QStringLiteral("\"%1\" is not yet available in this version.").arg(caption));
}

void TMainForm::RunWizard(const std::string& convertType, const QString& caption) {
  const auto& hook = TheWindowHooks().RunWizard;
  if (!hook) {
    NotAvailable(caption);
    return;
  }
  // menuTable_ is empty unless the wizard was started from the source tree's context menu.
  hook(this, convertType, menuTable_);
  // The run may have written collections.
  RefreshMongoTree();
  // The main window comes back to the front after the hook returns.
  raise();
  activateWindow();
}

void TMainForm::OpenSession(const std::string& convertType, const QString& caption, const QString& filter,
                            const std::string& fileName) {
  const auto& hook = TheWindowHooks().OpenSession;
  if (!hook) {
    NotAvailable(caption);
    return;
  }
  // A file name from the launch dialog skips the file chooser; a cancelled chooser does nothing.
  std::string chosen = fileName;
  if (chosen.empty()) {
    const QString name = QFileDialog::getOpenFileName(this, caption, QString(), QtFileFilter(filter.toStdString()));
    if (name.isEmpty()) return;
    chosen = name.toStdString();
  }
  hook(this, convertType, chosen);
  RefreshMongoTree();
  raise();
  activateWindow();
}

void TMainForm::AddChildWindow(QWidget* child, const QString& caption) {
  // A hook that gives no window shows an error and adds nothing to the pager.
  if (child == nullptr) {
    Prompts().Warn(this, QStringLiteral("System Error"),
                   QStringLiteral("Form create error, please report it with the log (Help | Show Log)!"));
    return;
  }
  pager_->AddChild(child, caption);
}

void TMainForm::NewSqlWindow(const QString& sql) {
  const auto& hook = TheWindowHooks().NewSqlWindow;
  const QString prefix = QStringLiteral("Source ") + ProviderName() + QStringLiteral(": ");
  // A new window is "Query"; one showing a statement is named after it.
  const QString title = prefix + (sql.trimmed().isEmpty() ? QStringLiteral("Query") : sql.simplified());
  if (!hook) {
    NotAvailable(QStringLiteral("Source DB Sql Query"));
    return;
  }
  AddChildWindow(hook(this, sql, title), title);
}

void TMainForm::NewQueryWindow(const QString& query) {
  const auto& hook = TheWindowHooks().NewQueryWindow;
  const QString title = QStringLiteral("MongoDB: Query");
  if (!hook) {
    NotAvailable(QStringLiteral("Mongo Query"));
    return;
  }
  AddChildWindow(hook(this, query, title), title);
}

void TMainForm::ViewTableData() {
  const QString table = sourceTree_->SelectedObject();
  if (table.isEmpty()) {
    Prompts().Warn(this, QStringLiteral("Velmora"),
                   QStringLiteral("Please select a ") + ProviderName() + QStringLiteral(" table or view."));
    return;
  }
  // The statement comes from the source dictionary for the schema chosen in the tree and the
  // selected table or view, so its form follows the source database.
  NewSqlWindow(QString::fromStdString(app_.DBObjectFactory()->Dictionary().SelectAllSql(
      sourceTree_->Schema().toStdString(), table.toStdString())));
}

void TMainForm::ViewCollectionData() {
  const QString collection = targetTree_->SelectedCollection();
  if (collection.isEmpty()) {
    Prompts().Warn(this, QStringLiteral("Velmora"), QStringLiteral("Please select a collection."));
    return;
  }
  // Names with dots, blanks or quotes need the long form of the collection.
  NewQueryWindow(QString::fromStdString(FindAllQueryText(collection.toStdString())) + QStringLiteral(".limit(20)"));
}

void TMainForm::ChooseSqlFile() {
  // The hook is checked before the file chooser, so nobody is asked for a file that cannot be
  // opened; OpenSqlFile checks again for direct callers.
  if (!TheWindowHooks().OpenSqlFile) {
    NotAvailable(QStringLiteral("Open Sql File"));
    return;
  }
  const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Open Sql File"), QString(),
                                                    QtFileFilter("Sql File (*.sql)|*.sql"));
  if (!name.isEmpty()) OpenSqlFile(name);
}

void TMainForm::OpenSqlFile(const QString& fileName) {
  const auto& hook = TheWindowHooks().OpenSqlFile;
  if (!hook) {
    NotAvailable(QStringLiteral("Open Sql File"));
    return;
  }
  // Only the file name, without its folder, goes into the title.
  const QString title = QStringLiteral("Source ") + ProviderName() + QStringLiteral(": ") + QFileInfo(fileName).fileName();
  QWidget* window = nullptr;
  try {
    // An exception from the hook is shown as a warning and no window is added.
    window = hook(this, fileName, title);
  } catch (const std::exception& e) {
    Prompts().Warn(this, QStringLiteral("Open Sql File"), QString::fromStdString(e.what()));
    return;
  }
  AddChildWindow(window, title);
}

void TMainForm::FillWindowMenu() {
  for (QAction* action : windowListActions_) {
    windowMenu_->removeAction(action);
    // Actions from the last time the menu opened are removed and deleted later, outside the menu's
    // own signal handling.
    action->deleteLater();
  }
  windowListActions_.clear();
  const QList<QMdiSubWindow*> windows = pager_->subWindowList();
  if (windows.isEmpty()) return;
  // The separator is kept in the list so it is removed again the next time.
  windowListActions_.push_back(windowMenu_->addSeparator());
  QMdiSubWindow* active = pager_->activeSubWindow();
  for (int i = 0; i < windows.size(); ++i) {
    // The QPointer turns into null if the window closes before its menu entry is chosen, and the
    // click then does nothing.
    QPointer<QMdiSubWindow> window = windows[i];
    QString text = window->windowTitle();
    // Doubling each "&" shows the title as written instead of treating it as a mnemonic.
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // The first nine windows get the mnemonics 1 to 9; for example, the first window titled
    // "MongoDB: Query" becomes "&1 MongoDB: Query".
    QAction* action = windowMenu_->addAction(i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(text) : text);
    action->setCheckable(true);
    action->setChecked(window == active);
    connect(action, &QAction::triggered, this, [this, window]() {
      if (window) pager_->setActiveSubWindow(window);
    });
    windowListActions_.push_back(action);
  }
}

void TMainForm::RestorePlacement() {
  try {
    const SettingsStore store;
    const std::string key = kPlacementKey;
    // Without a saved width nothing was stored, and the default size stays.
    if (!store.ValueExists(key, "Width")) return;
    const QRect saved(static_cast<int>(store.ReadInteger(key, "Left", 0)), static_cast<int>(store.ReadInteger(key, "Top", 0)),
                      static_cast<int>(store.ReadInteger(key, "Width", width())),
                      static_cast<int>(store.ReadInteger(key, "Height", height())));
    // A place off every screen (a screen that has gone) keeps the size only.
    const QSize size = saved.size().expandedTo(minimumSizeHint()).boundedTo(QSize(16384, 16384));
    bool onScreen = false;
    for (const QScreen* screen : QGuiApplication::screens())
      if (screen->availableGeometry().intersects(QRect(saved.topLeft(), size))) onScreen = true;
    if (onScreen)
      setGeometry(QRect(saved.topLeft(), size));
    else
      resize(size);
    // The maximized state is applied after the geometry, so un-maximizing goes back to the saved
    // place.
    if (store.ReadBool(key, "Maximized", false)) setWindowState(windowState() | Qt::WindowMaximized);
  } catch (const std::exception& e) {
    TLog::GetLogger("Global").Debug(std::string("Window place: ") + e.what());
  }
}

void TMainForm::SavePlacement() const {
  try {
    SettingsStore store;
    // When maximized, the normal geometry is saved, so the next start restores the unmaximized
    // place together with the Maximized flag.
    const QRect normal = isMaximized() ? normalGeometry() : geometry();
    // All five values are written in one call: the place as decimal integers and Maximized as "1"
    // or "0", which RestorePlacement reads with ReadBool.
    store.ReplaceValues(kPlacementKey, {{"Left", std::to_string(normal.x())},
                                        {"Top", std::to_string(normal.y())},
                                        {"Width", std::to_string(normal.width())},
                                        {"Height", std::to_string(normal.height())},
                                        {"Maximized", isMaximized() ? "1" : "0"}});
  } catch (const std::exception& e) {
    TLog::GetLogger("Global").Debug(std::string("Window place: ") + e.what());
  }
}

void TMainForm::OpenExceptionFile() {
  std::filesystem::path file;
  try {
    // Finding the application data folder can throw; the warning then replaces opening the file.
    file = AppDataFolder(app_.AppName()) / "exception.log";
  } catch (const std::exception& e) {
    Prompts().Warn(this, QStringLiteral("Open Exception File"), QString::fromStdString(e.what()));
    return;
  }
  const QString name = QString::fromStdString(file.string());
  if (!QFileInfo::exists(name)) {
    Prompts().Inform(this, QStringLiteral("Open Exception File"),
                     QStringLiteral("No error has been recorded: %1 does not exist.").arg(name));
    return;
  }
  Prompts().OpenTextFile(name);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // The child windows may ask about unsaved text; a refusal keeps the program open.
  if (!CloseChildWindows()) {
    event->ignore();
    return;
  }
  // The logon dialog is rejected if it is open or the form is busy, so it does not stay up after
  // the window closes.
  if (logonDialog_->SourceForm() != nullptr && (busy_ || logonDialog_->isVisible())) logonDialog_->reject();
  // The place is saved before the connections' work is stopped and the window closes.
  SavePlacement();
  // What still runs on the connections ends now: the program waits for it
  // before it closes them.
  if (BackgroundWorkRunning(&sourceLogon_.Connection())) sourceLogon_.Connection().Interrupt();
  TMongoConnection& mongo = mongoLogon_.Connection();
  // The MongoDB client is aborted only while its connection is open.
  if (BackgroundWorkRunning(&mongo) && mongo.IsOpen()) mongo.Client().Abort();
  QMainWindow::closeEvent(event);
}

}  // namespace velmora
