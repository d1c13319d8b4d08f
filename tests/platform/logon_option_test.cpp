#include "platform/logon_option.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/app_config.h"
#include "platform/ini_file.h"
#include "platform/settings_store.h"
#include "support/param_name.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

// A minimal concrete option: the base's password handling only.
class TestLogonOption : public TLogonOption {
 public:
  std::string RegistryKey() const override { return "Software\\Brenholt\\TestList"; }
  bool Validate() override { return true; }
  std::string DBTypeName() const override { return "Test"; }
  void LoadFromParams(const TLogonParams&) override {}
  std::string CmdLineParams() const override { return {}; }
};

struct CipherCase {
  std::string password;
  size_t hexDigits;
};

class PasswordCipherTest : public ::testing::TestWithParam<CipherCase> {};

void PrintTo(const CipherCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.password); }

TEST_P(PasswordCipherTest, RoundTripsWithSixteenHexDigitsPerEightCharacters) {
  const CipherCase& c = GetParam();
  const std::string cipher = EncryptPassword(c.password, kDefaultPasswordKey);
  EXPECT_EQ(cipher.size(), c.hexDigits);
  EXPECT_EQ(cipher.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(DecryptPassword(cipher, kDefaultPasswordKey), c.password);
}

INSTANTIATE_TEST_SUITE_P(Lengths, PasswordCipherTest,
                         ::testing::Values(CipherCase{"", 0}, CipherCase{"a", 16},
                                           CipherCase{"secret", 16}, CipherCase{"12345678", 16},
                                           CipherCase{"123456789", 32},
                                           CipherCase{"p\xC3\xA4ss w\xC3\xB6rd!", 32}),
                         [](const ::testing::TestParamInfo<CipherCase>& info) {
                           // A prefix, so that an all-digit password never gives an all-digit name.
                           return "Len" + std::to_string(info.param.password.size()) + "_" +
                                  testing_support::ParamName(info.param.password);
                         });

TEST(PasswordCipher, KnownCipherTextOfTheDefaultKey) {
  // DES-ECB under the first 8 upper-case hex digits of MD5("8\0" "6\0" "4").
  EXPECT_EQ(EncryptPassword("secret", "86420"), "b343ddcd9b992742");
  EXPECT_EQ(DecryptPassword("B343DDCD9B992742", "86420"), "secret");
}

TEST(PasswordCipher, AnotherKeyGivesAnotherText) {
  EXPECT_NE(EncryptPassword("secret", "13579"), EncryptPassword("secret", "86420"));
}

TEST(PasswordCipher, TheKeyComesFromConfigIni) {
  SetAppConfig(AppConfig());
  EXPECT_EQ(PasswordKey(), "86420");
  AppConfig config;
  config.PasswordKey = "13579";
  SetAppConfig(config);
  EXPECT_EQ(EncryptPassword("secret"), EncryptPassword("secret", "13579"));
  EXPECT_EQ(DecryptPassword(EncryptPassword("secret", "13579")), "secret");
  ResetAppConfig();
}

TEST(PasswordCipher, InputErrorsCarryTheirMessages) {
  try {
    EncryptPassword(std::string("abc\0", 4), "86420");
    FAIL();
  } catch (const EPasswordCipherError& e) {
    EXPECT_STREQ(e.what(), "Error: the last char is NULL char.");
  }
  try {
    DecryptPassword("b343ddcd9b99274g", "86420");
    FAIL();
  } catch (const EPasswordCipherError& e) {
    EXPECT_STREQ(e.what(), "Error: not a Hex String");
  }
}

TEST(PasswordCipher, CharactersAboveLatin1SurviveASaveAndALoad) {
  // U+0141, a CJK character and an emoji: enciphered as UTF-8 with a mark;
  // Latin-1 passwords keep the one-byte form that older files hold.
  for (const std::string password : {"x\xC5\x81", "\xE5\xAF\x86\xE7\xA0\x81", "k\xC3\xA4y\xF0\x9F\x94\x91"}) {
    const std::string cipher = EncryptPassword(password, "86420");
    EXPECT_EQ(cipher.rfind("utf8:", 0), 0u) << cipher;
    EXPECT_EQ(DecryptPassword(cipher, "86420"), password);
  }
  EXPECT_EQ(EncryptPassword("p\xC3\xA4ss", "86420").find(':'), std::string::npos);
  testing::TempDir dir;
  const std::string file = (dir.path() / "s.uld").string();
  TestLogonOption saved;
  saved.SetPassword("\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C");
  saved.SetSavePassword(true);
  saved.SaveToIni(file, "SourceDB");
  TestLogonOption loaded;
  loaded.LoadFromIni(file, "SourceDB");
  EXPECT_EQ(loaded.Password(), saved.Password());
}

TEST(LogonTextToBool, ReadsTrueAndNumbers) {
  EXPECT_TRUE(LogonTextToBool("True"));
  EXPECT_TRUE(LogonTextToBool("TRUE"));
  EXPECT_TRUE(LogonTextToBool("-1"));
  EXPECT_TRUE(LogonTextToBool("1"));
  EXPECT_FALSE(LogonTextToBool("0"));
  EXPECT_FALSE(LogonTextToBool("False"));
  EXPECT_FALSE(LogonTextToBool(""));
  EXPECT_FALSE(LogonTextToBool("yes"));
}

class LogonOptionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { SettingsStore::SetDefaultFolder(dir_.path() / "config"); }
  void TearDown() override { SettingsStore::SetDefaultFolder({}); }
  testing::TempDir dir_;
};

TEST_F(LogonOptionStoreTest, SessionSectionHoldsTheEncipheredPasswordWhateverSavePasswordSays) {
  const std::string file = (dir_ / "s.uld").string();
  TestLogonOption option;
  option.SetPassword("123456789");
  option.SetSavePassword(false);
  option.SaveToIni(file, "SourceDB");

  IniFile ini{std::filesystem::path(file)};
  EXPECT_EQ(ini.Keys("SourceDB"), (std::vector<std::string>{"SavePassword", "PasswordEncrypted", "Password"}));
  EXPECT_EQ(ini.ReadString("SourceDB", "Password").size(), 32u);
  EXPECT_EQ(ini.ReadString("SourceDB", "PasswordEncrypted"), "1");

  TestLogonOption loaded;
  loaded.LoadFromIni(file, "SourceDB");
  EXPECT_EQ(loaded.Password(), "123456789");
  EXPECT_FALSE(loaded.SavePassword());
}

TEST_F(LogonOptionStoreTest, FilesHoldingPasswordsAreReadableByTheirOwnerOnly) {
  const std::string file = (dir_ / "new.uld").string();
  TestLogonOption option;
  option.SetPassword("pw");
  option.SaveToIni(file, "SourceDB");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // An existing, world-readable file is narrowed too.
  const std::string old = (dir_ / "old.uld").string();
  { std::ofstream(old) << "[Convert]\r\nConvertType=TableToMongoCollection\r\n"; }
  ::chmod(old.c_str(), 0644);
  option.SaveToIni(old, "SourceDB");
  ASSERT_EQ(::stat(old.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(IniFile(std::filesystem::path(old)).ReadString("Convert", "ConvertType"), "TableToMongoCollection");

  option.SetSavePassword(true);
  option.SaveToRegistry("entry");
  const std::string store = SettingsStore().FileName().string();
  ASSERT_EQ(::stat(store.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogonOptionStoreTest, RegistryPasswordIsEmptyUnlessSavePasswordIsSet) {
  TestLogonOption option;
  option.SetPassword("pw");
  option.SetSavePassword(false);
  option.SaveToRegistry("entry");
  SettingsStore store;
  EXPECT_EQ(store.ReadString("Software\\Brenholt\\TestList\\entry", "Password"), "");
  EXPECT_TRUE(store.ReadBool("Software\\Brenholt\\TestList\\entry", "PasswordEncrypted", false));

  option.SetSavePassword(true);
  option.SaveToRegistry("entry");
  TestLogonOption loaded;
  loaded.LoadFromRegistry("entry");
  EXPECT_EQ(loaded.Password(), "pw");
  EXPECT_TRUE(loaded.SavePassword());
}

TEST_F(LogonOptionStoreTest, RecentEntriesTurnDoubleSlashesBackIntoBackslashes) {
  TestLogonOption option;
  EXPECT_EQ(option.EntryKey("D:\\data\\dbf"), "Software\\Brenholt\\TestList\\D://data//dbf");
  option.SaveToRegistry("D:\\data\\dbf");
  option.SaveToRegistry("/home/u/tables");
  option.SetLastEntry("/home/u/tables");
  SettingsStore().CreateKey("Software\\Brenholt\\TestList\\LastTime");
  EXPECT_EQ(option.RecentEntries(), (std::vector<std::string>{"D:\\data\\dbf", "/home/u/tables"}));
  EXPECT_EQ(option.LastEntry(), "/home/u/tables");
}

}  // namespace
}  // namespace velmora
