/*
 * Tests TConvertSessionExecutor, which runs each item of a session through its converter and
 * reports to an outputer and, when set, to a grid of per-item results. ExecutorRig and ResumeRig
 * add in-memory tables to a MemorySession and run Execute. Tests then read the outputer lines,
 * log, grid, writers' records, totals and checkpoint. Cases cover configure and prepare failures,
 * the file-in-use hint, many-to-one destinations, Stop before and during items, resuming from a
 * checkpoint, and items run on several workers, which must report exactly as one worker does.
 */
#include "engine/session_executor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "engine/convert_checkpoint.h"
#include "engine/outputers.h"
#include "engine_test_doubles.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using testing::LogCapture;
using testing::MemoryDest;
using testing::MemoryReader;
using testing::MemorySession;
using testing::MemorySource;
using testing::MemoryWriter;
using testing::RecordingOutputer;

// A single-column table of ids 1 to n with its own bad file in dir and a destination name ending
// in _c, so table a writes to a_c.
struct Table {
  Table(const std::string& name, int rows, const testing::TempDir& dir)
      : reader({"id"}, Rows(rows)), writer({"id"}), source(reader), dest(writer) {
    reader.table = name;
    reader.badFileName = (dir / (name + "_bad.csv")).string();
    dest.destName = name + "_c";
  }
  // Rows(3) gives {1}, {2}, {3}; ResumeRig builds its tables with it too.
  static testing::Rows Rows(int n) {
    testing::Rows rows;
    for (int i = 1; i <= n; ++i) rows.push_back({std::to_string(i)});
    return rows;
  }
  MemoryReader reader;
  MemoryWriter writer;
  MemorySource source;
  MemoryDest dest;
};

struct ExecutorRig {
  testing::TempDir dir;
  // Tables are held by unique_ptr because session items keep pointers to their reader, source and
  // dest, which must not move as the vector grows.
  std::vector<std::unique_ptr<Table>> tables;
  MemorySession session;
  RecordingOutputer outputer;
  TConvertSessionExecutor executor;

  Table& Add(const std::string& name, int rows) {
    tables.push_back(std::make_unique<Table>(name, rows, dir));
    Table& t = *tables.back();
    session.items.push_back({name, &t.reader, &t.source, &t.dest});
    return t;
  }
  // Can be called again on the same rig; the stop tests rely on each Execute starting afresh.
  bool Run() {
    executor.SetSession(session);
    executor.SetOutputer(outputer);
    executor.Converter().SetNotCreateEmptyExportFile(false);
    return executor.Execute();
  }
  // True when some outputer line equals line exactly.
  bool Has(const std::string& line) const {
    return std::find(outputer.lines.begin(), outputer.lines.end(), line) != outputer.lines.end();
  }
};

struct FileInUseCase {
  const char* message;
  bool hint;
};

class FileInUseTest : public ::testing::TestWithParam<FileInUseCase> {};

// A prepare failure ends the item but not the run, so Execute still returns true. The message is
// both shown and logged, with the item's index 0.
TEST_P(FileInUseTest, AddsTheHintLine) {
  ExecutorRig rig;
  Table& t = rig.Add("t", 2);
  t.source.failPrepare = true;
  t.source.failPrepareMessage = GetParam().message;
  LogCapture log;
  EXPECT_TRUE(rig.Run());
  EXPECT_TRUE(rig.Has("Convert Failed"));
  EXPECT_TRUE(rig.Has("ConvertSessionExecutor.Convert GridDataConverter.Execute Exception"));
  EXPECT_TRUE(rig.Has(GetParam().message));
  EXPECT_EQ(rig.Has("Please close data file if it is opened in other application."), GetParam().hint);
  EXPECT_TRUE(log.Has(std::string("[error]\tIn GridDataConverter.Execute, ") + GetParam().message));
  EXPECT_TRUE(log.Has(std::string("[debug]\tMaybeExceptReason: ") + GetParam().message + " , DataIndex: 0. "));
}

// The hint is added for I/O error 32, even padded with spaces, and for the two open errors. It is
// not added for error 320 or unrelated text, so 32 must match whole.
INSTANTIATE_TEST_SUITE_P(Messages, FileInUseTest,
                         ::testing::Values(FileInUseCase{"I/O error 32", true},
                                           FileInUseCase{"  I/O error 32  ", true},
                                           FileInUseCase{"open t.dbf: Resource temporarily unavailable", true},
                                           FileInUseCase{"open t.dbf: Permission denied", true},
                                           FileInUseCase{"I/O error 320", false},
                                           FileInUseCase{"no such table", false}));

// Item 1 fails in ConfigOne and is marked Failed and counted as failed (partly). Items 0 and 2
// convert 2 + 4 = 6 records, the summary lines follow the record total in this order, and
// afterItems holds only items 0 and 2.
TEST(ConvertSessionExecutorTest, ThreeItemsWithAFailingSecond) {
  ExecutorRig rig;
  rig.Add("a", 2);
  rig.Add("b", 3);
  rig.Add("c", 4);
  rig.session.items[1].failConfig = true;
  BatchGridModel grid;
  grid.Rows = {{"a", "", "", "", {}}, {"b", "", "", "", {}}, {"c", "", "", "", {}}};
  TGridBatchOutputer batch(grid);
  rig.executor.SetBatchOutputer(&batch);
  EXPECT_TRUE(rig.Run());
  const auto& lines = rig.outputer.lines;
  EXPECT_EQ(lines.front(), "Start Convert");
  EXPECT_TRUE(rig.Has("ConvertSessionExecutor.Convert ConvertSession.ConfigOne(1) Exception"));
  EXPECT_TRUE(rig.Has("table b cannot be opened"));
  const auto total = std::find(lines.begin(), lines.end(), "Total Convert Records: 6");
  ASSERT_NE(total, lines.end());
  EXPECT_EQ(std::vector<std::string>(total, lines.end()),
            (std::vector<std::string>{"Total Convert Records: 6", "End Convert", "Total 3 tables",
                                      "Converted 2 tables", "Succeeded 2 tables", "Failed (partly) 1 tables",
                                      "Failed (partly) tables:", "Item on index: 1"}));
  EXPECT_EQ(grid.Rows[0].Status, "Success");
  EXPECT_EQ(grid.Rows[1].Status, "Failed");
  EXPECT_EQ(grid.Rows[2].Status, "Success");
  EXPECT_EQ(grid.Rows[2].Records, "4");
  EXPECT_EQ(grid.Rows[2].Dest, "c_c");
  EXPECT_EQ(rig.session.afterItems, (std::vector<int>{0, 2}));
}

// Refusing row 2 of a leaves a partly failed with 2 records, so the total is 2 + 1 = 3 and a is
// listed by table name.
TEST(ConvertSessionExecutorTest, ItemsWithRowErrorsArePartly) {
  ExecutorRig rig;
  rig.Add("a", 3).writer.refusedRecords = {"2"};
  rig.Add("b", 1);
  EXPECT_TRUE(rig.Run());
  EXPECT_TRUE(rig.Has("Total Convert Records: 3"));
  EXPECT_TRUE(rig.Has("Failed (partly) 1 tables"));
  EXPECT_TRUE(rig.Has("Table: a"));
}

// A destination that reports it cannot convert still counts as succeeded but adds none of its 5
// rows to the total.
TEST(ConvertSessionExecutorTest, ItemThatNeedsNoConversionCountsNoRows) {
  ExecutorRig rig;
  rig.Add("a", 3);
  rig.Add("b", 5).dest.canConvert = false;
  EXPECT_TRUE(rig.Run());
  EXPECT_EQ(rig.executor.TotalRecords(), 3);
  EXPECT_TRUE(rig.Has("Succeeded 2 tables"));
}

// An outputer that is only a TOutputer makes Execute return false after one line starting with
// Cast Error; rfind at position 0 checks that prefix.
TEST(ConvertSessionExecutorTest, OutputerMustBeAConvertOutputer) {
  struct PlainOutputer : TOutputer {
    void BindStatus(TConvertStatus&) override {}
    void Output(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
  } plain;
  MemorySession session;
  TConvertSessionExecutor executor;
  executor.SetSession(session);
  executor.SetOutputer(plain);
  EXPECT_FALSE(executor.Execute());
  ASSERT_EQ(plain.lines.size(), 1u);
  EXPECT_EQ(plain.lines[0].rfind("Cast Error: ", 0), 0u);
}

// Tables of like structure into one destination, whose first table fails.
TEST(ConvertSessionExecutorTest, ManyToOneSetStartsTheDestinationWithTheFirstTableThatRuns) {
  // Each configure marks the shared destination as part of a many-to-one set, first only for item
  // 0 and last only for the final item. Since every item shares dest, the flags follow whichever
  // item was configured last.
  struct SetSession : MemorySession {
    void ConfigOne(int index) override {
      MemorySession::ConfigOne(index);
      for (auto& item : items) {
        item.dest->nTo1 = true;
        item.dest->first = index == 0;
        item.dest->last = index + 1 == static_cast<int>(items.size());
      }
    }
  };
  testing::TempDir dir;
  std::vector<std::unique_ptr<Table>> tables;
  for (const char* name : {"a", "b", "c"}) tables.push_back(std::make_unique<Table>(name, 2, dir));
  MemoryWriter shared({"id"});
  MemoryDest dest(shared);
  SetSession session;
  for (auto& t : tables) session.items.push_back({t->reader.table, &t->reader, &t->source, &dest});
  // Item a fails to prepare, so b, which is not marked first, is the table that must start the
  // destination.
  tables[0]->source.failPrepare = true;
  RecordingOutputer outputer;
  TConvertSessionExecutor executor;
  executor.SetSession(session);
  executor.SetOutputer(outputer);
  executor.Converter().SetNotCreateEmptyExportFile(false);
  // Runs twice on one executor, resetting the counters each time, so no set state carries over.
  // Each run prepares, starts and finishes the destination once and stores b's and c's 2 rows
  // each.
  for (int run = 0; run < 2; ++run) {
    shared.records.clear();
    shared.beforeWork = 0;
    shared.afterWork = 0;
    dest.prepared = 0;
    EXPECT_TRUE(executor.Execute());
    EXPECT_EQ(shared.beforeWork, 1) << run;
    EXPECT_EQ(shared.afterWork, 1) << run;
    EXPECT_EQ(dest.prepared, 1) << run;
    EXPECT_EQ(shared.records.size(), 4u) << run;
  }
}

// Stopping at Done 4 ends the run inside a, so only a is converted and 4 records are counted. With
// the pump cleared, a second Execute converts both tables, 10 + 10 = 20.
TEST(ConvertSessionExecutorTest, StoppedRunCanBeFollowedByANewOne) {
  ExecutorRig rig;
  rig.Add("a", 10);
  rig.Add("b", 10);
  rig.executor.Converter().SetMessagePump([&] {
    if (rig.executor.Converter().Status().Done == 4) rig.executor.Stop();
  });
  EXPECT_TRUE(rig.Run());
  EXPECT_EQ(rig.executor.TotalRecords(), 4);
  EXPECT_TRUE(rig.Has("Converted 1 tables"));
  EXPECT_TRUE(rig.Has("Stopped"));
  rig.executor.Converter().SetMessagePump(nullptr);
  rig.outputer.lines.clear();
  EXPECT_TRUE(rig.Run());
  EXPECT_EQ(rig.executor.TotalRecords(), 20);
}

// A Stop that comes before an item's record loop has started (while the item
// is configured, or before the run's thread has even begun) ends the run there:
// the item converts nothing and no later item starts.
struct StopBeforeLoopCase {
  const char* name;
  bool beforeExecute;  // else while the first item is configured
};

class StopBeforeLoopTest : public ::testing::TestWithParam<StopBeforeLoopCase> {};

TEST_P(StopBeforeLoopTest, IsNotLost) {
  // Calls Stop from inside ConfigOne whenever executor is set, so the stop lands while the item is
  // being configured.
  struct StoppingSession : MemorySession {
    TConvertSessionExecutor* executor = nullptr;
    void ConfigOne(int index) override {
      MemorySession::ConfigOne(index);
      if (executor != nullptr) executor->Stop();
    }
  };
  testing::TempDir dir;
  Table a("a", 10, dir);
  Table b("b", 10, dir);
  StoppingSession session;
  session.items.push_back({"a", &a.reader, &a.source, &a.dest});
  session.items.push_back({"b", &b.reader, &b.source, &b.dest});
  RecordingOutputer outputer;
  TConvertSessionExecutor executor;
  executor.SetSession(session);
  executor.SetOutputer(outputer);
  // BeginRun followed by Stop places the stop before Execute, and Execute must keep that stop
  // rather than clear it.
  if (GetParam().beforeExecute) {
    executor.BeginRun();
    executor.Stop();
  } else {
    session.executor = &executor;
  }
  EXPECT_TRUE(executor.Execute());
  EXPECT_EQ(executor.TotalRecords(), 0);
  EXPECT_TRUE(a.writer.records.empty());
  EXPECT_TRUE(b.writer.records.empty());
  EXPECT_NE(std::find(outputer.lines.begin(), outputer.lines.end(), "Stopped"), outputer.lines.end());
  // The next run starts afresh.
  session.executor = nullptr;
  outputer.lines.clear();
  // With no stop, both tables of 10 rows convert.
  EXPECT_TRUE(executor.Execute());
  EXPECT_EQ(executor.TotalRecords(), 20);
}

INSTANTIATE_TEST_SUITE_P(Cases, StopBeforeLoopTest,
                         ::testing::Values(StopBeforeLoopCase{"BeforeTheRunStarts", true},
                                           StopBeforeLoopCase{"WhileTheFirstItemIsConfigured", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Runs that stop and are resumed from their checkpoint, on a batch writer (batches of 3;
// a batch holding a refused value is refused whole).
struct ResumeRig {
  // Like Table but writing through a BatchWriter, so a refusal covers the whole batch of 3.
  struct BatchTable {
    BatchTable(const std::string& name, int rows, const testing::TempDir& dir)
        : reader({"id"}, Table::Rows(rows)), writer({"id"}), source(reader), dest(writer) {
      reader.table = name;
      reader.badFileName = (dir / (name + "_bad.csv")).string();
      dest.destName = name + "_c";
    }
    MemoryReader reader;
    testing::BatchWriter writer;
    MemorySource source;
    MemoryDest dest;
  };

  testing::TempDir dir;
  // Declared after dir, so dir is built first and the checkpoint file lives in the temp folder.
  std::string checkpoint = (dir / "run.checkpoint").string();
  std::vector<std::unique_ptr<BatchTable>> tables;
  MemorySession session;
  RecordingOutputer outputer;
  TConvertSessionExecutor executor;

  BatchTable& Add(const std::string& name, int rows) {
    tables.push_back(std::make_unique<BatchTable>(name, rows, dir));
    BatchTable& t = *tables.back();
    session.items.push_back({name, &t.reader, &t.source, &t.dest});
    return t;
  }
  // Stops the run once `table` has converted row `row` (0: runs to the end).
  bool Run(bool resume, const std::string& table = {}, int row = 0) {
    outputer.lines.clear();
    // On every call, the pump checks each table and stops the run when the named table's reader is
    // open at RowIndex row; row 0 never stops it. table and row are captured by value because the
    // arguments are gone once Run returns.
    executor.Converter().SetMessagePump([this, table, row] {
      for (auto& t : tables) {
        if (row > 0 && t->reader.table == table && t->reader.opened && t->reader.RowIndex() == row) executor.Stop();
      }
    });
    executor.SetSession(session);
    executor.SetOutputer(outputer);
    // resume true makes Execute continue from this checkpoint; false starts afresh.
    executor.SetCheckpoint(checkpoint, resume);
    executor.Converter().SetNotCreateEmptyExportFile(false);
    return executor.Execute();
  }
  bool Has(const std::string& line) const {
    return std::find(outputer.lines.begin(), outputer.lines.end(), line) != outputer.lines.end();
  }
  static std::vector<std::string> Ids(const testing::Rows& rows) {
    std::vector<std::string> ids;
    for (const auto& r : rows) ids.push_back(r.at(0));
    return ids;
  }
};

// Stopping at row 8, with rows 4 to 6 refused as one batch, leaves 1, 2, 3, 7 and 8 written. The
// checkpoint records 8 rows, 3 errors and an incomplete item.
TEST(ConvertSessionExecutorResumeTest, StoppedRunResumedConvertsAndRefusesEachRowOnce) {
  ResumeRig rig;
  auto& a = rig.Add("a", 10);
  a.writer.refusedRecords = {"5"};  // the batch 4, 5, 6 is refused
  ASSERT_TRUE(rig.Run(false, "a", 8));
  EXPECT_EQ(ResumeRig::Ids(a.writer.records), (std::vector<std::string>{"1", "2", "3", "7", "8"}));
  ConvertCheckpoint recorded(rig.checkpoint);
  ASSERT_TRUE(recorded.Exists()) << "a stopped run can be resumed";
  recorded.Load();
  EXPECT_EQ(recorded.Item(0).rows, 8);
  EXPECT_EQ(recorded.Item(0).errors, 3);
  EXPECT_FALSE(recorded.Item(0).complete);
  // The bad file is kept to show that resuming adds no refused row a second time.
  const std::string bad = testing::FileBytes(a.reader.badFileName);

  // Resuming writes only rows 9 and 10, so the total is the 5 earlier rows plus 2.
  ASSERT_TRUE(rig.Run(true));
  EXPECT_TRUE(rig.Has("Resuming the run recorded in " + rig.checkpoint));
  EXPECT_EQ(ResumeRig::Ids(a.writer.records), (std::vector<std::string>{"1", "2", "3", "7", "8", "9", "10"}));
  EXPECT_EQ(testing::FileBytes(a.reader.badFileName), bad) << "the refused rows once";
  EXPECT_TRUE(rig.Has("Total Convert Records: 7")) << "the stopped run's rows are counted with the resumed ones";
  EXPECT_FALSE(ConvertCheckpoint(rig.checkpoint).Exists()) << "a completed run leaves no checkpoint";
}

// The pump reloads the checkpoint on each call. The rows it names must never exceed the rows the
// writer has settled, so rows still waiting in an unfinished batch are never counted.
TEST(ConvertSessionExecutorResumeTest, CheckpointNeverCountsRowsStillInABatch) {
  ResumeRig rig;
  auto& a = rig.Add("a", 10);
  std::vector<std::pair<int, int>> seen;  // rows settled by the writer, rows the checkpoint names
  rig.executor.Converter().SetMessagePump([&] {
    ConvertCheckpoint checkpoint(rig.checkpoint);
    if (!checkpoint.Exists()) return;
    checkpoint.Load();
    seen.emplace_back(static_cast<int>(a.writer.records.size()), checkpoint.Item(0).rows);
  });
  rig.executor.SetSession(rig.session);
  rig.executor.SetOutputer(rig.outputer);
  rig.executor.SetCheckpoint(rig.checkpoint, false);
  ASSERT_TRUE(rig.executor.Execute());
  ASSERT_FALSE(seen.empty());
  for (const auto& [settled, named] : seen) EXPECT_LE(named, settled);
}

// a completes with 4 rows and b stops at 5. On resume a is not run again, and b finishes rows 6
// and 7, so the total is 4 + 7 = 11.
TEST(ConvertSessionExecutorResumeTest, ItemsCompletedBeforeTheStopAreNotRunAgain) {
  ResumeRig rig;
  auto& a = rig.Add("a", 4);
  auto& b = rig.Add("b", 7);
  ASSERT_TRUE(rig.Run(false, "b", 5));
  EXPECT_EQ(a.writer.records.size(), 4u);
  EXPECT_EQ(b.writer.records.size(), 5u);
  ASSERT_TRUE(rig.Run(true));
  EXPECT_EQ(a.writer.records.size(), 4u);
  EXPECT_EQ(ResumeRig::Ids(b.writer.records), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_TRUE(rig.Has("Total Convert Records: 11"));
}

// Adding b after the stopped run gives the session 2 items against the checkpoint's 1, so the
// resume returns false and converts nothing more.
TEST(ConvertSessionExecutorResumeTest, CheckpointOfAnotherSessionIsRefused) {
  ResumeRig rig;
  rig.Add("a", 10);
  ASSERT_TRUE(rig.Run(false, "a", 4));
  rig.Add("b", 2);
  EXPECT_FALSE(rig.Run(true));
  EXPECT_TRUE(rig.Has("The checkpoint " + rig.checkpoint +
                      " was recorded for a session of 1 items, not 2: run the session again without resuming"));
  EXPECT_TRUE(rig.tables[0]->writer.records.size() == 4u) << "nothing was converted";
}

// Resuming with no checkpoint file returns false before any row is converted.
TEST(ConvertSessionExecutorResumeTest, ResumeWithoutACheckpointIsRefused) {
  ResumeRig rig;
  rig.Add("a", 3);
  EXPECT_FALSE(rig.Run(true));
  EXPECT_TRUE(rig.Has("There is no checkpoint to resume from: " + rig.checkpoint + " does not exist"));
  EXPECT_TRUE(rig.tables[0]->writer.records.empty());
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// What a run reports, with the elapsed times and the run's folder masked.
struct WorkersRun {
  std::vector<std::string> lines;
  std::vector<std::string> log;
  std::vector<std::string> results;  // per item: status, records, destination
  std::vector<testing::Rows> stored;
  int total = 0;
  std::vector<std::string> failed;
  int workersMade = 0;
};

// Cuts each line from Elapsed: onward to a fixed mask and replaces every occurrence of folder with
// <dir>, so runs in different temp folders compare equal. For example, "t Elapsed: 1.2s" becomes
// "t Elapsed: <time>".
std::string Masked(std::string line, const std::string& folder) {
  const size_t at = line.find("Elapsed: ");
  if (at != std::string::npos) line = line.substr(0, at) + "Elapsed: <time>";
  for (size_t f = line.find(folder); f != std::string::npos; f = line.find(folder, f)) line.replace(f, folder.size(), "<dir>");
  return line;
}

// Five items, the third of which cannot be opened and the second with refused rows.
WorkersRun RunWithWorkers(int workers) {
  // runApart lets items run on separate workers, and the grid holds one row per item for its
  // status, record count and destination.
  ExecutorRig rig;
  rig.Add("a", 40);
  rig.Add("b", 30).writer.refusedRecords = {"7", "9"};
  rig.Add("c", 20);
  rig.Add("d", 50);
  rig.Add("e", 10);
  rig.session.items[2].failConfig = true;
  rig.session.runApart = true;
  rig.session.itemWorkers = workers;
  BatchGridModel grid;
  for (const char* name : {"a", "b", "c", "d", "e"}) grid.Rows.push_back({name, "", "", "", {}});
  TGridBatchOutputer batch(grid);
  rig.executor.SetBatchOutputer(&batch);
  WorkersRun run;
  {
    // The capture lives only for the run, so only the run's log lines are kept.
    LogCapture log;
    EXPECT_TRUE(rig.Run());
    for (const auto& line : log.lines) run.log.push_back(Masked(line, rig.dir.path().string()));
  }
  for (const auto& line : rig.outputer.lines) run.lines.push_back(Masked(line, rig.dir.path().string()));
  for (const auto& row : grid.Rows) run.results.push_back(row.Status + " " + row.Records + " " + row.Dest);
  for (const auto& table : rig.tables) run.stored.push_back(table->writer.records);
  run.total = rig.executor.TotalRecords();
  run.failed = rig.executor.FailedItems();
  run.workersMade = rig.session.workersMade;
  return run;
}

class ItemWorkersTest : public ::testing::TestWithParam<int> {};

// One worker makes no worker threads, and more make at most one per item, so 8 makes 5. Lines,
// log, grid, stored rows, total and failed items must all match the one-worker run. b's two
// refused rows leave it Partly with 28 records, c's failed configure leaves its count empty, and
// the total is 40 + 28 + 50 + 10.
TEST_P(ItemWorkersTest, ReportsStoresAndCountsAsOneWorkerDoes) {
  const WorkersRun one = RunWithWorkers(1);
  const WorkersRun many = RunWithWorkers(GetParam());
  EXPECT_EQ(one.workersMade, 0);
  EXPECT_EQ(many.workersMade, std::min(GetParam(), 5));
  EXPECT_EQ(many.lines, one.lines);
  EXPECT_EQ(many.log, one.log);
  EXPECT_EQ(many.results, one.results);
  EXPECT_EQ(many.stored, one.stored);
  EXPECT_EQ(many.total, one.total);
  EXPECT_EQ(many.failed, one.failed);
  EXPECT_EQ(one.total, 40 + 28 + 50 + 10);
  EXPECT_EQ(one.results[1], "Partly 28 b_c");
  EXPECT_EQ(one.results[2], "Failed  c_c");
}

INSTANTIATE_TEST_SUITE_P(Workers, ItemWorkersTest, ::testing::Values(2, 3, 8),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// Without runApart, itemWorkers 4 makes no workers and both items convert in turn, 3 + 3 rows.
TEST(ItemWorkersTest, SessionWhoseItemsShareADestinationRunsInOrder) {
  ExecutorRig rig;
  rig.Add("a", 3);
  rig.Add("b", 3);
  rig.session.itemWorkers = 4;  // runApart stays false
  EXPECT_TRUE(rig.Run());
  EXPECT_EQ(rig.session.workersMade, 0);
  EXPECT_EQ(rig.executor.TotalRecords(), 6);
}

// Six items of 3000 rows on three workers, stopped partway through.
TEST(ItemWorkersTest, StopEndsEveryRunningItemAndStartsNoOther) {
  ExecutorRig rig;
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) rig.Add(name, 3000);
  rig.session.runApart = true;
  rig.session.itemWorkers = 3;
  std::atomic<int> rows{0};
  // The pump is set on the executor and may be called from several workers at once, so the counter
  // is atomic; the 600th call stops the run.
  rig.executor.SetMessagePump([&] {
    if (++rows == 600) rig.executor.Stop();
  });
  EXPECT_TRUE(rig.Run());
  EXPECT_EQ(std::count(rig.outputer.lines.begin(), rig.outputer.lines.end(), "Stopped"), 1);
  int started = 0;
  size_t stored = 0;
  // An item counts as started when its writer saw BeforeWork; an item that never started must have
  // stored nothing.
  for (const auto& table : rig.tables) {
    if (table->writer.beforeWork > 0) {
      ++started;
    } else {
      EXPECT_TRUE(table->writer.records.empty());
    }
    stored += table->writer.records.size();
  }
  EXPECT_GE(started, 1);
  EXPECT_LE(started, 3);
  EXPECT_LT(stored, 3u * 3000u);
  // Each started item was stopped before its 3000 rows, so the started items are exactly the
  // failed ones, and the total equals the rows actually stored.
  EXPECT_EQ(static_cast<size_t>(rig.executor.TotalRecords()), stored);
  // Every item that ran was stopped in the middle.
  EXPECT_EQ(static_cast<int>(rig.executor.FailedItems().size()), started);
  EXPECT_TRUE(rig.Has("Converted " + std::to_string(started) + " tables"));
  // The stop flag is cleared once Execute returns, so a later run is not stopped by it.
  EXPECT_FALSE(rig.executor.IsStopped());
}

}  // namespace
}  // namespace velmora
