#include "source/table_creator.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "dbf/dbf_engine.h"
#include "source/source_test_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A table description as the table dialog reads it from its grids.
struct Column {
  const char* name;
  const char* type;
  bool key;
};
struct Index {
  const char* name;
  const char* columns;
  const char* kind;
};

TTableInfo Info(const std::string& table, const std::vector<Column>& columns, const std::vector<Index>& indexes = {}) {
  TTableInfo info("", table);
  for (const Column& c : columns) {
    info.ColumnNames.push_back(c.name);
    info.ColumnTypes.emplace_back(c.name, c.type);
    info.ColumnNullable.emplace_back(c.name, "0");
    info.Reserved1.emplace_back(c.name, c.key ? "-1" : "0");
    info.Reserved2.emplace_back(c.name, "0");
    info.DefaultValues.emplace_back(c.name, "");
  }
  for (const Index& i : indexes) {
    info.IndexColumns.emplace_back(i.name, i.columns);
    info.IndexKinds.emplace_back(i.name, i.kind);
  }
  return info;
}

// A DBF creator over a folder connection of the format.
struct CreatorOn {
  explicit CreatorOn(const char* format) : connection(folder.Connect()), executor(*connection) {
    connection->SetProviderOption("DBFFormat", format);
    creator.SetExecutor(executor);
  }
  testing::SourceFolder folder;
  std::unique_ptr<TDBConnection> connection;
  TScriptSqlExecutor executor;
  TDBFTableCreator creator;
};

struct BuildCase {
  const char* name;
  const char* format;
  TTableInfo info;
  std::string sql;  // SqlText
};

class BuildStatementsTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildStatementsTest, BuildsTheStatements) {
  const BuildCase& c = GetParam();
  CreatorOn on(c.format);
  TDBFTableCreator& creator = on.creator;
  creator.SetTableInfo(c.info);
  creator.BuildStatements();
  EXPECT_EQ(creator.SqlText(), c.sql);
}

const BuildCase kBuildCases[] = {
    {"KeyBecomesConstraint", "dfAuto", Info("orders", {{"ID", "Integer", true}, {"NAME", "Varchar(254)", false}}),
     "create table orders (\r\n[ID] Integer not null ,\r\n[NAME] Varchar(254),\r\n"
     "CONSTRAINT pk_orders PRIMARY KEY([ID])\r\n)\r\n"},
    {"WithoutKey", "dfAuto", Info("orders", {{"ID", "Integer", false}, {"NAME", "Varchar(254)", false}}),
     "create table orders (\r\n[ID] Integer,\r\n[NAME] Varchar(254)\r\n)\r\n"},
    {"IndexOnTheKeyIsSkipped", "dfAuto",
     Info("orders", {{"ID", "Integer", true}, {"NAME", "varchar(255)", false}},
          {{"ix_id", "ID", "UNIQUE"}, {"ix name", "NAME", "UNIQUE"}, {"ix.two", "ID, NAME", "NON_UNIQUE"}}),
     "create table orders (\r\n[ID] Integer not null ,\r\n[NAME] varchar(254) not null ,\r\n"
     "CONSTRAINT pk_orders PRIMARY KEY([ID])\r\n)\r\ncreate unique index ixname on orders ([NAME])\r\n"},
    {"RepeatedIndexNamesAreNumbered", "dfAuto",
     Info("t", {{"A", "Integer", false}, {"B", "Integer", false}}, {{"idx ab", "A", "NON_UNIQUE"}, {"idxab", "B", "NON_UNIQUE"}}),
     "create table t (\r\n[A] Integer,\r\n[B] Integer\r\n)\r\ncreate index idxab on t ([A])\r\n"
     "create index id_1 on t ([B])\r\n"},
    {"EmptyTypeTakesTheDefault", "dfdBaseIII", Info("t", {{"A", "", false}}),
     "create table t (\r\n[A] char(254)\r\n)\r\n"},
    {"LongAndRepeatedNamesFitTheFormat", "dfdBaseIII",
     Info("t", {{"CUSTOMERNAME", "Integer", false}, {"CUSTOMERNAMX", "Integer", false}, {"customerna", "Integer", false}}),
     "create table t (\r\n[CUSTOMERNA] Integer,\r\n[CUSTOMER_2] Integer,\r\n[customer_3] Integer\r\n)\r\n"},
    {"BracketInANameCannotEndTheQuoting", "dfAuto", Info("t", {{"A]B", "Integer", false}}),
     "create table t (\r\n\"A]B\" Integer\r\n)\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Tables, BuildStatementsTest, ::testing::ValuesIn(kBuildCases),
                         [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

struct NameCase {
  const char* name;
  const char* format;
  const char* input;
  const char* tableMessage;
  const char* fieldMessage;
  const char* cleanField;
};

class NameRulesTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameRulesTest, ChecksAndCleans) {
  const NameCase& c = GetParam();
  CreatorOn on(c.format);
  TDBFTableCreator& creator = on.creator;
  EXPECT_EQ(creator.CheckTableName(c.input), c.tableMessage);
  EXPECT_EQ(creator.CheckFieldName(c.input), c.fieldMessage);
  EXPECT_EQ(creator.CleanFieldName(c.input), c.cleanField);
}

const NameCase kNameCases[] = {
    {"Plain", "dfAuto", "ORDERS", "", "", "ORDERS"},
    {"ElevenCharsInDBase", "dfdBaseVII", "ABCDEFGHIJK", "", "Field Name length can not > 10.", "ABCDEFGHIJ"},
    {"ElevenCharsInVisualFoxPro", "dfVisualFoxPro", "ABCDEFGHIJK", "", "", "ABCDEFGHIJK"},
    {"SixtyFiveChars", "dfAuto", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "",
     "Field Name length can not > 64.", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
    {"RefusedCharacters", "dfAuto", "a(b c", "Table Name can not contain char \" (    \".",
     "Field Name can not contain char \" (    \".", "ab_c"},
    {"QuotesAndBracketsAreDropped", "dfAuto", " \"[x]\" ", "Table Name can not contain char \"    \".",
     "Field Name can not contain char \"    \".", "x"},
    {"LineBreakMarks", "dfAuto", "a<br/>b<br>c", "Table Name can not contain char \" / <br/> <br>  \".",
     "Field Name can not contain char \" / <br/> <br>  \".", "a_b_c"},
    {"FullWidthParentheses", "dfAuto", "a\xEF\xBC\x88" "b\xEF\xBC\x89", "", "", "a_b_"},
};

INSTANTIATE_TEST_SUITE_P(Names, NameRulesTest, ::testing::ValuesIn(kNameCases),
                         [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(TableCreatorTest, DbfListsAndRegistry) {
  std::unique_ptr<TTableCreator> creator = CreateTableCreator("Dbf");
  ASSERT_NE(dynamic_cast<TDBFTableCreator*>(creator.get()), nullptr);
  EXPECT_EQ(creator->DataTypes().size(), 12u);
  EXPECT_EQ(creator->DefaultType(), "Varchar(254)");
  EXPECT_EQ(creator->FieldTypeModes(), (std::vector<std::string>{"varchar(254)", "memo"}));
  EXPECT_EQ(creator->NoKeyTypes(), (std::vector<std::string>{"General", "Memo"}));
  EXPECT_FALSE(creator->ShowsDefault());
  EXPECT_FALSE(creator->ShowsNotNull());
  EXPECT_FALSE(creator->ShowsAutoIncrement());
  EXPECT_TRUE(creator->ShowsIndexes());
  EXPECT_EQ(creator->CheckIndexName("a.b"), "Index Name can not contain char \" .  \".");
}

// Execute against a folder: the table is written, the connection's format is back to
// automatic detection afterwards, also when a statement fails.
class TableCreatorExecuteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_ = folder_.Connect();
    executor_ = std::make_unique<TScriptSqlExecutor>(*connection_);
    creator_.SetExecutor(*executor_);
  }
  testing::SourceFolder folder_;
  std::unique_ptr<TDBConnection> connection_;
  std::unique_ptr<TScriptSqlExecutor> executor_;
  TDBFTableCreator creator_;
};

TEST_F(TableCreatorExecuteTest, CreatesAVisualFoxProTableAndRestoresTheFormat) {
  TTableInfo info = Info("orders", {{"ID", "Integer", true}, {"NOTE", "Memo", false}});
  creator_.SetTableInfo(info);
  EXPECT_TRUE(creator_.Execute());
  EXPECT_EQ(connection_->ProviderOption("DBFFormat"), "dfAuto");
  EXPECT_TRUE(connection_->Connected());
  ASSERT_TRUE(fs::exists(folder_ / "orders.dbf"));
  EXPECT_TRUE(fs::exists(folder_ / "orders.fpt"));
  auto command = connection_->NewCommand();
  command->Prepare("select count(*) from orders");
  ASSERT_TRUE(command->Next());
  EXPECT_EQ(command->AsInteger(0), 0);
}

TEST_F(TableCreatorExecuteTest, FailedCreationRestoresTheFormat) {
  const std::vector<TTableInfo> failing = {
      // The table exists already.
      Info("customer", {{"ID", "Integer", false}}),
      // A type the layer does not know.
      Info("other", {{"ID", "Widget", false}}),
      // The table is made, its index statement refused.
      Info("third", {{"ID", "Integer", false}}, {{"ix", "ID", "NON_UNIQUE"}}),
  };
  for (const TTableInfo& info : failing) {
    creator_.SetTableInfo(info);
    EXPECT_THROW(creator_.Execute(), std::exception) << info.TableName;
    EXPECT_EQ(connection_->ProviderOption("DBFFormat"), "dfAuto") << info.TableName;
    EXPECT_TRUE(connection_->Connected()) << info.TableName;
  }
  EXPECT_FALSE(fs::exists(folder_ / "other.dbf"));
}

TEST_F(TableCreatorExecuteTest, UnacceptableTableNameIsNotRun) {
  TTableInfo info = Info("x (a int); drop table customer", {{"ID", "Integer", false}});
  creator_.SetTableInfo(info);
  EXPECT_THROW(creator_.Execute(), EDBAccessError);
  EXPECT_TRUE(fs::exists(folder_ / "customer.dbf"));
}

}  // namespace
}  // namespace velmora
