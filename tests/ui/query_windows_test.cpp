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
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dbf/dbf_sql_test_tables.h"
#include "mongo/bson_json.h"
#include "mongo/mongo_client.h"
#include "source/db_connection.h"
#include "support/ferretdb_server.h"
#include "support/temp_dir.h"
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
  void Run(const QString& sql) {
    QSignalSpy spy(&form_, &TSqlForm::RunFinished);
    form_.SetSql(sql);
    form_.RunSql();
    ASSERT_TRUE(spy.wait(10000)) << sql.toStdString();
  }

  static constexpr int kRows = 1200;
  testing::TempDir dir_;
  TDBConnection connection_{"DBF"};
  TSqlForm form_;
};

TEST_F(SqlFormTest, ShowsTheRowsTheToolShowsInBlocks) {
  const QString sql = QStringLiteral("select ID, NAME from orders where ID % 2 = 0");
  Run(sql);
  ASSERT_TRUE(form_.GridShown()) << form_.InfoText().toStdString();
  SqlResultModel& result = form_.Result();
  EXPECT_EQ(result.Columns(), (QStringList{"ID", "NAME"}));
  EXPECT_EQ(result.rowCount(), TSqlForm::kBlockRows);
  EXPECT_FALSE(result.AtEnd());
  EXPECT_TRUE(form_.StatusText().startsWith(QStringLiteral("500+ record(s)  "))) << form_.StatusText().toStdString();
  // Scrolling asks for the next block.
  QSignalSpy spy(&form_, &TSqlForm::RunFinished);
  result.fetchMore(QModelIndex());
  ASSERT_TRUE(spy.wait(10000));
  EXPECT_EQ(result.rowCount(), kRows / 2);
  EXPECT_TRUE(result.AtEnd());
  EXPECT_TRUE(form_.StatusText().startsWith(QStringLiteral("600 record(s)  "))) << form_.StatusText().toStdString();
  SaveShot(form_, "sql_window");

  // The same rows as the command-line tool.
  const std::string command = std::string(VELMORA_BINARY_DIR) + "/tools/velmora-dbf/velmora-dbf sql " +
                              dir_.path().string() + " '" + sql.toStdString() + "' --format csv";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ASSERT_EQ(::pclose(pipe), 0);
  std::string grid = "ID,NAME\r\n";
  for (const QStringList& row : result.Rows()) grid += row.join(QLatin1Char(',')).toStdString() + "\r\n";
  EXPECT_EQ(grid, out);
}

TEST_F(SqlFormTest, CopiesAColumnARowACellOrEverything) {
  Run(QStringLiteral("select ID, NAME from orders where ID <= 3"));
  QTableView& grid = form_.Grid();
  EXPECT_EQ(form_.SelectionText(), QString());
  grid.selectColumn(1);
  EXPECT_EQ(form_.SelectionText(), QStringLiteral("NAME\r\nname 1\r\nname 2\r\nname 3\r\n"));
  grid.selectRow(1);
  EXPECT_EQ(form_.SelectionText(), QStringLiteral("2\tname 2"));
  grid.clearSelection();
  grid.setCurrentIndex(form_.Result().index(2, 0));
  EXPECT_EQ(form_.SelectionText(), QStringLiteral("3"));
  grid.selectAll();
  EXPECT_EQ(form_.SelectionText(), QStringLiteral("ID\tNAME\r\n1\tname 1\r\n2\tname 2\r\n3\tname 3\r\n"));
  EXPECT_EQ(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(SqlFormTest, StopInterruptsALongStatementWhileTheWindowAnswers) {
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(20);
  QSignalSpy spy(&form_, &TSqlForm::RunFinished);
  form_.SetSql(QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c"));
  form_.RunSql();
  EXPECT_TRUE(form_.Running());
  QElapsedTimer clock;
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
  Run(QStringLiteral("-- DEFINE t=orders\nselect count(*) as N from &&t"));
  ASSERT_TRUE(form_.GridShown()) << form_.InfoText().toStdString();
  EXPECT_EQ(form_.Result().Rows().at(0), QStringList{QStringLiteral("1200")});
  Run(QStringLiteral("create table made (A char(3));"));
  EXPECT_TRUE(form_.InfoText().contains(QStringLiteral("0 Affected"))) << form_.InfoText().toStdString();
  EXPECT_TRUE(fs::exists(dir_ / "made.dbf"));
}

TEST(SqlMessageFormTest, ShowsTheMessageAndTheStatements) {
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
    VELMORA_REQUIRE_FERRETDB();
    ASSERT_NE(server_.get(), nullptr) << server_.Error();
    client_ = std::make_unique<TMongoClient>("velmora_ui");
    client_->Open("127.0.0.1", server_->Port());
    form_.SetClient(*client_);
    form_.show();
  }
  void Run(const QString& text) {
    QSignalSpy spy(&form_, &TMongoQueryForm::RunFinished);
    form_.SetQuery(text);
    form_.Run();
    ASSERT_TRUE(spy.wait(20000)) << text.toStdString();
  }

  static testing::SharedFerretDbServer server_;
  std::unique_ptr<TMongoClient> client_;
  TMongoQueryForm form_;
};

testing::SharedFerretDbServer MongoQueryFormTest::server_;

TEST_F(MongoQueryFormTest, FindCountAndCap) {
  Run(QStringLiteral("db.orders.find({\"a\": 1}, {\"_id\": 1}).limit(2)"));
  EXPECT_TRUE(form_.StatusText().startsWith(QStringLiteral("First 2 records in "))) << form_.StatusText().toStdString();
  EXPECT_EQ(form_.ResultText(), QStringLiteral("{\n  \"_id\": 1\n}\n{\n  \"_id\": 4\n}\n"));

  form_.resize(700, 500);
  SaveShot(form_, "query_window");
  Run(QStringLiteral("db.orders.find({\"a\": 7})"));
  EXPECT_EQ(form_.ResultText(), QStringLiteral("Empty\n"));
  EXPECT_TRUE(form_.StatusText().startsWith(QStringLiteral("First 0 records in ")));

  Run(QStringLiteral("db.orders.count({\"a\": 2})"));
  EXPECT_EQ(form_.ResultText(), QStringLiteral("1000\n"));

  Run(QStringLiteral("db.orders.find()"));
  EXPECT_TRUE(form_.StatusText().startsWith(QStringLiteral("First 1000 records in "))) << form_.StatusText().toStdString();

  Run(QStringLiteral("db.orders.find({\"a\": })"));
  EXPECT_TRUE(form_.ResultText().contains(QStringLiteral("JSON"))) << form_.ResultText().toStdString();
}

TEST_F(MongoQueryFormTest, StopEndsAFetch) {
  QSignalSpy spy(&form_, &TMongoQueryForm::RunFinished);
  form_.SetQuery(QStringLiteral("db.orders.find().batchSize(2)"));
  form_.Run();
  EXPECT_TRUE(form_.Running());
  form_.Stop();
  ASSERT_TRUE(spy.wait(10000));
  EXPECT_FALSE(form_.Running());
  EXPECT_TRUE(form_.ResultText().endsWith(QStringLiteral("Stopped."))) << form_.ResultText().toStdString();
}

}  // namespace
}  // namespace velmora
