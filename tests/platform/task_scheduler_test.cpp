#include "platform/task_scheduler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

namespace velmora {
namespace {

ScheduledTask DailyTask() {
  ScheduledTask task;
  task.Name = "orders";
  task.Program = "/home/ann/orders.sh";
  task.Schedule.Trigger = TaskTrigger::Daily;
  task.Schedule.Hour = 2;
  task.Schedule.Minute = 30;
  return task;
}

struct InvalidCase {
  const char* label;
  void (*change)(ScheduledTask&);
  const char* message;
};

class ValidateTaskTest : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(ValidateTaskTest, RaisesTheMessage) {
  ScheduledTask task = DailyTask();
  GetParam().change(task);
  try {
    ValidateTask(task);
    FAIL() << "no error";
  } catch (const ETaskSchedulerError& e) {
    EXPECT_STREQ(e.what(), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateTaskTest,
    ::testing::Values(
        InvalidCase{"NoName", [](ScheduledTask& t) { t.Name.clear(); }, "Please enter task name."},
        InvalidCase{"NameWithBlank", [](ScheduledTask& t) { t.Name = "my task"; },
                    "Task name my task may hold only letters, digits, '.', '_' and '-'."},
        InvalidCase{"NameWithNewline", [](ScheduledTask& t) { t.Name = "a\nb"; },
                    "Task name a\nb may hold only letters, digits, '.', '_' and '-'."},
        InvalidCase{"NameTooLong", [](ScheduledTask& t) { t.Name = std::string(65, 'x'); },
                    "Task name xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx is longer than 64 "
                    "characters."},
        InvalidCase{"NoProgram", [](ScheduledTask& t) { t.Program.clear(); }, "Please enter the program to run."},
        InvalidCase{"RelativeProgram", [](ScheduledTask& t) { t.Program = "orders.sh"; },
                    "Please give the program to run with its full path: orders.sh"},
        InvalidCase{"Hour", [](ScheduledTask& t) { t.Schedule.Hour = 24; }, "The hour must lie between 0 and 23."},
        InvalidCase{"Minute", [](ScheduledTask& t) { t.Schedule.Minute = -1; },
                    "The minute must lie between 0 and 59."},
        InvalidCase{"NoWeekDay", [](ScheduledTask& t) { t.Schedule.Trigger = TaskTrigger::Weekly; },
                    "Please choose at least one day of the week."},
        InvalidCase{"WeekDay7",
                    [](ScheduledTask& t) {
                      t.Schedule.Trigger = TaskTrigger::Weekly;
                      t.Schedule.WeekDays = {1, 7};
                    },
                    "A day of the week must lie between 0 (Sunday) and 6 (Saturday)."},
        InvalidCase{"NoMonthDay", [](ScheduledTask& t) { t.Schedule.Trigger = TaskTrigger::Monthly; },
                    "Please choose at least one day of the month."},
        InvalidCase{"MonthDay32",
                    [](ScheduledTask& t) {
                      t.Schedule.Trigger = TaskTrigger::Monthly;
                      t.Schedule.MonthDays = {32};
                    },
                    "A day of the month must lie between 1 and 31."},
        InvalidCase{"Month13",
                    [](ScheduledTask& t) {
                      t.Schedule.Trigger = TaskTrigger::Monthly;
                      t.Schedule.MonthDays = {1};
                      t.Schedule.Months = {13};
                    },
                    "A month must lie between 1 and 12."},
        InvalidCase{"February29OfCommonYear",
                    [](ScheduledTask& t) {
                      t.Schedule.Trigger = TaskTrigger::OneTime;
                      t.Schedule.Year = 2027;
                      t.Schedule.Month = 2;
                      t.Schedule.Day = 29;
                    },
                    "The date 2027-02-29 does not exist."}),
    [](const ::testing::TestParamInfo<InvalidCase>& info) { return info.param.label; });

TEST(ValidateTaskTest, AcceptsEachTrigger) {
  ScheduledTask task = DailyTask();
  EXPECT_NO_THROW(ValidateTask(task));
  task.Schedule = {};
  task.Schedule.Trigger = TaskTrigger::OneTime;
  task.Schedule.Year = 2028;
  task.Schedule.Month = 2;
  task.Schedule.Day = 29;
  EXPECT_NO_THROW(ValidateTask(task));
  task.Schedule = {};
  task.Schedule.Trigger = TaskTrigger::AtStartup;
  task.Schedule.Hour = 99;  // not used at start-up
  EXPECT_NO_THROW(ValidateTask(task));
}

TEST(DescribeScheduleTest, OneLinePerTrigger) {
  TaskSchedule s;
  s.Hour = 2;
  s.Minute = 5;
  s.Trigger = TaskTrigger::Daily;
  EXPECT_EQ(DescribeSchedule(s), "Daily at 02:05");
  s.Trigger = TaskTrigger::Weekly;
  s.WeekDays = {5, 1, 5};
  EXPECT_EQ(DescribeSchedule(s), "Weekly on Mon, Fri at 02:05");
  s.Trigger = TaskTrigger::Monthly;
  s.MonthDays = {15, 1};
  EXPECT_EQ(DescribeSchedule(s), "Monthly on day 1, 15 at 02:05");
  s.Months = {12, 6};
  EXPECT_EQ(DescribeSchedule(s), "Monthly on day 1, 15 of Jun, Dec at 02:05");
  s.Trigger = TaskTrigger::OneTime;
  s.Year = 2027;
  s.Month = 6;
  s.Day = 9;
  EXPECT_EQ(DescribeSchedule(s), "One time on 2027-06-09 at 02:05");
  s.Trigger = TaskTrigger::AtStartup;
  EXPECT_EQ(DescribeSchedule(s), "At start-up");
}

TEST(IsTaskExpiredTest, OnlyOneTimeTasksAfterTheirMinute) {
  TaskSchedule s;
  s.Trigger = TaskTrigger::OneTime;
  s.Year = 2027;
  s.Month = 6;
  s.Day = 15;
  s.Hour = 23;
  s.Minute = 5;
  std::tm when{};
  when.tm_year = 127;
  when.tm_mon = 5;
  when.tm_mday = 15;
  when.tm_hour = 23;
  when.tm_min = 5;
  when.tm_isdst = -1;
  std::time_t moment = std::mktime(&when);
  EXPECT_FALSE(IsTaskExpired(s, moment - 3600));
  EXPECT_FALSE(IsTaskExpired(s, moment + 59));
  EXPECT_TRUE(IsTaskExpired(s, moment + 60));
  s.Trigger = TaskTrigger::Daily;
  EXPECT_FALSE(IsTaskExpired(s, moment + 86400 * 400));
}

// Words that would change a command if they were not quoted.
const std::vector<std::string>& HostileWords() {
  static const std::vector<std::string> words = {
      "plain",     "with blank",   "it's",          "\"double\"", "$HOME",      "`id`",  "$(id)",
      "a;b|c&d",   "tab\there",    "new\nline",     "back\\slash", "100%",       "*",     "-x",
      "",          "'",            "''",            "end\\",       "~user",      "a=b c", "#not a comment",
  };
  return words;
}

TEST(ShellQuoteTest, ShellReadsEveryWordBackUnchanged) {
  // printf prints each argument between markers, so the shell's reading of the
  // quoted words is compared byte for byte.
  std::string script = "printf '<%s>'";
  std::string expected;
  for (const std::string& w : HostileWords()) {
    script += " " + ShellQuote(w);
    expected += "<" + w + ">";
  }
  testing::TempDir dir;
  std::string out = (dir / "out").string();
  script += " > " + ShellQuote(out);
  {
    std::ofstream f(dir / "run.sh");
    f << script << "\n";
  }
  std::string command = "/bin/sh " + ShellQuote((dir / "run.sh").string());
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), expected);
}

TEST(ShellQuoteTest, Forms) {
  EXPECT_EQ(ShellQuote("a b"), "'a b'");
  EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
  EXPECT_EQ(ShellQuote(""), "''");
  EXPECT_THROW(ShellQuote(std::string("a\0b", 3)), ETaskSchedulerError);
}

std::string ReadWhenPresent(const std::filesystem::path& path) {
  for (int i = 0; i < 400; ++i) {
    if (std::filesystem::exists(path)) {
      // The writer renames its file into place, so what exists is complete.
      return testing::FileBytes(path);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "(no output)";
}

// Children of this process that have ended and were not waited for.
int ZombieChildren() {
  int count = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...; comm may hold blanks and parentheses.
    std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (state == "Z" && ppid == self) ++count;
  }
  return count;
}

TEST(StartDetachedTest, PassesArgumentsUnchangedAndDoesNotWait) {
  testing::TempDir dir;
  auto program = dir / "print args";
  auto out = dir / "argv.txt";
  auto go = dir / "go";
  {
    // The program waits (at most ten seconds) for a file that the test makes
    // only after StartDetached has returned, and says whether it saw it.
    std::ofstream f(program);
    f << "#!/bin/sh\nn=0\nwhile [ ! -e " << ShellQuote(go.string()) << " ] && [ $n -lt 200 ]; do sleep 0.05; "
      << "n=$((n+1)); done\n{ [ -e " << ShellQuote(go.string()) << " ] && printf released || printf waited; "
      << "for a in \"$@\"; do printf '<%s>' \"$a\"; done; } > " << ShellQuote(out.string() + ".tmp") << "\nmv "
      << ShellQuote(out.string() + ".tmp") << " " << ShellQuote(out.string()) << "\n";
  }
  ::chmod(program.c_str(), 0700);
  std::vector<std::string> args = {"one", "two words", "$x `y` 'z'", "new\nline"};
  const int zombiesBefore = ZombieChildren();
  StartDetached(program.string(), args);
  std::ofstream(go).put('\n');
  EXPECT_EQ(ReadWhenPresent(out), "released<one><two words><$x `y` 'z'><new\nline>");
  // The intermediate child has been reaped, and the program is not our child.
  EXPECT_EQ(ZombieChildren(), zombiesBefore);
}

TEST(StartDetachedTest, MissingProgramIsReported) {
  try {
    StartDetached("/nonexistent/velmora-task", {});
    FAIL() << "no error";
  } catch (const ETaskSchedulerError& e) {
    EXPECT_STREQ(e.what(), "Can not start /nonexistent/velmora-task: No such file or directory");
  }
}

}  // namespace
}  // namespace velmora
