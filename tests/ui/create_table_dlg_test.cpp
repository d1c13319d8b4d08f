// The table dialog: validation, statements and creation against a folder.
#include "ui/create_table_dlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <filesystem>

#include "dbf/dbf_sql_test_tables.h"
#include "source/db_connection.h"
#include "source/db_object_factory.h"
#include "source/table_creator.h"
#include "support/temp_dir.h"
#include "ui/ui_test_util.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class CreateTableDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::SqlTestTable t;
    t.fields = {{"ID", 'N', 5, 0}};
    testing::WriteSqlTestTable((dir_ / "customer.dbf").string(), t);
    connection_.SetDatabase(dir_.path().string());
    connection_.SetProviderOption("DBFFormat", format_);
    connection_.Open();
    creator_.SetExecutor(executor_);
    dialog_.SetCreator(creator_);
    dialog_.ShowWarning = [this](const QString& m) { warnings_ << m; };
    dialog_.ShowMessage = [this](const QString& m, bool, const QString& sql) { messages_ << m << sql; };
  }
  QString Check() { return dialog_.Validate(); }

  const char* format_ = "dfAuto";
  testing::TempDir dir_;
  TDBConnection connection_{"DBF"};
  TScriptSqlExecutor executor_{connection_};
  TDBFTableCreator creator_;
  TCreateTableDlg dialog_{false};
  QStringList warnings_;
  QStringList messages_;
};

TEST_F(CreateTableDlgTest, ValidationNamesTheFirstProblem) {
  EXPECT_EQ(Check(), QStringLiteral("Please input Table Name"));
  dialog_.TableNameEdit().setText(QStringLiteral("my table"));
  EXPECT_EQ(Check(), QStringLiteral("Table Name can not contain char \"    \"."));
  dialog_.TableNameEdit().setText(QStringLiteral("orders"));
  EXPECT_EQ(Check(), QStringLiteral("No Field, Please add"));
  dialog_.AddColumnRow(QStringLiteral("ID"), QStringLiteral("Integer"), true);
  dialog_.AddColumnRow(QString(), QStringLiteral("Integer"), false);
  EXPECT_EQ(Check(), QStringLiteral("Please input Field Name, Row: 2"));
  dialog_.Columns().item(1, 0)->setText(QStringLiteral("ID"));
  EXPECT_EQ(Check(), QStringLiteral("Duplicate column name \"ID\" at row 1 and row 2"));
  dialog_.Columns().item(1, 0)->setText(QStringLiteral("NOTE"));
  qobject_cast<QComboBox*>(dialog_.Columns().cellWidget(1, 1))->setCurrentText(QStringLiteral("Memo"));
  dialog_.Columns().item(1, 4)->setCheckState(Qt::Checked);
  EXPECT_EQ(Check(), QStringLiteral("can not set primary key to data type Memo"));
  dialog_.Columns().item(1, 4)->setCheckState(Qt::Unchecked);
  dialog_.AddIndexRow(QStringLiteral("ix"), QString(), QStringLiteral("UNIQUE"));
  EXPECT_EQ(Check(), QStringLiteral("Please input Columns, Row: 1"));
  dialog_.Indexes().setRowCount(0);
  EXPECT_EQ(Check(), QString());
  dialog_.show();
  testing::SaveShot(dialog_, "table_dialog_create");
  EXPECT_EQ(dialog_.SqlText(),
            QStringLiteral("create table orders (\r\n[ID] Integer not null ,\r\n[NOTE] Memo,\r\n"
                           "CONSTRAINT pk_orders PRIMARY KEY([ID])\r\n)\r\n"));
}

TEST_F(CreateTableDlgTest, OkCreatesTheTableAndShowsTheStatements) {
  dialog_.TableNameEdit().setText(QStringLiteral("orders"));
  dialog_.AddColumnRow(QStringLiteral("ID"), QStringLiteral("Integer"), true);
  dialog_.AddColumnRow(QStringLiteral("NAME"), QStringLiteral("Varchar(254)"), false);
  QSignalSpy spy(&dialog_, &TCreateTableDlg::CreateFinished);
  dialog_.accept();
  ASSERT_TRUE(spy.wait(10000));
  EXPECT_TRUE(spy.at(0).at(0).toBool());
  ASSERT_EQ(messages_.size(), 2);
  EXPECT_EQ(messages_[0], QStringLiteral("Table created."));
  EXPECT_TRUE(messages_[1].startsWith(QStringLiteral("create table orders (")));
  EXPECT_TRUE(fs::exists(dir_ / "orders.dbf"));
  EXPECT_EQ(connection_.ProviderOption("DBFFormat"), "dfAuto");
  EXPECT_EQ(dialog_.result(), QDialog::Accepted);
}

TEST_F(CreateTableDlgTest, StructureViewShowsAnExistingTable) {
  TCreateTableDlg view(true);
  view.SetCreator(creator_);
  TTableInfo info("", "sales-2024");
  for (const char* name : {"ID", "A.B", "A_B"}) {
    info.ColumnNames.push_back(name);
    info.ColumnTypes.emplace_back(name, "Integer");
  }
  info.IndexColumns.emplace_back("ix_id", "ID");
  info.IndexKinds.emplace_back("ix_id", "UNIQUE");
  view.ShowStructure(info);
  EXPECT_EQ(view.TableName(), QStringLiteral("sales_2024"));
  ASSERT_EQ(view.Columns().rowCount(), 3);
  EXPECT_EQ(view.Columns().item(1, 0)->text(), QStringLiteral("A_B"));
  EXPECT_EQ(view.Columns().item(2, 0)->text(), QStringLiteral("A_B_001"));
  ASSERT_EQ(view.Indexes().rowCount(), 1);
  view.show();
  testing::SaveShot(view, "table_dialog_structure");
  view.FieldTypeMode().setCurrentIndex(2);  // "memo"
  EXPECT_EQ(qobject_cast<QComboBox*>(view.Columns().cellWidget(0, 1))->currentText(), QStringLiteral("memo"));
  view.FieldTypeMode().setCurrentIndex(0);  // "Auto Detect"
  EXPECT_EQ(qobject_cast<QComboBox*>(view.Columns().cellWidget(0, 1))->currentText(), QStringLiteral("Integer"));
  view.accept();
  EXPECT_EQ(view.result(), QDialog::Accepted);
  EXPECT_FALSE(fs::exists(dir_ / "sales_2024.dbf"));
}

}  // namespace
}  // namespace velmora
