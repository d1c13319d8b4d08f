#include "engine/convert_checkpoint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_error.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(ConvertCheckpointTest, PathLiesBesideTheLog) {
  EXPECT_EQ(ConvertCheckpoint::PathForLog("/var/log/run.log"), "/var/log/run.checkpoint");
  EXPECT_EQ(ConvertCheckpoint::PathForLog("/var/log/run"), "/var/log/run.checkpoint");
  EXPECT_EQ(ConvertCheckpoint::PathForLog("/data/orders.uld"), "/data/orders.checkpoint");
  EXPECT_EQ(ConvertCheckpoint::PathForLog(""), "");
}

TEST(ConvertCheckpointTest, ItemsReadBackAsSaved) {
  testing::TempDir dir;
  const std::string path = (dir / "run.checkpoint").string();
  ConvertCheckpoint written(path);
  written.Begin(3);
  ConvertCheckpointItem first;
  first.source = "From Table: A";
  first.destination = "To Collection: a\r\nb";  // a line break would not read back
  first.rows = 1200;
  first.errors = 3;
  first.dataErrors = 2;
  first.badFileSize = 4096;
  first.unconfirmedFileSize = 17;
  first.writerState = "00112233445566778899:1197";
  first.complete = true;
  written.Save(0, first);
  ConvertCheckpointItem second;
  second.source = "From Table: B";
  second.rows = 5;
  written.Save(2, second);

  ConvertCheckpoint read(path);
  ASSERT_TRUE(read.Exists());
  read.Load();
  ASSERT_EQ(read.ItemCount(), 3);
  const ConvertCheckpointItem& a = read.Item(0);
  EXPECT_TRUE(a.started);
  EXPECT_EQ(a.source, "From Table: A");
  EXPECT_EQ(a.destination, "To Collection: a  b");
  EXPECT_EQ(a.rows, 1200);
  EXPECT_EQ(a.errors, 3);
  EXPECT_EQ(a.dataErrors, 2);
  EXPECT_EQ(a.badFileSize, 4096u);
  EXPECT_EQ(a.unconfirmedFileSize, 17u);
  EXPECT_EQ(a.writerState, "00112233445566778899:1197");
  EXPECT_TRUE(a.complete);
  EXPECT_FALSE(read.Item(1).started) << "an item the run never reached";
  EXPECT_EQ(read.Item(2).rows, 5);
  EXPECT_FALSE(read.Item(2).complete);
  EXPECT_FALSE(read.Item(7).started);

  read.Remove();
  EXPECT_FALSE(read.Exists());
}

struct DamagedCase {
  const char* name;
  const char* text;     // nullptr: no file
  const char* message;  // after "The checkpoint <path> "
};

class ConvertCheckpointDamagedTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(ConvertCheckpointDamagedTest, IsRefusedNamingTheFile) {
  testing::TempDir dir;
  const std::string path = (dir / "run.checkpoint").string();
  if (GetParam().text != nullptr) std::ofstream(path) << GetParam().text;
  ConvertCheckpoint checkpoint(path);
  try {
    checkpoint.Load();
    FAIL() << "loaded";
  } catch (const EConvertError& e) {
    const std::string expected = GetParam().text == nullptr
                                     ? "There is no checkpoint to resume from: " + path + " does not exist"
                                     : "The checkpoint " + path + " " + GetParam().message;
    EXPECT_EQ(e.what(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConvertCheckpointDamagedTest,
    ::testing::Values(DamagedCase{"Missing", nullptr, ""},
                      DamagedCase{"NotACheckpoint", "[Session]\nName=x\n", "cannot be used: it names no items"},
                      DamagedCase{"ItemsNotANumber", "[Checkpoint]\nItems=many\n", "cannot be used: it names no items"},
                      DamagedCase{"EntryWithoutRows", "[Checkpoint]\nItems=1\n[Item1]\nErrors=0\n",
                                  "cannot be used: the entry of item 1 is incomplete"},
                      DamagedCase{"NegativeFileSize",
                                  "[Checkpoint]\nItems=1\n[Item1]\nRows=5\nErrors=0\nDataErrors=0\n"
                                  "BadFileSize=-4\nUnconfirmedFileSize=0\n",
                                  "cannot be used: the entry of item 1 is incomplete"}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Items converted side by side save their entries at the same time: the file always
// holds every item's latest entry.
TEST(ConvertCheckpointTest, SavesFromSeveralThreadsKeepEveryItem) {
  testing::TempDir dir;
  const std::string path = (dir / "run.checkpoint").string();
  ConvertCheckpoint written(path);
  constexpr int kItems = 4;
  constexpr int kSaves = 50;
  written.Begin(kItems);
  std::vector<std::thread> threads;
  for (int item = 0; item < kItems; ++item) {
    threads.emplace_back([&written, item] {
      for (int rows = 1; rows <= kSaves; ++rows) {
        ConvertCheckpointItem entry;
        entry.source = "From Table: T" + std::to_string(item);
        entry.rows = rows * (item + 1);
        entry.complete = rows == kSaves;
        written.Save(item, entry);
        (void)written.Due();
        (void)written.Item((item + 1) % kItems);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ConvertCheckpoint read(path);
  read.Load();
  ASSERT_EQ(read.ItemCount(), kItems);
  for (int item = 0; item < kItems; ++item) {
    EXPECT_EQ(read.Item(item).source, "From Table: T" + std::to_string(item));
    EXPECT_EQ(read.Item(item).rows, kSaves * (item + 1));
    EXPECT_TRUE(read.Item(item).complete);
  }
}

}  // namespace
}  // namespace velmora
