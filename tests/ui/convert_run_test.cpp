// A long run stopped from the window: the window keeps answering while the
// worker converts, Stop ends the run after the current row, and the server
// holds exactly what the run counted.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "dbf/dbf_sql_test_tables.h"
#include "engine/session_executor.h"
#include "ui/convert_wizard.h"
#include "ui_test_support.h"
#include "wizard_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Adds nothing to WizardWorld: every folder, logon and count helper below comes from it.
class ConvertRunTest : public testing::WizardWorld {};

TEST_F(ConvertRunTest, StopFromTheWindowEndsAfterTheCurrentRowWhileTheWindowAnswers) {
  // 100,000 rows, so the run is still going when the bar passes 2000 and Stop is pressed; a
  // quicker run would fail the Running check.
  testing::SqlTestTable big;
  big.fields = {{"ID", 'N', 8, 0}, {"NAME", 'C', 12, 0}};
  big.records.reserve(100000);
  for (int i = 1; i <= 100000; ++i) big.records.push_back({{std::to_string(i), "name" + std::to_string(i)}});
  const fs::path tables = dir_ / "tables";
  fs::create_directories(tables);
  testing::WriteSqlTestTable((tables / "big.dbf").string(), big);
  LogonSource(tables);

  auto wizard = CreateConvertWizard("TableToMongoCollection", &manager_);
  wizard->Start();
  auto* list = wizard->Pages()[0]->findChild<QComboBox*>("cbbSourceTable");
  list->setCurrentIndex(list->findText("BIG"));
  wizard->Pages()[0]->NextButton()->click();
  wizard->DestPage().NextButton()->click();
  const fs::path log = dir_ / "big.log";
  // The log path also places the checkpoint: big.checkpoint beside big.log, as checked after Stop.
  wizard->SummaryPage().findChild<QLineEdit*>("edtLogFile")->setText(QString::fromStdString(log.string()));

  // The main window's title tells the progress while the run goes.
  QWidget main;
  // A bare widget serves as the main window: the controller rewrites its title during the run and
  // must restore "Velmora" at the end.
  main.setWindowTitle("Velmora");
  wizard->ExecuteController().SetTitleWindow(&main);
  QSignalSpy finished(&wizard->ExecuteController(), &TConvertSessionExecuteController::Finished);
  QElapsedTimer clock;
  // firstTick stays -1 until the timer first fires and shows how soon the loop turns once the run
  // starts; longestGap is the worst stall between turns.
  qint64 firstTick = -1;
  qint64 lastTick = 0;
  qint64 longestGap = 0;
  QTimer ticker;
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    if (firstTick < 0) firstTick = now;
    longestGap = std::max(longestGap, now - lastTick);
    lastTick = now;
  });
  clock.start();
  // Both start before Next, so a run that blocks the loop from its start shows in firstTick.
  ticker.start();
  wizard->SummaryPage().NextButton()->click();
  // Running is already true when the click returns: the run starts without a turn of the loop.
  ASSERT_TRUE(wizard->Running());
  TOutputDlg& run = wizard->ConvertPage();
  EXPECT_TRUE(run.StopButton()->isEnabled());
  // During the run only Stop can be used; Close and Save wait for its end.
  EXPECT_FALSE(run.CloseButton()->isEnabled());
  EXPECT_FALSE(run.SaveButton()->isEnabled());

  // Some rows reach the server before Stop.
  auto* bar = run.findChild<QProgressBar*>("pbConvert");
  // The second condition ends the wait early on a finished run, so the check below fails at once
  // instead of after two minutes.
  EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() >= 2000 || !wizard->Running(); }, 120000));
  ASSERT_TRUE(wizard->Running()) << "the run ended before it could be stopped";
  // The title may show a row count before the percent form (see the title cases below).
  EXPECT_TRUE(QTest::qWaitFor([&] { return main.windowTitle().contains(" %"); }, 5000))
      << main.windowTitle().toStdString();
  EXPECT_TRUE(main.windowTitle().startsWith("Converting ")) << main.windowTitle().toStdString();
  EXPECT_TRUE(main.windowTitle().endsWith(" - Velmora")) << main.windowTitle().toStdString();
  // Stop acts on the window at once: Close is enabled and the title changes before the worker has
  // finished.
  run.StopButton()->click();
  EXPECT_TRUE(run.CloseButton()->isEnabled());
  EXPECT_EQ(main.windowTitle(), "VelmoraConvert Stop");
  // Finished may already have fired during the click; the count check avoids waiting 60 s for a
  // signal that has passed.
  ASSERT_TRUE(finished.count() > 0 || finished.wait(60000));
  EXPECT_EQ(main.windowTitle(), "Velmora");
  ticker.stop();

  EXPECT_GE(firstTick, 0);
  // At most ten timer intervals from the start of the clock to the first tick.
  EXPECT_LT(firstTick, 100) << "the first timer of the run fired late";
  EXPECT_LT(longestGap, 1000) << "the window stopped answering during the run";
  const std::string memo = run.findChild<QPlainTextEdit*>("memOutput")->toPlainText().toStdString();
  std::size_t stopped = 0;
  // Each search starts one past the last hit, so every occurrence is counted once.
  for (std::size_t at = memo.find("Stopped"); at != std::string::npos; at = memo.find("Stopped", at + 1)) ++stopped;
  EXPECT_EQ(stopped, 2u) << memo;
  // Strictly between 0 and 100000: some rows were written but not all, so Stop cut the run short.
  const long long stored = Count("BIG");
  EXPECT_GT(stored, 0);
  EXPECT_LT(stored, 100000);
  std::stringstream text;
  text << std::ifstream(log).rdbuf();
  // The log must name the count the server holds, e.g. "53120 records" for 53120 documents.
  EXPECT_NE(text.str().find(std::to_string(stored) + " records"), std::string::npos) << text.str();
  EXPECT_TRUE(run.SaveButton()->isEnabled());
  // The relay woke the window at most about ten times a second.
  EXPECT_LE(wizard->ExecuteController().Relay().Deliveries(), clock.elapsed() / 100 + 10);

  // The stopped run left its checkpoint beside the log: Resume continues it to the end,
  // each row once.
  ASSERT_FALSE(run.ResumeButton()->isHidden());
  // Named after the log (big.log gives big.checkpoint) in the same folder.
  EXPECT_TRUE(fs::exists(dir_ / "big.checkpoint"));
  run.ResumeButton()->click();
  // Hidden at once on the click, so a second resume cannot start while this one runs.
  EXPECT_TRUE(run.ResumeButton()->isHidden());
  // wait() needs a new emission; the one from the stopped run does not count.
  ASSERT_TRUE(finished.wait(120000));
  // All 100000 and no more: rows written before Stop are not written again.
  EXPECT_EQ(Count("BIG"), 100000);
  EXPECT_TRUE(run.ResumeButton()->isHidden());
  EXPECT_FALSE(fs::exists(dir_ / "big.checkpoint"));
  run.CloseButton()->click();
}

// The run page tells the outcome: refused rows at 100 % with their file, a dry
// run marked on the page and in its log, beside the bad-record file of the run
// before; a run without refusals says it is done. The summary tells the load type
// and the renamed fields first.
TEST_F(ConvertRunTest, RunPageSaysWhatTheRunDid) {
  auto wizard = CreateConvertWizard("QueryToMongoCollection", &manager_);
  wizard->Start();
  TWizardPage& source = *wizard->Pages()[0];
  source.findChild<QPlainTextEdit*>("edtSql")->setPlainText("select * from customers");
  source.NextButton()->click();
  // The destination page may appear only after the query's fields are read, hence the wait.
  ASSERT_TRUE(testing::WaitUntil([&] { return wizard->DestPage().isVisible(); }));
  wizard->DestPage().findChild<QComboBox*>("cbbDestCollection")->setEditText("customers_out");
  wizard->DestPage().findChild<QComboBox*>("cbbLoadType")->setCurrentText("Replace");
  auto* fields = wizard->DestPage().findChild<QTableWidget*>("grdFields");
  // Column 2 of the field grid holds the destination name of each source column.
  qobject_cast<QComboBox*>(fields->cellWidget(testing::RowOf(*fields, "NAME"), 2))->setCurrentText("full_name");
  wizard->DestPage().NextButton()->click();
  const fs::path log = dir_ / "customers.log";
  wizard->SummaryPage().findChild<QLineEdit*>("edtLogFile")->setText(QString::fromStdString(log.string()));
  const std::string summary = wizard->SummaryPage().findChild<QPlainTextEdit*>("memSummary")->toPlainText().toStdString();
  EXPECT_NE(summary.find("Load Type: Replace (the collection is dropped first)"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Fields renamed: NAME -> full_name"), std::string::npos) << summary;

  // Two rows hold broken JSON: the run refuses them and still reaches its end.
  TOutputDlg& run = wizard->ConvertPage();
  wizard->SummaryPage().NextButton()->click();
  ASSERT_TRUE(testing::WaitForRun(*wizard));
  auto* bar = run.findChild<QProgressBar*>("pbConvert");
  auto* message = run.findChild<QLabel*>("lblMessage");
  // Refused rows do not hold the bar short: it ends at its maximum.
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(run.findChild<QLabel*>("lblPercent")->text(), "100 %");
  EXPECT_TRUE(message->text().endsWith("2 rows refused; see the bad-record file")) << message->text().toStdString();
  EXPECT_FALSE(run.DryRunLabel()->isVisible());
  ASSERT_TRUE(run.BadFilesButton()->isVisible());
  run.BadFilesButton()->click();
  // One file handed on to be opened: this run's bad-record file.
  ASSERT_EQ(opened_.size(), 1u);
  const fs::path bad = opened_.back();
  EXPECT_EQ(bad.filename(), "customers_out_bad.csv");
  const std::string refused = testing::FileBytes(bad);
  EXPECT_FALSE(refused.empty());

  // A dry run: marked on the page and at the head of its log; its refusals go
  // to a file of their own.
  fs::remove(log);
  run.BackButton()->click();
  wizard->SummaryPage().findChild<QPushButton*>("btnDryRun")->click();
  ASSERT_TRUE(testing::WaitForRun(*wizard));
  EXPECT_TRUE(run.DryRunLabel()->isVisible());
  EXPECT_EQ(run.DryRunLabel()->text(), "Dry run: nothing was written");
  EXPECT_TRUE(message->text().contains("rows would be written")) << message->text().toStdString();
  std::string head;
  // std::ws skips leading blank lines, so head is the first line with text of a log that was
  // removed before the run.
  std::getline(std::ifstream(log) >> std::ws, head);
  EXPECT_NE(head.find("Dry run: nothing was written"), std::string::npos) << head;
  EXPECT_EQ(testing::FileBytes(bad), refused);
  EXPECT_TRUE(fs::exists(bad.parent_path() / "customers_out_dryrun_bad.csv"));
  // 196 is the first run's result: 198 rows less the 2 refused; the dry run wrote nothing.
  EXPECT_EQ(Count("customers_out"), 196);

  // A run with nothing refused says that it is done.
  run.BackButton()->click();
  wizard->SummaryPage().BackButton()->click();
  // Two more steps back reach the source page to change the query.
  wizard->DestPage().BackButton()->click();
  source.findChild<QPlainTextEdit*>("edtSql")->setPlainText("select CUST_ID, CITY from customers");
  source.findChild<QPushButton*>("btnGetFields")->click();
  // Next is enabled only once Get Fields has read the new query's columns.
  ASSERT_TRUE(testing::WaitUntil([&] { return source.NextButton()->isEnabled(); }));
  source.NextButton()->click();
  wizard->DestPage().NextButton()->click();
  wizard->SummaryPage().NextButton()->click();
  ASSERT_TRUE(testing::WaitForRun(*wizard));
  // 198 rows: the whole table, none refused, after Replace dropped the earlier 196.
  EXPECT_EQ(message->text(), "Done: 198 rows converted.");
  EXPECT_FALSE(run.BadFilesButton()->isVisible());
  EXPECT_FALSE(run.DryRunLabel()->isVisible());
  run.CloseButton()->click();
}

// One title case: the row snapshot, an optional second snapshot used only with withItems, and the
// expected text.
struct RunTitleCase {
  const char* name;
  TProgressSnapshot rows;
  bool withItems;
  TProgressSnapshot items;
  const char* title;
};

class RunTitleTest : public ::testing::TestWithParam<RunTitleCase> {};

TEST_P(RunTitleTest, TellsTheProgress) {
  const RunTitleCase& c = GetParam();
  // With withItems false a null pointer is passed, so items is never read.
  EXPECT_EQ(TRunTitle::Text(c.rows, c.withItems ? &c.items : nullptr, "Velmora").toStdString(), c.title);
}

// Empty snapshots give a bare "Converting"; an empty percent text falls back to the row count
// (1200 rows); a second snapshot adds "(all: ...)". The lambda names each case by its name.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunTitleTest,
    ::testing::Values(RunTitleCase{"NothingYet", {}, false, {}, "Converting - Velmora"},
                      RunTitleCase{"Percent", {100, 42, "", "42 %", ""}, false, {}, "Converting 42 % - Velmora"},
                      RunTitleCase{"UnknownTotal", {0, 1200, "", "", ""}, false, {}, "Converting 1200 rows - Velmora"},
                      RunTitleCase{"Items", {100, 42, "", "42 %", ""}, true, {3, 1, "", "33 %", ""},
                                   "Converting 42 % (all: 33 %) - Velmora"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConvertRunTest, ClosingDuringARunAsksAndStopsTheRun) {
  testing::SqlTestTable big;
  big.fields = {{"ID", 'N', 8, 0}};
  for (int i = 1; i <= 50000; ++i) big.records.push_back({{std::to_string(i)}});
  const fs::path tables = dir_ / "tables";
  fs::create_directories(tables);
  testing::WriteSqlTestTable((tables / "many.dbf").string(), big);
  LogonSource(tables);
  auto wizard = CreateConvertWizard("TableToMongoCollection", &manager_);
  wizard->Start();
  auto* list = wizard->Pages()[0]->findChild<QComboBox*>("cbbSourceTable");
  list->setCurrentIndex(list->findText("MANY"));
  wizard->Pages()[0]->NextButton()->click();
  wizard->DestPage().NextButton()->click();
  wizard->SummaryPage().NextButton()->click();
  ASSERT_TRUE(wizard->Running());
  QSignalSpy closed(wizard.get(), &TConvertWizard::Closed);
  // Answer No: the close is refused and the wizard stays open with its run.
  confirmAnswer_ = false;
  wizard->ConvertPage().close();
  EXPECT_TRUE(wizard->IsOpen());
  ASSERT_FALSE(questions_.empty());
  // The question names Stop: closing means stopping the run.
  EXPECT_NE(questions_.back().find("Stop"), std::string::npos);
  // Answer Yes: the run is stopped, the page closes and Closed is emitted.
  confirmAnswer_ = true;
  wizard->ConvertPage().close();
  // Closed may already have fired inside close(); the count check avoids a needless 60 s wait.
  ASSERT_TRUE(closed.count() > 0 || closed.wait(60000));
  EXPECT_FALSE(wizard->IsOpen());
  EXPECT_FALSE(wizard->Running());
}

}  // namespace
}  // namespace velmora
