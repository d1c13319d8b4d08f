#include "platform/app_config.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/env_guard.h"
#include "support/param_name.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

struct ConfigCase {
  const char* text;
  int readBuffer;
  int effective;
  const char* defaultFieldType;
  bool notCreateEmpty;
};

class AppConfigTest : public ::testing::TestWithParam<ConfigCase> {};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.text)); }

TEST_P(AppConfigTest, ValuesDefaultsAndReplacement) {
  testing::TempDir dir;
  const auto file = dir / "config.ini";
  std::ofstream(file) << GetParam().text;
  const AppConfig config = ReadAppConfig(file);
  EXPECT_EQ(config.ReadBuffer, GetParam().readBuffer);
  EXPECT_EQ(config.EffectiveReadBuffer(), GetParam().effective);
  EXPECT_EQ(config.DefaultFieldType, GetParam().defaultFieldType);
  EXPECT_EQ(config.NotCreateEmptyExportFile, GetParam().notCreateEmpty);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppConfigTest,
    ::testing::Values(ConfigCase{"", 50, 50, "", false},
                      ConfigCase{"[DBRead]\nReadBuffer=50\n[Unload]\nReadBuffer=200\n", 200, 200, "", false},
                      ConfigCase{"[Unload]\nReadBuffer=300\n", 300, 300, "", false},
                      ConfigCase{"[DBRead]\nReadBuffer=100\n[Unload]\nReadBuffer=200\n", 100, 100, "", false},
                      ConfigCase{"[DBRead]\nReadBuffer=0\n", 0, 50, "", false},
                      ConfigCase{"[DBRead]\nReadBuffer=-3\n", -3, 50, "", false},
                      ConfigCase{"[DBRead]\nReadBuffer=65535\n", 65535, 65535, "", false},
                      ConfigCase{"[DBRead]\nReadBuffer=65536\n", 65536, 50, "", false},
                      ConfigCase{"[DBRead]\nReadBuffer=lots\n", 50, 50, "", false},
                      ConfigCase{"[DBImport]\nDefaultFieldType= varchar(200) \n[DBExport]\nNotCreateEmptyExportFile=1\n",
                                 50, 50, "varchar(200)", true}),
    [](const ::testing::TestParamInfo<ConfigCase>& info) { return testing_support::ParamName(info.param.text); });

struct TimeoutCase {
  const char* text;
  int connect;
  int reply;
};

class MongoTimeoutConfigTest : public ::testing::TestWithParam<TimeoutCase> {};

void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.text)); }

TEST_P(MongoTimeoutConfigTest, SecondsWithSafeDefaults) {
  testing::TempDir dir;
  const auto file = dir / "config.ini";
  std::ofstream(file) << GetParam().text;
  const AppConfig config = ReadAppConfig(file);
  EXPECT_EQ(config.MongoConnectTimeout, GetParam().connect);
  EXPECT_EQ(config.MongoReplyTimeout, GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MongoTimeoutConfigTest,
    ::testing::Values(TimeoutCase{"", 10, 300},
                      TimeoutCase{"[MongoDB]\nConnectTimeout=3\nReplyTimeout=1200\n", 3, 1200},
                      // A connect time-out never waits for ever; a reply time-out of 0 may.
                      TimeoutCase{"[MongoDB]\nConnectTimeout=0\nReplyTimeout=0\n", 10, 0},
                      TimeoutCase{"[MongoDB]\nConnectTimeout=-1\nReplyTimeout=-5\n", 10, 300},
                      TimeoutCase{"[MongoDB]\nConnectTimeout=soon\n", 10, 300}),
    [](const ::testing::TestParamInfo<TimeoutCase>& info) { return testing_support::ParamName(info.param.text); });

TEST(AppConfigFileTest, MissingFileKeepsDefaults) {
  testing::TempDir dir;
  const AppConfig config = ReadAppConfig(dir / "none.ini");
  EXPECT_EQ(config.ReadBuffer, 50);
  EXPECT_TRUE(config.DefaultFieldType.empty());
  EXPECT_FALSE(config.NotCreateEmptyExportFile);
}

TEST(AppConfigFileTest, ProcessWideConfigIsReadFromTheVelmoraDataFolder) {
  testing::TempDir dir;
  testing::EnvGuard env("XDG_DATA_HOME", dir.path().string());
  std::filesystem::create_directories(dir / "Velmora");
  std::ofstream(dir / "Velmora" / "config.ini") << "[DBRead]\r\nReadBuffer=0x40\r\n";
  ResetAppConfig();
  const AppConfig& config = GetAppConfig();
  EXPECT_EQ(config.ReadBuffer, 64);
  AppConfig replaced;
  replaced.NotCreateEmptyExportFile = true;
  SetAppConfig(replaced);
  EXPECT_TRUE(config.NotCreateEmptyExportFile);  // the same object, new values
  ResetAppConfig();
}

}  // namespace
}  // namespace velmora
