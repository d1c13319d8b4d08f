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
#include <memory>

#include "app/source_to_mongo.h"
#include "mongo/mongo_logon.h"
#include "platform/settings_store.h"
#include "source/db_logon.h"
#include "source/db_object_factory.h"
#include "support/ferretdb_server.h"
#include "ui/db_logon_form.h"
#include "ui/dialog_factory.h"
#include "ui/mdi_pager.h"
#include "ui/mongo_logon_form.h"
#include "ui/object_views.h"
#include "ui/source_to_mongo_info_dlg.h"
#include "ui/source_to_mongo_logon_form.h"
#include "ui/start_task_dlg.h"
#include "ui_test_support.h"

namespace velmora {
namespace {

using testing::UiTestEnvironment;
using testing::WaitUntil;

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
    form_ = std::make_unique<TMainForm>(env_.App());
  }
  void TearDown() override {
    form_.reset();
    env_.LogoffAll();
  }

  // Fills both logon tabs and connects them.
  void LogOnThroughDialog(TSourceToMongoLogonForm& dialog) {
    dialog.SourceForm()->PathEdit()->setText(QString::fromStdString(testing::DbfFixtureFolder()));
    QTest::mouseClick(dialog.SourceForm()->ConnectButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&]() { return !dialog.SourceForm()->Busy(); }));
    ASSERT_TRUE(dialog.SourceForm()->IsConnected()) << dialog.SourceForm()->StatusLabel()->text().toStdString();
    dialog.MongoForm()->UsernameEdit()->clear();
    dialog.MongoForm()->PasswordEdit()->clear();
    dialog.MongoForm()->UriEdit()->clear();
    dialog.MongoForm()->ServerEdit()->setText(QStringLiteral("127.0.0.1"));
    dialog.MongoForm()->PortEdit()->setValue(server_->Port());
    dialog.MongoForm()->DatabaseList()->setEditText(QStringLiteral("test"));
    QTest::mouseClick(dialog.MongoForm()->ConnectButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&]() { return !dialog.MongoForm()->Busy(); }));
    ASSERT_TRUE(dialog.MongoForm()->IsConnected()) << dialog.MongoForm()->StatusLabel()->text().toStdString();
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  }

  void MakeCollection(const std::string& name) {
    TMongoConnection connection;
    connection.Host = "127.0.0.1";
    connection.Port = server_->Port();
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

}  // namespace
}  // namespace velmora
