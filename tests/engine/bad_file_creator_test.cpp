#include "engine/bad_file_creator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine_test_doubles.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::MemoryReader;

class BadFileCreatorTest : public ::testing::Test {
 protected:
  BadFileCreatorTest()
      : reader_({"id", "text"}, {{"1", "plain"}, {"2", "say \"hi\""}, {"3", "two\r\nlines"}}) {
    reader_.badFileName = (dir_ / "t_bad.csv").string();
    reader_.Open();
  }

  testing::TempDir dir_;
  MemoryReader reader_;
};

TEST_F(BadFileCreatorTest, ExactBytesOfRefusedRows) {
  TBadFileCreator creator;
  creator.Setup(reader_);
  creator.StartCreate();
  reader_.Next();
  ASSERT_TRUE(creator.WriteCurrentRow());
  reader_.Next();
  ASSERT_TRUE(creator.WriteCurrentRow());
  creator.Finish();
  EXPECT_TRUE(creator.HasRows());
  EXPECT_EQ(testing::FileBytes(dir_ / "t_bad.csv"),
            "\xEF\xBB\xBF\"2\",\"say \"\"hi\"\"\"\r\n\"3\",\"two lines\"\r\n");
}

TEST_F(BadFileCreatorTest, RunWithoutRefusedRowsRemovesEarlierFile) {
  { std::ofstream(dir_ / "t_bad.csv") << "earlier run"; }
  TBadFileCreator creator;
  creator.Setup(reader_);
  creator.StartCreate();
  creator.Finish();
  EXPECT_FALSE(fs::exists(dir_ / "t_bad.csv"));
}

TEST_F(BadFileCreatorTest, NewFileKeepsThePreviousOneAsBak) {
  { std::ofstream(dir_ / "t_bad.csv") << "earlier run"; }
  TBadFileCreator creator;
  creator.Setup(reader_);
  creator.StartCreate();
  ASSERT_TRUE(creator.WriteCurrentRow());
  creator.Finish();
  EXPECT_EQ(testing::FileBytes(dir_ / "t_bad.csv.bak"), "earlier run");
  EXPECT_EQ(testing::FileBytes(dir_ / "t_bad.csv"), "\xEF\xBB\xBF\"1\",\"plain\"\r\n");
}

// A dry run neither replaces nor removes the file a real run left: its rows go to a
// file of its own, and a dry run that refuses nothing leaves the real file alone.
TEST_F(BadFileCreatorTest, DryRunKeepsItsRefusalsApartFromTheRunsFile) {
  { std::ofstream(dir_ / "t_bad.csv") << "earlier run"; }
  {
    TBadFileCreator creator;
    creator.Setup(reader_, "", true);
    creator.StartCreate();
    ASSERT_TRUE(creator.WriteCurrentRow());
    creator.Finish();
    EXPECT_EQ(creator.Path(), (dir_ / "t_dryrun_bad.csv").string());
  }
  {
    TBadFileCreator creator;
    creator.Setup(reader_, "", true);
    creator.StartCreate();
    creator.Finish();
  }
  EXPECT_EQ(testing::FileBytes(dir_ / "t_bad.csv"), "earlier run");
  EXPECT_FALSE(fs::exists(dir_ / "t_bad.csv.bak"));
  EXPECT_FALSE(fs::exists(dir_ / "t_dryrun_bad.csv"));
  EXPECT_EQ(DryRunBadFileNameFor("/x/orders_bad.csv"), "/x/orders_dryrun_bad.csv");
  EXPECT_EQ(DryRunBadFileNameFor("/x/orders.csv"), "/x/orders.csv.dryrun.csv");
}

TEST_F(BadFileCreatorTest, UnwritablePathFallsBackToTheBadFileFolder) {
  reader_.badFileName = "/proc/no-such-place/t_bad.csv";
  TBadFileCreator creator;
  creator.SetFallbackFolder((dir_ / "fallback").string());
  creator.Setup(reader_);
  creator.StartCreate();
  ASSERT_TRUE(creator.WriteCurrentRow());
  creator.Finish();
  EXPECT_EQ(creator.Path(), (dir_ / "fallback" / "t_bad.csv").string());
  EXPECT_EQ(testing::FileBytes(dir_ / "fallback" / "t_bad.csv"), "\xEF\xBB\xBF\"1\",\"plain\"\r\n");
}

TEST_F(BadFileCreatorTest, RowThatCannotBeSavedIsNamedInTheLog) {
  reader_.badFileName = "/proc/no-such-place/t_bad.csv";
  TBadFileCreator creator;
  creator.SetFallbackFolder("/proc/no-such-place-either");
  creator.Setup(reader_);
  creator.StartCreate();
  LogCapture log;
  EXPECT_FALSE(creator.WriteCurrentRow());
  creator.Finish();
  EXPECT_EQ(log.Count("[debug]\tCreate bad file error: "), 1);
  EXPECT_TRUE(log.Has("[error]\tRefused row not saved in the bad file (the file cannot be created), "
                      "at Row 1: \"1\",\"plain\""));
}

TEST_F(BadFileCreatorTest, AppendedBlocksAndRowsShareTheFile) {
  TBadFileCreator creator;
  creator.Setup(reader_);
  creator.StartCreate();
  ASSERT_TRUE(creator.WriteCurrentRow());
  ASSERT_TRUE(creator.AppendText("\"9\",\"batch\""));
  reader_.Next();
  ASSERT_TRUE(creator.WriteCurrentRow());
  creator.Finish();
  EXPECT_EQ(testing::FileBytes(dir_ / "t_bad.csv"),
            "\xEF\xBB\xBF\"1\",\"plain\"\r\n\"9\",\"batch\"\r\n\"2\",\"say \"\"hi\"\"\"\r\n");
}

TEST_F(BadFileCreatorTest, ResumedRunCutsTheFileBackToItsCheckpointAndContinuesIt) {
  const fs::path path = dir_ / "t_bad.csv";
  std::uint64_t atCheckpoint = 0;
  {
    TBadFileCreator creator;
    creator.Setup(reader_);
    creator.StartCreate();
    ASSERT_TRUE(creator.WriteCurrentRow());
    atCheckpoint = creator.BadFileSize();
    reader_.Next();
    ASSERT_TRUE(creator.WriteCurrentRow());  // after the checkpoint: read again on resuming
    creator.Finish();
  }
  const std::string first = testing::FileBytes(path);
  ASSERT_EQ(atCheckpoint, first.find("\"2\""));

  TBadFileCreator creator;
  creator.Setup(reader_);
  creator.StartCreate();
  creator.Resume(atCheckpoint, 0);
  ASSERT_TRUE(creator.WriteCurrentRow());  // row 2 again
  creator.Finish();
  EXPECT_EQ(testing::FileBytes(path), first) << "the same bytes, without a second BOM or a repeated row";
  EXPECT_FALSE(fs::exists(path.string() + ".bak"));
}

TEST_F(BadFileCreatorTest, ResumedRunRemovesAFileEmptyAtItsCheckpoint) {
  const fs::path path = dir_ / "t_bad.csv";
  {
    TBadFileCreator creator;
    creator.Setup(reader_);
    creator.StartCreate();
    ASSERT_TRUE(creator.WriteCurrentRow());
    creator.Finish();
  }
  TBadFileCreator creator;
  creator.Setup(reader_);
  creator.StartCreate();
  creator.Resume(0, 0);
  EXPECT_FALSE(fs::exists(path));
  creator.Finish();
  EXPECT_FALSE(fs::exists(path));
}

TEST(BadFileNameTest, TableNameInLowerCaseInTheVelmoraFolder) {
  testing::TempDir dir;
  const char* old = std::getenv("XDG_DOCUMENTS_DIR");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("XDG_DOCUMENTS_DIR", dir.path().c_str(), 1);
  EXPECT_EQ(BadFileNameForTable("Customers"), (dir / "Velmora" / "customers_bad.csv").string());
  EXPECT_EQ(BadFileNameForTable(""), (dir / "Velmora" / "_bad.csv").string());
  EXPECT_TRUE(fs::is_directory(dir / "Velmora"));
  if (old != nullptr) {
    ::setenv("XDG_DOCUMENTS_DIR", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_DOCUMENTS_DIR");
  }
}

}  // namespace
}  // namespace velmora
