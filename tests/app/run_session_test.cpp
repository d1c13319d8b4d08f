/*
 * Tests RunSession and RunCheckpointPath with in-memory doubles: one table "orders" of three rows
 * flows from MemoryReader through MemorySource into MemoryDest and MemoryWriter, and
 * RecordingOutputer keeps every output line. The cases cover where the checkpoint goes, the
 * settings passed from the run context to the writer factory, dry runs, resuming without a
 * checkpoint, and an executor supplied by the caller.
 */
#include "app/run_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/engine_test_doubles.h"
#include "engine/mongo_convert_object_factory.h"
#include "engine/session_executor.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

// The checkpoint takes the log file's folder and stem with a .checkpoint extension, falls back to
// the session file's, and is empty when neither name is given or the run is a dry run.
TEST(RunCheckpointPathTest, BesideTheLogElseBesideTheSessionNeverForADryRun) {
  struct Case {
    const char* name;
    bool dryRun;
    const char* logFile;
    const char* sessionFile;
    const char* expected;
  };
  const Case cases[] = {
      {"log file", false, "/runs/orders.log", "/s/orders.uld", "/runs/orders.checkpoint"},
      {"session file without a log", false, "", "/s/orders.uld", "/s/orders.checkpoint"},
      {"neither", false, "", "", ""},
      {"dry run", true, "/runs/orders.log", "/s/orders.uld", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RunCheckpointPath(c.dryRun, c.logFile, c.sessionFile), c.expected) << c.name;
}

// One table of a few rows, run through RunSession.
class RunSessionTest : public ::testing::Test {
 protected:
  // The reader and writer are declared before the source and destination that refer to them, so
  // they are built first. The session item holds pointers to all four doubles, which must outlive
  // it. Putting the log in the temp directory places the checkpoint at dir_/run.checkpoint.
  RunSessionTest() : reader_({"id"}, {{"1"}, {"2"}, {"3"}}), writer_({"id"}), source_(reader_), dest_(writer_) {
    reader_.table = "orders";
    reader_.badFileName = (dir_ / "orders_bad.csv").string();
    dest_.destName = "orders";
    session_.items.push_back({"orders", &reader_, &source_, &dest_});
    options_.LogFile = (dir_ / "run.log").string();
  }
  bool Has(const std::string& line) const {
    return std::find(outputer_.lines.begin(), outputer_.lines.end(), line) != outputer_.lines.end();
  }
  // Prefix test: rfind with position 0 only matches at the start of the line.
  bool HasStart(const std::string& start) const {
    return std::any_of(outputer_.lines.begin(), outputer_.lines.end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
  }

  testing::TempDir dir_;
  testing::MemoryReader reader_;
  testing::MemoryWriter writer_;
  testing::MemorySource source_;
  testing::MemoryDest dest_;
  testing::MemorySession session_;
  testing::RecordingOutputer outputer_;
  TMongoConvertObjectFactory writers_;
  RunContext context_;
  RunOptions options_;
};

// The run context's InsertWorkers and DryRun settings are expected to reach the writer factory.
TEST_F(RunSessionTest, RunsEveryItemAndSetsTheWritersUp) {
  context_.Writers = &writers_;
  context_.Settings.InsertWorkers = 3;
  const RunResult result = RunSession(context_, session_, options_, outputer_);
  EXPECT_TRUE(result.WentThrough);
  EXPECT_EQ(result.ItemCount, 1);
  EXPECT_EQ(result.TotalRecords, 3);
  EXPECT_TRUE(result.FailedItems.empty());
  EXPECT_EQ(writer_.records.size(), 3u);
  EXPECT_TRUE(Has("Total Convert Records: 3"));
  EXPECT_FALSE(writers_.DryRun());
  EXPECT_EQ(writers_.InsertWorkers(), std::optional<int>(3));
  // A run that went through leaves no checkpoint.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "run.checkpoint"));
}

// A dry run is expected to ignore Resume: neither the resume message nor the no-checkpoint message
// may appear.
TEST_F(RunSessionTest, ADryRunNeitherRecordsNorResumes) {
  context_.Writers = &writers_;
  context_.Settings.DryRun = true;
  options_.Resume = true;
  const RunResult result = RunSession(context_, session_, options_, outputer_);
  EXPECT_TRUE(result.WentThrough);
  EXPECT_TRUE(writers_.DryRun());
  EXPECT_FALSE(HasStart("Resuming the run recorded in"));
  EXPECT_FALSE(HasStart("This run records no checkpoint"));
}

// No checkpoint exists at dir_/run.checkpoint, so the run must fail before any record is written.
TEST_F(RunSessionTest, ResumingWithoutACheckpointFailsTheRun) {
  options_.Resume = true;
  const RunResult result = RunSession(context_, session_, options_, outputer_);
  // The checkpoint beside the log does not exist: nothing was recorded to continue.
  EXPECT_FALSE(result.WentThrough);
  EXPECT_TRUE(writer_.records.empty());
}

// An executor supplied by the caller keeps its totals and its outputer after the run, so the
// caller can query them.
TEST_F(RunSessionTest, TheCallersExecutorRunsAndCanBeAskedAfterwards) {
  TConvertSessionExecutor executor;
  options_.Executor = &executor;
  const RunResult result = RunSession(context_, session_, options_, outputer_);
  EXPECT_TRUE(result.WentThrough);
  EXPECT_EQ(executor.TotalRecords(), 3);
  EXPECT_EQ(executor.Outputer(), &outputer_);
}

}  // namespace
}  // namespace velmora
