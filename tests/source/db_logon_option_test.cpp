/*
 * Tests the DBF logon option, which holds the path, format, Unicode flag, credentials, SSH and
 * reading settings. It reads them from command arguments, session ini sections, the settings store
 * and a connection, and writes them back to each. It also renders them as a description and as
 * shell arguments, validates them, and assigns them as provider options to a connection. The
 * fixture redirects the settings store into a temporary folder and clears the password variable,
 * so each test sees neither the user's settings nor the environment.
 */
#include "source/db_logon_option.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/ini_file.h"
#include "platform/settings_store.h"
#include "source/db_connection.h"
#include "support/param_name.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

class DBFLogonOptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registry writes land under the temporary folder instead of the user's settings.
    SettingsStore::SetDefaultFolder(dir_.path() / "config");
    ::unsetenv(TDBFDBLogonOption::kPasswordVariable);
  }
  void TearDown() override {
    // Resetting the folder and the variable keeps later tests from seeing this test's state.
    SettingsStore::SetDefaultFolder({});
    ::unsetenv(TDBFDBLogonOption::kPasswordVariable);
  }
  std::string File(const std::string& name) { return (dir_ / name).string(); }

  testing::TempDir dir_;
};

TEST_F(DBFLogonOptionTest, RegistryKeyAndDescriptionNeverHoldThePassword) {
  TDBFDBLogonOption option;
  option.SetPassword("hidden");
  option.SetUseUnicode("True");
  option.SetDBFFormat("dfVisualFoxPro");
  EXPECT_EQ(option.RegistryKey(), "Software\\Brenholt\\DBFList");
  EXPECT_EQ(option.DBTypeName(), "DBF");
  // SSH is rendered as 0 or -1, and the password never appears.
  EXPECT_EQ(option.Description(), "DBType: DBF, UseSSH: 0, UseUnicode: True, DBFFormat: dfVisualFoxPro");
  option.SetUseSSH(true);
  EXPECT_EQ(option.Description(), "DBType: DBF, UseSSH: -1, UseUnicode: True, DBFFormat: dfVisualFoxPro");
}

struct ParamsCase {
  TLogonParams params;
  std::string username, password, database, format, unicode;
};

class DBFLogonParamsTest : public DBFLogonOptionTest, public ::testing::WithParamInterface<ParamsCase> {};

void PrintTo(const ParamsCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.params); }

// Keys match in any case and values are trimmed. "TRUE" is read as "true", a missing Unicode flag
// gives "False", and " 0 " gives "0".
TEST_P(DBFLogonParamsTest, ReadsTheFiveParameters) {
  const ParamsCase& c = GetParam();
  TDBFDBLogonOption option;
  option.LoadFromParams(c.params);
  EXPECT_EQ(option.Username(), c.username);
  EXPECT_EQ(option.Password(), c.password);
  EXPECT_EQ(option.Database(), c.database);
  EXPECT_EQ(option.DBFFormat(), c.format);
  EXPECT_EQ(option.UseUnicode(), c.unicode);
}

INSTANTIATE_TEST_SUITE_P(
    Params, DBFLogonParamsTest,
    ::testing::Values(
        ParamsCase{{{"dbf_username", " u "}, {"dbf_password", " p "}, {"dbf_database", " /data "},
                    {"dbf_format", "dfFoxPro2"}, {"dbf_unicode", "TRUE"}},
                   "u", "p", "/data", "dfFoxPro2", "true"},
        ParamsCase{{{"dbf_database", "/data"}}, "", "", "/data", "", "False"},
        ParamsCase{{{"DBF_DATABASE", "/x"}, {"Dbf_Unicode", " 0 "}}, "", "", "/x", "", "0"}),
    // Named after the parameter names the case gives.
    [](const ::testing::TestParamInfo<ParamsCase>& info) {
      std::string keys;
      // Keys are joined with "_", for example dbf_database_dbf_unicode.
      for (const auto& [key, value] : info.param.params) keys += (keys.empty() ? "" : "_") + key;
      return testing_support::ParamName(keys);
    });

TEST_F(DBFLogonOptionTest, PasswordComesFromTheEnvironmentWhenNotGiven) {
  ::setenv(TDBFDBLogonOption::kPasswordVariable, "from-env", 1);
  TDBFDBLogonOption option;
  option.LoadFromParams({{"dbf_database", "/data"}});
  EXPECT_EQ(option.Password(), "from-env");
  // A given dbf_password wins over the environment variable.
  option.LoadFromParams({{"dbf_database", "/data"}, {"dbf_password", "given"}});
  EXPECT_EQ(option.Password(), "given");
}

TEST_F(DBFLogonOptionTest, CmdLineParamsAreShellSafeAndCarryNoPassword) {
  TDBFDBLogonOption option;
  option.SetUsername("me");
  option.SetPassword("secret");
  option.SetDatabase("/data/$HOME/\"x\"`id`");
  option.SetDBFFormat("dfAuto");
  option.SetUseUnicode("False");
  // The password is left out. Each value is double-quoted with $, " and ` escaped by a backslash,
  // so a shell passes the path literally.
  EXPECT_EQ(option.CmdLineParams(),
            " dbf_username=\"me\" dbf_database=\"/data/\\$HOME/\\\"x\\\"\\`id\\`\""
            " dbf_format=\"dfAuto\" dbf_unicode=\"False\"");
}

TEST_F(DBFLogonOptionTest, SessionSectionKeysInOrderAndReadDefaults) {
  TDBFDBLogonOption option;
  option.SetUsername("me");
  option.SetPassword("123456789");
  option.SetDatabase("/data/dbf");
  option.SetDBFFormat("dfClipper");
  option.SetUseUnicode("True");
  option.SaveToIni(File("s.uld"), "SourceDB");

  const IniFile ini{std::filesystem::path(File("s.uld"))};
  // The keys are written in this fixed order.
  EXPECT_EQ(ini.Keys("SourceDB"),
            (std::vector<std::string>{"SavePassword", "PasswordEncrypted", "Password", "UseUnicode", "UseSSH",
                                      "DBType", "Username", "Database", "DBFFormat"}));
  EXPECT_EQ(ini.ReadString("SourceDB", "DBType"), "DBF");
  // Nine characters of password are stored as 32, so the section does not hold it as typed;
  // loading restores it.
  EXPECT_EQ(ini.ReadString("SourceDB", "Password").size(), 32u);

  TDBFDBLogonOption loaded;
  loaded.LoadFromIni(File("s.uld"), "SourceDB");
  EXPECT_EQ(loaded.Username(), "me");
  EXPECT_EQ(loaded.Password(), "123456789");
  EXPECT_EQ(loaded.Database(), "/data/dbf");
  EXPECT_EQ(loaded.DBFFormat(), "dfClipper");
  EXPECT_EQ(loaded.UseUnicode(), "True");

  // A section without DBFFormat detects each table's dialect.
  IniFile bare;
  bare.WriteString("SourceDB", "Database", "/data");
  bare.SaveAs(File("bare.uld"));
  TDBFDBLogonOption fromBare;
  fromBare.LoadFromIni(File("bare.uld"), "SourceDB");
  // A bare section gives format dfAuto, Unicode "False" and no SSH.
  EXPECT_EQ(fromBare.DBFFormat(), "dfAuto");
  EXPECT_EQ(fromBare.UseUnicode(), "False");
  EXPECT_FALSE(fromBare.UseSSH());
}

// The SSH host, port, user and password survive a save to a section and a load back.
TEST_F(DBFLogonOptionTest, SSHSettingsAreStoredAndReadBack) {
  TDBFDBLogonOption option;
  option.SetDatabase("/data");
  option.SetUseSSH(true);
  option.SSHOption().host = "gateway";
  option.SSHOption().port = 2222;
  option.SSHOption().userName = "tunnel";
  option.SSHOption().password = "sshpw";
  option.SaveToIni(File("ssh.uld"), "SourceDB");
  TDBFDBLogonOption loaded;
  loaded.LoadFromIni(File("ssh.uld"), "SourceDB");
  EXPECT_TRUE(loaded.UseSSH());
  EXPECT_EQ(loaded.SSHOption().host, "gateway");
  EXPECT_EQ(loaded.SSHOption().port, 2222);
  EXPECT_EQ(loaded.SSHOption().userName, "tunnel");
  EXPECT_EQ(loaded.SSHOption().password, "sshpw");
}

TEST_F(DBFLogonOptionTest, RegistryEntryRoundTripAndUseUnicodeDefault) {
  TDBFDBLogonOption option;
  option.SetUsername("me");
  option.SetDatabase("D:\\data\\dbf");
  option.SetDBFFormat("dfAuto");
  option.SetUseUnicode("True");
  option.SetPassword("pw");
  // With SavePassword off, the settings store keeps an empty password.
  option.SetSavePassword(false);
  option.SaveToRegistry("D:\\data\\dbf");

  SettingsStore store;
  // The entry becomes a subkey of RegistryKey, with each backslash of the entry name written as
  // "//".
  const std::string key = "Software\\Brenholt\\DBFList\\D://data//dbf";
  EXPECT_EQ(store.ReadString(key, "Password"), "");
  EXPECT_EQ(store.ReadString(key, "Database"), "D:\\data\\dbf");
  // A saved entry is added to the recent entries.
  EXPECT_EQ(option.RecentEntries(), (std::vector<std::string>{"D:\\data\\dbf"}));

  TDBFDBLogonOption loaded;
  loaded.LoadFromRegistry("D:\\data\\dbf");
  EXPECT_EQ(loaded.Username(), "me");
  EXPECT_EQ(loaded.Password(), "");
  EXPECT_EQ(loaded.UseUnicode(), "True");

  // An entry without "UseUnicode" reads "0", which counts as false.
  store.DeleteValue(key, "UseUnicode");
  loaded.LoadFromRegistry("D:\\data\\dbf");
  EXPECT_EQ(loaded.UseUnicode(), "0");
  EXPECT_FALSE(LogonTextToBool(loaded.UseUnicode()));
}

// The checks run in order: empty path, missing path, unknown format. Only the first failure is
// reported.
TEST_F(DBFLogonOptionTest, ValidateNamesWhatIsWrong) {
  TDBFDBLogonOption option;
  EXPECT_FALSE(option.Validate());
  EXPECT_EQ(option.ErrorMessage(), "Please choose DBF path.");
  option.SetDatabase(File("missing"));
  EXPECT_FALSE(option.Validate());
  EXPECT_EQ(option.ErrorMessage(), "Path " + File("missing") + " not exists.");
  option.SetDatabase(dir_.path().string());
  option.SetDBFFormat("dfNoSuchThing");
  EXPECT_FALSE(option.Validate());
  EXPECT_EQ(option.ErrorMessage(), "Unknown DBF format dfNoSuchThing.");
  option.SetDBFFormat("dfAuto");
  EXPECT_TRUE(option.Validate());
}

TEST_F(DBFLogonOptionTest, AssignsTheProviderOptionsAndReadsThemBack) {
  TDBFDBLogonOption option;
  option.SetUsername("me");
  option.SetPassword("pw");
  option.SetDatabase("/data");
  option.SetDBFFormat("dfFoxPro2");
  option.SetUseUnicode("True");
  TDBConnection connection;
  option.AssignToConnection(connection);
  EXPECT_EQ(connection.Database(), "/data");
  EXPECT_EQ(connection.ProviderOption("DBFFormat"), "dfFoxPro2");
  // The direct-access and ignore-error options are set to True whatever the option holds.
  EXPECT_EQ(connection.ProviderOption("Direct"), "True");
  EXPECT_EQ(connection.ProviderOption("IgnoreDataErrors"), "True");
  EXPECT_EQ(connection.ProviderOption("IgnoreMetadataErrors"), "True");
  // The entry name is user@database.
  EXPECT_EQ(option.EntryName(connection), "me@/data");

  TDBFDBLogonOption back;
  back.LoadFromConnection(connection);
  EXPECT_EQ(back.Username(), "me");
  EXPECT_EQ(back.Password(), "pw");
  EXPECT_EQ(back.DBFFormat(), "dfFoxPro2");
  EXPECT_EQ(back.UseUnicode(), "True");
}

// The reading options of the logon: code page of tables that name none, memo
// size limit and reading beyond the header's count, through every way a logon
// is given.
TEST_F(DBFLogonOptionTest, ReadingOptionsFromArgumentsSectionsRegistryAndConnection) {
  TDBFDBLogonOption option;
  // The code page is trimmed, and the memo limit keeps its unit suffix.
  option.LoadFromParams({{"dbf_database", dir_.path().string()},
                         {"dbf_codepage", " 866 "},
                         {"dbf_max_memo_size", "4M"},
                         {"dbf_read_beyond_header_count", "True"}});
  EXPECT_EQ(option.CodePage(), "866");
  EXPECT_EQ(option.MaxMemoSize(), "4M");
  EXPECT_TRUE(option.ReadBeyondHeaderCount());
  EXPECT_TRUE(option.Validate()) << option.ErrorMessage();
  // The reading options follow the four main parameters, and an empty format is still written as
  // "".
  EXPECT_EQ(option.CmdLineParams(),
            " dbf_username=\"\" dbf_database=\"" + dir_.path().string() +
                "\" dbf_format=\"\" dbf_unicode=\"False\" dbf_codepage=\"866\" dbf_max_memo_size=\"4M\""
                " dbf_read_beyond_header_count=\"True\"");
  EXPECT_NE(option.Description().find(", CodePage: 866"), std::string::npos);

  TDBConnection connection;
  option.AssignToConnection(connection);
  // The connection uses its own option names, here DefaultCodePage for the code page.
  EXPECT_EQ(connection.ProviderOption("DefaultCodePage"), "866");
  EXPECT_EQ(connection.ProviderOption("MaxMemoSize"), "4M");
  EXPECT_EQ(connection.ProviderOption("ReadBeyondHeaderCount"), "True");
  TDBFDBLogonOption back;
  back.LoadFromConnection(connection);
  EXPECT_EQ(back.CodePage(), "866");
  EXPECT_TRUE(back.ReadBeyondHeaderCount());

  option.SaveToIni(File("s.uld"), "SourceDB");
  const IniFile ini{std::filesystem::path(File("s.uld"))};
  EXPECT_EQ(ini.ReadString("SourceDB", "CodePage", ""), "866");
  TDBFDBLogonOption loaded;
  loaded.LoadFromIni(File("s.uld"), "SourceDB");
  EXPECT_EQ(loaded.CodePage(), "866");
  EXPECT_EQ(loaded.MaxMemoSize(), "4M");
  EXPECT_TRUE(loaded.ReadBeyondHeaderCount());
  // Cleared options are written back as cleared.
  loaded.SetCodePage("");
  loaded.SetReadBeyondHeaderCount(false);
  loaded.SaveToIni(File("s.uld"), "SourceDB");
  TDBFDBLogonOption again;
  again.LoadFromIni(File("s.uld"), "SourceDB");
  EXPECT_EQ(again.CodePage(), "");
  EXPECT_FALSE(again.ReadBeyondHeaderCount());

  option.SaveToRegistry("entry");
  TDBFDBLogonOption remembered;
  remembered.LoadFromRegistry("entry");
  EXPECT_EQ(remembered.CodePage(), "866");
  // The settings store keeps the reading options as well.
  EXPECT_EQ(remembered.MaxMemoSize(), "4M");
}

// A section saved without reading options gets none of their keys, so it matches a section written
// without them.
TEST_F(DBFLogonOptionTest, SectionsWithoutReadingOptionsStayAsTheyWere) {
  TDBFDBLogonOption option;
  option.SetDatabase("/data");
  option.SaveToIni(File("s.uld"), "SourceDB");
  const IniFile ini{std::filesystem::path(File("s.uld"))};
  for (const std::string& key : ini.Keys("SourceDB")) {
    EXPECT_TRUE(key != "CodePage" && key != "MaxMemoSize" && key != "ReadBeyondHeaderCount") << key;
  }
}

struct BadReadingOption {
  const char* name;
  const char* value;
  const char* message;
};

class DBFReadingOptionValidateTest : public DBFLogonOptionTest,
                                     public ::testing::WithParamInterface<BadReadingOption> {};

void PrintTo(const BadReadingOption& c, std::ostream* os) { *os << c.name << "=" << ::testing::PrintToString(std::string(c.value)); }

// LoadFromParams accepts the bad value; only Validate refuses it, naming the value.
TEST_P(DBFReadingOptionValidateTest, NamesTheBadValue) {
  TDBFDBLogonOption option;
  option.LoadFromParams({{"dbf_database", dir_.path().string()}, {GetParam().name, GetParam().value}});
  EXPECT_FALSE(option.Validate());
  EXPECT_EQ(option.ErrorMessage(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Values, DBFReadingOptionValidateTest,
    ::testing::Values(BadReadingOption{"dbf_codepage", "klingon", "Unknown code page klingon."},
                      BadReadingOption{"dbf_codepage", "12345", "Unknown code page 12345."},
                      BadReadingOption{"dbf_max_memo_size", "0", "Invalid memo size limit 0."},
                      BadReadingOption{"dbf_max_memo_size", "big", "Invalid memo size limit big."}),
    [](const ::testing::TestParamInfo<BadReadingOption>& info) {
      return testing_support::ParamName(std::string(info.param.name) + "_" + info.param.value);
    });

// "DataErrors": a session key written only when it is not the default, the
// argument dbf_data_errors, a registry value; the connection carries it.
struct DataErrorsCase {
  const char* name;
  const char* text;  // as the argument gives it
  TDataErrorMode mode;
};

class DataErrorsOptionTest : public DBFLogonOptionTest, public ::testing::WithParamInterface<DataErrorsCase> {};

TEST_P(DataErrorsOptionTest, ReadFromTheArgumentAndKeptEverywhere) {
  TDBFDBLogonOption option;
  option.LoadFromParams({{"dbf_database", "/data"}, {"dbf_data_errors", GetParam().text}});
  EXPECT_EQ(option.DataErrors(), GetParam().mode);
  option.SaveToIni(File("s.uld"), "SourceDB");
  const IniFile ini{std::filesystem::path(File("s.uld"))};
  // Only Refuse is written; the default Null leaves the key out of the section and out of the
  // arguments.
  const bool refuse = GetParam().mode == TDataErrorMode::Refuse;
  EXPECT_EQ(ini.ReadString("SourceDB", "DataErrors", "<none>"), refuse ? "Refuse" : "<none>");
  TDBFDBLogonOption loaded;
  loaded.LoadFromIni(File("s.uld"), "SourceDB");
  EXPECT_EQ(loaded.DataErrors(), GetParam().mode);
  EXPECT_EQ(option.CmdLineParams().find(" dbf_data_errors=\"Refuse\"") != std::string::npos, refuse);
  option.SaveToRegistry("entry");
  TDBFDBLogonOption fromRegistry;
  fromRegistry.LoadFromRegistry("entry");
  EXPECT_EQ(fromRegistry.DataErrors(), GetParam().mode);
  TDBConnection connection;
  option.AssignToConnection(connection);
  EXPECT_EQ(connection.DataErrors(), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataErrorsOptionTest,
                         ::testing::Values(DataErrorsCase{"Absent", "", TDataErrorMode::Null},
                                           DataErrorsCase{"Null", "Null", TDataErrorMode::Null},
                                           DataErrorsCase{"Refuse", "Refuse", TDataErrorMode::Refuse},
                                           DataErrorsCase{"AnyCase", " refuse ", TDataErrorMode::Refuse}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DBFLogonOptionTest, UnknownDataErrorsWordNamesTheWordsAccepted) {
  TDBFDBLogonOption option;
  try {
    // Unlike the reading options, an unknown word is refused at once by LoadFromParams, not later
    // by Validate.
    option.LoadFromParams({{"dbf_database", "/data"}, {"dbf_data_errors", "skip"}});
    FAIL() << "an unknown word was taken";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "DataErrors must be \"Null\" or \"Refuse\", not \"skip\"");
  }
}

}  // namespace
}  // namespace velmora
