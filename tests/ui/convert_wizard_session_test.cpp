// The wizard keeps the user's work: a reopened session shows and runs what its
// file says and is not taken for changed; the question about saving comes only
// after a change and can be taken back; the pages stand where the user put them;
// a wizard opened on a table starts with it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "support/temp_dir.h"
#include "ui/convert_wizard.h"
#include "ui/dialog_prompts.h"
#include "ui_test_support.h"
#include "wizard_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::Find;
using testing::Next;
using testing::RowOf;
using testing::VisiblePage;
using testing::WaitForRun;

class WizardSessionTest : public testing::WizardWorld {
 protected:
  // Include and destination of a table's row on the item map page.
  static std::pair<bool, std::string> MapRow(QTableWidget& grid, const std::string& table) {
    // RowOf gives -1 when the table has no row; the EXPECT records the failure, and the early
    // return keeps grid.item() and cellWidget() from being called on a missing row.
    const int r = RowOf(grid, table);
    EXPECT_GE(r, 0) << table;
    if (r < 0) return {false, ""};
    // Column 0 holds the include check box and column 2 a combo box whose text is the destination
    // collection, so a row reads as a pair such as {true, "orders_all"}.
    return {grid.item(r, 0)->checkState() == Qt::Checked,
            qobject_cast<QComboBox*>(grid.cellWidget(r, 2))->currentText().toStdString()};
  }
};

// A many-tables session as the window saves it: ORDERS and SUPPLIERS into
// collections of their own names, CUSTOMERS and PRODUCTS left out. No log file.
std::string ShopSession() {
  // Every line ends in \r\n and the text is compared byte for byte with the file after closing, so
  // it must stay exactly as the window writes it. In CollectionMaps, '|' separates entries and ';'
  // separates each entry's parts, so "-1;ORDERS;orders_all" sends ORDERS into orders_all. The two
  // tables not named there are the ones expected to be left out.
  return "[Convert]\r\nConvertType=TableSetToMongoCollectionSet\r\nSourceType=TableSet\r\n"
         "DestType=MongoCollectionSet\r\nSourceStoreType=\r\nSourceSchema=\r\nShowViews=0\r\n"
         "SelectedItems=CUSTOMERS,ORDERS,PRODUCTS,SUPPLIERS\r\nColumns=\r\nSelectedColumnNames=\r\nMapColumns=0\r\n"
         "LoadType=Replace\r\nBatchSize=1000\r\nUseSourceTypes=1\r\nIncludeAllSourceItems=0\r\n"
         "CollectionMaps=-1;ORDERS;orders_all|-1;SUPPLIERS;supp_coll\r\nFieldsMaps=\r\n"
         "LoadRowsType=\r\nLoadRows=0\r\nSkipRows=0\r\nErrorsToAllow=1000\r\nLogFile=\r\n";
}

TEST_F(WizardSessionTest, ReopenedManyTablesSessionShowsAndRunsItsMapAndIsNotChanged) {
  // dir_ and manager_ come from the WizardWorld fixture; each test writes its own copy of the
  // session.
  const fs::path file = dir_ / "shop.ula";
  { std::ofstream(file, std::ios::binary) << ShopSession(); }
  auto wizard = CreateConvertWizard("TableSetToMongoCollectionSet", &manager_);
  wizard->StartForSession(file);
  // A reopened session opens straight on page 3, the summary, skipping the three pages before it.
  ASSERT_EQ(VisiblePage(*wizard), 3);

  // The map page shows what the file says, before and after the collections are read.
  wizard->SummaryPage().BackButton()->click();
  ASSERT_EQ(VisiblePage(*wizard), 2);
  auto* grid = Find<QTableWidget>(*wizard->Pages()[2], "grdTables");
  // ASSERT inside a lambda only returns from the lambda, so a wrong row count stops this check but
  // not the test.
  const auto expectMap = [&] {
    ASSERT_EQ(grid->rowCount(), 4);
    EXPECT_EQ(MapRow(*grid, "ORDERS"), std::make_pair(true, std::string("orders_all")));
    EXPECT_EQ(MapRow(*grid, "SUPPLIERS"), std::make_pair(true, std::string("supp_coll")));
    EXPECT_FALSE(MapRow(*grid, "CUSTOMERS").first);
    EXPECT_FALSE(MapRow(*grid, "PRODUCTS").first);
  };
  expectMap();
  // The 300 ms wait lets the collection list read after opening arrive, so the second check shows
  // that the late result does not overwrite the map taken from the file.
  QTest::qWait(300);
  expectMap();
  // Back and Next with the same tables: the map is not built again.
  wizard->Pages()[2]->BackButton()->click();
  ASSERT_EQ(VisiblePage(*wizard), 1);
  // The table choice is unchanged, so going forward again must keep the map rather than rebuild it
  // with default destinations.
  Next(*wizard);
  ASSERT_EQ(VisiblePage(*wizard), 2);
  expectMap();
  Next(*wizard);
  ASSERT_EQ(VisiblePage(*wizard), 3);

  // The run writes into the saved collections, nothing else.
  Next(*wizard);
  // WaitForRun must succeed before LastResult is read; Memo prints the run log if the run failed.
  ASSERT_TRUE(WaitForRun(*wizard));
  EXPECT_TRUE(wizard->ExecuteController().LastResult()) << testing::Memo(*wizard);
  EXPECT_GT(Count("orders_all"), 0);
  EXPECT_GT(Count("supp_coll"), 0);
  // The plain table names would be the collections a rebuilt default map writes into; none of them
  // may appear.
  for (const char* other : {"ORDERS", "SUPPLIERS", "CUSTOMERS", "PRODUCTS"}) EXPECT_EQ(Count(other), 0) << other;

  // Nothing was changed: closing asks nothing and the file stays as it was.
  wizard->ConvertPage().CloseButton()->click();
  EXPECT_FALSE(wizard->IsOpen());
  // The streamed front() is only evaluated when the expectation fails, that is, when questions_ is
  // not empty.
  EXPECT_TRUE(questions_.empty()) << questions_.front();
  // The bytes are unchanged because no save happened.
  EXPECT_EQ(testing::FileBytes(file), ShopSession());
}

TEST_F(WizardSessionTest, ChangingTheTablesRebuildsTheMapAroundWhatWasChosen) {
  const fs::path file = dir_ / "shop.ula";
  { std::ofstream(file, std::ios::binary) << ShopSession(); }
  auto wizard = CreateConvertWizard("TableSetToMongoCollectionSet", &manager_);
  wizard->StartForSession(file);
  // Clicks Back on pages 3, 2 and 1 in turn, which lands on page 0, the table list.
  for (int page = 3; page > 0; --page) wizard->Pages()[static_cast<std::size_t>(page)]->BackButton()->click();
  ASSERT_EQ(VisiblePage(*wizard), 0);
  auto* tables = Find<QTableWidget>(*wizard->Pages()[0], "grdTableList");
  testing::SetCheck(*tables, RowOf(*tables, "PRODUCTS"), false);
  // After this the chosen set is CUSTOMERS, ORDERS, SUPPLIERS and SALES_EAST, with PRODUCTS
  // removed.
  testing::SetCheck(*tables, RowOf(*tables, "SALES_EAST"), true);
  Next(*wizard);
  Next(*wizard);
  ASSERT_EQ(VisiblePage(*wizard), 2);
  auto* grid = Find<QTableWidget>(*wizard->Pages()[2], "grdTables");
  // The rebuilt map keeps the file's choices for tables still chosen, drops PRODUCTS, and includes
  // the newly chosen SALES_EAST.
  EXPECT_EQ(RowOf(*grid, "PRODUCTS"), -1);
  EXPECT_EQ(MapRow(*grid, "ORDERS"), std::make_pair(true, std::string("orders_all")));
  EXPECT_FALSE(MapRow(*grid, "CUSTOMERS").first);
  EXPECT_TRUE(MapRow(*grid, "SALES_EAST").first);

  // A changed session is offered for saving; Cancel goes back to the wizard.
  saveAnswer_ = PromptAnswer::Cancel;
  wizard->Pages()[2]->close();
  ASSERT_EQ(questions_.size(), 1u);
  // rfind with position 0 only matches at the start, so this checks that the question begins with
  // the text.
  EXPECT_EQ(questions_.back().rfind("Save changed session now?", 0), 0u) << questions_.back();
  EXPECT_TRUE(wizard->IsOpen());
  // Cancel leaves the wizard on the same page it was closed from.
  EXPECT_EQ(VisiblePage(*wizard), 2);
  saveAnswer_ = PromptAnswer::No;
  wizard->Pages()[2]->close();
  EXPECT_FALSE(wizard->IsOpen());
  // Answering No closes without writing, so the file keeps its original bytes.
  EXPECT_EQ(testing::FileBytes(file), ShopSession());
}

TEST_F(WizardSessionTest, UntouchedWizardClosesWithoutAQuestion) {
  // All four wizard types are covered; each is only started and cancelled on its first page, with
  // no control touched.
  for (const char* type : {"TableToMongoCollection", "QueryToMongoCollection", "TableSetToMongoCollection",
                           "TableSetToMongoCollectionSet"}) {
    auto wizard = CreateConvertWizard(type, &manager_);
    wizard->Start();
    wizard->Pages()[0]->CancelButton()->click();
    EXPECT_FALSE(wizard->IsOpen()) << type;
  }
  // questions_ gathers over the whole loop, so one question from any type fails this check.
  EXPECT_TRUE(questions_.empty()) << questions_.front();
}

TEST_F(WizardSessionTest, EscapeOnTheSaveQuestionMeansCancel) {
  ResetPrompts();
  // A zero-delay timer fires only once the message box's own event loop is running, which is when
  // the Escape key can reach it.
  QTimer::singleShot(0, [] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(qobject_cast<QMessageBox*>(box), nullptr);
    QTest::keyClick(box, Qt::Key_Escape);
  });
  // The box is the real QMessageBox from Prompts(), not the fixture's answers, which ResetPrompts
  // brings back.
  EXPECT_EQ(Prompts().AskYesNoCancel(nullptr, "Velmora", "Save changed session now?"), PromptAnswer::Cancel);
}

TEST_F(WizardSessionTest, PagesTakeThePlaceAndSizeOfThePageBefore) {
  auto wizard = CreateConvertWizard("TableToMongoCollection", &manager_);
  wizard->Start();
  auto* tables = Find<QComboBox>(*wizard->Pages()[0], "cbbSourceTable");
  // A table must be chosen, or Next stays on page 0 with a warning.
  tables->setCurrentIndex(tables->findText("ORDERS"));
  const QRect placed(120, 90, 900, 640);
  wizard->Pages()[0]->setGeometry(placed);
  Next(*wizard);
  ASSERT_EQ(VisiblePage(*wizard), 1);
  // The next page opens with exactly the geometry the previous page was given.
  EXPECT_EQ(wizard->DestPage().geometry(), placed);
  const QRect moved(200, 150, 1000, 700);
  wizard->DestPage().setGeometry(moved);
  wizard->DestPage().BackButton()->click();
  // Going Back carries the geometry the other way, so the first page takes the size the user gave
  // to page 1.
  EXPECT_EQ(wizard->Pages()[0]->geometry(), moved);
  wizard->Pages()[0]->CancelButton()->click();
}

struct StartCase {
  const char* label;
  const char* type;
};

// The label names each instance, and type is the wizard kind passed to CreateConvertWizard.
class WizardStartTest : public WizardSessionTest, public ::testing::WithParamInterface<StartCase> {};

// Opened from a table's context menu, every wizard starts with that table chosen.
TEST_P(WizardStartTest, StartsWithTheTableItWasOpenedOn) {
  auto wizard = CreateConvertWizard(GetParam().type, &manager_);
  // The table is given in lower case; each first page is expected to show it as PRODUCTS, or
  // inside the statement as written.
  wizard->ChooseSourceTable("products");
  wizard->Start();
  TWizardPage& first = *wizard->Pages()[0];
  // The first page has a single-table combo box, a SQL editor or a table grid, depending on the
  // wizard; the branches check whichever of these is present.
  if (auto* list = first.findChild<QComboBox*>("cbbSourceTable")) {
    EXPECT_EQ(list->currentText(), "PRODUCTS");
  } else if (auto* sql = first.findChild<QPlainTextEdit*>("edtSql")) {
    EXPECT_EQ(sql->toPlainText(), "select * from products");
  } else {
    auto* grid = Find<QTableWidget>(first, "grdTableList");
    // In the grid, a row is checked exactly when its name (column 1) is PRODUCTS, so no other
    // table starts chosen.
    for (int r = 0; r < grid->rowCount(); ++r)
      EXPECT_EQ(grid->item(r, 0)->checkState() == Qt::Checked, grid->item(r, 1)->text() == "PRODUCTS")
          << grid->item(r, 1)->text().toStdString();
  }
  Next(*wizard);
  // Next must pass page 0 with the preset table; if it does not, the latest warning is printed.
  EXPECT_EQ(VisiblePage(*wizard), 1) << (warnings_.empty() ? std::string() : warnings_.back());
  wizard->DestPage().CancelButton()->click();
}

// The name generator turns each label into the instance name, for example
// Wizards/WizardStartTest.StartsWithTheTableItWasOpenedOn/Table.
INSTANTIATE_TEST_SUITE_P(Wizards, WizardStartTest,
                         ::testing::Values(StartCase{"Table", "TableToMongoCollection"},
                                           StartCase{"Query", "QueryToMongoCollection"},
                                           StartCase{"SimilarTables", "TableSetToMongoCollection"},
                                           StartCase{"ManyTables", "TableSetToMongoCollectionSet"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(WizardSessionTest, TableListsAreSortedLikeTheTree) {
  const fs::path folder = dir_ / "mixed";
  fs::create_directories(folder);
  // The same file is copied under three names in mixed case, so only the order of the names
  // differs.
  for (const char* name : {"orders", "Beta", "alpha"})
    fs::copy_file(fs::path(VELMORA_SOURCE_DIR) / "examples" / "data" / "products.dbf", folder / (std::string(name) + ".dbf"));
  // LogonSource points the source at the folder, so the table list holds only these three tables.
  LogonSource(folder);
  auto wizard = CreateConvertWizard("TableSetToMongoCollectionSet", &manager_);
  auto* grid = Find<QTableWidget>(*wizard->Pages()[0], "grdTableList");
  QStringList names;
  for (int r = 0; r < grid->rowCount(); ++r) names << grid->item(r, 1)->text();
  QStringList sorted = names;
  // Case-insensitive order is alpha, Beta, orders; a plain code-point order would put Beta before
  // alpha and fail the comparison.
  std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  EXPECT_EQ(names, sorted);
  EXPECT_EQ(names.size(), 3);
}

}  // namespace
}  // namespace velmora
