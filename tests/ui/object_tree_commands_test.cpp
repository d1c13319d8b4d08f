// Drop and refresh on both object trees.
#include "ui/object_tree_commands.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "dbf/dbf_sql_test_tables.h"
#include "mongo/bson_json.h"
#include "mongo/mongo_client.h"
#include "mongo/mongo_connection.h"
#include "mongo/mongo_logon.h"
#include "source/db_object_factory.h"
#include "support/ferretdb_server.h"
#include "support/temp_dir.h"
#include "ui/dialog_prompts.h"
#include "ui/object_views.h"
#include "ui/table_struct_dlg.h"
#include "ui_test_support.h"
#include "ui/ui_test_util.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Searches the first column at any depth and returns the first exact text match. It returns
// nullptr when nothing matches, which the tests use to show that a node is gone.
QTreeWidgetItem* FindNode(QTreeWidget& tree, const QString& text) {
  const QList<QTreeWidgetItem*> found = tree.findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.first();
}

// Finds a context-menu action by objectName alone, whatever its caption. It returns nullptr when
// the menu has no such action.
QAction* Command(QMenu& menu, const char* name) {
  for (QAction* a : menu.actions())
    if (a->objectName() == QLatin1String(name)) return a;
  return nullptr;
}

class ObjectTreeCommandsTest : public ::testing::Test {
 protected:
  // One server is started once for the whole suite. Only the test that needs it checks that it is
  // there.
  static void SetUpTestSuite() { server_.Start(); }
  static void TearDownTestSuite() { server_.Stop(); }
  // Each test gets fresh files in its own temp directory: two one-column tables, plus an
  // orders.cdx file beside orders.dbf. This lets the drop test show that ORDERS loses both files
  // while KEEP is spared.
  void SetUp() override {
    testing::SqlTestTable t;
    t.fields = {{"ID", 'N', 5, 0}};
    t.records = {{{"1"}}};
    testing::WriteSqlTestTable((dir_ / "orders.dbf").string(), t);
    testing::WriteSqlTestTable((dir_ / "keep.dbf").string(), t);
    std::ofstream(dir_ / "orders.cdx") << "index";
    source_.Connection().SetDatabase(dir_.path().string());
    source_.Connection().Open();
    // Wires the commands to both views. The factories are handed over as callbacks that return
    // pointers to this fixture's members.
    InstallObjectTreeCommands([this] { return &source_; }, [this] { return &target_; }, sourceView_, targetView_);
    // Every confirmation is answered yes, and every prompt text, whether confirm or warning, is
    // recorded in asked_. Tests can then check what was asked without any dialog appearing.
    Prompts().Confirm = [this](QWidget*, const QString&, const QString& text) {
      asked_ << text;
      return true;
    };
    Prompts().Warn = [this](QWidget*, const QString&, const QString& text) { asked_ << text; };
  }
  // Puts the real prompts back, because these replacements capture this fixture and must not
  // answer later tests.
  void TearDown() override { ResetPrompts(); }

  template <class View>
  void WaitFilled(View& view) {
    QSignalSpy spy(&view, &View::Filled);
    ASSERT_TRUE(spy.wait(20000));
    ASSERT_EQ(spy.at(0).at(0).toString(), QString());
  }

  // Static so that the suite-level hooks can reach it; it is defined outside the class below.
  static testing::SharedFerretDbServer server_;
  testing::TempDir dir_;
  TDBObjectFactory source_{"Dbf"};
  TMongoObjectFactory target_;
  QTreeWidget sourceTree_;
  QLabel schemaLabel_;
  QComboBox schemaList_;
  // Declared after the tree, label and combo it refers to. They are therefore built before the
  // view and destroyed after it.
  TDBObjectView sourceView_{sourceTree_, schemaLabel_, schemaList_, nullptr};
  QTreeWidget targetTree_;
  TMongoObjectView targetView_{targetTree_, nullptr};
  QStringList asked_;
};

testing::SharedFerretDbServer ObjectTreeCommandsTest::server_;

TEST_F(ObjectTreeCommandsTest, DropTableRemovesItsFilesAndRefreshes) {
  sourceView_.SetFactory(source_);
  WaitFilled(sourceView_);
  QAction* drop = Command(sourceView_.ContextMenu(), "actDropTable");
  ASSERT_NE(drop, nullptr);
  // With no table selected, the command only warns. The single recorded text shows that no drop
  // confirmation was asked.
  drop->trigger();
  EXPECT_EQ(asked_, QStringList{QStringLiteral("Please select a table.")});

  QTreeWidgetItem* orders = FindNode(sourceTree_, QStringLiteral("ORDERS"));
  ASSERT_NE(orders, nullptr);
  sourceTree_.setCurrentItem(orders);
  // The spy is created before the trigger so that it catches the refill the drop causes.
  QSignalSpy spy(&sourceView_, &TDBObjectView::Filled);
  drop->trigger();
  ASSERT_TRUE(spy.wait(20000));
  EXPECT_EQ(asked_.last(), QStringLiteral("Drop table ORDERS?"));
  EXPECT_FALSE(fs::exists(dir_ / "orders.dbf"));
  EXPECT_FALSE(fs::exists(dir_ / "orders.cdx"));
  EXPECT_TRUE(fs::exists(dir_ / "keep.dbf"));
  EXPECT_EQ(FindNode(sourceTree_, QStringLiteral("ORDERS")), nullptr);
  EXPECT_NE(FindNode(sourceTree_, QStringLiteral("KEEP")), nullptr);
}

// "View Table Struct": a read-only dialog titled after the table, with the types
// the table declares.
TEST_F(ObjectTreeCommandsTest, ViewTableStructShowsTheTypesOfTheTable) {
  testing::SqlTestTable t;
  t.version = 0x83;
  t.fields = {{"NAME", 'C', 30, 0}, {"AMOUNT", 'N', 10, 2}, {"SINCE", 'D', 8, 0}, {"NOTE", 'M', 10, 0}};
  testing::WriteSqlTestTable((dir_ / "typed.dbf").string(), t);
  sourceView_.SetFactory(source_);
  WaitFilled(sourceView_);
  QTreeWidgetItem* typed = FindNode(sourceTree_, QStringLiteral("TYPED"));
  ASSERT_NE(typed, nullptr);
  sourceTree_.setCurrentItem(typed);
  Command(sourceView_.ContextMenu(), "actViewTableStruct")->trigger();
  auto* dialog = sourceTree_.findChild<TTableStructDlg*>();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(testing::WaitUntil([&] { return !dialog->Loading(); }));
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("TYPED"));
  QTableWidget& fields = *dialog->FieldGrid();
  EXPECT_EQ(fields.editTriggers(), QAbstractItemView::NoEditTriggers);
  QStringList shown;
  for (int r = 0; r < fields.rowCount(); ++r) shown << fields.item(r, 0)->text() + " " + fields.item(r, 1)->text();
  EXPECT_EQ(shown, (QStringList{"NAME C(30)", "AMOUNT N(10,2)", "SINCE D", "NOTE M"}));
  dialog->close();
}

// A collection name with braces and a comma must reach the server unchanged. The drop must remove
// only that collection and leave stays.
TEST_F(ObjectTreeCommandsTest, DropCollectionSendsTheNameAsAValue) {
  VELMORA_REQUIRE_FERRETDB();
  ASSERT_NE(server_.get(), nullptr) << server_.Error();
  TMongoConnection& connection = target_.Connection();
  connection.Host = "127.0.0.1";
  connection.Port = server_->Port();
  connection.Database = "velmora_tree";
  connection.Open();
  // (This server cannot hold a double quote in a collection name.)
  const std::string odd = "drop me}, {x: 1";
  // Both collections are inserted directly through the client before the view fills, so both
  // appear in the tree.
  connection.Client().Insert(odd, BuildBSON({"a", int32_t{1}}));
  connection.Client().Insert("stays", BuildBSON({"a", int32_t{1}}));
  targetView_.SetFactory(target_);
  WaitFilled(targetView_);
  QTreeWidgetItem* item = FindNode(targetTree_, QString::fromStdString(odd));
  ASSERT_NE(item, nullptr);
  targetTree_.setCurrentItem(item);
  QSignalSpy spy(&targetView_, &TMongoObjectView::Filled);
  Command(targetView_.ContextMenu(), "actDropCollection")->trigger();
  ASSERT_TRUE(spy.wait(20000));
  EXPECT_EQ(asked_.last(), QString::fromStdString("Drop collection " + odd + "?"));
  EXPECT_EQ(FindNode(targetTree_, QString::fromStdString(odd)), nullptr);
  EXPECT_NE(FindNode(targetTree_, QStringLiteral("stays")), nullptr);
}

}  // namespace
}  // namespace velmora
