// The SQL window and the MongoDB query window, driven without a person.
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dbf/dbf_sql_test_tables.h"
#include "mongo/bson_json.h"
#include "mongo/mongo_client.h"
#include "source/db_connection.h"
#include "support/ferretdb_server.h"
#include "support/temp_dir.h"
#include "ui/background_work.h"
#include "ui/dialog_prompts.h"
#include "ui/mongo_query_form.h"
#include "ui/sql_form.h"
#include "ui/ui_test_util.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FileBytes;
using testing::SaveShot;

// Waits for the window's RunFinished; false after the time-out.
template <class Form>
bool WaitForRun(Form& form, int ms = 10000) {
  QSignalSpy spy(&form, &Form::RunFinished);
  return spy.count() > 0 || spy.wait(ms);
}

class SqlFormTest : public ::testing::Test {
 protected:
  // Writes orders.dbf with kRows rows, ID 1 to 1200 and NAME "name <ID>", into a fresh directory.
  // It then opens a DBF connection on that directory and shows the form on it.
  void SetUp() override {
    testing::SqlTestTable t;
    t.fields = {{"ID", 'N', 5, 0}, {"NAME", 'C', 12, 0}};
    for (int i = 1; i <= kRows; ++i) t.records.push_back({{std::to_string(i), "name " + std::to_string(i)}});
    testing::WriteSqlTestTable((dir_ / "orders.dbf").string(), t);
    connection_.SetDatabase(dir_.path().string());
    connection_.Open();
    form_.SetConnection(connection_);
    form_.resize(800, 600);
    form_.show();
  }
  // Sets the text and runs it. The test fails, naming the statement, if RunFinished does not
  // arrive within 10 s.
  void Run(const QString& sql) {
    QSignalSpy spy(&form_, &TSqlForm::RunFinished);
    form_.SetSql(sql);
    form_.RunSql();
    ASSERT_TRUE(spy.wait(10000)) << sql.toStdString();
  }

  // 1200 rows is more than one block, so block fetching comes into play. The 600 and the halves in
  // the tests below follow from it.
  static constexpr int kRows = 1200;
  testing::TempDir dir_;
  TDBConnection connection_{"DBF"};
  TSqlForm form_;
};

TEST_F(SqlFormTest, ShowsTheRowsTheToolShowsInBlocks) {
  // Even IDs give 600 of the 1200 rows, which is more than one block. The first run therefore
  // holds exactly kBlockRows rows and AtEnd stays false.
  const QString sql = QStringLiteral("select ID, NAME from orders where ID % 2 = 0");
  Run(sql);
  ASSERT_TRUE(form_.GridShown()) << form_.InfoText().toStdString();
  SqlResultModel& result = form_.Result();
  EXPECT_EQ(result.Columns(), (QStringList{"ID", "NAME"}));
  EXPECT_EQ(result.rowCount(), TSqlForm::kBlockRows);
  EXPECT_FALSE(result.AtEnd());
  // The status counts the whole result, not the rows fetched so far.
  EXPECT_TRUE(form_.StatusText().startsWith(QStringLiteral("600 record(s)  "))) << form_.StatusText().toStdString();
  // Scrolling asks for the next block.
  QSignalSpy spy(&form_, &TSqlForm::RunFinished);
  // fetchMore is the call a view makes when it scrolls. After this single call the test expects
  // all 600 rows and AtEnd.
  result.fetchMore(QModelIndex());
  ASSERT_TRUE(spy.wait(10000));
  EXPECT_EQ(result.rowCount(), kRows / 2);
  EXPECT_TRUE(result.AtEnd());
  EXPECT_TRUE(form_.StatusText().startsWith(QStringLiteral("600 record(s)  "))) << form_.StatusText().toStdString();
  SaveShot(form_, "sql_window");

  // The same rows as the command-line tool.
  const std::string command = std::string(VELMORA_BINARY_DIR) + "/tools/velmora-dbf/velmora-dbf sql " +
                              dir_.path().string() + " '" + sql.toStdString() + "' --format csv";
  // Runs the command-line tool on the same directory and statement and reads all of its CSV
  // output. The statement is wrapped in single quotes for the shell, so it must not contain any.
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // A non-zero exit status from the tool fails the test before the outputs are compared.
  ASSERT_EQ(::pclose(pipe), 0);
  // The tool writes a header line and CRLF line ends, so the grid rows are joined the same way. A
  // plain comma join is enough here because no value holds a comma or a quote.
  std::string grid = "ID,NAME\r\n";
  for (const QStringList& row : result.Rows()) grid += row.join(QLatin1Char(',')).toStdString() + "\r\n";
  EXPECT_EQ(grid, out);
}

TEST_F(SqlFormTest, CopiesAColumnARowACellOrEverything) {
  Run(QStringLiteral("select ID, NAME from orders where ID <= 3"));
  QTableView& grid = form_.Grid();
  // With no selection and no current cell, nothing is copied.
  EXPECT_EQ(form_.SelectionText(), QString());
  grid.selectColumn(1);
  // A whole column copies with its header, and every line ends in CRLF.
  EXPECT_EQ(form_.SelectionText(), QStringLiteral("NAME\r\nname 1\r\nname 2\r\nname 3\r\n"));
  grid.selectRow(1);
  // A selected row copies as tab-separated values with no header and no trailing CRLF. A lone
  // current cell copies just its value.
  EXPECT_EQ(form_.SelectionText(), QStringLiteral("2\tname 2"));
  grid.clearSelection();
  grid.setCurrentIndex(form_.Result().index(2, 0));
  EXPECT_EQ(form_.SelectionText(), QStringLiteral("3"));
  grid.selectAll();
  // Selecting everything copies the header and every row, tab-separated, with CRLF after each
  // line.
  EXPECT_EQ(form_.SelectionText(), QStringLiteral("ID\tNAME\r\n1\tname 1\r\n2\tname 2\r\n3\tname 3\r\n"));
  EXPECT_EQ(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(SqlFormTest, StopInterruptsALongStatementWhileTheWindowAnswers) {
  // ticks counts 20 ms timer shots while the statement runs, to show that the event loop keeps
  // running.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(20);
  QSignalSpy spy(&form_, &TSqlForm::RunFinished);
  // A recursive CTE with no end condition never finishes by itself, so only StopSql can end it.
  form_.SetSql(QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c"));
  form_.RunSql();
  EXPECT_TRUE(form_.Running());
  QElapsedTimer clock;
  // StopSql is called 300 ms in, from inside the event loop. The clock starts right there, so
  // elapsed measures how long stopping takes, which must be under a second.
  QTimer::singleShot(300, &form_, [&] {
    clock.start();
    form_.StopSql();
  });
  ASSERT_TRUE(spy.wait(10000));
  EXPECT_LT(clock.elapsed(), 1000);
  EXPECT_GT(ticks, 5);  // the event loop kept running
  EXPECT_FALSE(form_.Running());
  EXPECT_TRUE(form_.InfoText().contains(QStringLiteral("interrupted"))) << form_.InfoText().toStdString();
}

TEST_F(SqlFormTest, WriteStatementsAreRefusedAndTheTableStaysAsItWas) {
  // A byte copy of the table taken before all the attempts, compared afterwards to show that no
  // statement changed the file.
  const std::string before = FileBytes(dir_ / "orders.dbf");
  for (const char* sql : {"delete from orders", "update orders set ID = 1", "insert into orders (ID) values (1)",
                          "create index i on orders (ID)", "pack orders", "zap orders"}) {
    Run(QString::fromLatin1(sql));
    EXPECT_FALSE(form_.GridShown());
    EXPECT_TRUE(form_.InfoText().contains(QStringLiteral("statements are not supported on DBF tables")))
        << sql << ": " << form_.InfoText().toStdString();
  }
  EXPECT_EQ(FileBytes(dir_ / "orders.dbf"), before);
}

TEST_F(SqlFormTest, DefinedValuesAndScripts) {
  // The DEFINE line sets t, and &&t is replaced by orders, so the count covers all 1200 rows.
  Run(QStringLiteral("-- DEFINE t=orders\nselect count(*) as N from &&t"));
  ASSERT_TRUE(form_.GridShown()) << form_.InfoText().toStdString();
  EXPECT_EQ(form_.Result().Rows().at(0), QStringList{QStringLiteral("1200")});
  // Unlike the refused statements above, a create table ending in a semicolon runs, reports 0
  // Affected and writes made.dbf.
  Run(QStringLiteral("create table made (A char(3));"));
  EXPECT_TRUE(form_.InfoText().contains(QStringLiteral("0 Affected"))) << form_.InfoText().toStdString();
  EXPECT_TRUE(fs::exists(dir_ / "made.dbf"));
}

// Ctrl+A and a new statement typed over the old one: Run takes what the editor
// holds now, before the editor had a chance to paint.
TEST_F(SqlFormTest, RunTakesTheTextTypedOverASelection) {
  form_.SetSql(QStringLiteral("select count(*) from orders"));
  form_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
  form_.Editor().setFocus();
  // Ctrl+A selects everything and the typed keys replace it. TextToRun must already return the new
  // text.
  QTest::keyClick(&form_.Editor(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(&form_.Editor(), "select NAME from orders where ID = 7");
  EXPECT_EQ(form_.TextToRun(), QStringLiteral("select NAME from orders where ID = 7"));
  QSignalSpy spy(&form_, &TSqlForm::RunFinished);
  // F5 pressed in the editor starts the run that RunFinished ends.
  QTest::keyClick(&form_.Editor(), Qt::Key_F5);
  ASSERT_TRUE(spy.wait(10000));
  ASSERT_TRUE(form_.GridShown()) << form_.InfoText().toStdString();
  EXPECT_EQ(form_.Result().Rows(), (std::vector<QStringList>{{QStringLiteral("name 7")}}));
  // A selection still runs alone.
  form_.Editor().setSelection(0, 0, 0, 11);  // "select NAME"
  EXPECT_EQ(form_.TextToRun(), QStringLiteral("select NAME"));
}

// Copy of a column or of everything takes every row of the result, also those
// not fetched yet.
TEST_F(SqlFormTest, CopyOfAColumnOrEverythingTakesEveryRow) {
  Run(QStringLiteral("select ID, NAME from orders"));
  // The first fetch holds only one block, so each copy below must bring in the remaining rows
  // itself.
  ASSERT_EQ(form_.Result().rowCount(), TSqlForm::kBlockRows);
  struct Case {
    const char* name;
    std::function<void()> select;
    int lines;
    QString first;
    QString last;
  };
  const std::vector<Case> cases = {
      {"Column", [&] { form_.Grid().selectColumn(1); }, kRows + 1, "NAME", "name 1200"},
      {"Everything", [&] { form_.Grid().selectAll(); }, kRows + 1, "ID\tNAME", "1200\tname 1200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared first, so text left by the previous case cannot pass for this one.
    QApplication::clipboard()->clear();
    c.select();
    QSignalSpy copied(&form_, &TSqlForm::CopyFinished);
    form_.CopySelection();
    // The copy may finish before wait is reached, so a count already above zero also counts as
    // finished.
    ASSERT_TRUE(copied.count() > 0 || copied.wait(10000));
    // SkipEmptyParts drops the empty piece that follows the final CRLF.
    const QStringList lines = QApplication::clipboard()->text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), c.lines);
    EXPECT_EQ(lines.first(), c.first);
    EXPECT_EQ(lines.last(), c.last);
  }
  // The copies fetched every remaining block into the model, so the row count and the status now
  // show all 1200.
  EXPECT_EQ(form_.Result().rowCount(), kRows);
  EXPECT_TRUE(form_.StatusText().startsWith(QStringLiteral("1200 record(s)  "))) << form_.StatusText().toStdString();
}

TEST_F(SqlFormTest, ClosingWithChangedTextAsksAndKeepsTheWindowOnCancel) {
  const fs::path file = dir_ / "kept.sql";
  // The file holds the saved text. Each case writes select 1 back into it at its end.
  std::ofstream(file) << "select 1";
  form_.LoadSqlFile(QString::fromStdString(file.string()));
  struct Case {
    const char* name;
    PromptAnswer answer;
    bool closes;
    std::string saved;
  };
  const std::vector<Case> cases = {
      {"Cancel", PromptAnswer::Cancel, false, "select 1"},
      {"No", PromptAnswer::No, true, "select 1"},
      {"Yes", PromptAnswer::Yes, true, "select 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds a fresh form loaded from the same file, so its text starts out unchanged.
    TSqlForm form;
    form.SetConnection(connection_);
    form.LoadSqlFile(QString::fromStdString(file.string()));
    form.show();
    int asked = 0;
    // Answers the Yes/No/Cancel question with this case's answer and counts how many times closing
    // asks.
    Prompts().AskYesNoCancel = [&](QWidget*, const QString&, const QString&) {
      ++asked;
      return c.answer;
    };
    EXPECT_TRUE(form.close()) << "unchanged text closes without a question";
    EXPECT_EQ(asked, 0);
    form.show();
    form.Editor().setText(QStringLiteral("select 2"));
    // Cancel keeps the window open. No closes without saving. Yes writes select 2 to the file and
    // closes.
    EXPECT_EQ(form.close(), c.closes);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(FileBytes(file), c.saved);
    std::ofstream(file) << "select 1";
  }
  // Restores the real prompt, because its replacement refers to locals of the loop.
  ResetPrompts();
}

// A click on a memo cell shows its whole text in the read-only viewer "Text".
TEST_F(SqlFormTest, AMemoCellOpensInTheTextViewer) {
  testing::SqlTestTable t;
  t.version = 0x83;  // dBase III with a memo file
  t.fields = {{"ID", 'N', 3, 0}, {"NOTE", 'M', 10, 0}};
  t.memos = {"a memo with\nmore than one line"};
  t.records = {{{"1", "         1"}}};
  testing::WriteSqlTestTable((dir_ / "notes.dbf").string(), t);
  Run(QStringLiteral("select ID, NOTE from notes"));
  ASSERT_TRUE(form_.GridShown()) << form_.InfoText().toStdString();
  QTableView& grid = form_.Grid();
  const QRect id = grid.visualRect(form_.Result().index(0, 0));
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, id.center());
  // A click on a non-memo cell either never creates the viewer or leaves it hidden.
  EXPECT_TRUE(form_.TextViewer() == nullptr || !form_.TextViewer()->isVisible()) << "a number is no memo";
  const QRect note = grid.visualRect(form_.Result().index(0, 1));
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, note.center());
  ASSERT_NE(form_.TextViewer(), nullptr);
  EXPECT_TRUE(form_.TextViewer()->isVisible());
  EXPECT_EQ(form_.TextViewer()->windowTitle(), QStringLiteral("Text"));
  auto* text = form_.TextViewer()->findChild<QPlainTextEdit*>(QStringLiteral("memText"));
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isReadOnly());
  EXPECT_EQ(text->toPlainText(), QStringLiteral("a memo with\nmore than one line"));
}

TEST(SqlMessageFormTest, ShowsTheMessageAndTheStatements) {
  // The second argument is true here, and the test expects the message label's style sheet to name
  // red.
  TSqlMessageForm form(QStringLiteral("Table create failed."), true,
                       QStringLiteral("create table orders (\r\n[ID] Integer\r\n)\r\n"));
  form.show();
  auto* line = form.findChild<QLabel*>(QStringLiteral("lblMessage"));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), QStringLiteral("Table create failed."));
  EXPECT_TRUE(line->styleSheet().contains(QStringLiteral("red")));
  auto* sql = form.findChild<QPlainTextEdit*>(QStringLiteral("memSql"));
  ASSERT_NE(sql, nullptr);
  EXPECT_TRUE(sql->isReadOnly());
  EXPECT_TRUE(sql->toPlainText().startsWith(QStringLiteral("create table orders")));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Sql Message"));
  SaveShot(form, "sql_message");
}

// ---- MongoDB query window -------------------------------------------------------------

class MongoQueryFormTest : public ::testing::Test {
 protected:
  // Fills orders once for the whole suite: 3000 documents with _id 0 to 2999 and a = _id % 3, so
  // each value of a matches 1000 documents. It returns early when the server did not start, which
  // leaves SetUp to deal with it.
  static void SetUpTestSuite() {
    server_.Start();
    if (server_.get() == nullptr) return;
    TMongoClient client("velmora_ui");
    client.Open("127.0.0.1", server_->Port());
    std::vector<TBSONDocumentRef> docs;
    for (int32_t i = 0; i < 3000; ++i) docs.push_back(BuildBSON({"_id", i, "a", i % 3}));
    client.Insert("orders", docs);
  }
  static void TearDownTestSuite() { server_.Stop(); }
  void SetUp() override {
    // Each test gets its own client. The form uses that client, and waiter_ records the form's
    // work owner.
    VELMORA_REQUIRE_FERRETDB();
    ASSERT_NE(server_.get(), nullptr) << server_.Error();
    client_ = std::make_unique<TMongoClient>("velmora_ui");
    client_->Open("127.0.0.1", server_->Port());
    form_.SetClient(*client_);
    waiter_.owner = form_.WorkOwner();
    form_.show();
  }
  void Run(const QString& text) {
    QSignalSpy spy(&form_, &TMongoQueryForm::RunFinished);
    form_.SetQuery(text);
    form_.Run();
    ASSERT_TRUE(spy.wait(20000)) << text.toStdString();
  }

  // Waits for the work the window hands over as it goes (closing its cursor), which
  // uses the client: destroyed after the window and before the client.
  struct WorkWaiter {
    const void* owner = nullptr;
    // Waits only if SetUp got far enough to record an owner.
    ~WorkWaiter() {
      if (owner != nullptr) WaitForBackgroundWork(owner);
    }
  };

  static testing::SharedFerretDbServer server_;
  std::unique_ptr<TMongoClient> client_;
  WorkWaiter waiter_;
  TMongoQueryForm form_;
};

testing::SharedFerretDbServer MongoQueryFormTest::server_;

TEST_F(MongoQueryFormTest, FindCountAndCap) {
  // a = 1 matches _id 1, 4, 7 and so on, and limit(2) keeps the first two. They are printed as
  // indented JSON holding only _id.
  Run(QStringLiteral("db.orders.find({\"a\": 1}, {\"_id\": 1}).limit(2)"));
  EXPECT_TRUE(form_.StatusText().startsWith(QStringLiteral("First 2 records in "))) << form_.StatusText().toStdString();
  EXPECT_EQ(form_.ResultText(), QStringLiteral("{\n  \"_id\": 1\n}\n{\n  \"_id\": 4\n}\n"));

  form_.resize(700, 500);
  SaveShot(form_, "query_window");
  // No match prints Empty and the status counts 0.
  Run(QStringLiteral("db.orders.find({\"a\": 7})"));
  EXPECT_EQ(form_.ResultText(), QStringLiteral("Empty\n"));
  EXPECT_TRUE(form_.StatusText().startsWith(QStringLiteral("First 0 records in ")));

  Run(QStringLiteral("db.orders.count({\"a\": 2})"));
  EXPECT_EQ(form_.ResultText(), QStringLiteral("1000\n"));

  // There are 3000 documents, but the status names only the first 1000, which is the size of one
  // page.
  Run(QStringLiteral("db.orders.find()"));
  EXPECT_TRUE(form_.StatusText().startsWith(QStringLiteral("First 1000 records in "))) << form_.StatusText().toStdString();

  // Malformed JSON in the filter gives an error text that mentions JSON instead of documents.
  Run(QStringLiteral("db.orders.find({\"a\": })"));
  EXPECT_TRUE(form_.ResultText().contains(QStringLiteral("JSON"))) << form_.ResultText().toStdString();
}

// The output starts at the first document; "More" goes on with the same cursor
// as the shell's "it" does; a running text says that it runs.
TEST_F(MongoQueryFormTest, MoreShowsTheNextDocumentsOfTheSameCursor) {
  form_.resize(700, 400);
  QSignalSpy spy(&form_, &TMongoQueryForm::RunFinished);
  form_.SetQuery(QStringLiteral("db.orders.find({}, {\"_id\": 1}).sort({\"_id\": 1})"));
  form_.Run();
  // Checked before waiting: Run returns at once, and the status says Running while the query goes
  // on.
  EXPECT_TRUE(form_.StatusText().startsWith(QStringLiteral("Running"))) << form_.StatusText().toStdString();
  ASSERT_TRUE(spy.wait(20000));
  EXPECT_TRUE(form_.ResultText().startsWith(QStringLiteral("{\n  \"_id\": 0\n}")));
  // The scroll value and the cursor are both 0, so the view starts at the first document.
  EXPECT_EQ(form_.ResultPane().verticalScrollBar()->value(), 0);
  EXPECT_EQ(form_.ResultPane().textCursor().position(), 0);
  EXPECT_TRUE(form_.HasMore());
  struct Page {
    QString first;
    QString status;
    bool more;
  };
  // With 3000 sorted documents and 1000 per page, More shows 1000 to 1999 and then 2000 to 2999.
  // After that the cursor has no more.
  const std::vector<Page> pages = {{"{\n  \"_id\": 1000\n}", "Records 1001 to 2000 in ", true},
                                   {"{\n  \"_id\": 2000\n}", "Records 2001 to 3000 in ", false}};
  for (const Page& page : pages) {
    spy.clear();
    form_.More();
    ASSERT_TRUE(spy.wait(20000));
    EXPECT_TRUE(form_.ResultText().startsWith(page.first)) << form_.ResultText().left(40).toStdString();
    EXPECT_TRUE(form_.StatusText().startsWith(page.status)) << form_.StatusText().toStdString();
    EXPECT_EQ(form_.HasMore(), page.more);
  }
  // A new text starts over.
  Run(QStringLiteral("db.orders.count()"));
  EXPECT_FALSE(form_.HasMore());
}

TEST_F(MongoQueryFormTest, StopEndsAFetch) {
  QSignalSpy spy(&form_, &TMongoQueryForm::RunFinished);
  // batchSize(2) makes the fetch go in many small rounds, so Stop lands while it is still running.
  form_.SetQuery(QStringLiteral("db.orders.find().batchSize(2)"));
  form_.Run();
  EXPECT_TRUE(form_.Running());
  form_.Stop();
  ASSERT_TRUE(spy.wait(10000));
  EXPECT_FALSE(form_.Running());
  // The output ends in "Stopped." after whatever had arrived before the stop.
  EXPECT_TRUE(form_.ResultText().endsWith(QStringLiteral("Stopped."))) << form_.ResultText().toStdString();
}

}  // namespace
}  // namespace velmora
