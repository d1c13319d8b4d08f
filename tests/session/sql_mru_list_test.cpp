#include <gtest/gtest.h>

#include "platform/settings_store.h"
#include "session/recent_list.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

TEST(SqlMruList, KeepsSqlFilesUnderItsOwnKey) {
  testing::TempDir dir;
  const std::filesystem::path saved = SettingsStore::DefaultFolder();
  SettingsStore::SetDefaultFolder(dir.path());
  {
    TSqlMruList list;
    EXPECT_EQ(list.Key(), "Software\\Brenholt\\Velmora\\SqlFileList");
    list.Add(dir / "a.sql");
    list.Add(dir / "b.sql");
    list.Add(dir / "a.sql");
    EXPECT_EQ(TSqlMruList().Items(),
              (std::vector<std::string>{(dir / "a.sql").string(), (dir / "b.sql").string()}));
    EXPECT_EQ(SettingsStore().ReadString("Software\\Brenholt\\Velmora\\SqlFileList", "File2"),
              (dir / "b.sql").string());
  }
  SettingsStore::SetDefaultFolder(saved);
}

}  // namespace
}  // namespace velmora
