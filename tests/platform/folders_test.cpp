#include "platform/folders.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

TEST(AppDataFolderTest, CreatedOneLevelUnderXdgDataHome) {
  testing::TempDir dir;
  testing::EnvGuard env("XDG_DATA_HOME", (dir / "data").string());
  const auto folder = AppDataFolder("Velmora");
  EXPECT_EQ(folder, dir / "data" / "Velmora");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(AppDataFolder("Velmora"), folder);  // exists already
  EXPECT_EQ(AppDataFolder("Tool.EXE"), dir / "data" / "Tool.EXE");
}

TEST(AppDataFolderTest, DefaultsToLocalShareAndIgnoresRelativeXdg) {
  testing::TempDir dir;
  testing::EnvGuard home("HOME", dir.path().string());
  testing::EnvGuard env("XDG_DATA_HOME", std::string("relative/path"));
  EXPECT_EQ(AppDataFolder("Velmora"), dir / ".local" / "share" / "Velmora");
}

TEST(AppDataFolderTest, FailureNamesTheFolderInQuotes) {
  testing::TempDir dir;
  std::ofstream(dir / "blocker") << "a file where the data folder should be";
  testing::EnvGuard env("XDG_DATA_HOME", (dir / "blocker").string());
  try {
    AppDataFolder("Velmora");
    FAIL() << "no error";
  } catch (const EFolderError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create \"" + (dir / "blocker" / "Velmora").string() + "\"");
  }
  EXPECT_THROW(AppDataFolder("../escape"), EFolderError);
  EXPECT_THROW(AppDataFolder(""), EFolderError);
}

TEST(DocumentsFolderTest, EnvironmentThenUserDirsThenDefault) {
  testing::TempDir dir;
  testing::EnvGuard home("HOME", dir.path().string());
  testing::EnvGuard cfg("XDG_CONFIG_HOME", (dir / "cfg").string());
  {
    testing::EnvGuard docs("XDG_DOCUMENTS_DIR", (dir / "EnvDocs").string());
    EXPECT_EQ(DocumentsFolder(), dir / "EnvDocs");
  }
  testing::EnvGuard docs("XDG_DOCUMENTS_DIR", std::nullopt);
  EXPECT_EQ(DocumentsFolder(), dir / "Documents");
  std::filesystem::create_directories(dir / "cfg");
  std::ofstream(dir / "cfg" / "user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                   "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  EXPECT_EQ(DocumentsFolder(), dir / "Dokumente");
  std::ofstream(dir / "cfg" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n";
  EXPECT_EQ(DocumentsFolder(), std::filesystem::path("/srv/docs"));
  std::ofstream(dir / "cfg" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/\"\n";
  EXPECT_EQ(DocumentsFolder(), dir / "Documents");
}

}  // namespace
}  // namespace velmora
