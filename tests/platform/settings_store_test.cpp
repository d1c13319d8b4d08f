#include "platform/settings_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

constexpr const char* kKey = "Software\\Brenholt\\Velmora";

class SettingsStoreTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  SettingsStore store_{dir_ / "velmora" / "settings.ini"};
};

TEST_F(SettingsStoreTest, ValuesOfEachTypeRoundTrip) {
  store_.WriteString(kKey, "Name", "value");
  store_.WriteInteger(kKey, "Count", -42);
  store_.WriteBool(kKey, "NotShowLaunch", true);
  EXPECT_EQ(store_.ReadString(kKey, "Name"), "value");
  EXPECT_EQ(store_.ReadInteger(kKey, "Count", 0), -42);
  EXPECT_TRUE(store_.ReadBool(kKey, "NotShowLaunch", false));
  EXPECT_EQ(store_.ReadString(kKey, "Missing", "dflt"), "dflt");
  EXPECT_EQ(store_.ReadInteger(kKey, "Name", 9), 9);
  EXPECT_FALSE(store_.Read(kKey, "Missing").has_value());
}

TEST_F(SettingsStoreTest, AnyStringRoundTripsExactly) {
  const std::vector<std::string> values = {"  blanks  ", "\"quoted\"", "line\r\nbreak", "tab\there",
                                           "100%", "%0D literal", "back\\slash", ""};
  for (std::size_t i = 0; i < values.size(); ++i) store_.WriteString(kKey, "V" + std::to_string(i), values[i]);
  const SettingsStore other(store_.FileName());
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(other.ReadString(kKey, "V" + std::to_string(i), "<none>"), values[i]) << i;
}

TEST_F(SettingsStoreTest, KeyPathsAndNamesCompareWithoutCase) {
  store_.WriteString("Software\\Brenholt\\Velmora\\TableToCollectionSessions", "File1", "/a.uld");
  EXPECT_EQ(store_.ReadString("SOFTWARE\\brenholt\\VELMORA\\tabletocollectionsessions", "FILE1"), "/a.uld");
  EXPECT_EQ(store_.ReadString("\\Software\\Brenholt\\Velmora\\TableToCollectionSessions\\", "file1"), "/a.uld");
  store_.WriteString("software\\BRENHOLT\\velmora\\TableToCollectionSessions", "file1", "/b.uld");
  EXPECT_EQ(store_.ValueNames("Software\\Brenholt\\Velmora\\TableToCollectionSessions"),
            std::vector<std::string>{"File1"});
  EXPECT_EQ(store_.ReadString("Software\\Brenholt\\Velmora\\TableToCollectionSessions", "File1"), "/b.uld");
}

TEST_F(SettingsStoreTest, SubKeysListingAndDeletion) {
  store_.WriteString("Software\\Brenholt\\DBFList\\first", "Database", "/d1");
  store_.WriteString("Software\\Brenholt\\DBFList\\second\\deeper", "X", "1");
  store_.WriteString("Software\\Brenholt\\DBFList", "LastSourceServer", "first");
  store_.CreateKey("Software\\Brenholt\\DBFList\\third");
  store_.WriteString("Software\\Brenholt\\DBFListOther", "Y", "2");
  EXPECT_EQ(store_.SubKeys("Software\\Brenholt\\DBFList"), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(store_.SubKeys("Software\\Brenholt"), (std::vector<std::string>{"DBFList", "DBFListOther"}));
  EXPECT_TRUE(store_.KeyExists("Software\\Brenholt\\DBFList\\third"));
  EXPECT_TRUE(store_.KeyExists("Software\\Brenholt\\DBFList\\second"));
  EXPECT_FALSE(store_.KeyExists("Software\\Brenholt\\DBFList\\fourth"));

  store_.DeleteValue("Software\\Brenholt\\DBFList", "LastSourceServer");
  EXPECT_FALSE(store_.ValueExists("Software\\Brenholt\\DBFList", "LastSourceServer"));
  store_.DeleteKey("Software\\Brenholt\\DBFList");
  EXPECT_FALSE(store_.KeyExists("Software\\Brenholt\\DBFList"));
  EXPECT_FALSE(store_.KeyExists("Software\\Brenholt\\DBFList\\second\\deeper"));
  EXPECT_EQ(store_.ReadString("Software\\Brenholt\\DBFListOther", "Y"), "2");
}

TEST_F(SettingsStoreTest, ReplaceValuesRewritesTheWholeKey) {
  store_.WriteString(kKey, "A", "1");
  store_.WriteString(kKey, "B", "2");
  store_.ReplaceValues(kKey, {{"C", "3"}, {"A", "4"}});
  EXPECT_EQ(store_.Values(kKey), (std::vector<std::pair<std::string, std::string>>{{"C", "3"}, {"A", "4"}}));
  store_.ReplaceValues(kKey, {});
  EXPECT_TRUE(store_.KeyExists(kKey));
  EXPECT_TRUE(store_.Values(kKey).empty());
}

TEST(SettingsStoreLocationTest, DefaultFileFollowsXdgConfigHomeAndOverride) {
  testing::TempDir dir;
  {
    testing::EnvGuard env("XDG_CONFIG_HOME", (dir / "cfg").string());
    EXPECT_EQ(SettingsStore::DefaultFileName(), dir / "cfg" / "velmora" / "settings.ini");
    SettingsStore store;
    store.WriteString(kKey, "X", "1");
    EXPECT_TRUE(std::filesystem::exists(dir / "cfg" / "velmora" / "settings.ini"));
  }
  {
    testing::EnvGuard env("XDG_CONFIG_HOME", std::nullopt);
    testing::EnvGuard home("HOME", dir.path().string());
    EXPECT_EQ(SettingsStore::DefaultFileName(), dir / ".config" / "velmora" / "settings.ini");
  }
  SettingsStore::SetDefaultFolder(dir / "override");
  EXPECT_EQ(SettingsStore().FileName(), dir / "override" / "settings.ini");
  SettingsStore::SetDefaultFolder({});
}

}  // namespace
}  // namespace velmora
