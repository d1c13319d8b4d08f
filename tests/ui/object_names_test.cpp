// Every control the window's users and scripts find by name is there.
#include <gtest/gtest.h>

#include <QMenu>
#include <QToolButton>

#include <QAction>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/source_to_mongo.h"
#include "mongo/mongo_logon.h"
#include "source/db_logon.h"
#include "source/db_object_factory.h"
#include "ui/db_logon_form.h"
#include "ui/log_viewer_form.h"
#include "ui/main_form.h"
#include "ui/mongo_logon_form.h"
#include "ui/source_to_mongo_info_dlg.h"
#include "ui/source_to_mongo_logon_form.h"
#include "ui/start_task_dlg.h"
#include "ui_test_support.h"

namespace velmora {
namespace {

using Maker = std::function<std::unique_ptr<QWidget>(TSourceToMongo& app)>;

// One parameter row: the objectName the built form must carry, a factory that builds it from the
// test's application object, and the child object names that must be findable in it.
struct FormNames {
  const char* form;
  Maker make;
  std::vector<const char*> names;
};

// Each entry becomes one instantiation of ObjectNamesTest. Its form string also names that test
// case, so it must be unique and valid as a test name.
std::vector<FormNames> Forms() {
  return {
      {"MainForm", [](TSourceToMongo& app) { return std::make_unique<TMainForm>(app); },
       {"tvSourceDB", "lblSchema", "cbbSchema", "tvTargetDB", "pgcChild", "actLogon", "actLogoff",
        "actTableToCollection", "actQueryToCollection", "actTablesToCollection", "actTablesToCollections",
        "actTableToCollectionSession", "actQueryToCollectionSession", "actTablesToCollectionSession",
        "actTablesToCollectionsSession", "actQuerySource", "actQueryTarget", "actOpenSql", "actCreateBatchFile",
        "actViewTableData", "actViewCollectionData", "actExit"}},
      {"SourceToMongoLogonForm",
       [](TSourceToMongo& app) {
         // The combined logon form gets the source factory's logon and the MongoDB factory's
         // logon, both taken from the same application.
         return std::make_unique<TSourceToMongoLogonForm>(app.DBObjectFactory()->Logon(),
                                                          app.MongoObjectFactory()->Logon());
       },
       {"pgcLogon", "btnOk", "btnCancel"}},
      {"DBFLogonForm", [](TSourceToMongo&) { return std::make_unique<TDBFLogonForm>(); },
       {"edtUsername", "edtPassword", "edtDatabase", "cbbDBFFormat", "chkUseUnicode", "chkSavePassword", "cbbRecent",
        "lblStatus", "btnConnect", "btnHelp"}},
      {"MongoLogonForm", [](TSourceToMongo&) { return std::make_unique<TMongoLogonForm>(); },
       {"edtUsername", "edtPassword", "edtServer", "edtPort", "cbbDatabase", "edtUri", "chkSavePassword",
        "cbbRecent", "lblStatus", "btnConnect", "btnHelp"}},
      {"StartTaskDlg", [](TSourceToMongo& app) { return std::make_unique<TStartTaskDlg>(app.SessionObjectFactory()); },
       {"chkNotShow", "lnkWizard0", "lnkSession0", "btnRecent0", "lnkWizard3", "lnkSession3", "btnRecent3"}},
      {"SourceToMongoInfoDlg", [](TSourceToMongo& app) { return std::make_unique<TSourceToMongoInfoDlg>(app); },
       {"memInfo", "btnCopy", "btnClose"}},
      {"LogViewerForm", [](TSourceToMongo&) { return std::make_unique<TLogViewerForm>(); }, {"memLog"}},
  };
}

class ObjectNamesTest : public ::testing::TestWithParam<FormNames> {
 protected:
  // Supplies the application object that each Maker receives.
  testing::UiTestEnvironment env_;
};

TEST_P(ObjectNamesTest, EveryNamedControlExists) {
  // The form is a local, so it is destroyed at the end of each case, before env_.
  std::unique_ptr<QWidget> form = GetParam().make(env_.App());
  EXPECT_EQ(form->objectName().toStdString(), GetParam().form);
  for (const char* name : GetParam().names) {
    // findChild searches recursively, so a name may sit at any depth. Asking for QObject lets
    // actions match as well as widgets.
    QObject* found = form->findChild<QObject*>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
  }
}

// Each case is named after FormNames::form, for example
// Forms/ObjectNamesTest.EveryNamedControlExists/MainForm.
INSTANTIATE_TEST_SUITE_P(Forms, ObjectNamesTest, ::testing::ValuesIn(Forms()),
                         [](const auto& info) { return std::string(info.param.form); });

TEST(MainFormCaptionsTest, ActionsCarryTheirCaptions) {
  testing::UiTestEnvironment env;
  TMainForm form(env.App());
  // Pairs of action object name and the caption that action must show.
  const std::vector<std::pair<const char*, const char*>> captions = {
      {"actLogon", "Logon"},
      {"actTableToCollection", "Table To Collection"},
      {"actQueryToCollection", "Query To Collection"},
      {"actTablesToCollection", "Tables To 1 Collection"},
      {"actTablesToCollections", "Tables To Collections"},
      {"actTablesToCollectionSession", "Similar Tables To 1 Collection Session"},
      {"actQuerySource", "Source DB Sql Query"},
      {"actQueryTarget", "Mongo Query"},
      {"actViewCollectionData", "View Table Data"},
  };
  // The action name is streamed into the failure message, so a wrong caption shows which action it
  // belongs to.
  for (const auto& [name, caption] : captions) EXPECT_EQ(form.Action(name)->text().toStdString(), caption) << name;
  EXPECT_EQ(form.windowTitle(), "Velmora");
  auto* import = form.findChild<QToolButton*>("btnImportExcel");
  ASSERT_NE(import, nullptr);
  EXPECT_EQ(import->text(), "Import");
  // The query windows are reachable from the Database menu.
  auto* database = form.findChild<QMenu*>("mnuDatabase");
  ASSERT_NE(database, nullptr);
  // contains compares pointers, so the menu must hold the very action objects the form returns,
  // not other actions with the same caption.
  EXPECT_TRUE(database->actions().contains(form.Action("actQuerySource")));
  EXPECT_TRUE(database->actions().contains(form.Action("actQueryTarget")));
}

}  // namespace
}  // namespace velmora
