// What a command-line run shows besides its log: the progress line of each
// item on a terminal, the conversion log through the run's log file, and the
// item results that decide the exit code.

#include "app/cmd_line_outputers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/cmd_line_log.h"
#include "engine/convert_status.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

// Tests the terminal output and log of a command-line conversion. The ProgressLineText and
// ProgressEndText tests check the text built from rows, total and elapsed milliseconds. The
// TCmdLineConvertOutputer tests bind a TConvertStatus, drive it through Start, FireProgress and
// End, and then read back the terminal stream and the log file. The last two tests cover a log
// file that cannot be written, whose lines then go to the error stream, and TCmdLineItemResults
// counting each item's result word. ReadStream reads back a tmpfile that the code under test wrote
// to.
std::string ReadStream(std::FILE* stream) {
  // Flushing and then rewinding makes the whole written text readable from its start; the caller
  // still owns the stream and closes it.
  std::fflush(stream);
  std::rewind(stream);
  std::string text;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, n);
  return text;
}

// In the first row, 1200 rows in 1500 ms is 800 rows/s and 1200/5000 is 24%; the 3800 rows left at
// that rate take 4.75 s, shown as 00:00:05. A total of -1 drops the percent and the time left, and
// a total of 0 drops them too. In the last row, 250 rows in an hour shows as 0 rows/s, yet the 750
// rows left are still reckoned at 3 hours.
TEST(ProgressLineTextTest, RowsTotalRateAndTimeLeft) {
  struct Case {
    int done;
    int total;
    double elapsed;
    const char* expected;
  };
  const Case cases[] = {
      {1200, 5000, 1500, "orders: 1200 of 5000 rows (24%), 800 rows/s, 00:00:05 left"},
      {0, 5000, 0, "orders: 0 of 5000 rows (0%), 0 rows/s, 00:00:00 left"},
      {5000, 5000, 2000, "orders: 5000 of 5000 rows (100%), 2500 rows/s, 00:00:00 left"},
      {300, -1, 1000, "orders: 300 rows, 300 rows/s"},
      {0, 0, 10, "orders: 0 of 0 rows, 0 rows/s"},
      {250, 1000, 3600000, "orders: 250 of 1000 rows (25%), 0 rows/s, 03:00:00 left"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressLineText("orders", c.done, c.total, c.elapsed), c.expected);
}

TEST(ProgressLineTextTest, EndLineNamesRefusedUnreadableAndUnconfirmed) {
  // 5000 rows in 5.21 s is about 959.7 rows/s, shown as 960. The refused, unreadable and
  // unconfirmed counts are added only when they are not zero.
  EXPECT_EQ(ProgressEndText("orders", {5000, 0, 0, 0}, 5210), "orders: 5000 rows in 00:00:05.210, 960 rows/s");
  EXPECT_EQ(ProgressEndText("orders", {10, 3, 0, 0}, 1000),
            "orders: 10 rows in 00:00:01.000, 10 rows/s, 3 rows refused");
  EXPECT_EQ(ProgressEndText("orders", {10, 0, 2, 40}, 1000),
            "orders: 10 rows in 00:00:01.000, 10 rows/s, 2 values unreadable, 40 rows unconfirmed");
}

TEST(CmdLineConvertOutputerTest, ProgressGoesToTheTerminalAndNeverToTheLog) {
  testing::TempDir dir;
  const auto log = dir / "run.log";
  std::FILE* terminal = std::tmpfile();
  CmdLineLogFile file(log.string(), terminal);
  // The same tmpfile serves as the log file's error stream and as the terminal, so anything sent
  // to either appears in shown.
  TCmdLineConvertOutputer outputer(file, terminal);
  outputer.SetItemNamer([] { return std::string("CUSTOMERS"); });
  // An interval of 0 makes every FireProgress redraw the line, so each row count appears.
  outputer.SetRedrawInterval(0);
  TConvertStatus status;
  outputer.BindStatus(status);
  status.Total = 3;
  status.Start();
  for (int i = 1; i <= 3; ++i) {
    status.Done = i;
    status.FireProgress();
  }
  status.Errors = 1;
  status.End();
  const std::string shown = ReadStream(terminal);
  // 2 of 3 is shown as 66%, so the percent is truncated rather than rounded.
  EXPECT_NE(shown.find("\r\x1b[KCUSTOMERS: 2 of 3 rows (66%)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("CUSTOMERS: 3 rows in "), std::string::npos) << shown;
  // End closes the progress line with a newline, so later output starts on a new line.
  EXPECT_EQ(shown.back(), '\n');
  const std::string logged = testing::FileBytes(log);
  EXPECT_EQ(logged.find("CUSTOMERS"), std::string::npos) << logged;
  // The log gets its own records line and error-count line, with "\r\n" line ends, but never the
  // item's name.
  EXPECT_NE(logged.find("] 3 records    Elapsed: "), std::string::npos) << logged;
  EXPECT_NE(logged.find(".  1 rows can not convert.\r\n"), std::string::npos) << logged;
  std::fclose(terminal);
}

TEST(CmdLineConvertOutputerTest, NoProgressStreamDrawsNothing) {
  testing::TempDir dir;
  std::FILE* errors = std::tmpfile();
  CmdLineLogFile file((dir / "run.log").string(), errors);
  // A null progress stream turns drawing off; the error stream stays empty even after FinishLine.
  TCmdLineConvertOutputer outputer(file, nullptr);
  TConvertStatus status;
  outputer.BindStatus(status);
  status.Total = 1;
  status.Start();
  status.Done = 1;
  status.FireProgress();
  status.End();
  outputer.FinishLine();
  EXPECT_EQ(ReadStream(errors), "");
  std::fclose(errors);
}

// No item namer is set, so the line shows "item". Start alone draws the 0-row line.
TEST(CmdLineConvertOutputerTest, ALineLeftOpenByAFailedItemIsEnded) {
  testing::TempDir dir;
  std::FILE* terminal = std::tmpfile();
  CmdLineLogFile file((dir / "run.log").string(), terminal);
  TCmdLineConvertOutputer outputer(file, terminal);
  TConvertStatus status;
  outputer.BindStatus(status);
  status.Total = 10;
  status.Start();
  outputer.FinishLine();
  // The second FinishLine adds nothing, so only one newline ends the open line.
  outputer.FinishLine();
  const std::string shown = ReadStream(terminal);
  EXPECT_EQ(shown, "\r\x1b[Kitem: 0 of 10 rows (0%), 0 rows/s, 00:00:00 left\n");
  std::fclose(terminal);
}

TEST(CmdLineLogFileTest, LinesThatCannotBeWrittenGoToTheErrorStreamOnce) {
  testing::TempDir dir;
  std::FILE* errors = std::tmpfile();
  // The folder does not exist, so the log file cannot be written at all.
  CmdLineLogFile file((dir / "missing" / "run.log").string(), errors);
  file.Append("first");
  file.Append("second");
  EXPECT_TRUE(file.Failed());
  const std::string shown = ReadStream(errors);
  // The first and last positions of the message are the same, so it appears at most once however
  // many lines fail.
  EXPECT_EQ(shown.find("cannot write the log file"), shown.rfind("cannot write the log file")) << shown;
  // The lines that could not be logged follow on the error stream in order, each ended by "\n".
  EXPECT_NE(shown.find("first\nsecond\n"), std::string::npos) << shown;
  std::fclose(errors);
}

TEST(CmdLineItemResultsTest, CountsTheResultWordOfEachItem) {
  TCmdLineItemResults results;
  results.BeginSession();
  results.SetItemCount(3);
  const std::pair<const char*, const char*> items[] = {{"A", "Success"}, {"B", "Failed"}, {"C", "Partly"}};
  for (const auto& [name, word] : items) {
    results.BeginItem(name);
    results.SetItemStatus(word);
    results.SetItemRecords(7);
    results.SetItemDest(std::string(name) + "_c");
  }
  // TotalRecords reports the 14 passed here, not the 21 that the three items' 7 records add up to.
  results.EndSession(14);
  EXPECT_EQ(results.Count("Success"), 1);
  EXPECT_EQ(results.Count("Failed"), 1);
  EXPECT_EQ(results.Count("Partly"), 1);
  EXPECT_EQ(results.Items().at(2).Dest, "C_c");
  EXPECT_EQ(results.TotalRecords(), 14);
  EXPECT_EQ(results.ItemCount(), 3);
}

}  // namespace
}  // namespace velmora
