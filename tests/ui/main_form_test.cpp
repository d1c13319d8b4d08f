#include "ui/main_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <Qsci/qsciscintilla.h>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/source_to_mongo.h"
#include "mongo/mongo_client.h"
#include "mongo/mongo_logon.h"
#include "platform/settings_store.h"
#include "session/recent_list.h"
#include "source/db_logon.h"
#include "source/db_object_factory.h"
#include "support/ferretdb_server.h"
#include "ui/db_logon_form.h"
#include "ui/dialog_factory.h"
#include "ui/dialog_prompts.h"
#include "ui/mdi_pager.h"
#include "ui/mongo_logon_form.h"
#include "ui/mongo_query_form.h"
#include "ui/query_window_hooks.h"
#include "ui/sql_form.h"
#include "ui/object_views.h"
#include "ui/source_to_mongo_info_dlg.h"
#include "ui/source_to_mongo_logon_form.h"
#include "ui/start_task_dlg.h"
#include "ui_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::UiTestEnvironment;
using testing::WaitUntil;

// Counts the turns of the event loop: a window thread that waits on a server
// does not turn.
class LoopTicker {
 public:
  LoopTicker() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { ++ticks_; });
    timer_.start(20);
    clock_.start();
  }
  // At least half of the turns the time allowed.
  bool KeptTurning() const { return ticks_ >= clock_.elapsed() / 20 / 2; }
  int Ticks() const { return ticks_; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  int ticks_ = 0;
};

template <class Form>
Form* ChildForm(TMainForm& form, int index) {
  const QList<QMdiSubWindow*> windows = form.Pager()->subWindowList();
  return index < windows.size() ? qobject_cast<Form*>(windows[index]->widget()) : nullptr;
}

QStringList ChildTexts(const QTreeWidget& tree, int group) {
  QStringList texts;
  if (tree.topLevelItemCount() == 0) return texts;
  const QTreeWidgetItem* root = tree.topLevelItem(0);
  if (group >= root->childCount()) return texts;
  for (int i = 0; i < root->child(group)->childCount(); ++i) texts << root->child(group)->child(i)->text(0);
  return texts;
}

class MainFormServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testing::FerretDbServer::BinaryPath().empty()) server_.Start();
  }
  static void TearDownTestSuite() { server_.Stop(); }

  void SetUp() override {
    VELMORA_REQUIRE_FERRETDB();
    ASSERT_NE(server_.get(), nullptr) << server_.Error();
    InstallQueryWindowHooks(env_.App());
    form_ = std::make_unique<TMainForm>(env_.App());
  }
  void TearDown() override {
    form_.reset();
    env_.LogoffAll();
  }

  // Fills both logon tabs without connecting them.
  void FillDialog(TSourceToMongoLogonForm& dialog, const std::string& folder, int port) {
    dialog.SourceForm()->PathEdit()->setText(QString::fromStdString(folder));
    dialog.MongoForm()->UsernameEdit()->clear();
    dialog.MongoForm()->PasswordEdit()->clear();
    dialog.MongoForm()->UriEdit()->clear();
    dialog.MongoForm()->ServerEdit()->setText(QStringLiteral("127.0.0.1"));
    dialog.MongoForm()->PortEdit()->setValue(port);
    dialog.MongoForm()->DatabaseList()->setEditText(QStringLiteral("test"));
  }

  // Fills both logon tabs and connects them.
  void LogOnThroughDialog(TSourceToMongoLogonForm& dialog, const std::string& folder = testing::DbfFixtureFolder(),
                          int port = 0) {
    FillDialog(dialog, folder, port != 0 ? port : server_->Port());
    QTest::mouseClick(dialog.SourceForm()->ConnectButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&]() { return !dialog.SourceForm()->Busy(); }));
    ASSERT_TRUE(dialog.SourceForm()->IsConnected()) << dialog.SourceForm()->StatusLabel()->text().toStdString();
    QTest::mouseClick(dialog.MongoForm()->ConnectButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&]() { return !dialog.MongoForm()->Busy(); }));
    ASSERT_TRUE(dialog.MongoForm()->IsConnected()) << dialog.MongoForm()->StatusLabel()->text().toStdString();
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  }

  // Shows the window and logs on through the first-show dialog; waits for the trees.
  void ShowLoggedOn(const std::string& folder = testing::DbfFixtureFolder(), int port = 0) {
    form_->show();
    TSourceToMongoLogonForm& dialog = *form_->LogonDialog();
    ASSERT_TRUE(WaitUntil([&]() { return dialog.isVisible(); }));
    LogOnThroughDialog(dialog, folder, port);
    ASSERT_TRUE(WaitUntil([&]() {
      return form_->LoggedOn() && form_->Action("actLogoff")->isEnabled() && !form_->SourceTree()->Filling() &&
             !form_->TargetTree()->Filling();
    }));
    if (TStartTaskDlg* launch = form_->LaunchDialog()) launch->reject();
  }

  // The captions of the tabs, in their order.
  QStringList TabCaptions() const {
    QStringList captions;
    for (QMdiSubWindow* window : form_->Pager()->subWindowList()) captions << window->windowTitle();
    return captions;
  }

  void MakeCollection(const std::string& name, int port = 0) {
    TMongoConnection connection;
    connection.Host = "127.0.0.1";
    connection.Port = port != 0 ? port : server_->Port();
    connection.Database = "test";
    connection.Open();
    connection.RunCommand("{ \"create\" : \"" + name + "\" }");
    connection.Close();
  }

  static inline testing::SharedFerretDbServer server_;
  UiTestEnvironment env_;
  std::unique_ptr<TMainForm> form_;
};

TEST_F(MainFormServerTest, FirstShowLogsOnFillsBothTreesAndShowsTheLaunchDialogOncePerRun) {
  MakeCollection("shop_orders");
  form_->show();
  TSourceToMongoLogonForm& dialog = *form_->LogonDialog();
  ASSERT_TRUE(WaitUntil([&]() { return dialog.isVisible(); })) << "the first show asks for the logon";
  EXPECT_EQ(dialog.windowTitle(), "Velmora Logon");
  EXPECT_EQ(dialog.Pages()->tabText(0), "DBF (Source)");
  EXPECT_EQ(dialog.Pages()->tabText(1), "Mongo (Target)");
  EXPECT_FALSE(form_->Action("actTableToCollection")->isEnabled());
  EXPECT_TRUE(form_->Action("actLogon")->isEnabled());

  LogOnThroughDialog(dialog);
  ASSERT_TRUE(WaitUntil([&]() { return !dialog.isVisible(); }));
  ASSERT_TRUE(WaitUntil([&]() {
    return form_->LoggedOn() && !form_->SourceTree()->Filling() && !form_->TargetTree()->Filling() &&
           form_->Action("actLogoff")->isEnabled();
  }));

  auto* source = form_->findChild<QTreeWidget*>("tvSourceDB");
  auto* target = form_->findChild<QTreeWidget*>("tvTargetDB");
  ASSERT_NE(source, nullptr);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(source->topLevelItem(0)->child(0)->text(0), "Tables");
  EXPECT_TRUE(ChildTexts(*source, 0).contains("DBASE3")) << ChildTexts(*source, 0).join(",").toStdString();
  EXPECT_EQ(target->topLevelItem(0)->text(0), "test");
  EXPECT_TRUE(ChildTexts(*target, 0).contains("shop_orders")) << ChildTexts(*target, 0).join(",").toStdString();
  EXPECT_EQ(form_->windowTitle(), form_->LoggedOnTitle());
  EXPECT_TRUE(form_->windowTitle().startsWith("Velmora -- Source DBF: ")) << form_->windowTitle().toStdString();
  EXPECT_TRUE(form_->windowTitle().contains("  Target Mongo: 127.0.0.1:")) << form_->windowTitle().toStdString();
  EXPECT_TRUE(form_->Action("actTableToCollection")->isEnabled());
  EXPECT_FALSE(form_->Action("actLogon")->isEnabled());

  // The launch dialog follows the logon; its check box is stored at once.
  ASSERT_TRUE(WaitUntil([&]() { return form_->LaunchDialog() != nullptr && form_->LaunchDialog()->isVisible(); }));
  TStartTaskDlg* launch = form_->LaunchDialog();
  EXPECT_EQ(launch->windowTitle(), "Start a task - Velmora");
  launch->NotShowBox()->setChecked(true);
  EXPECT_EQ(SettingsStore().ReadString("Software\\Brenholt\\Velmora", "NotShowLaunch"), "-1");
  launch->NotShowBox()->setChecked(false);
  EXPECT_EQ(SettingsStore().ReadString("Software\\Brenholt\\Velmora", "NotShowLaunch"), "0");
  launch->reject();
  ASSERT_TRUE(WaitUntil([&]() { return form_->LaunchDialog() == nullptr; }));

  // Logoff empties the trees and closes the child windows.
  form_->AddChildWindow(new QPlainTextEdit(), "Source DBF:");
  form_->AddChildWindow(new QPlainTextEdit(), "MongoDB: ");
  EXPECT_EQ(form_->Pager()->Count(), 2);
  form_->Action("actLogoff")->trigger();
  ASSERT_TRUE(WaitUntil([&]() { return !form_->LoggedOn() && form_->Pager()->Count() == 0; }));
  EXPECT_EQ(source->topLevelItemCount(), 0);
  EXPECT_EQ(target->topLevelItemCount(), 0);
  EXPECT_EQ(form_->windowTitle(), "Velmora -- Not Logged On");
  EXPECT_TRUE(form_->Pager()->TabBar() == nullptr || !form_->Pager()->TabBar()->isVisible());
  EXPECT_TRUE(form_->Action("actLogon")->isEnabled());
  EXPECT_FALSE(form_->Action("actLogoff")->isEnabled());

  // A second logon in the same run shows no launch dialog.
  form_->Logon();
  ASSERT_TRUE(WaitUntil([&]() { return dialog.isVisible(); }));
  LogOnThroughDialog(dialog);
  ASSERT_TRUE(WaitUntil([&]() { return form_->LoggedOn() && form_->Action("actLogoff")->isEnabled(); }));
  QTest::qWait(200);
  EXPECT_EQ(form_->LaunchDialog(), nullptr);
}

TEST_F(MainFormServerTest, NotShowLaunchKeepsTheLaunchDialogAway) {
  TDialogFactory::SetNotShowLaunch(true);
  form_->show();
  TSourceToMongoLogonForm& dialog = *form_->LogonDialog();
  ASSERT_TRUE(WaitUntil([&]() { return dialog.isVisible(); }));
  LogOnThroughDialog(dialog);
  ASSERT_TRUE(WaitUntil([&]() { return form_->LoggedOn() && form_->Action("actLogoff")->isEnabled(); }));
  QTest::qWait(200);
  EXPECT_EQ(form_->LaunchDialog(), nullptr);
}

TEST_F(MainFormServerTest, OkWithASideNotLoggedOnNamesItAndShowsItsTab) {
  form_->show();
  TSourceToMongoLogonForm& dialog = *form_->LogonDialog();
  ASSERT_TRUE(WaitUntil([&]() { return dialog.isVisible(); }));
  // Nothing to connect: the source names no folder.
  dialog.SourceForm()->PathEdit()->clear();
  dialog.Pages()->setCurrentIndex(1);
  QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.Pages()->currentIndex(), 0);
  ASSERT_FALSE(env_.Messages().isEmpty());
  EXPECT_EQ(env_.Messages().back(), "Please log on to source DBF");
}

TEST_F(MainFormServerTest, ViewingDataWithNothingSelectedSaysWhatToSelect) {
  form_->show();
  TSourceToMongoLogonForm& dialog = *form_->LogonDialog();
  ASSERT_TRUE(WaitUntil([&]() { return dialog.isVisible(); }));
  LogOnThroughDialog(dialog);
  ASSERT_TRUE(WaitUntil([&]() { return form_->LoggedOn() && form_->Action("actLogoff")->isEnabled(); }));
  env_.ClearMessages();
  form_->Action("actViewCollectionData")->trigger();
  form_->Action("actViewTableData")->trigger();
  EXPECT_EQ(env_.Messages(), QStringList({"Please select a collection.", "Please select a DBF table or view."}));
  EXPECT_EQ(form_->Pager()->Count(), 0);
}

TEST_F(MainFormServerTest, DatabaseInformationNamesBothServerVersions) {
  form_->show();
  TSourceToMongoLogonForm& dialog = *form_->LogonDialog();
  ASSERT_TRUE(WaitUntil([&]() { return dialog.isVisible(); }));
  LogOnThroughDialog(dialog);
  ASSERT_TRUE(WaitUntil([&]() { return form_->LoggedOn() && form_->Action("actLogoff")->isEnabled(); }));
  TSourceToMongoInfoDlg info(env_.App(), form_.get());
  EXPECT_EQ(info.windowTitle(), "Database Information");
  bool loaded = false;
  QObject::connect(&info, &TSourceToMongoInfoDlg::InfoLoaded, [&]() { loaded = true; });
  ASSERT_TRUE(WaitUntil([&]() { return loaded; }));
  const QString text = info.InfoText()->toPlainText();
  EXPECT_TRUE(text.contains("System Language: ")) << text.toStdString();
  EXPECT_TRUE(text.contains("Source DB Version: ")) << text.toStdString();
  EXPECT_TRUE(text.contains("Dest DB Version: ")) << text.toStdString();
  EXPECT_TRUE(info.InfoText()->isReadOnly());
}

// A file holding a statement that drops a table is loaded, not run: the table
// survives until Run.
TEST_F(MainFormServerTest, OpenSqlFileLoadsTheFileAndRunsNothingUntilRun) {
  testing::TempDir folder;
  const fs::path fixtures = testing::DbfFixtureFolder();
  fs::copy_file(fixtures / "dbase3.dbf", folder / "x.dbf");
  fs::copy_file(fixtures / "dbase3.dbt", folder / "x.dbt");
  const fs::path file = folder / "drop_x.sql";
  std::ofstream(file) << "DROP TABLE x";
  ASSERT_NO_FATAL_FAILURE(ShowLoggedOn(folder.path().string()));

  form_->OpenSqlFile(QString::fromStdString(file.string()));
  ASSERT_EQ(form_->Pager()->Count(), 1);
  EXPECT_EQ(TabCaptions(), QStringList{"Source DBF: drop_x.sql"});
  auto* sql = ChildForm<TSqlForm>(*form_, 0);
  ASSERT_NE(sql, nullptr);
  EXPECT_EQ(sql->Sql(), "DROP TABLE x");
  EXPECT_FALSE(sql->TextChanged());
  QTest::qWait(300);
  EXPECT_FALSE(sql->Running());
  EXPECT_TRUE(fs::exists(folder / "x.dbf"));
  EXPECT_TRUE(fs::exists(folder / "x.dbt"));
  const std::vector<std::string> recent = TSqlMruList().Items();
  ASSERT_FALSE(recent.empty());
  EXPECT_EQ(recent.front(), TRecentList::Normalize(file));
  // The editor has the keys.
  form_->activateWindow();
  EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == &sql->Editor(); }, 2000))
      << (QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->objectName().toStdString() : "none");

  // Run does what the file says (which shows that the table would have gone).
  QSignalSpy ran(sql, &TSqlForm::RunFinished);
  sql->RunSql();
  ASSERT_TRUE(ran.wait(10000));
  EXPECT_FALSE(fs::exists(folder / "x.dbf")) << sql->InfoText().toStdString();
}

// Logoff while a query waits on a server that does not answer and a statement
// runs on the source: both stop, the program waits for them, then closes the
// connections; nothing uses a closed client. A tab closed meanwhile waits for
// nothing of the others.
TEST_F(MainFormServerTest, LogoffStopsWhatRunsOnTheConnectionsThenCloses) {
  testing::FerretDbServer frozen;
  std::string error;
  ASSERT_TRUE(frozen.Start(&error)) << error;
  {
    TMongoClient client("test");
    client.Open("127.0.0.1", frozen.Port());
    std::vector<TBSONDocumentRef> docs;
    for (int32_t i = 0; i < 3000; ++i) docs.push_back(BuildBSON({"_id", i, "city", std::to_string(i % 97)}));
    client.Insert("big", docs);
  }
  ASSERT_NO_FATAL_FAILURE(ShowLoggedOn(testing::DbfFixtureFolder(), frozen.Port()));

  form_->Action("actQuerySource")->trigger();
  form_->Action("actQuerySource")->trigger();
  form_->Action("actQueryTarget")->trigger();
  ASSERT_EQ(form_->Pager()->Count(), 3);
  auto* statement = ChildForm<TSqlForm>(*form_, 0);
  auto* idle = ChildForm<TSqlForm>(*form_, 1);
  auto* query = ChildForm<TMongoQueryForm>(*form_, 2);
  ASSERT_TRUE(statement != nullptr && idle != nullptr && query != nullptr);
  statement->SetSql(QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c"));
  statement->RunSql();
  query->SetQuery(QStringLiteral("db.big.find().sort({\"city\": -1}).limit(2)"));
  frozen.Pause();
  query->Run();
  QTest::qWait(300);
  ASSERT_TRUE(statement->Running());
  ASSERT_TRUE(query->Running());

  LoopTicker ticker;
  QElapsedTimer clock;
  clock.start();
  form_->Pager()->subWindowList()[1]->close();
  EXPECT_LT(clock.elapsed(), 1000) << "closing a tab waited for the work of others";
  EXPECT_EQ(form_->Pager()->Count(), 2);

  QSignalSpy loggedOff(form_.get(), &TMainForm::LogoffFinished);
  clock.restart();
  form_->Action("actLogoff")->trigger();
  ASSERT_TRUE(loggedOff.count() > 0 || loggedOff.wait(15000));
  EXPECT_TRUE(loggedOff.at(0).at(0).toBool());
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_TRUE(ticker.KeptTurning()) << ticker.Ticks() << " turns";
  EXPECT_FALSE(form_->LoggedOn());
  EXPECT_EQ(form_->Pager()->Count(), 0);
  EXPECT_FALSE(env_.App().MongoObjectFactory()->Connection().IsOpen());
  frozen.Resume();
}

// A server that stops answering: the tree says so within the connect time-out
// while the window keeps turning, and offers to log on again.
TEST_F(MainFormServerTest, ASilentServerDoesNotHoldTheWindowAndTheTreeOffersToLogOnAgain) {
  testing::FerretDbServer frozen;
  std::string error;
  ASSERT_TRUE(frozen.Start(&error)) << error;
  MakeCollection("kept", frozen.Port());
  form_->show();
  TSourceToMongoLogonForm& dialog = *form_->LogonDialog();
  ASSERT_TRUE(WaitUntil([&]() { return dialog.isVisible(); }));
  FillDialog(dialog, testing::DbfFixtureFolder(), frozen.Port());
  dialog.MongoForm()->UriEdit()->setText(
      QStringLiteral("mongodb://127.0.0.1:%1/test?connectTimeoutMS=1000").arg(frozen.Port()));
  QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&]() {
    return form_->LoggedOn() && form_->Action("actLogoff")->isEnabled() && !form_->TargetTree()->Filling();
  })) << dialog.MongoForm()->StatusLabel()->text().toStdString();
  if (TStartTaskDlg* launch = form_->LaunchDialog()) launch->reject();
  auto* target = form_->findChild<QTreeWidget*>("tvTargetDB");
  ASSERT_TRUE(ChildTexts(*target, 0).contains("kept"));

  frozen.Pause();
  LoopTicker ticker;
  QElapsedTimer clock;
  clock.start();
  QSignalSpy filled(form_->TargetTree(), &ObjectTreeView::Filled);
  form_->RefreshMongoTree();
  ASSERT_TRUE(filled.wait(15000));
  EXPECT_LT(clock.elapsed(), 5000) << "the tree waited longer than the connect time-out";
  EXPECT_TRUE(ticker.KeptTurning()) << ticker.Ticks() << " turns in " << clock.elapsed() << " ms";
  EXPECT_FALSE(form_->TargetTree()->FillError().isEmpty());
  const QList<QTreeWidgetItem*> again = target->findItems("Log on again", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(again.size(), 1);
  EXPECT_FALSE(target->findItems("Error: ", Qt::MatchStartsWith | Qt::MatchRecursive).isEmpty());

  // Log on again: the lost connection is released and the logon dialog opens.
  emit target->itemDoubleClicked(again.first(), 0);
  ASSERT_TRUE(WaitUntil([&]() { return !form_->LoggedOn() && dialog.isVisible(); }, 10000));
  EXPECT_FALSE(env_.App().MongoObjectFactory()->Connection().IsOpen());
  frozen.Resume();
  dialog.reject();
}

TEST_F(MainFormServerTest, OkConnectsTheSidesThatAreFilledButNotConnected) {
  form_->show();
  TSourceToMongoLogonForm& dialog = *form_->LogonDialog();
  ASSERT_TRUE(WaitUntil([&]() { return dialog.isVisible(); }));
  FillDialog(dialog, testing::DbfFixtureFolder(), server_->Port());
  ASSERT_FALSE(dialog.SourceForm()->IsConnected());
  ASSERT_FALSE(dialog.MongoForm()->IsConnected());
  env_.ClearMessages();
  QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&]() { return !dialog.isVisible() && form_->LoggedOn(); }));
  EXPECT_TRUE(env_.Messages().isEmpty()) << env_.Messages().join("; ").toStdString();

  // A side that cannot connect keeps the dialog open on its tab.
  ASSERT_TRUE(WaitUntil([&]() { return form_->Action("actLogoff")->isEnabled(); }));
  form_->Action("actLogoff")->trigger();
  ASSERT_TRUE(WaitUntil([&]() { return !form_->LoggedOn() && form_->Action("actLogon")->isEnabled(); }));
  form_->Logon();
  ASSERT_TRUE(WaitUntil([&]() { return dialog.isVisible(); }));
  FillDialog(dialog, testing::DbfFixtureFolder(), testing::FreeLoopbackPort());
  QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&]() { return !dialog.SourceForm()->Busy() && !dialog.MongoForm()->Busy(); }));
  QTest::qWait(100);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.Pages()->currentIndex(), 1);
  EXPECT_TRUE(dialog.MongoForm()->StatusLabel()->text().startsWith("Cannot Connect."));
  dialog.reject();
}

TEST_F(MainFormServerTest, TabsCarryTheirCaptionsAreListedAndStayTabsAfterLoggingOffAndOn) {
  ASSERT_NO_FATAL_FAILURE(ShowLoggedOn());
  form_->Action("actQuerySource")->trigger();
  form_->Action("actQueryTarget")->trigger();
  QTreeWidget& source = form_->SourceTree()->Tree();
  const QList<QTreeWidgetItem*> table = source.findItems("DBASE3", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(table.size(), 1);
  source.setCurrentItem(table.first());
  form_->Action("actViewTableData")->trigger();
  EXPECT_EQ(TabCaptions(), (QStringList{"Source DBF: Query", "MongoDB: Query", "Source DBF: select * from [DBASE3]"}));
  QApplication::processEvents();
  ASSERT_NE(form_->Pager()->TabBar(), nullptr);
  EXPECT_TRUE(form_->Pager()->TabBar()->isVisible());
  EXPECT_EQ(form_->Pager()->TabBar()->count(), 3);

  // The Window menu lists them, the active one checked.
  auto* window = form_->menuBar()->findChild<QMenu*>("mnuWindow");
  ASSERT_NE(window, nullptr);
  emit window->aboutToShow();
  QStringList listed;
  QString checked;
  for (QAction* action : window->actions()) {
    if (!action->isCheckable()) continue;
    listed << action->text();
    if (action->isChecked()) checked = action->text();
  }
  EXPECT_EQ(listed, (QStringList{"&1 Source DBF: Query", "&2 MongoDB: Query", "&3 Source DBF: select * from [DBASE3]"}));
  EXPECT_EQ(checked, "&3 Source DBF: select * from [DBASE3]");

  // After a logoff and a logon the windows are tabs again.
  form_->Action("actLogoff")->trigger();
  ASSERT_TRUE(WaitUntil([&]() { return !form_->LoggedOn() && form_->Action("actLogon")->isEnabled(); }));
  form_->Logon();
  ASSERT_TRUE(WaitUntil([&]() { return form_->LogonDialog()->isVisible(); }));
  LogOnThroughDialog(*form_->LogonDialog());
  ASSERT_TRUE(WaitUntil([&]() { return form_->LoggedOn() && form_->Action("actLogoff")->isEnabled(); }));
  form_->Action("actQuerySource")->trigger();
  form_->Action("actQueryTarget")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(form_->Pager()->viewMode(), QMdiArea::TabbedView);
  ASSERT_NE(form_->Pager()->TabBar(), nullptr);
  EXPECT_TRUE(form_->Pager()->TabBar()->isVisible());
  EXPECT_EQ(form_->Pager()->TabBar()->count(), 2);
  ASSERT_NE(form_->Pager()->activeSubWindow(), nullptr);
  EXPECT_TRUE(form_->Pager()->activeSubWindow()->isMaximized());
  EXPECT_EQ(form_->Pager()->TabBar()->tabText(1), "MongoDB: Query");
}

TEST_F(MainFormServerTest, ExitAndClosingATabAskAboutChangedSqlText) {
  ASSERT_NO_FATAL_FAILURE(ShowLoggedOn());
  form_->Action("actQuerySource")->trigger();
  auto* sql = ChildForm<TSqlForm>(*form_, 0);
  ASSERT_NE(sql, nullptr);
  QTest::keyClicks(&sql->Editor(), "select 1");
  ASSERT_TRUE(sql->TextChanged());
  PromptAnswer answer = PromptAnswer::Cancel;
  QStringList asked;
  Prompts().AskYesNoCancel = [&](QWidget*, const QString&, const QString& text) {
    asked << text;
    return answer;
  };
  EXPECT_FALSE(form_->close());
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(form_->Pager()->subWindowList().first()->close());
  EXPECT_EQ(form_->Pager()->Count(), 1);
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked.first(), "The SQL text of \"Source DBF: Query\" has changed. Save it?");
  answer = PromptAnswer::No;
  EXPECT_TRUE(form_->close());
  EXPECT_EQ(form_->Pager()->Count(), 0);
}

TEST_F(MainFormServerTest, RefreshingTheTreesShowsWhatCameSinceTheLogon) {
  testing::TempDir folder;
  fs::copy_file(fs::path(testing::DbfFixtureFolder()) / "dbase3.dbf", folder / "first.dbf");
  ASSERT_NO_FATAL_FAILURE(ShowLoggedOn(folder.path().string()));
  MakeCollection("written_by_a_run");
  fs::copy_file(fs::path(testing::DbfFixtureFolder()) / "dbase3.dbf", folder / "second.dbf");
  QSignalSpy target(form_->TargetTree(), &ObjectTreeView::Filled);
  QSignalSpy source(form_->SourceTree(), &ObjectTreeView::Filled);
  form_->RefreshMongoTree();
  form_->RefreshSourceTree();
  ASSERT_TRUE(target.count() > 0 || target.wait(10000));
  ASSERT_TRUE(source.count() > 0 || source.wait(10000));
  EXPECT_TRUE(ChildTexts(form_->TargetTree()->Tree(), 0).contains("written_by_a_run"));
  EXPECT_EQ(ChildTexts(form_->SourceTree()->Tree(), 0), (QStringList{"FIRST", "SECOND"}));

  // A wizard that wrote a collection: the tree shows it once the wizard is closed.
  WindowHooks& hooks = TheWindowHooks();
  const auto saved = hooks.RunWizard;
  hooks.RunWizard = [this](QWidget*, const std::string&, const std::string&) { MakeCollection("written_by_a_wizard"); };
  target.clear();
  form_->Action("actTableToCollection")->trigger();
  hooks.RunWizard = saved;
  ASSERT_TRUE(target.count() > 0 || target.wait(10000));
  EXPECT_TRUE(ChildTexts(form_->TargetTree()->Tree(), 0).contains("written_by_a_wizard"));
}

// The window opens where it was closed, with its size and maximized state.
TEST(MainFormPlacementTest, TheWindowRemembersItsPlaceSizeAndMaximizedState) {
  UiTestEnvironment env;
  {
    TMainForm form(env.App());
    form.setGeometry(40, 50, 820, 530);
    form.show();
    ASSERT_TRUE(form.close());
  }
  {
    TMainForm form(env.App());
    EXPECT_EQ(form.geometry(), QRect(40, 50, 820, 530));
    EXPECT_FALSE(form.isMaximized());
    form.show();
    form.showMaximized();
    ASSERT_TRUE(form.close());
  }
  TMainForm form(env.App());
  form.show();
  EXPECT_TRUE(form.isMaximized());
  EXPECT_EQ(form.normalGeometry().size(), QSize(820, 530));
  form.close();
}

}  // namespace
}  // namespace velmora
