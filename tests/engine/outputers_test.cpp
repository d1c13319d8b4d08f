#include "engine/outputers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine_test_doubles.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using testing::RecordingOutputer;

struct ElapsedCase {
  double ms;
  bool withMs;
  const char* text;
};

class FormatElapsedTest : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(FormatElapsedTest, Formats) {
  EXPECT_EQ(FormatElapsed(GetParam().ms, GetParam().withMs), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Durations, FormatElapsedTest,
                         ::testing::Values(ElapsedCase{3723456, true, "01:02:03.456"},
                                           ElapsedCase{3723456, false, "01:02:03"},
                                           ElapsedCase{59600, false, "00:00:60"},
                                           ElapsedCase{0, true, "00:00:00.000"},
                                           ElapsedCase{1999.7, true, "00:00:01.999"},
                                           ElapsedCase{360000000, false, "100:00:00"},
                                           ElapsedCase{-5, false, "00:00:00"}));

TEST(EstimateRemainingTest, Cases) {
  EXPECT_DOUBLE_EQ(EstimateRemaining(250, 1000, 10000), 30000);
  EXPECT_DOUBLE_EQ(EstimateRemaining(0, 1000, 10000), 0);
  EXPECT_DOUBLE_EQ(EstimateRemaining(250, 0, 10000), 0);
  EXPECT_DOUBLE_EQ(EstimateRemaining(250, -1, 10000), 0);  // unknown total
}

TEST(ProgressStepTest, Rule) {
  const std::pair<int, int> cases[] = {{-1, 1}, {0, 1},      {99, 1},       {250, 10},   {999, 10},
                                       {5000, 100}, {50000, 500}, {250000, 1000}, {10001, 101}};
  for (const auto& [total, step] : cases) EXPECT_EQ(ProgressStep(total, 1000), step) << total;
  EXPECT_EQ(ProgressStep(250000, 300), 300);
}

TEST(GUIProgressMonitorTest, ShowsOnlyOnSteps) {
  TGUIProgressMonitor monitor;
  int changes = 0;
  monitor.OnChanged = [&] { ++changes; };
  monitor.SetTotal(250);
  monitor.Step = ProgressStep(250, 1000);
  monitor.StartTick = NowTicks();
  changes = 0;
  monitor.Progress(5);
  EXPECT_EQ(changes, 0);
  monitor.Progress(20);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(monitor.BarPosition, 20);
  EXPECT_EQ(monitor.PercentText, "8 %");
  EXPECT_EQ(monitor.StatusText.rfind("20 records / 250 records    Elapsed: 00:00:00    Remaining: ", 0), 0u)
      << monitor.StatusText;
}

TEST(GUIProgressMonitorTest, UnknownAndZeroTotals) {
  TGUIProgressMonitor monitor;
  monitor.SetTotal(-1);
  EXPECT_TRUE(monitor.OpenTotal);
  monitor.Progress(7);
  EXPECT_EQ(monitor.BarMax, 8);
  EXPECT_EQ(monitor.BarPosition, 7);
  EXPECT_EQ(monitor.StatusText.rfind("7 records / > 7 records", 0), 0u);
  monitor.FinishProgress(9);
  EXPECT_EQ(monitor.BarMax, 9);

  TGUIProgressMonitor zero;
  zero.SetTotal(0);
  zero.StartTick = NowTicks();
  zero.Progress(3);
  EXPECT_EQ(zero.PercentText, "");
  EXPECT_EQ(zero.StatusText, "3 records / > 3 records    Elapsed: 00:00:00    Remaining: 00:00:00");
}

TEST(ProgressConvertOutputerTest, EndOfItemTexts) {
  struct Memo : OutputMemo {
    void Clear() override { lines.clear(); }
    void AddLine(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
  } memo;
  TProgressConvertOutputer outputer(&memo);
  TConvertStatus status;
  outputer.BindStatus(status);
  status.Total = 10;
  status.Start();
  status.Done = 7;
  status.Errors = 3;
  status.SourceDescription = "From Table: T";
  status.DestDescription = "To Collection: C";
  status.Message = "Maxinum error count (2) exceeded. ";
  status.ErrorText = "Set Value Error";
  status.End();
  ASSERT_EQ(memo.lines.size(), 1u);
  const std::string& line = memo.lines[0];
  EXPECT_EQ(line.rfind("7 records,    Elapsed: 00:00:00.", 0), 0u) << line;
  const std::string tail = ".    From Table: T,    To Collection: C.    3 rows can not convert.";
  ASSERT_GE(line.size(), tail.size());
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
  EXPECT_EQ(outputer.Monitor().StatusText, line);
  EXPECT_EQ(outputer.Monitor().ErrorText, "Error, please see log.    Maxinum error count (2) exceeded. ");
  EXPECT_EQ(outputer.Monitor().PercentText, "70 %");
}

TEST(LogConvertOutputerTest, WritesLinesToTheLogFile) {
  testing::TempDir dir;
  const std::string file = (dir / "run.log").string();
  TLogConvertOutputer outputer(file);
  TConvertStatus status;
  outputer.BindStatus(status);
  status.Start();
  status.Done = 5;
  status.Errors = 2;
  status.SourceDescription = "From Table: T";
  status.DestDescription = "To Collection: C";
  status.ErrorText = "Write Data Error";
  status.FireError();
  status.Message = "stop";
  status.FireMessage();
  status.End();
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(ss, line)) lines.push_back(line.substr(line.find("] ") + 2));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Write Data Error\r");
  EXPECT_EQ(lines[1], "stop\r");
  EXPECT_EQ(lines[2], "From Table: T\r");
  EXPECT_EQ(lines[3], "To Collection: C\r");
  EXPECT_EQ(lines[4].rfind("5 records    Elapsed: 00:00:00.", 0), 0u);
  EXPECT_NE(lines[4].find(".  2 rows can not convert.\r"), std::string::npos);
}

TEST(GridBatchOutputerTest, FindsRowsAndFillsCells) {
  BatchGridModel grid;
  grid.Rows = {{"orders", "old", "9", "", {}}, {"People", "", "", "", {}}};
  grid.DestIsList = true;
  TGridBatchOutputer outputer(grid);
  outputer.BeginSession();
  EXPECT_EQ(grid.Rows[0].Status, "");
  EXPECT_EQ(grid.Rows[0].Records, "");
  outputer.BeginItem("PEOPLE");
  EXPECT_EQ(outputer.CurrentRow(), 1);
  outputer.SetItemStatus("Partly");
  outputer.SetItemRecords(12);
  outputer.SetItemDest("people");
  outputer.SetItemDest("people");
  EXPECT_EQ(grid.Rows[1].Status, "Partly");
  EXPECT_EQ(grid.Rows[1].Records, "12");
  EXPECT_EQ(grid.Rows[1].Dest, "people");
  EXPECT_EQ(grid.Rows[1].DestChoices, (std::vector<std::string>{"people"}));
  outputer.BeginItem("nothing");
  outputer.SetItemStatus("Failed");  // no row: nothing happens
  EXPECT_EQ(StatusColorOf("Failed"), StatusColor::Red);
  EXPECT_EQ(StatusColorOf("Partly"), StatusColor::Purple);
  EXPECT_EQ(StatusColorOf("Success"), StatusColor::Green);
  EXPECT_EQ(StatusColorOf("Running"), StatusColor::Olive);
}

TEST(ProgressBatchOutputerTest, CountsFinishedItems) {
  TProgressBatchOutputer outputer("tables");
  outputer.BeginSession();
  outputer.SetItemCount(3);
  outputer.BeginItem("a");
  outputer.SetItemStatus("Success");
  outputer.SetItemRecords(4);
  outputer.SetItemDest("A");
  EXPECT_EQ(outputer.FinishedItems(), 1);
  EXPECT_EQ(outputer.Monitor().StatusText.rfind("1 tables / 3 tables", 0), 0u);
  outputer.BeginItem("b");
  outputer.SetItemStatus("Failed");
  outputer.SetItemDest("B");
  EXPECT_EQ(outputer.FinishedItems(), 1);
  outputer.EndSession(4);
  EXPECT_NE(outputer.Monitor().StatusText.find("    Total Records: 4"), std::string::npos);
  outputer.SetItemCount(5000);
  EXPECT_EQ(outputer.Monitor().Step, 50);
}

}  // namespace
}  // namespace velmora
