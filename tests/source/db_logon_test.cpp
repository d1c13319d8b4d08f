#include "source/db_logon.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/ini_file.h"
#include "platform/settings_store.h"
#include "dbf/dbf_engine.h"
#include "source/db_dictionary.h"
#include "source/db_object_factory.h"
#include "source_test_folder.h"

namespace velmora {
namespace {

using testing::SourceFolder;

class DBLogonTest : public ::testing::Test {
 protected:
  void SetUp() override { SettingsStore::SetDefaultFolder(folder_.Path() / "config"); }
  void TearDown() override { SettingsStore::SetDefaultFolder({}); }

  std::string SessionFile(const std::string& database, bool useSSH = false) {
    IniFile ini;
    ini.WriteString("Convert", "ConvertType", "TableToMongoCollection");
    ini.WriteString("SourceDB", "Database", database);
    ini.WriteString("SourceDB", "DBFFormat", "dfAuto");
    ini.WriteBool("SourceDB", "UseSSH", useSSH);
    const std::string file = (folder_ / "s.uld").string();
    ini.SaveAs(file);
    return file;
  }

  SourceFolder folder_;
};

TEST_F(DBLogonTest, ASectionWithoutAFormatReadsEveryDialect) {
  IniFile ini;
  ini.WriteString("SourceDB", "Database", folder_.Path().string());
  const std::string file = (folder_ / "bare.uld").string();
  ini.SaveAs(file);
  TDBLogon logon("Dbf");
  ASSERT_TRUE(logon.LogonFromIni(file, "SourceDB"));
  auto command = logon.Connection().NewCommand();
  command->Prepare("select NAME from [CUSTOMER]");
  ASSERT_TRUE(command->Next());
  EXPECT_EQ(command->AsText(0), "Alice");
}

TEST_F(DBLogonTest, LogsOnFromASessionSection) {
  TDBLogon logon("Dbf");
  EXPECT_EQ(logon.Connection().ProviderName(), "DBF");
  EXPECT_TRUE(logon.LogonFromIni(SessionFile(folder_.Path().string()), "SourceDB"));
  EXPECT_TRUE(logon.Connection().Connected());
  EXPECT_EQ(logon.Connection().ProviderOption("Direct"), "True");
  EXPECT_TRUE(logon.EnsureConnected());
}

TEST_F(DBLogonTest, SessionLogonToAMissingFolderNamesIt) {
  TDBLogon logon("Dbf");
  const std::string missing = (folder_ / "missing").string();
  try {
    logon.LogonFromIni(SessionFile(missing), "SourceDB");
    FAIL();
  } catch (const EDBLogonError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Can not via ini login database " + missing + ". \"" + missing + "\" is not a valid path");
  }
  EXPECT_FALSE(logon.Connection().Connected());
  EXPECT_EQ(static_cast<TDBFDBLogonOption&>(logon.Option()).Database(), missing);
}

TEST_F(DBLogonTest, SSHOnADBFLogonFailsClearly) {
  TDBLogon logon("Dbf");
  try {
    logon.LogonFromIni(SessionFile(folder_.Path().string(), true), "SourceDB");
    FAIL();
  } catch (const EDBLogonError& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind("Can not via ini login database " + folder_.Path().string() + ". At SSH connect: ", 0),
              0u)
        << message;
    EXPECT_NE(message.find("UseSSH"), std::string::npos);
  }
  EXPECT_FALSE(logon.Connection().Connected());
}

TEST_F(DBLogonTest, LogsOnFromCommandLineParameters) {
  TDBLogon logon("Dbf");
  EXPECT_TRUE(logon.LogonFromParams({{"dbf_database", folder_.Path().string()}, {"dbf_format", "dfAuto"}}));
  try {
    TDBLogon other("Dbf");
    other.LogonFromParams({{"dbf_database", "/no/such"}});
    FAIL();
  } catch (const EDBLogonError& e) {
    EXPECT_STREQ(e.what(), "Can not via cmd login database /no/such. \"/no/such\" is not a valid path");
  }
}

TEST_F(DBLogonTest, EnsureConnectedOpensAClosedConnection) {
  TDBLogon logon("Dbf");
  logon.LogonFromParams({{"dbf_database", folder_.Path().string()}});
  logon.Connection().Close();
  EXPECT_TRUE(logon.EnsureConnected());
  logon.Connection().Close();
  logon.Connection().SetDatabase("/no/such");
  EXPECT_FALSE(logon.EnsureConnected());
}

TEST_F(DBLogonTest, FactoryBindsDictionaryAndExecutorToTheLogonConnection) {
  TDBObjectFactory factory("Dbf");
  EXPECT_EQ(factory.DatabaseTypeName(), "Dbf");
  EXPECT_EQ(factory.Dictionary().ClassName(), "TDBFDBDictionary");
  factory.Logon().LogonFromParams({{"dbf_database", folder_.Path().string()}});
  EXPECT_EQ(factory.Dictionary().GetTables(""), (std::vector<std::string>{"CUSTOMER"}));
  EXPECT_TRUE(factory.SqlExecutor().Execute("select * from [CUSTOMER]"));
  EXPECT_TRUE(factory.Connection().Connected());
  EXPECT_THROW(factory.SqlExecutor().Execute("select * from [NOSUCH]"), std::exception);
  EXPECT_TRUE(factory.Connection().Connected());
}

}  // namespace
}  // namespace velmora
