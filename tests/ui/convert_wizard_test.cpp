// The four conversion wizards driven as a person drives them, against a local
// test server over the sample tables: pages in order, a field map edited, a
// rows window, Append and Replace; the documents are compared with what
// `velmora-dbf rows` reads, the saved session reopens to the same summary and
// the command line replays it to the same documents.

#include "ui/convert_wizard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <filesystem>
#include <fstream>

#include "engine/mongo_convert_object_factory.h"
#include "engine/session_executor.h"
#include "session/convert_session.h"
#include "session/mongo_collection_options.h"
#include "ui/mongo_query_form.h"
#include "ui/view_data_form.h"
#include "ui_test_support.h"
#include "wizard_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using testing::Find;
using testing::Next;
using testing::OnModal;
using testing::RowOf;
using testing::SetCheck;
using testing::VisiblePage;
using testing::WaitForRun;

// The rows a view-data window shows.
void ExpectViewData(QWidget& dialog, int rows) {
  // The cast fails if the modal dialog is some other window; its class name is printed then.
  auto* form = qobject_cast<TViewDataForm*>(&dialog);
  ASSERT_NE(form, nullptr) << dialog.metaObject()->className();
  // Opening runs behind the window, so the count label is only final once Opening() turns false.
  ASSERT_TRUE(testing::WaitUntil([&] { return !form->Opening(); }));  // the statement opens behind the window
  // The label reads, for example, "597 Records".
  EXPECT_EQ(form->RecordCount()->text().toStdString(), std::to_string(rows) + " Records");
  EXPECT_GT(form->Grid()->model()->rowCount(), 0);
}

using testing::Memo;

// Shared steps for driving a wizard to the end of its run and saving the session from the run
// page.
class ConvertWizardTest : public testing::WizardWorld {
 protected:
  std::string Summary(TConvertWizard& wizard) {
    // memSummary is the read-only text of the summary page, compared between a finished wizard and
    // a reopened session.
    return Find<QPlainTextEdit>(wizard.SummaryPage(), "memSummary")->toPlainText().toStdString();
  }
  void Run(TConvertWizard& wizard) {
    // The run starts from the second-to-last page, the summary; the last page is the run page. If
    // the wizard stopped earlier, the latest warning says why.
    ASSERT_EQ(VisiblePage(wizard), static_cast<int>(wizard.Pages().size()) - 2)
        << (warnings_.empty() ? std::string() : warnings_.back());
    Next(wizard);
    ASSERT_TRUE(WaitForRun(wizard));
    EXPECT_TRUE(wizard.ExecuteController().LastResult()) << Memo(wizard);
    // The Close button is only enabled once the run has finished.
    EXPECT_TRUE(wizard.ConvertPage().CloseButton()->isEnabled());
  }
  void SaveFromRunPage(TConvertWizard& wizard, const fs::path& file) {
    // saveAs_ is set before the click so the save writes to file; the warning is printed if
    // nothing was written.
    saveAs_ = file;
    wizard.ConvertPage().SaveButton()->click();
    ASSERT_TRUE(fs::exists(file)) << (warnings_.empty() ? "" : warnings_.back());
  }
};

TEST_F(ConvertWizardTest, TableToCollectionWithFieldMapAndRowsWindowThenReopenedAndReplayed) {
  auto wizard = CreateConvertWizard("TableToMongoCollection", &manager_);
  wizard->Start();
  TWizardPage& source = *wizard->Pages()[0];
  EXPECT_EQ(source.objectName(), "OpenTableDlg");
  EXPECT_EQ(source.windowTitle(), "Source");
  // With this source there is no schema choice, so the schema combo box stays hidden.
  EXPECT_FALSE(Find<QComboBox>(source, "cbbSourceSchema")->isVisible());

  // Next without a table stays on the page with the message.
  Next(*wizard);
  EXPECT_EQ(VisiblePage(*wizard), 0);
  ASSERT_FALSE(warnings_.empty());
  EXPECT_EQ(warnings_.back(), "choice or input table name");

  auto* tables = Find<QComboBox>(source, "cbbSourceTable");
  // On failure this prints how many tables the list has and the first one, to show what the source
  // offered.
  ASSERT_GE(tables->findText("ORDERS"), 0) << tables->count() << " tables, first " << tables->itemText(0).toStdString();
  tables->setCurrentIndex(tables->findText("ORDERS"));
  // "View Data" shows every row of the table.
  EXPECT_TRUE(OnModal([&] { Find<QPushButton>(source, "btnShowSourceTableData")->click(); },
                      [](QWidget& dialog) { ExpectViewData(dialog, 597); }));
  auto* sample = Find<QTableWidget>(source, "grdData");
  // The page shows a sample of 10 rows across all 8 columns of the table.
  EXPECT_EQ(sample->rowCount(), 10);
  EXPECT_EQ(sample->columnCount(), 8);
  EXPECT_EQ(sample->item(9, 0)->text(), "10");
  Next(*wizard);
  ASSERT_EQ(VisiblePage(*wizard), 1);

  // The collection page proposes the table's name; the map is edited.
  TWizardPage& dest = wizard->DestPage();
  auto* collection = Find<QComboBox>(dest, "cbbDestCollection");
  EXPECT_EQ(collection->currentText(), "ORDERS");
  collection->setCurrentText("orders_out");
  auto* fields = Find<QTableWidget>(dest, "grdFields");
  // The field grid has 7 rows, one per field.
  ASSERT_EQ(fields->rowCount(), 7);
  SetCheck(*fields, RowOf(*fields, "NOTE"), false);
  qobject_cast<QComboBox*>(fields->cellWidget(RowOf(*fields, "ORDER_NO"), 2))->setCurrentText("order/no");
  // ORDER_NO is row 0, and the '/' typed into its name is read back as '_', giving "order_no".
  EXPECT_EQ(qobject_cast<QComboBox*>(fields->cellWidget(0, 2))->currentText(), "order_no");
  // A name holding a separator of the session keys is refused.
  qobject_cast<QComboBox*>(fields->cellWidget(RowOf(*fields, "ITEMS"), 2))->setCurrentText("a|b");
  Next(*wizard);
  EXPECT_EQ(VisiblePage(*wizard), 1);
  EXPECT_NE(warnings_.back().find("can not hold"), std::string::npos);
  // An empty name is accepted; the map below shows ITEMS going into ITEMS, so an empty destination
  // takes the source field's name.
  qobject_cast<QComboBox*>(fields->cellWidget(RowOf(*fields, "ITEMS"), 2))->setCurrentText("");
  Next(*wizard);
  ASSERT_EQ(VisiblePage(*wizard), 2);

  // The summary and a rows window.
  TSimpleSummaryDlg& summary = wizard->SummaryPage();
  EXPECT_EQ(Summary(*wizard).rfind("From : ", 0), 0u);
  // The row count box only shows once the rows choice is "Part".
  EXPECT_FALSE(Find<QSpinBox>(summary, "edtConvertRows")->isVisible());
  Find<QComboBox>(summary, "cbbConvertRows")->setCurrentText("Part");
  EXPECT_TRUE(Find<QSpinBox>(summary, "edtConvertRows")->isVisible());
  Find<QSpinBox>(summary, "edtConvertRows")->setValue(25);
  // Skip 5 then take 25, so the window is rows 6 to 30 of the table.
  Find<QSpinBox>(summary, "edtSkipRows")->setValue(5);
  const fs::path log = dir_ / "run.log";
  Find<QLineEdit>(summary, "edtLogFile")->setText(QString::fromStdString(log.string()));
  // The summary is taken after the rows window and log file are set, so it is the text the saved
  // session must reproduce.
  const std::string summaryText = Summary(*wizard);
  Run(*wizard);
  EXPECT_EQ(Count("orders_out"), 25);
  EXPECT_NE(Memo(*wizard).find("Converting..."), std::string::npos);
  EXPECT_EQ(Find<QProgressBar>(wizard->ConvertPage(), "pbConvert")->value(),
            Find<QProgressBar>(wizard->ConvertPage(), "pbConvert")->maximum());
  const std::string map =
      R"({"ORDER_NO": "order_no", "CUST_ID": "CUST_ID", "ORDERED": "ORDERED", "AMOUNT": "AMOUNT", "PAID": "PAID", "ITEMS": "ITEMS"})";
  // sources describes what the collection should hold: the rows file read by the command-line
  // tool, the field map, the same skip and limit, and ITEMS read as JSON.
  const std::string sources = "{\"rows\": \"" + Rows("orders").string() + "\", \"map\": " + map +
                              ", \"skip\": 5, \"limit\": 25, \"json\": [\"ITEMS\"]}";
  ExpectCollectionMatches("orders_out", sources);

  const fs::path file = dir_ / "orders.uld";
  SaveFromRunPage(*wizard, file);
  wizard->ConvertPage().CloseButton()->click();
  EXPECT_FALSE(wizard->IsOpen());

  // Reopened: the same summary; Replace on the collection page; run again.
  auto reopened = CreateConvertWizard("TableToMongoCollection", &manager_);
  reopened->StartForSession(file);
  ASSERT_EQ(VisiblePage(*reopened), 2);
  EXPECT_EQ(Summary(*reopened), summaryText);
  EXPECT_TRUE(Find<QSpinBox>(reopened->SummaryPage(), "edtConvertRows")->isVisible());
  EXPECT_EQ(Find<QSpinBox>(reopened->SummaryPage(), "edtConvertRows")->value(), 25);
  reopened->SummaryPage().BackButton()->click();
  ASSERT_EQ(VisiblePage(*reopened), 1);
  auto* reFields = Find<QTableWidget>(reopened->DestPage(), "grdFields");
  EXPECT_EQ(reFields->item(RowOf(*reFields, "NOTE"), 0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(qobject_cast<QComboBox*>(reFields->cellWidget(RowOf(*reFields, "ORDER_NO"), 2))->currentText(),
            "order_no");
  // Replace empties the collection first, so the second run leaves 25 documents rather than 50.
  Find<QComboBox>(reopened->DestPage(), "cbbLoadType")->setCurrentText("Replace");
  Next(*reopened);
  Run(*reopened);
  EXPECT_EQ(Count("orders_out"), 25);
  // Saving again stores Replace in the session, so the replay below also ends with the same 25
  // documents.
  SaveFromRunPage(*reopened, file);
  reopened->ConvertPage().CloseButton()->click();

  // The command line replays the saved session to the same documents.
  ASSERT_EQ(Replay(file), 0);
  ExpectCollectionMatches("orders_out", sources);
}

TEST_F(ConvertWizardTest, QueryToCollectionShowsItsRowsAndConvertsThem) {
  auto wizard = CreateConvertWizard("QueryToMongoCollection", &manager_);
  wizard->Start();
  TWizardPage& source = *wizard->Pages()[0];
  EXPECT_EQ(source.objectName(), "OpenQueryDlg");
  Next(*wizard);
  EXPECT_EQ(warnings_.back(), "Please input query.");
  // "Run" of an empty query shows nothing.
  EXPECT_FALSE(OnModal([&] { Find<QToolButton>(source, "btnRun")->click(); }, [](QWidget&) {}));
  Find<QPlainTextEdit>(source, "edtSql")->setPlainText("select * from customers");
  EXPECT_TRUE(OnModal([&] { Find<QToolButton>(source, "btnRun")->click(); },
                      [](QWidget& dialog) { ExpectViewData(dialog, 198); }));  // two of the 200 records are deleted
  // The statement runs off the window thread; Next waits for it.
  Find<QPushButton>(source, "btnGetFields")->click();
  EXPECT_TRUE(testing::WaitUntil([&] { return Find<QTableWidget>(source, "grdData")->rowCount() == 10; }));
  Next(*wizard);
  ASSERT_EQ(VisiblePage(*wizard), 1);
  Find<QComboBox>(wizard->DestPage(), "cbbDestCollection")->setCurrentText("customers_q");
  Next(*wizard);
  Run(*wizard);
  EXPECT_EQ(Count("customers_q"), 196);  // four rows hold broken JSON
  // A null map means every field keeps its name; PROFILE is read as JSON.
  ExpectCollectionMatches("customers_q", "{\"rows\": \"" + Rows("customers").string() + "\", \"map\": null, \"json\": [\"PROFILE\"]}");
  // "View" opens the query window on the collection the run wrote.
  EXPECT_TRUE(OnModal([&] { wizard->ConvertPage().ViewButton()->click(); }, [](QWidget& dialog) {
    auto* form = dialog.findChild<TMongoQueryForm*>();
    ASSERT_NE(form, nullptr);
    // The query form runs the query behind the window; the wait allows it up to 60 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->Running(); }, 60000));
    EXPECT_EQ(form->Query().toStdString(), "db.customers_q.find()");
    EXPECT_NE(form->ResultText().indexOf("\"NAME\""), -1) << form->ResultText().toStdString();
  }));
  const fs::path file = dir_ / "customers.ulq";
  SaveFromRunPage(*wizard, file);
  wizard->ConvertPage().CloseButton()->click();
  // Exit code 3 means partial success: the same rows with broken JSON fail again.
  ASSERT_EQ(Replay(file), 3);  // Partial: the rows with broken JSON are refused again
  // The session appends, so the replay adds another 196 to the 196 already there, 392 in all.
  EXPECT_EQ(Count("customers_q"), 2 * 196);  // Append
}

TEST_F(ConvertWizardTest, DryRunOnTheSummaryPageWritesNothing) {
  auto wizard = CreateConvertWizard("QueryToMongoCollection", &manager_);
  wizard->Start();
  TWizardPage& source = *wizard->Pages()[0];
  Find<QPlainTextEdit>(source, "edtSql")->setPlainText("select * from customers");
  Next(*wizard);
  Find<QComboBox>(wizard->DestPage(), "cbbDestCollection")->setCurrentText("customers_dry");
  Next(*wizard);
  ASSERT_EQ(VisiblePage(*wizard), static_cast<int>(wizard->Pages().size()) - 2);
  // btnDryRun runs the whole conversion from the summary page; the run page's memo gets the same
  // report a real run writes.
  Find<QPushButton>(wizard->SummaryPage(), "btnDryRun")->click();
  ASSERT_TRUE(WaitForRun(*wizard));
  // The rows it would convert and those it would refuse (broken JSON), as a run tells them.
  EXPECT_NE(Memo(*wizard).find("2 rows can not convert."), std::string::npos) << Memo(*wizard);
  EXPECT_NE(Memo(*wizard).find("Total Convert Records: 196"), std::string::npos) << Memo(*wizard);
  // A dry run writes nothing, so the collection never exists and counts 0.
  EXPECT_EQ(Count("customers_dry"), 0);
  // The next run writes again.
  EXPECT_FALSE(MongoConvertObjectFactory() != nullptr && MongoConvertObjectFactory()->DryRun());
}

TEST_F(ConvertWizardTest, SimilarTablesIntoOneCollection) {
  auto wizard = CreateConvertWizard("TableSetToMongoCollection", &manager_);
  wizard->Start();
  TWizardPage& source = *wizard->Pages()[0];
  EXPECT_EQ(source.objectName(), "SelectSourceDBSchemaDlg");
  // The first page has no page before it, so its Back button is hidden.
  EXPECT_FALSE(source.BackButton()->isVisible());
  auto* tables = Find<QTableWidget>(source, "grdTableList");
  Find<QPushButton>(source, "btnSelectNone")->click();
  Next(*wizard);
  // With every table unchecked, Next stays put and warns.
  EXPECT_EQ(warnings_.back(), "Please select items.");
  for (const char* name : {"SALES_EAST", "SALES_NORTH", "SALES_SOUTH"}) SetCheck(*tables, RowOf(*tables, name), true);
  Next(*wizard);
  ASSERT_EQ(VisiblePage(*wizard), 1);
  Find<QComboBox>(wizard->DestPage(), "cbbDestCollection")->setCurrentText("sales");
  Next(*wizard);
  Run(*wizard);
  // The three tables together give 357 documents in one collection.
  EXPECT_EQ(Count("sales"), 357);  // one deleted record in each table
  // pbBatch counts one step per source table, 3 here.
  EXPECT_EQ(Find<QProgressBar>(wizard->ConvertPage(), "pbBatch")->value(), 3);
  std::string sources;
  // Each table adds one JSON object; the comma goes before every object after the first, giving a
  // list of three sources.
  for (const char* name : {"sales_east", "sales_north", "sales_south"})
    sources += std::string(sources.empty() ? "" : ", ") + "{\"rows\": \"" + Rows(name).string() +
               "\", \"map\": null, \"json\": [\"REMARK\"]}";
  ExpectCollectionMatches("sales", sources);
  const fs::path file = dir_ / "sales.uls";
  SaveFromRunPage(*wizard, file);
  wizard->ConvertPage().CloseButton()->click();

  auto reopened = CreateConvertWizard("TableSetToMongoCollection", &manager_);
  reopened->StartForSession(file);
  // The first wizard still exists, so its summary can be compared with the reopened one.
  EXPECT_EQ(Summary(*reopened), Summary(*wizard));
  reopened->ConvertPage().close();
  // Both the page and the wizard are gone before the command line runs on the same file.
  reopened.reset();
  ASSERT_EQ(Replay(file), 0);
  // The replay appends the same three tables again, 2 × 357 = 714 documents.
  EXPECT_EQ(Count("sales"), 2 * 357);
}

TEST_F(ConvertWizardTest, TablesIntoCollectionsWithAnEditedFieldMap) {
  // An existing collection "orders" whose fields the map offers.
  {
    // This first run puts a single row into ORDERS, so a collection of that name exists before the
    // many-tables wizard lists the collections.
    auto wizard = CreateConvertWizard("TableToMongoCollection", &manager_);
    wizard->Start();
    auto* tables = Find<QComboBox>(*wizard->Pages()[0], "cbbSourceTable");
    tables->setCurrentIndex(tables->findText("ORDERS"));
    Next(*wizard);
    Next(*wizard);
    Find<QComboBox>(wizard->SummaryPage(), "cbbConvertRows")->setCurrentText("Part");
    Find<QSpinBox>(wizard->SummaryPage(), "edtConvertRows")->setValue(1);
    Run(*wizard);
    wizard->ConvertPage().CloseButton()->click();
    ASSERT_EQ(Count("ORDERS"), 1);
  }
  auto wizard = CreateConvertWizard("TableSetToMongoCollectionSet", &manager_);
  wizard->Start();
  auto* tables = Find<QTableWidget>(*wizard->Pages()[0], "grdTableList");
  Find<QPushButton>(*wizard->Pages()[0], "btnSelectNone")->click();
  SetCheck(*tables, RowOf(*tables, "ORDERS"), true);
  SetCheck(*tables, RowOf(*tables, "CUSTOMERS"), true);
  Next(*wizard);
  ASSERT_EQ(VisiblePage(*wizard), 1);
  TWizardPage& list = wizard->DestPage();
  EXPECT_EQ(list.objectName(), "DestMongoCollectionListDlg");
  // The collections are read off the window thread.
  EXPECT_TRUE(testing::WaitUntil([&] { return RowOf(*Find<QTableWidget>(list, "grdCollectionList"), "ORDERS", 0) >= 0; }));
  EXPECT_TRUE(Find<QRadioButton>(list, "rbReplace")->isChecked());
  Next(*wizard);
  ASSERT_EQ(VisiblePage(*wizard), 2);
  TWizardPage& itemMap = *wizard->Pages()[2];
  auto* grid = Find<QTableWidget>(itemMap, "grdTables");
  ASSERT_EQ(grid->rowCount(), 2);
  const int orders = RowOf(*grid, "ORDERS");
  const int customers = RowOf(*grid, "CUSTOMERS");
  // The destination combo box for ORDERS switches to the existing collection once the collections
  // are read; CUSTOMERS has no collection yet, so it shows "To Be Created".
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return qobject_cast<QComboBox*>(grid->cellWidget(orders, 2))->currentText() == "ORDERS"; }));
  EXPECT_EQ(qobject_cast<QComboBox*>(grid->cellWidget(customers, 2))->currentText(), "To Be Created");
  // A collection still to be made has its fields too; Cancel keeps no map.
  EXPECT_TRUE(OnModal([&] { qobject_cast<QPushButton*>(grid->cellWidget(customers, 3))->click(); },
                      [](QWidget& dialog) { EXPECT_EQ(dialog.objectName(), "MapFieldsDlg"); }, 20000));
  // The map of orders: NOTE left out, ORDER_NO into "number".
  EXPECT_TRUE(OnModal([&] { qobject_cast<QPushButton*>(grid->cellWidget(orders, 3))->click(); },
                      [](QWidget& dialog) {
                        auto* map = dialog.findChild<QTableWidget*>("grdFields");
                        for (int r = 0; r < map->rowCount(); ++r) {
                          const QString name = map->item(r, 1)->text();
                          if (name == "NOTE") map->item(r, 0)->setCheckState(Qt::Unchecked);
                          if (name == "ORDER_NO")
                            qobject_cast<QComboBox*>(map->cellWidget(r, 2))->setCurrentText("number");
                        }
                        // Only OK keeps the edited map for ORDERS.
                        dialog.findChild<QPushButton*>("btnOK")->click();
                      },
                      20000));
  Next(*wizard);
  Run(*wizard);
  // Replace removes the one document put in earlier, so only this run's rows are counted.
  EXPECT_EQ(Count("ORDERS"), 594);  // Replace; six rows hold broken JSON
  EXPECT_EQ(Count("CUSTOMERS"), 196);
  const std::string map =
      R"({"ORDER_NO": "number", "CUST_ID": "CUST_ID", "ORDERED": "ORDERED", "AMOUNT": "AMOUNT", "PAID": "PAID", "ITEMS": "ITEMS"})";
  ExpectCollectionMatches("ORDERS", "{\"rows\": \"" + Rows("orders").string() + "\", \"map\": " + map + ", \"json\": [\"ITEMS\"]}");
  ExpectCollectionMatches("CUSTOMERS", "{\"rows\": \"" + Rows("customers").string() + "\", \"map\": null, \"json\": [\"PROFILE\"]}");
  const fs::path file = dir_ / "all.ula";
  SaveFromRunPage(*wizard, file);
  wizard->ConvertPage().CloseButton()->click();

  auto reopened = CreateConvertWizard("TableSetToMongoCollectionSet", &manager_);
  reopened->StartForSession(file);
  EXPECT_EQ(Summary(*reopened), Summary(*wizard));
  reopened->ConvertPage().close();
  reopened.reset();
  // Exit code 3 means partial success. ORDERS still matches the same sources, so the replay also
  // replaced rather than appended.
  ASSERT_EQ(Replay(file), 3);  // Partial: the rows with broken JSON are refused again
  ExpectCollectionMatches("ORDERS", "{\"rows\": \"" + Rows("orders").string() + "\", \"map\": " + map + ", \"json\": [\"ITEMS\"]}");
  EXPECT_EQ(Count("CUSTOMERS"), 196);
}

TEST_F(ConvertWizardTest, ClosingAChangedSessionAsksAndAFailedSaveKeepsTheWizardOpen) {
  auto wizard = CreateConvertWizard("TableToMongoCollection", &manager_);
  wizard->Start();
  auto* tables = Find<QComboBox>(*wizard->Pages()[0], "cbbSourceTable");
  tables->setCurrentIndex(tables->findText("ORDERS"));
  Next(*wizard);
  Next(*wizard);
  ASSERT_EQ(VisiblePage(*wizard), 2);
  // Yes, save: into a folder that does not exist and can not be made.
  askToSave_ = true;
  // "plain" is a regular file, so a folder of that name can not be made under dir_ and saving to
  // plain/s.uld fails.
  std::ofstream(dir_ / "plain") << "x";
  saveAs_ = dir_ / "plain" / "s.uld";
  wizard->SummaryPage().close();
  EXPECT_TRUE(wizard->IsOpen());
  // A failed save keeps the wizard open on the page being closed and leaves a warning.
  EXPECT_TRUE(wizard->SummaryPage().isVisible());
  ASSERT_FALSE(warnings_.empty());
  // No: every page closes.
  askToSave_ = false;
  const std::size_t asked = questions_.size();
  wizard->SummaryPage().close();
  // Answering No still costs one question; the warning is printed if the count is off.
  EXPECT_EQ(questions_.size(), asked + 1) << (warnings_.empty() ? "" : warnings_.back());
  EXPECT_FALSE(wizard->IsOpen());
  // -1 means no page of the wizard is visible.
  EXPECT_EQ(VisiblePage(*wizard), -1);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

}  // namespace
}  // namespace velmora

#include "ui/view_data_form.h"

#include <QTableView>

namespace velmora {
namespace {

TEST_F(ConvertWizardTest, ViewDataFetchesRowsInBlocksAndShowsTheCount) {
  TViewDataForm form;
  // Opening and fetching run on worker threads.
  auto open = [&](const std::string& sql) {
    form.Open(sql);
    return testing::WaitUntil([&] { return !form.Opening(); });
  };
  ASSERT_TRUE(open("select * from ORDERS"));
  EXPECT_TRUE(form.RecordCount()->text().endsWith(" Records")) << form.RecordCount()->text().toStdString();
  auto* model = qobject_cast<TReaderTableModel*>(form.Grid()->model());
  ASSERT_NE(model, nullptr);
  // Only the first block of kBlock rows is fetched on open, and canFetchMore tells that more
  // remain.
  EXPECT_EQ(model->rowCount(), TReaderTableModel::kBlock);
  ASSERT_TRUE(model->canFetchMore({}));
  model->fetchMore({});
  // fetchMore works in the background; the next block is in once Fetching() is false.
  ASSERT_TRUE(testing::WaitUntil([&] { return !model->Fetching(); }));
  EXPECT_EQ(model->rowCount(), 2 * TReaderTableModel::kBlock);
  // Keeps asking for blocks while rows remain or a fetch is still running, handling events between
  // rounds so the fetched rows reach the model.
  while (model->canFetchMore({}) || model->Fetching()) {
    if (!model->Fetching()) model->fetchMore({});
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  EXPECT_EQ(model->rowCount(), 597);  // three of the 600 records are deleted
  EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "ORDER_NO");
  // Rows come in table order, so row 0 is the first order, 100001.
  EXPECT_EQ(model->data(model->index(0, 0), Qt::DisplayRole).toString(), "100001");
  ASSERT_TRUE(open("select * from NO_SUCH_TABLE"));
  // A failed open shows its error in the record count label, and the error names the missing
  // table.
  EXPECT_TRUE(form.RecordCount()->text().contains("NO_SUCH_TABLE")) << form.RecordCount()->text().toStdString();
}

}  // namespace
}  // namespace velmora
