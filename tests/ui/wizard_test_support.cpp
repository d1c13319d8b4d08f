/*
 * Drives a TConvertWizard from tests. The helpers find the single visible page and click its Next
 * button, tick grid rows, wait for a run's Finished signal, and inspect and close a modal dialog
 * once it appears. WizardWorld logs on to a DBF folder and a shared FerretDB server, installs the
 * object factories and records every prompt, answering from preset fields. TearDown clears the
 * factories in the reverse of the order SetUp installed them. Row dumps, collection comparison and
 * session replay run external programs whose output goes to files in the fixture's folder.
 */
#include "wizard_test_support.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <sstream>

#include "mongo/bson_document.h"
#include "mongo/mongo_connection.h"
#include "session/db_source_options.h"
#include "session/session_object_factory.h"
#include "source/db_logon.h"
#include "ui/convert_wizard.h"
#include "ui/dialog_prompts.h"

namespace velmora::testing {

namespace fs = std::filesystem;

// Returns the index of the visible page, or -1 when none is visible. If two pages show, a failure
// is added and the later index is returned.
int VisiblePage(const TConvertWizard& wizard) {
  int shown = -1;
  for (std::size_t i = 0; i < wizard.Pages().size(); ++i)
    if (wizard.Pages()[i]->isVisible()) {
      EXPECT_EQ(shown, -1) << "two pages shown";
      shown = static_cast<int>(i);
    }
  return shown;
}

// When no page is visible, the ASSERT returns from Next only, without clicking anything.
void Next(TConvertWizard& wizard) {
  const int page = VisiblePage(wizard);
  ASSERT_GE(page, 0);
  wizard.Pages()[static_cast<std::size_t>(page)]->NextButton()->click();
}

// The check box lives in column 0, so that cell's item must already exist.
void SetCheck(QTableWidget& grid, int row, bool on) { grid.item(row, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked); }

// Cells with no item are skipped, and -1 means no row's text in that column matched.
int RowOf(QTableWidget& grid, const std::string& text, int column) {
  for (int r = 0; r < grid.rowCount(); ++r)
    if (grid.item(r, column) != nullptr && grid.item(r, column)->text().toStdString() == text) return r;
  return -1;
}

// Returns true at once when nothing is running. Otherwise it waits up to 180 seconds for Finished
// and returns false on timeout.
bool WaitForRun(TConvertWizard& wizard) {
  if (!wizard.Running()) return true;
  QSignalSpy finished(&wizard.ExecuteController(), &TConvertSessionExecuteController::Finished);
  return finished.wait(180000);
}

// open() usually runs a modal loop that blocks until its dialog closes. The 10 ms timer fires
// inside that nested loop, inspects the first active modal widget and closes it, which lets open()
// return. waitMs covers an open() that shows its dialog without blocking. The result says whether
// any dialog was seen.
bool OnModal(const std::function<void()>& open, const std::function<void(QWidget&)>& inspect, int waitMs) {
  bool seen = false;
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    // The seen flag makes sure inspect runs only once, even if another tick arrives before stop
    // takes effect.
    if (dialog == nullptr || seen) return;
    seen = true;
    timer.stop();
    inspect(*dialog);
    dialog->close();
  });
  timer.start();
  open();
  // The answer is `seen` itself, read below.
  if (!seen && waitMs > 0) (void)QTest::qWaitFor([&] { return seen; }, waitMs);
  return seen;
}

std::string Memo(TConvertWizard& wizard) {
  return Find<QPlainTextEdit>(wizard.ConvertPage(), "memOutput")->toPlainText().toStdString();
}

// One server shared by every WizardWorld test.
SharedFerretDbServer WizardWorld::server_;

void WizardWorld::SetUp() {
  VELMORA_REQUIRE_FERRETDB();
  ASSERT_NE(server_.get(), nullptr) << server_.Error();
  LogonSource(fs::path(VELMORA_SOURCE_DIR) / "examples" / "data");
  ASSERT_TRUE(mongo_.Logon().LogonFromParams(
      {{"mongo_host", "127.0.0.1"}, {"mongo_port", std::to_string(Port())}, {"mongo_database", Db()}}));
  mongoConvert_.SetConnection(mongo_.Connection());
  SetMongoObjectFactory(&mongo_);
  SetMongoConvertObjectFactory(&mongoConvert_);
  SetSessionObjectFactory(&sessionFactory_);
  DialogPrompts& prompts = Prompts();
  prompts.Warn = [this](QWidget*, const QString&, const QString& text) { warnings_.push_back(text.toStdString()); };
  prompts.Inform = [this](QWidget*, const QString&, const QString& text) { informs_.push_back(text.toStdString()); };
  prompts.Confirm = [this](QWidget*, const QString&, const QString& text) {
    questions_.push_back(text.toStdString());
    return confirmAnswer_;
  };
  prompts.AskYesNoCancel = [this](QWidget*, const QString&, const QString& text) {
    questions_.push_back(text.toStdString());
    return saveAnswer_;
  };
  prompts.OpenTextFile = [this](const QString& file) { opened_.push_back(file.toStdString()); };
  // The session manager's question gets Yes when askToSave_ is set. Otherwise it gets Cancel only
  // if saveAnswer_ is Cancel, and No in every other case.
  manager_.SetAsk([this](const std::string& question) {
    questions_.push_back(question);
    return askToSave_ ? TSaveAnswer::Yes : saveAnswer_ == PromptAnswer::Cancel ? TSaveAnswer::Cancel : TSaveAnswer::No;
  });
  manager_.SetSaveDialog([this](TTaskSession&) { return TSessionManager::SaveChoice{saveAs_, false}; });
}

void WizardWorld::TearDown() {
  ResetPrompts();
  SetSessionObjectFactory(nullptr);
  SetMongoConvertObjectFactory(nullptr);
  SetMongoObjectFactory(nullptr);
  SetSourceObjectFactories(nullptr, nullptr);
}

void WizardWorld::LogonSource(const fs::path& folder) {
  folder_ = folder;
  ASSERT_TRUE(dbFactory_.Logon().LogonFromParams({{"dbf_database", folder.string()}, {"dbf_format", "dfAuto"}}));
  dbConvert_.SetConnection(dbFactory_.Connection());
  SetSourceObjectFactories(&dbFactory_, &dbConvert_);
}

// Keeps at most the first 40 characters of the test name, so each test gets its own database. Two
// tests whose names agree in those 40 characters would share one.
std::string WizardWorld::Db() {
  // Database names are short on the server: the test's name, cut.
  return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).substr(0, 40);
}

// Runs the server's count command and reads the "n" field of the reply.
long long WizardWorld::Count(const std::string& collection) {
  auto command = TBSONDocument::Create();
  command->Set_Item("count", collection);
  return mongo_.Connection().RunCommand(command)->Get_Item("n").ToInt64();
}

fs::path WizardWorld::Rows(const std::string& table) {
  const fs::path tool = fs::path(VELMORA_BINARY_DIR) / "tools/velmora-dbf/velmora-dbf";
  const fs::path out = dir_ / (table + ".jsonl");
  EXPECT_EQ(RunProgram({tool.string(), "rows", (folder_ / (table + ".dbf")).string(), "--format", "jsonl"},
                       out.string()),
            0);
  return out;
}

// The sources text is spliced as-is between the brackets, so the caller passes items already
// written as JSON. A nonzero exit status fails the test with the script's output.
void WizardWorld::ExpectCollectionMatches(const std::string& collection, const std::string& sources) {
  const std::string spec = "{\"port\": " + std::to_string(Port()) + ", \"db\": \"" + Db() + "\", \"coll\": \"" +
                           collection + "\", \"sources\": [" + sources + "]}";
  const fs::path out = dir_ / "compare.txt";
  const int status = RunProgram(
      {"/usr/bin/python3", std::string(VELMORA_SOURCE_DIR) + "/tests/session/mongo_compare_collection.py", spec},
      out.string());
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(status, 0) << text.str();
}

// Runs the program on the saved session against the same DBF folder and test database, and returns
// its exit status.
int WizardWorld::Replay(const fs::path& session) {
  const std::string program = std::string(VELMORA_BINARY_DIR) + "/src/velmora";
  return RunProgram({program, "session=" + session.string(), "logfile=" + (dir_ / "replay.log").string(),
                     "dbf_database=" + folder_.string(), "mongo_host=127.0.0.1", "mongo_port=" + std::to_string(Port()),
                     "mongo_database=" + Db()},
                    (dir_ / "replay.out").string());
}

}  // namespace velmora::testing
