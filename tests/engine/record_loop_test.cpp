/*
 * Tests TRecordLoop, which converts one item by reading rows from the bound source's reader and
 * writing them through the destination's writer, using in-memory doubles. Each test builds a Rig
 * and sets failures or options on the reader, writer, binding or converter. It then runs Execute
 * and checks the rows written, the status counters and callbacks, the bad-record file and the log.
 * The cases cover the error limit, the row window, empty and uncounted sources, read, set-value
 * and write failures, setup checks that throw, Stop, batch writers, many-to-one destinations and
 * sample handing.
 */
#include "engine/record_loop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/convert_item.h"
#include "engine/engine_error.h"
#include "engine_test_doubles.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::BatchWriter;
using testing::LogCapture;
using testing::MemoryDest;
using testing::MemoryReader;
using testing::MemorySource;
using testing::MemoryWriter;
using testing::Rows;

// Builds n rows whose first column is the row number, so tests can name rows by id; n = 2 gives
// {1, v1, w} and {2, v2, w}, and n = 0 gives no rows.
Rows NumberedRows(int n) {
  Rows rows;
  for (int r = 1; r <= n; ++r) rows.push_back({std::to_string(r), "v" + std::to_string(r), "w"});
  return rows;
}

// One item: a reader of `rows` rows (columns id, v, w) into a writer.
struct Rig {
  // Members are built in declaration order, so dir exists before the body puts the bad file in it.
  // The status callbacks capture this, so a Rig must stay where it was made.
  // SetNotCreateEmptyExportFile(false) keeps an empty source from being skipped unless a test
  // turns the setting on. A customWriter becomes the destination's writer in place of writer,
  // which is then left out of the run.
  explicit Rig(int rows, TDataWriter* customWriter = nullptr)
      : reader({"id", "v", "w"}, NumberedRows(rows)),
        writer({"id", "v", "w"}),
        source(reader),
        dest(customWriter != nullptr ? *customWriter : writer) {
    reader.badFileName = (dir / "t_bad.csv").string();
    converter.SetItem(item);
    converter.SetNotCreateEmptyExportFile(false);
    converter.Status().OnEnd = [this](TConvertStatus&) { ++ends; };
    converter.Status().OnStart = [this](TConvertStatus&) { ++starts; };
    converter.Status().OnError = [this](TConvertStatus& s) { errors.push_back(s.ErrorText); };
    converter.Status().OnMessage = [this](TConvertStatus& s) { messages.push_back(s.Message); };
  }
  // Options on binding, such as ErrorsToAllow or LoadRows, are set by each test before this call
  // hands the binding to the item.
  void Bind() {
    binding.Source = &source;
    binding.Dest = &dest;
    item.Bind(binding);
  }
  // Tests that expect Execute to throw call Bind and Execute themselves so the throw happens
  // inside their own try.
  void Run() {
    Bind();
    converter.Execute();
  }
  // Returns column 0 of each record; at(0) throws on a record with no columns.
  std::vector<std::string> WrittenIds(const Rows& records) const {
    std::vector<std::string> ids;
    for (const auto& r : records) ids.push_back(r.at(0));
    return ids;
  }

  testing::TempDir dir;
  MemoryReader reader;
  MemoryWriter writer;
  MemorySource source;
  MemoryDest dest;
  ConvertItemBinding binding;
  TConvertItem item;
  TRecordLoop converter;
  int starts = 0;
  int ends = 0;
  std::vector<std::string> errors;
  std::vector<std::string> messages;
};

TEST(RecordLoopTest, CopiesEveryRow) {
  Rig rig(3);
  rig.Run();
  EXPECT_EQ(rig.writer.records, (Rows{{"1", "v1", "w"}, {"2", "v2", "w"}, {"3", "v3", "w"}}));
  EXPECT_EQ(rig.converter.Status().Total, 3);
  EXPECT_EQ(rig.converter.Status().Done, 3);
  EXPECT_EQ(rig.converter.Status().Errors, 0);
  EXPECT_EQ(rig.writer.beforeWork, 1);
  EXPECT_EQ(rig.writer.afterWork, 1);
  EXPECT_EQ(rig.reader.closeCount, 1);
  EXPECT_EQ(rig.starts, 1);
  EXPECT_EQ(rig.ends, 1);
  EXPECT_EQ(rig.converter.Status().SourceDescription, "From Table: T");
  EXPECT_EQ(rig.converter.Status().DestDescription, "To Memory: C");
  // No row was refused, so no bad-record file is created.
  EXPECT_FALSE(fs::exists(rig.dir / "t_bad.csv"));
}

// One error-limit case: limit is ErrorsToAllow, with 0 meaning no limit; refused holds the ids the
// writer rejects; the other fields are what the run must end with.
struct LimitCase {
  const char* name;
  int limit;
  int rows;
  std::set<std::string> refused;
  std::vector<std::string> written;
  int errors;
  int done;
  std::string message;
};

class ErrorLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ErrorLimitTest, StopsAfterTheLimitIsPassed) {
  const LimitCase& c = GetParam();
  Rig rig(c.rows);
  rig.binding.ErrorsToAllow = c.limit;
  rig.writer.refusedRecords = c.refused;
  rig.Run();
  EXPECT_EQ(rig.WrittenIds(rig.writer.records), c.written);
  EXPECT_EQ(rig.converter.Status().Errors, c.errors);
  EXPECT_EQ(rig.converter.Status().Done, c.done);
  EXPECT_EQ(rig.converter.Status().Message, c.message);
  // Passing the limit posts exactly one status message, and a run within the limit posts none.
  EXPECT_EQ(rig.messages.size(), c.message.empty() ? 0u : 1u);
  // Nothing refused disappears: every refused row is in the bad-record file.
  const std::string bad = testing::FileBytes(rig.dir / "t_bad.csv");
  // Only ids up to twice the error count are checked, which here covers every refused row the loop
  // reached. Each such row must appear as one quoted CSV line ending in CRLF; for example, row 2
  // appears as "2","v2","w".
  for (int r = 1; r <= c.rows; ++r) {
    const std::string id = std::to_string(r);
    if (c.refused.count(id) != 0 && r <= c.errors * 2) {
      EXPECT_NE(bad.find("\"" + id + "\",\"v" + id + "\",\"w\"\r\n"), std::string::npos) << id;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ErrorLimitTest,
    ::testing::Values(
        // Rows 2, 4, 6 and 8 fail with a limit of 3: the item stops before row 9.
        LimitCase{"limit3", 3, 10, {"2", "4", "6", "8"}, {"1", "3", "5", "7"}, 4, 4,
                  "Maxinum error count (3) exceeded. "},
        // No limit: every row is tried.
        LimitCase{"limit0", 0, 10, {"2", "4", "6", "8"}, {"1", "3", "5", "7", "9", "10"}, 4, 6, ""},
        // Exactly at the limit is still allowed.
        LimitCase{"atLimit", 4, 10, {"2", "4", "6", "8"}, {"1", "3", "5", "7", "9", "10"}, 4, 6, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// One window case: loadRowsType chooses whether the window applies, skip and load become SkipRows
// and LoadRows, and written holds the ids expected.
struct WindowCase {
  const char* name;
  std::string loadRowsType;
  int skip;
  int load;
  int rows;
  std::vector<std::string> written;
};

class RowWindowTest : public ::testing::TestWithParam<WindowCase> {};

// The window is set on the binding before Run binds it, and Done must equal the number of ids
// written.
TEST_P(RowWindowTest, ConvertsTheWindow) {
  const WindowCase& c = GetParam();
  Rig rig(c.rows);
  rig.binding.LoadRowsType = c.loadRowsType;
  rig.binding.SkipRows = c.skip;
  rig.binding.LoadRows = c.load;
  rig.Run();
  EXPECT_EQ(rig.WrittenIds(rig.writer.records), c.written);
  EXPECT_EQ(rig.converter.Status().Done, static_cast<int>(c.written.size()));
}

// Only Part, in any letter case, applies the window. Skip 10 and load 5 over 100 rows write ids 11
// to 15, while All, an empty string or any other word copies every row. A window that runs past
// the end stops at the last row, and load 0 writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Windows, RowWindowTest,
    ::testing::Values(WindowCase{"skip10load5", "Part", 10, 5, 100, {"11", "12", "13", "14", "15"}},
                      WindowCase{"upperCase", "PART", 1, 2, 5, {"2", "3"}},
                      WindowCase{"lowerCase", "part", 0, 2, 5, {"1", "2"}},
                      WindowCase{"all", "All", 3, 1, 4, {"1", "2", "3", "4"}},
                      WindowCase{"empty", "", 3, 1, 4, {"1", "2", "3", "4"}},
                      WindowCase{"otherWord", "some", 3, 1, 4, {"1", "2", "3", "4"}},
                      WindowCase{"windowPastEnd", "Part", 3, 5, 5, {"4", "5"}},
                      WindowCase{"load0", "Part", 0, 0, 5, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The reader counts 10 rows before it is opened, so skipping 10 leaves none and Execute throws
// EConvertError with this text.
TEST(RecordLoopTest, SkipPastTheCountedRowsFails) {
  Rig rig(10);
  rig.binding.LoadRowsType = "Part";
  rig.binding.SkipRows = 10;
  rig.binding.LoadRows = 5;
  rig.Bind();
  try {
    rig.converter.Execute();
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Error: Skip rows (10) >= Total rows (10)");
  }
}

// The reader reports zero rows until it is opened, and Execute does not throw even though 10 >= 0.
// Skipping all ten rows then writes nothing.
TEST(RecordLoopTest, SkipCheckNeedsACountBeforeOpening) {
  Rig rig(10);
  rig.reader.zeroWhileClosed = true;
  rig.binding.LoadRowsType = "Part";
  rig.binding.SkipRows = 10;
  rig.binding.LoadRows = 5;
  rig.Run();
  EXPECT_TRUE(rig.writer.records.empty());
  EXPECT_EQ(rig.converter.Status().Done, 0);
}

// Refusing the value v7, in row 7 column 1, fails the whole row. The row counts as one error, goes
// to the bad file in full, and the other eight rows are written. The second error is the bad-file
// notice sent after the loop, at record index 10, one past the nine rows.
TEST(RecordLoopTest, SetValueFailureSendsTheWholeRowToTheBadFile) {
  Rig rig(9);
  rig.writer.refusedValues = {"v7"};
  rig.Run();
  EXPECT_EQ(rig.converter.Status().Errors, 1);
  EXPECT_EQ(rig.converter.Status().Done, 8);
  ASSERT_EQ(rig.errors.size(), 2u);
  EXPECT_EQ(rig.errors[0], "Set Value Error, at  Row 7, Col: 1 [v], Value: v7\r\nvalue refused: v7");
  EXPECT_EQ(rig.errors[1], "On record index 10, Please see the Bad File: " +
                               (rig.dir / "t_bad.csv").string() + ".");
  EXPECT_EQ(testing::FileBytes(rig.dir / "t_bad.csv"), "\xEF\xBB\xBF\"7\",\"v7\",\"w\"\r\n");
  EXPECT_EQ(rig.WrittenIds(rig.writer.records),
            (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "8", "9"}));
}

// The write error report lists every column of the refused row with its value and length, then a
// blank line and the writer's own message.
TEST(RecordLoopTest, WriteFailureReportListsEveryColumn) {
  Rig rig(2);
  rig.writer.refusedRecords = {"2"};
  rig.reader.badFileName = (rig.dir / "x_bad.csv").string();
  rig.Run();
  ASSERT_FALSE(rig.errors.empty());
  EXPECT_EQ(rig.errors[0],
            "Write Data Error, at:  Row 2\r\nCol: 0  Value: 2  Length: 1\r\n"
            "Col: 1  Value: v2  Length: 2\r\nCol: 2  Value: w  Length: 1\r\n\r\nrecord refused: 2");
}

// With no limit and every row refused, the log gets the writer's error text for the first five
// errors only. It also gets a per-row debug line for the first 20 and then one line saying the
// count passed 20. The outputers get all 30 errors plus the bad-file notice.
TEST(RecordLoopTest, RecordErrorsReachTheLogOnlyFiveTimes) {
  Rig rig(30);
  rig.binding.ErrorsToAllow = 0;
  for (int r = 1; r <= 30; ++r) rig.writer.refusedRecords.insert(std::to_string(r));
  LogCapture log;
  rig.Run();
  EXPECT_EQ(rig.converter.Status().Errors, 30);
  EXPECT_EQ(log.Count("[error]\trecord refused: "), 5);
  EXPECT_EQ(log.Count("[debug]\tTGridDataConverter.ConvertOneRecord DataWriter.Write  Row "), 20);
  EXPECT_EQ(log.Count("[debug]\tTGridDataConverter.ConvertOneRecord DataWriter.Write Error Count>20"), 1);
  // The outputers still hear of every error (and of the bad file at the end).
  EXPECT_EQ(rig.errors.size(), 31u);
}

// The message pump runs as rows are converted. Calling Stop when Done reaches 500 ends the loop
// after row 500, Total stays at the 1000 counted before the loop, and OnEnd still fires once.
TEST(RecordLoopTest, StopDuringAnItemEndsAfterThatRow) {
  Rig rig(1000);
  rig.converter.SetMessagePump([&] {
    if (rig.converter.Status().Done == 500) rig.converter.Stop();
  });
  rig.Run();
  EXPECT_EQ(rig.writer.records.size(), 500u);
  EXPECT_EQ(rig.converter.Status().Total, 1000);
  EXPECT_EQ(rig.converter.Status().Done, 500);
  EXPECT_TRUE(rig.converter.IsStopped());
  EXPECT_EQ(rig.ends, 1);
}

// With the empty-export setting off, a source of no rows still gets BeforeWork, AfterWork and the
// start callback.
TEST(RecordLoopTest, EmptySourceStillPreparesTheDestination) {
  Rig rig(0);
  rig.Run();
  EXPECT_EQ(rig.writer.beforeWork, 1);
  EXPECT_EQ(rig.writer.afterWork, 1);
  EXPECT_EQ(rig.converter.Status().Total, 0);
  EXPECT_EQ(rig.converter.Status().Done, 0);
  EXPECT_EQ(rig.starts, 1);
}

// With the setting on, an empty source is skipped: the writer is never prepared or finished, and
// no start or end callback fires. The reader is still closed once, and Done is reset from the
// leftover 77 to 0.
TEST(RecordLoopTest, EmptySourceWithTheEmptyExportSettingDoesNothing) {
  Rig rig(0);
  rig.converter.SetNotCreateEmptyExportFile(true);
  rig.converter.Status().Done = 77;  // left from an earlier item
  rig.Run();
  EXPECT_EQ(rig.writer.beforeWork, 0);
  EXPECT_EQ(rig.writer.afterWork, 0);
  EXPECT_EQ(rig.starts, 0);
  EXPECT_EQ(rig.ends, 0);
  EXPECT_EQ(rig.reader.closeCount, 1);
  EXPECT_TRUE(rig.converter.Skipped());
  EXPECT_EQ(rig.converter.Status().Done, 0);  // a skipped item counts no rows
}

// counts false makes the reader give no row count, as in the case named minusOne, and unknown
// flags its count as unknown. The cases try each alone and both together.
struct CountCase {
  const char* name;
  bool counts;
  bool unknown;
};

class UncountedSourceTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(UncountedSourceTest, ConvertsAllRows) {
  Rig rig(7);
  rig.reader.countsRows = GetParam().counts;
  rig.reader.countUnknown = GetParam().unknown;
  rig.Run();
  EXPECT_EQ(rig.writer.records.size(), 7u);
  EXPECT_EQ(rig.converter.Status().Done, 7);
  EXPECT_EQ(rig.converter.Status().Total, 7);  // fixed to what was converted
}

INSTANTIATE_TEST_SUITE_P(Counts, UncountedSourceTest,
                         ::testing::Values(CountCase{"minusOne", false, false},
                                           CountCase{"flaggedUnknown", true, true},
                                           CountCase{"both", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Failing to read column 1 of row 2 counts one error and drops that row, so 3 of the 4 rows are
// done.
TEST(RecordLoopTest, ReadErrorsAreCountedAndKept) {
  Rig rig(4);
  rig.reader.failingCells = {{2, 1}};
  rig.Run();
  EXPECT_EQ(rig.converter.Status().Errors, 1);
  EXPECT_EQ(rig.converter.Status().Done, 3);
  ASSERT_FALSE(rig.errors.empty());
  EXPECT_EQ(rig.errors[0], "Read Data Error, at:  Row 2\r\ncannot read column 1");
}

// Moving past row 2 fails without advancing the reader. The loop ends there with rows 1 and 2
// written and one error, even though ErrorsToAllow 0 sets no limit.
TEST(RecordLoopTest, ReaderThatCannotMoveOnEndsTheLoop) {
  Rig rig(5);
  rig.reader.failingNextRows = {2};
  rig.reader.nextFailureAdvances = false;
  rig.binding.ErrorsToAllow = 0;
  rig.Run();
  EXPECT_EQ(rig.WrittenIds(rig.writer.records), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(rig.converter.Status().Errors, 1);
}

// Three read columns against two writer fields throw before any row is converted. Finish still
// closes the reader and clears CurrentStep.
TEST(RecordLoopTest, ColumnCountCheck) {
  Rig rig(1);
  rig.writer.SetFields({"a", "b"});
  rig.Bind();
  try {
    rig.converter.Execute();
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(),
                 "ReadColumnCount: 3 > WriteColumnCount: 2, SourceOptions.SelectedColumnCount: 3, "
                 "SourceOptions.OriginColumnCount: 3. ");
  }
  EXPECT_EQ(rig.reader.closeCount, 1);  // Finish ran
  EXPECT_EQ(rig.converter.CurrentStep(), "");
}

// A writer with more fields than the reader has columns passes the column count check.
TEST(RecordLoopTest, WriterWithMoreFieldsIsAccepted) {
  Rig rig(1);
  rig.writer.SetFields({"a", "b", "c", "d"});
  rig.Run();
  EXPECT_EQ(rig.writer.records.size(), 1u);
}

// Keeps only log lines that name a setup or convert step and drops everything up to the first tab,
// the level tag. The list then shows the step order from item preparation through Open,
// BeforeWork, GotoIndex and AfterWork.
TEST(RecordLoopTest, PrepareStepsAreLoggedInOrder) {
  Rig rig(1);
  LogCapture log;
  // A second capture on the cmdline channel checks that SourceOptions.PrepareConvert is logged
  // there as well.
  LogCapture cmdline("cmdline");
  rig.Run();
  std::vector<std::string> steps;
  for (const auto& line : log.lines) {
    if (line.find("Options.") != std::string::npos || line.find("TGridDataConverter.") != std::string::npos ||
        line.find("ConfigDataReader") != std::string::npos || line.find("FDataWriter") != std::string::npos) {
      steps.push_back(line.substr(line.find('\t') + 1));
    }
  }
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "TGridDataConverter.Init ConvertItem.Prepare",
                       "SourceOptions.PrepareConvert",
                       "SourceOptions.DataReader",
                       "DestOptions.PrepareConvert",
                       "DestOptions.DataWriter",
                       "ConfigDataReaderWithConvertRowsSelectOptions",
                       "FDataWriter.InitBySourceTableStruct",
                       "TGridDataConverter.Init DataReader",
                       "TGridDataConverter.Init DataWriter",
                       "TGridDataConverter.Init BadFileCreator",
                       "TGridDataConverter.SetupNeedDebugOnRecordLevel: -1",
                       "TGridDataConverter.Init DataReader.Open",
                       "TGridDataConverter.Init ConvertItem.DoAfterDataReaderOpen",
                       "TGridDataConverter.Init BadFileCreator.StartCreate",
                       "TGridDataConverter.StartConvert DataWriter.BeforeWork",
                       "TGridDataConverter.StartConvert DataReader.GotoIndex",
                       "TGridDataConverter.StartConvert Done",
                       "TGridDataConverter.EndConvert DataWriter.AfterWork",
                       "TGridDataConverter.EndConvert Done"}));
  EXPECT_TRUE(log.Has("[debug]\tCalcTotalRows: 1"));
  EXPECT_TRUE(log.Has("[debug]\tDataReader class MemoryReader\r\n Desc: From Table: T"));
  EXPECT_TRUE(log.Has("[debug]\tDataWriter class MemoryWriter\r\n Desc: To Memory: C"));
  EXPECT_TRUE(cmdline.Has("[debug]\tSourceOptions.PrepareConvert"));
}

// A writer that cannot be prepared makes Execute throw after one error at record index 1, and the
// reader is still closed.
TEST(RecordLoopTest, FailedBeforeWorkEndsTheItem) {
  Rig rig(3);
  rig.writer.failBeforeWork = true;
  rig.Bind();
  EXPECT_THROW(rig.converter.Execute(), EConvertError);
  ASSERT_EQ(rig.errors.size(), 1u);
  EXPECT_EQ(rig.errors[0], "On record index 1, destination cannot be prepared");
  EXPECT_EQ(rig.reader.closeCount, 1);
}

// A failed AfterWork does not throw. It is reported at record index 4, one past the three rows,
// and OnEnd is not called.
TEST(RecordLoopTest, FailedAfterWorkIsReportedWithoutEnd) {
  Rig rig(3);
  rig.writer.failAfterWork = true;
  rig.Run();
  EXPECT_EQ(rig.ends, 0);
  ASSERT_EQ(rig.errors.size(), 1u);
  EXPECT_EQ(rig.errors[0], "On record index 4, destination cannot be finished");
}

// The batch writer refuses the batch 4, 5, 6 whole because it holds 5. All three rows count as
// errors and go to the bad file, and only 1, 2, 3 and 7 are done.
TEST(RecordLoopTest, BatchWriterFailuresCountTheWholeBatch) {
  BatchWriter batch({"id", "v", "w"});
  batch.refusedRecords = {"5"};
  Rig rig(7, &batch);
  rig.Run();
  EXPECT_EQ(rig.WrittenIds(batch.records), (std::vector<std::string>{"1", "2", "3", "7"}));
  EXPECT_EQ(rig.converter.Status().Errors, 3);
  EXPECT_EQ(rig.converter.Status().Done, 4);
  // The writer's report is the error's message too, as a collection writer's is.
  EXPECT_EQ(rig.errors[0], "Batch of 3 refused\r\nBatch of 3 refused");
  EXPECT_EQ(testing::FileBytes(rig.dir / "t_bad.csv"), "\xEF\xBB\xBF\"4\"\r\n\"5\"\r\n\"6\"\r\n");
}

// Columns 2 and 0 are selected to match the writer's fields w and id. As the first but not the
// last table of a many-to-one set, the item prepares the destination and calls BeforeWork but not
// AfterWork.
TEST(RecordLoopTest, ManyToOneSetPreparesAndFinishesTheDestinationOnce) {
  Rig rig(2);
  rig.source.selection = {2, 0};
  rig.writer.SetFields({"w", "id"});
  rig.dest.nTo1 = true;
  rig.dest.first = true;
  rig.dest.last = false;
  rig.Run();
  EXPECT_EQ(rig.writer.beforeWork, 1);
  EXPECT_EQ(rig.writer.afterWork, 0);
  EXPECT_EQ(rig.writer.records, (Rows{{"w", "1"}, {"w", "2"}}));
  EXPECT_EQ(rig.dest.prepared, 1);

  // The next table of the set reads all of its columns.
  rig.dest.first = false;
  // As the last table, the item repeats neither the prepare nor BeforeWork, runs AfterWork, and
  // refreshes the destination with the reader's three columns.
  rig.dest.last = true;
  rig.writer.records.clear();
  rig.Run();
  EXPECT_EQ(rig.writer.beforeWork, 1);
  EXPECT_EQ(rig.writer.afterWork, 1);
  EXPECT_EQ(rig.dest.prepared, 1);
  EXPECT_EQ(rig.dest.refreshedWith, (std::vector<std::string>{"id", "v", "w"}));
  EXPECT_EQ(rig.writer.records, (Rows{{"1", "v1", "w"}, {"2", "v2", "w"}}));
}

// A sample is handed to the writer, leaving sample empty, only when the writer wants one and the
// run has several items or a destination of type Table. The last two cases each fail one of these
// conditions.
TEST(RecordLoopTest, SampleGoesOnlyToWritersOfMultiItemOrTableRuns) {
  struct Case {
    bool multi;
    std::string destType;
    bool wants;
    bool handed;
  };
  const Case cases[] = {{true, "MongoCollection", true, true},
                        {false, "Table", true, true},
                        {false, "MongoCollection", true, false},
                        {true, "MongoCollection", false, false}};
  for (const Case& c : cases) {
    Rig rig(1);
    rig.writer.wantsSample = c.wants;
    rig.writer.sample = {{"marker"}};
    rig.binding.MultiItem = c.multi;
    rig.binding.DestType = c.destType;
    rig.Run();
    EXPECT_EQ(rig.writer.sample.empty(), c.handed) << c.multi << c.destType << c.wants;
  }
}

// Three refused records, two refused values in rows 10 and 11 and one unreadable cell in row 40
// give six errors. Each of the 50 rows ends up either done or an error, and Done equals the rows
// written.
TEST(RecordLoopTest, ConvertedPlusRefusedIsRead) {
  Rig rig(50);
  rig.binding.ErrorsToAllow = 0;
  rig.writer.refusedRecords = {"3", "9", "27"};
  rig.writer.refusedValues = {"v10", "v11"};
  rig.reader.failingCells = {{40, 2}};
  rig.Run();
  const TConvertStatus& s = rig.converter.Status();
  EXPECT_EQ(s.Errors, 6);
  EXPECT_EQ(s.Done + s.Errors, 50);
  EXPECT_EQ(static_cast<int>(rig.writer.records.size()), s.Done);
}

}  // namespace
}  // namespace velmora
