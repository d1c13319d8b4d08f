// The MongoDB pages of the wizards: a server that has gone silent never holds
// the window (typing, the collection lists, Next on the summary page), the key
// fields of Upsert and Merge, a new collection of the item map with its fields,
// and the field map proposed from an existing collection.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "mongo/bson_document.h"
#include "mongo/mongo_connection.h"
#include "platform/ini_file.h"
#include "support/corpus.h"
#include "support/ferretdb_server.h"
#include "ui/convert_controllers.h"
#include "ui/convert_wizard.h"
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

class MongoPagesTest : public testing::WizardWorld {
 protected:
  // The ticks of "Key Fields" by their texts.
  static std::vector<std::string> Ticked(QListWidget& keys) {
    std::vector<std::string> ticked;
    for (int i = 0; i < keys.count(); ++i)
      if (keys.item(i)->checkState() == Qt::Checked) ticked.push_back(keys.item(i)->text().toStdString());
    return ticked;
  }
  static void Tick(QListWidget& keys, const QString& text, bool on) {
    for (int i = 0; i < keys.count(); ++i)
      if (keys.item(i)->text() == text) keys.item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  static std::string Summary(TConvertWizard& wizard) {
    return Find<QPlainTextEdit>(wizard.SummaryPage(), "memSummary")->toPlainText().toStdString();
  }
};

// Measures how long the window's event loop stops turning.
class LoopWatch {
 public:
  LoopWatch() {
    ticker_.setInterval(10);
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      const qint64 now = clock_.elapsed();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
    clock_.start();
    ticker_.start();
  }
  // The longest time between two turns so far (ms).
  qint64 Longest() const { return std::max(longest_, clock_.elapsed() - last_); }

 private:
  QTimer ticker_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};

TEST_F(MongoPagesTest, ASilentServerNeverHoldsTheWindow) {
  testing::FerretDbServer own;
  std::string error;
  ASSERT_TRUE(own.Start(&error)) << error;
  ASSERT_TRUE(mongo_.Logon().LogonFromParams(
      {{"mongo_host", "127.0.0.1"}, {"mongo_port", std::to_string(own.Port())}, {"mongo_database", "silent"}}));
  constexpr int kConnectTimeout = 1500;
  mongo_.Connection().ClientOptions.ConnectTimeoutMs = kConnectTimeout;
  mongo_.Connection().Open();
  mongoConvert_.SetConnection(mongo_.Connection());
  own.Pause();  // takes connections, answers nothing

  LoopWatch loop;
  QElapsedTimer clock;
  clock.start();
  auto wizard = CreateConvertWizard("TableToMongoCollection", &manager_);
  wizard->Start();
  auto* tables = Find<QComboBox>(*wizard->Pages()[0], "cbbSourceTable");
  tables->setCurrentIndex(tables->findText("ORDERS"));
  Next(*wizard);
  ASSERT_EQ(VisiblePage(*wizard), 1);
  // Typing shows every keystroke at once; the fields of the name are read later.
  auto* box = Find<QComboBox>(wizard->DestPage(), "cbbDestCollection");
  box->lineEdit()->clear();
  QTest::keyClicks(box->lineEdit(), "slow_orders");
  EXPECT_EQ(box->currentText(), "slow_orders");
  EXPECT_LT(clock.elapsed(), 1000) << "the pages waited on the server";
  // The page says that the server does not answer, within the connect time-out.
  auto* status = Find<QLabel>(wizard->DestPage(), "lblServerStatus");
  EXPECT_TRUE(QTest::qWaitFor([&] { return status->isVisible(); }, 4 * kConnectTimeout)) << "no word of the server";
  EXPECT_FALSE(status->text().isEmpty());

  // Next on the summary page starts the run at once; the run finds the server
  // silent within the connect time-out and says so. Stop stays in reach.
  Next(*wizard);
  ASSERT_EQ(VisiblePage(*wizard), 2);
  clock.restart();
  Next(*wizard);
  EXPECT_LT(clock.elapsed(), 1000);
  ASSERT_TRUE(wizard->Running());
  EXPECT_TRUE(wizard->ConvertPage().StopButton()->isEnabled());
  ASSERT_TRUE(WaitForRun(*wizard));
  EXPECT_LT(clock.elapsed(), 4 * kConnectTimeout);
  EXPECT_FALSE(wizard->ExecuteController().LastResult());
  const std::string failure = wizard->ExecuteController().Failure();
  EXPECT_NE(failure.find("did not answer within 2 s"), std::string::npos) << failure;
  EXPECT_EQ(Find<QLabel>(wizard->ConvertPage(), "lblMessage")->text().toStdString(), failure);
  ASSERT_FALSE(warnings_.empty());
  EXPECT_EQ(warnings_.back(), failure);
  wizard->ConvertPage().CloseButton()->click();

  // The pages of a many-tables session: the collection lists come later or
  // not at all; the item map shows its rows at once.
  clock.restart();
  auto many = CreateConvertWizard("TableSetToMongoCollectionSet", &manager_);
  many->Start();
  Next(*many);
  ASSERT_EQ(VisiblePage(*many), 1);
  Next(*many);
  ASSERT_EQ(VisiblePage(*many), 2);
  EXPECT_LT(clock.elapsed(), 1000) << "the pages waited on the server";
  EXPECT_GT(Find<QTableWidget>(*many->Pages()[2], "grdTables")->rowCount(), 0);
  auto* mapStatus = Find<QLabel>(*many->Pages()[2], "lblServerStatus");
  EXPECT_TRUE(QTest::qWaitFor([&] { return mapStatus->isVisible(); }, 4 * kConnectTimeout));
  // Below the connect time-out: a wait on the silent server would stop the loop at least
  // that long, while a loaded machine (a sanitizer build beside other work) may pause it
  // for half a second on its own.
  EXPECT_LT(loop.Longest(), 1000) << "the window stopped answering";
  own.Resume();
  many->Pages()[2]->CancelButton()->click();
}

TEST_F(MongoPagesTest, UpsertTakesTheUniqueIndexAndRefusesToGoOnWithoutKeyFields) {
  // A table with a unique index tag, of a project whose licence keeps it out of the repository.
  VELMORA_REQUIRE_CORPUS(testing::Corpus::Shared);
  const fs::path fixture = testing::CorpusDir(testing::Corpus::Shared) / "MPSystemsServices__CodeBase-for-DBF" / "DATA";
  const fs::path folder = dir_ / "students";
  fs::create_directories(folder);
  for (const char* name : {"STUDENT.DBF", "STUDENT.CDX"}) fs::copy_file(fixture / name, folder / name);
  LogonSource(folder);

  auto wizard = CreateConvertWizard("TableToMongoCollection", &manager_);
  wizard->Start();
  auto* tables = Find<QComboBox>(*wizard->Pages()[0], "cbbSourceTable");
  tables->setCurrentIndex(tables->findText("STUDENT"));
  Next(*wizard);
  TWizardPage& dest = wizard->DestPage();
  auto* keys = Find<QListWidget>(dest, "clbKeyFields");
  EXPECT_FALSE(keys->isVisible());
  Find<QComboBox>(dest, "cbbLoadType")->setCurrentText("Upsert");
  EXPECT_TRUE(keys->isVisible());
  // Filled from the table's unique index tag.
  EXPECT_EQ(Ticked(*keys), (std::vector<std::string>{"ID"}));
  // Nothing ticked: Next refuses, naming the control.
  Tick(*keys, "ID", false);
  Next(*wizard);
  EXPECT_EQ(VisiblePage(*wizard), 1);
  ASSERT_FALSE(warnings_.empty());
  EXPECT_NE(warnings_.back().find("\"Key Fields\""), std::string::npos) << warnings_.back();
  EXPECT_NE(warnings_.back().find("Upsert"), std::string::npos) << warnings_.back();
  Tick(*keys, "ID", true);
  Next(*wizard);
  ASSERT_EQ(VisiblePage(*wizard), 2);
  EXPECT_NE(Summary(*wizard).find("Load Type: Upsert (key: the table's unique index)"), std::string::npos)
      << Summary(*wizard);
  // Twice: the second run updates the documents the first one wrote.
  for (int run = 0; run < 2; ++run) {
    if (run == 1) wizard->ConvertPage().BackButton()->click();
    Next(*wizard);
    ASSERT_TRUE(WaitForRun(*wizard));
    EXPECT_TRUE(wizard->ExecuteController().LastResult()) << testing::Memo(*wizard);
    EXPECT_EQ(Count("STUDENT"), 18);
  }
  // The unique index is the key the writer takes by itself: the session names none.
  const fs::path file = dir_ / "students.uld";
  saveAs_ = file;
  wizard->ConvertPage().SaveButton()->click();
  ASSERT_TRUE(fs::exists(file));
  EXPECT_FALSE(IniFile(file).ValueExists("Convert", "KeyFields"));

  // Another key is stored by its fields, and shown again when the session is reopened.
  wizard->ConvertPage().BackButton()->click();
  wizard->SummaryPage().BackButton()->click();
  Tick(*keys, "ID", false);
  Tick(*keys, "F_NAME", true);
  Tick(*keys, "L_NAME", true);
  Next(*wizard);
  askToSave_ = true;  // changed: Yes, save
  wizard->SummaryPage().close();
  EXPECT_EQ(IniFile(file).ReadString("Convert", "KeyFields", ""), "F_NAME|L_NAME");
  EXPECT_FALSE(wizard->IsOpen());
  auto reopened = CreateConvertWizard("TableToMongoCollection", &manager_);
  reopened->StartForSession(file);
  reopened->SummaryPage().BackButton()->click();
  EXPECT_EQ(Ticked(*Find<QListWidget>(reopened->DestPage(), "clbKeyFields")),
            (std::vector<std::string>{"F_NAME", "L_NAME"}));
  const std::size_t asked = questions_.size();
  reopened->DestPage().close();
  EXPECT_EQ(questions_.size(), asked);
  EXPECT_FALSE(reopened->IsOpen());
}

TEST_F(MongoPagesTest, MergeOfManyTablesWithoutAUniqueIndexNeedsKeyFields) {
  auto wizard = CreateConvertWizard("TableSetToMongoCollectionSet", &manager_);
  wizard->Start();
  auto* tables = Find<QTableWidget>(*wizard->Pages()[0], "grdTableList");
  Find<QPushButton>(*wizard->Pages()[0], "btnSelectNone")->click();
  SetCheck(*tables, RowOf(*tables, "ORDERS"), true);
  SetCheck(*tables, RowOf(*tables, "CUSTOMERS"), true);
  Next(*wizard);
  TWizardPage& list = wizard->DestPage();
  EXPECT_EQ(Find<QGroupBox>(list, "rgConvertType")->title(), "Load Type");
  Find<QRadioButton>(list, "rbMerge")->setChecked(true);
  auto* keys = Find<QListWidget>(list, "clbKeyFields");
  EXPECT_TRUE(keys->isVisible());
  // The columns both tables have.
  ASSERT_EQ(keys->count(), 1);
  EXPECT_EQ(keys->item(0)->text(), "CUST_ID");
  Next(*wizard);
  EXPECT_EQ(VisiblePage(*wizard), 1);
  ASSERT_FALSE(warnings_.empty());
  EXPECT_NE(warnings_.back().find("\"Key Fields\""), std::string::npos) << warnings_.back();
  EXPECT_NE(warnings_.back().find("no unique index"), std::string::npos) << warnings_.back();
  Tick(*keys, "CUST_ID", true);
  Next(*wizard);
  ASSERT_EQ(VisiblePage(*wizard), 2);
  Next(*wizard);
  ASSERT_EQ(VisiblePage(*wizard), 3);
  EXPECT_NE(Summary(*wizard).find("Load Type: Merge (key fields: CUST_ID)"), std::string::npos) << Summary(*wizard);
  wizard->SummaryPage().CancelButton()->click();
}

TEST_F(MongoPagesTest, NewCollectionOfTheItemMapIsNamedAndItsFieldsSet) {
  auto wizard = CreateConvertWizard("TableSetToMongoCollectionSet", &manager_);
  wizard->Start();
  auto* tables = Find<QTableWidget>(*wizard->Pages()[0], "grdTableList");
  Find<QPushButton>(*wizard->Pages()[0], "btnSelectNone")->click();
  SetCheck(*tables, RowOf(*tables, "SUPPLIERS"), true);
  Next(*wizard);
  Next(*wizard);
  ASSERT_EQ(VisiblePage(*wizard), 2);
  auto* grid = Find<QTableWidget>(*wizard->Pages()[2], "grdTables");
  const int row = RowOf(*grid, "SUPPLIERS");
  auto* dest = qobject_cast<QComboBox*>(grid->cellWidget(row, 2));
  ASSERT_TRUE(dest->isEditable());
  dest->setEditText("vendors");
  // Its fields: NAME renamed, ADDRESS left out.
  EXPECT_TRUE(OnModal([&] { qobject_cast<QPushButton*>(grid->cellWidget(row, 3))->click(); },
                      [](QWidget& dialog) {
                        auto* map = dialog.findChild<QTableWidget*>("grdFields");
                        for (int r = 0; r < map->rowCount(); ++r) {
                          const QString name = map->item(r, 1)->text();
                          if (name == "ADDRESS") map->item(r, 0)->setCheckState(Qt::Unchecked);
                          if (name == "NAME") qobject_cast<QComboBox*>(map->cellWidget(r, 2))->setCurrentText("company");
                        }
                        dialog.findChild<QPushButton*>("btnOK")->click();
                      },
                      20000));
  EXPECT_TRUE(warnings_.empty()) << warnings_.back();
  Next(*wizard);
  ASSERT_EQ(VisiblePage(*wizard), 3);
  EXPECT_NE(Summary(*wizard).find("Fields renamed: SUPPLIERS.NAME -> company"), std::string::npos) << Summary(*wizard);
  EXPECT_NE(Summary(*wizard).find("Columns left out: SUPPLIERS.ADDRESS"), std::string::npos) << Summary(*wizard);
  Next(*wizard);
  ASSERT_TRUE(WaitForRun(*wizard));
  EXPECT_EQ(Count("vendors"), 25);
  EXPECT_EQ(Count("SUPPLIERS"), 0);
  ExpectCollectionMatches("vendors", "{\"rows\": \"" + Rows("suppliers").string() +
                                         "\", \"map\": {\"SUPP_ID\": \"SUPP_ID\", \"NAME\": \"company\", \"PHONE\": "
                                         "\"PHONE\", \"RATING\": \"RATING\", \"SINCE\": \"SINCE\", \"PREFERRED\": "
                                         "\"PREFERRED\"}}");
  wizard->ConvertPage().BackButton()->click();
  wizard->SummaryPage().CancelButton()->click();
}

TEST_F(MongoPagesTest, ColumnsTakeTheFieldsOfAnExistingCollectionByPositionWhenTheCountsMatch) {
  auto document = TBSONDocument::Create();
  document->Set_Item("a", int32_t{1});
  document->Set_Item("b", "two");
  mongo_.Connection().Client().Insert("ab", document);

  auto wizard = CreateConvertWizard("QueryToMongoCollection", &manager_);
  wizard->Start();
  TWizardPage& source = *wizard->Pages()[0];
  Find<QPlainTextEdit>(source, "edtSql")->setPlainText("select NAME, CITY from customers");
  Find<QPushButton>(source, "btnGetFields")->click();
  ASSERT_TRUE(testing::WaitUntil([&] { return source.NextButton()->isEnabled(); }));
  Next(*wizard);
  ASSERT_EQ(VisiblePage(*wizard), 1);
  auto* box = Find<QComboBox>(wizard->DestPage(), "cbbDestCollection");
  box->setEditText("ab");
  auto* fields = Find<QTableWidget>(wizard->DestPage(), "grdFields");
  const auto field = [&](int r) { return qobject_cast<QComboBox*>(fields->cellWidget(r, 2))->currentText(); };
  // Fields a, b, _id and two columns of other names: a and b, once the typing pauses.
  EXPECT_TRUE(testing::WaitUntil([&] { return field(0) == "a" && field(1) == "b"; }, 20000))
      << field(0).toStdString() << ", " << field(1).toStdString();
  wizard->DestPage().CancelButton()->click();
}

}  // namespace
}  // namespace velmora
