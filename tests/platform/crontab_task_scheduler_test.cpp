#include "platform/crontab_task_scheduler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

namespace velmora {
namespace {

void WriteFile(const std::filesystem::path& path, const std::string& text, mode_t mode = 0600) {
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

ScheduledTask Task(const std::string& name, TaskSchedule schedule, const std::string& program = "/home/ann/orders.sh",
                   std::vector<std::string> args = {}) {
  ScheduledTask task;
  task.Name = name;
  task.Program = program;
  task.Arguments = std::move(args);
  task.Schedule = std::move(schedule);
  return task;
}

TaskSchedule At(TaskTrigger trigger, int hour, int minute) {
  TaskSchedule s;
  s.Trigger = trigger;
  s.Hour = hour;
  s.Minute = minute;
  return s;
}

TaskSchedule Weekly(std::vector<int> days) {
  TaskSchedule s = At(TaskTrigger::Weekly, 6, 0);
  s.WeekDays = std::move(days);
  return s;
}

TaskSchedule Monthly(std::vector<int> days, std::vector<int> months) {
  TaskSchedule s = At(TaskTrigger::Monthly, 1, 15);
  s.MonthDays = std::move(days);
  s.Months = std::move(months);
  return s;
}

TaskSchedule Once(int year, int month, int day) {
  TaskSchedule s = At(TaskTrigger::OneTime, 23, 5);
  s.Year = year;
  s.Month = month;
  s.Day = day;
  return s;
}

struct LineCase {
  const char* label;
  ScheduledTask task;
  std::string line;
};

class CrontabLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CrontabLineTest, FormatsAndParsesBack) {
  EXPECT_EQ(FormatCrontabLine(GetParam().task), GetParam().line);
  auto parsed = ParseCrontabLine(GetParam().line);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, GetParam().task);
  EXPECT_EQ(CrontabTaskName(GetParam().line), GetParam().task.Name);
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, CrontabLineTest,
    ::testing::Values(
        LineCase{"Daily", Task("orders", At(TaskTrigger::Daily, 2, 30)),
                 "30 2 * * * '/home/ann/orders.sh' # velmora-task:orders"},
        LineCase{"Weekly", Task("w", Weekly({1, 5})), "0 6 * * 1,5 '/home/ann/orders.sh' # velmora-task:w"},
        LineCase{"MonthlyEveryMonth", Task("m", Monthly({1, 15}, {})),
                 "15 1 1,15 * * '/home/ann/orders.sh' # velmora-task:m"},
        LineCase{"MonthlySomeMonths", Task("m2", Monthly({31}, {1, 3, 12})),
                 "15 1 31 1,3,12 * '/home/ann/orders.sh' # velmora-task:m2"},
        LineCase{"AtStartup", Task("boot", At(TaskTrigger::AtStartup, 0, 0)),
                 "@reboot '/home/ann/orders.sh' # velmora-task:boot"},
        LineCase{"OneTime", Task("once", Once(2027, 6, 15)),
                 "5 23 15 6 * [ \"$(date +\\%Y)\" = 2027 ] && '/home/ann/orders.sh' # velmora-task:once"},
        LineCase{"WithArguments", Task("args", At(TaskTrigger::Daily, 0, 0), "/usr/bin/velmora", {"session=/a b.uld"}),
                 "0 0 * * * '/usr/bin/velmora' 'session=/a b.uld' # velmora-task:args"},
        LineCase{"QuotesAndPercent", Task("q", At(TaskTrigger::Daily, 0, 0), "/home/ann/it's 100%.sh"),
                 "0 0 * * * '/home/ann/it'\\''s 100''\\%.sh' # velmora-task:q"},
        LineCase{"BackslashBeforePercent", Task("b", At(TaskTrigger::Daily, 0, 0), "/tmp/a\\%b"),
                 "0 0 * * * '/tmp/a\\''\\%b' # velmora-task:b"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.label; });

TEST(CrontabLineTest, ListsAreSortedWithoutRepeats) {
  EXPECT_EQ(FormatCrontabLine(Task("w", Weekly({5, 1, 5}))), "0 6 * * 1,5 '/home/ann/orders.sh' # velmora-task:w");
}

TEST(CrontabLineTest, HandEditedListsReadSortedWithSundayAsZero) {
  auto task = ParseCrontabLine("0 6 * * 7,5,1,5 '/w' # velmora-task:w");
  ASSERT_TRUE(task.has_value());
  EXPECT_EQ(task->Schedule.WeekDays, (std::vector<int>{0, 1, 5}));
  task = ParseCrontabLine("0 6 15,1 12,6 * '/m' # velmora-task:m");
  ASSERT_TRUE(task.has_value());
  EXPECT_EQ(task->Schedule.MonthDays, (std::vector<int>{1, 15}));
  EXPECT_EQ(task->Schedule.Months, (std::vector<int>{6, 12}));
}

TEST(CrontabLineTest, RefusesWhatALineCannotCarry) {
  try {
    FormatCrontabLine(Task("n", At(TaskTrigger::Daily, 0, 0), "/tmp/new\nline.sh"));
    FAIL() << "no error";
  } catch (const ETaskSchedulerError& e) {
    EXPECT_STREQ(e.what(), "A crontab line cannot hold a line break: '/tmp/new\nline.sh'");
  }
  EXPECT_THROW(FormatCrontabLine(Task("n", At(TaskTrigger::Daily, 0, 0), "/tmp/x", {"a\rb"})), ETaskSchedulerError);
  try {
    FormatCrontabLine(Task("long", At(TaskTrigger::Daily, 0, 0), "/" + std::string(950, 'x')));
    FAIL() << "no error";
  } catch (const ETaskSchedulerError& e) {
    EXPECT_STREQ(e.what(), "The command of task long is too long for a crontab line (953 characters, at most 900).");
  }
  EXPECT_THROW(FormatCrontabLine(Task("", At(TaskTrigger::Daily, 0, 0))), ETaskSchedulerError);
}

TEST(CrontabLineTest, OtherLinesAreNotTasks) {
  for (const char* line : {
           "",
           "MAILTO=ann@example.org",
           "# a comment",
           "# 30 2 * * * '/x.sh' # velmora-task:commented-out",
           "30 2 * * * /usr/bin/backup",
           "30 2 * * * /usr/bin/backup # velmora-task:",
           "30 2 * * * /usr/bin/backup # velmora-task:bad name",
       }) {
    EXPECT_FALSE(ParseCrontabLine(line).has_value()) << line;
  }
  EXPECT_FALSE(CrontabTaskName("# 30 2 * * * '/x.sh' # velmora-task:commented-out").has_value());
}

TEST(CrontabLineTest, EditedLinesKeepTheirNameButAreNotListed) {
  for (const char* line : {
           "*/5 2 * * * '/x.sh' # velmora-task:edited",
           "30 2 1 * 1 '/x.sh' # velmora-task:edited",
           "30 2 * * * '/x.sh' && rm -rf / # velmora-task:edited",
           "30 2 * * * '/x.sh # velmora-task:edited",
           "30 2 * * # velmora-task:edited",
       }) {
    EXPECT_FALSE(ParseCrontabLine(line).has_value()) << line;
    EXPECT_EQ(CrontabTaskName(line), "edited") << line;
  }
}

// What cron does with the command part of a line before it hands it to
// /bin/sh -c: an unescaped '%' ends the command, "\%" becomes '%'.
std::string CronCommand(const std::string& line) {
  std::string rest;
  if (line.rfind("@reboot ", 0) == 0) {
    rest = line.substr(8);
  } else {
    std::size_t at = 0;
    for (int field = 0; field < 5; ++field) at = line.find(' ', at) + 1;
    rest = line.substr(at);
  }
  std::string out;
  bool escaped = false;
  for (char c : rest) {
    if (escaped) {
      if (c == '%') out.pop_back();
      out += c;
      escaped = false;
      continue;
    }
    if (c == '\\') escaped = true;
    if (c == '%') break;
    out += c;
  }
  return out;
}

int RunLikeCron(const std::string& line) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::string command = CronCommand(line);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A program that writes each of its arguments between markers to `out`.
std::filesystem::path ArgvPrinter(const std::filesystem::path& folder, const std::filesystem::path& out) {
  auto program = folder / "print argv.sh";
  WriteFile(program, "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>' \"$a\"; done > " + ShellQuote(out.string()) + "\n",
            0700);
  return program;
}

TEST(CrontabLineTest, CronRunsTheProgramWithItsArgumentsUnchanged) {
  testing::TempDir dir;
  auto out = dir / "argv.txt";
  // A folder name with every character that could change the command once
  // cron and the shell read the line.
  std::filesystem::path folder = dir / "it's \"$HOME\" `id` $(id) 100% a\\%b; #x";
  std::filesystem::create_directories(folder);
  auto program = ArgvPrinter(folder, out);
  const std::vector<std::string> args = {"session=" + folder.string() + "/s.uld", "%", "\\%", "'%'", "$PATH", ""};
  for (TaskSchedule schedule : {At(TaskTrigger::Daily, 1, 2), Weekly({0}), Monthly({3}, {4}),
                                At(TaskTrigger::AtStartup, 0, 0)}) {
    std::filesystem::remove(out);
    std::string line = FormatCrontabLine(Task("t", schedule, program.string(), args));
    ASSERT_EQ(RunLikeCron(line), 0) << line;
    EXPECT_EQ(testing::FileBytes(out), "<session=" + folder.string() + "/s.uld><%><\\%><'%'><$PATH><>") << line;
  }
}

TEST(CrontabLineTest, OneTimeLineRunsOnlyInItsYear) {
  testing::TempDir dir;
  auto out = dir / "argv.txt";
  auto program = ArgvPrinter(dir.path(), out);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  const int year = local.tm_year + 1900;

  RunLikeCron(FormatCrontabLine(Task("once", Once(year + 1, 1, 1), program.string(), {"next year"})));
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(RunLikeCron(FormatCrontabLine(Task("once", Once(year, 1, 1), program.string(), {"this year"}))), 0);
  EXPECT_EQ(testing::FileBytes(out), "<this year>");
}

// A crontab command that keeps the table in a file of the test's folder and
// answers like the real one ("no crontab for ..." while there is none).
class FakeCrontab {
 public:
  FakeCrontab() : table_(dir_ / "table"), program_(dir_ / "fake crontab") {
    WriteFile(program_,
              "#!/bin/sh\n"
              "table=" + ShellQuote(table_.string()) + "\n"
              "case \"$1\" in\n"
              "  -l) [ -f \"$table\" ] || { echo \"no crontab for tester\" >&2; exit 1; }; cat \"$table\" ;;\n"
              "  -r) rm -f \"$table\" ;;\n"
              "  -) cat > \"$table\" ;;\n"
              "  *) cat -- \"$1\" > \"$table\" ;;\n"
              "esac\n",
              0700);
  }
  const testing::TempDir& dir() const { return dir_; }
  std::string command() const { return program_.string(); }
  std::string table() const { return std::filesystem::exists(table_) ? testing::FileBytes(table_) : "(none)"; }
  void SetTable(const std::string& text) { WriteFile(table_, text); }

 private:
  testing::TempDir dir_;
  std::filesystem::path table_;
  std::filesystem::path program_;
};

// Lines a user or other programs keep in their crontab; the last one has no
// line end.
const std::string kOtherLines =
    "# m h dom mon dow command\n"
    "MAILTO=\"\"\n"
    "\n"
    "*/10 * * * * /usr/bin/backup --quiet  \t# mine\n"
    "# 30 2 * * * '/x.sh' # velmora-task:orders\n"
    "@daily echo 50% > /tmp/half";

TEST(CrontabTaskSchedulerTest, StartsWithoutACrontab) {
  FakeCrontab fake;
  CrontabTaskScheduler scheduler(fake.command());
  EXPECT_TRUE(scheduler.List().empty());
  scheduler.Create(Task("orders", At(TaskTrigger::Daily, 2, 30)));
  EXPECT_EQ(fake.table(), "30 2 * * * '/home/ann/orders.sh' # velmora-task:orders\n");
}

TEST(CrontabTaskSchedulerTest, CreatesListsAndDeletesLeavingOtherLinesAlone) {
  FakeCrontab fake;
  fake.SetTable(kOtherLines);
  CrontabTaskScheduler scheduler(fake.command());
  EXPECT_TRUE(scheduler.List().empty());

  const std::vector<ScheduledTask> tasks = {
      Task("orders", At(TaskTrigger::Daily, 2, 30)),
      Task("weekly", Weekly({1, 5}), "/home/ann/my reports/it's.sh"),
      Task("monthly", Monthly({1}, {})),
      Task("once", Once(2031, 12, 31)),
      Task("boot", At(TaskTrigger::AtStartup, 0, 0)),
  };
  for (const ScheduledTask& task : tasks) scheduler.Create(task);
  EXPECT_EQ(scheduler.List(), tasks);

  std::string expected = kOtherLines + "\n";
  for (const ScheduledTask& task : tasks) expected += FormatCrontabLine(task) + "\n";
  EXPECT_EQ(fake.table(), expected);

  scheduler.Delete("weekly");
  scheduler.Delete("orders");
  EXPECT_EQ(scheduler.List(), (std::vector<ScheduledTask>{tasks[2], tasks[3], tasks[4]}));
  for (const char* name : {"monthly", "once", "boot"}) scheduler.Delete(name);
  EXPECT_TRUE(scheduler.List().empty());
  EXPECT_EQ(fake.table(), kOtherLines + "\n");
}

TEST(CrontabTaskSchedulerTest, UpdatesInPlaceAndRefusesWithoutLosingTheTask) {
  FakeCrontab fake;
  fake.SetTable("0 1 * * * /usr/bin/before\n");
  CrontabTaskScheduler scheduler(fake.command());
  scheduler.Create(Task("orders", At(TaskTrigger::Daily, 2, 30)));
  scheduler.Create(Task("other", At(TaskTrigger::Daily, 3, 0)));
  fake.SetTable(fake.table() + "0 4 * * * /usr/bin/after\n");

  const ScheduledTask renamed = Task("orders-weekly", Weekly({1}), "/home/ann/new orders.sh");
  scheduler.Update("orders", renamed);
  EXPECT_EQ(fake.table(), "0 1 * * * /usr/bin/before\n" + FormatCrontabLine(renamed) + "\n" +
                              FormatCrontabLine(Task("other", At(TaskTrigger::Daily, 3, 0))) +
                              "\n0 4 * * * /usr/bin/after\n");

  const std::string before = fake.table();
  struct Case {
    std::string name;
    ScheduledTask task;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {"orders-weekly", Task("other", Weekly({2})), "A task named other exists already."},
           {"missing", Task("x", Weekly({2})), "There is no task named missing."},
           {"orders-weekly", Task("orders-weekly", Weekly({})), "Please choose at least one day of the week."},
       }) {
    try {
      scheduler.Update(c.name, c.task);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const ETaskSchedulerError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(fake.table(), before);
  // Keeping the name is no collision.
  scheduler.Update("other", Task("other", At(TaskTrigger::AtStartup, 0, 0)));
  EXPECT_EQ(scheduler.List().back(), Task("other", At(TaskTrigger::AtStartup, 0, 0)));
}

TEST(CrontabTaskSchedulerTest, DeletesAnEditedLineOfItsOwn) {
  FakeCrontab fake;
  fake.SetTable("*/5 * * * * '/x.sh' # velmora-task:edited\n0 1 * * * /usr/bin/other\n");
  CrontabTaskScheduler scheduler(fake.command());
  EXPECT_TRUE(scheduler.List().empty());
  scheduler.Delete("edited");
  EXPECT_EQ(fake.table(), "0 1 * * * /usr/bin/other\n");
}

TEST(CrontabTaskSchedulerTest, RefusesDuplicatesAndUnknownNames) {
  FakeCrontab fake;
  CrontabTaskScheduler scheduler(fake.command());
  scheduler.Create(Task("orders", At(TaskTrigger::Daily, 2, 30)));
  const std::string before = fake.table();
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  const std::vector<Case> cases = {
      {[&] { scheduler.Create(Task("orders", Weekly({1}))); }, "A task named orders exists already."},
      {[&] { scheduler.Delete("missing"); }, "There is no task named missing."},
      {[&] { scheduler.Run("missing"); }, "There is no task named missing."},
      {[&] { scheduler.Create(Task("bad", Weekly({}))); }, "Please choose at least one day of the week."},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const ETaskSchedulerError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(fake.table(), before);
}

TEST(CrontabTaskSchedulerTest, ReportsAFailingCrontabCommand) {
  testing::TempDir dir;
  auto failing = dir / "crontab";
  WriteFile(failing, "#!/bin/sh\necho \"crontab: your account is not allowed to use cron\" >&2\nexit 1\n", 0700);
  CrontabTaskScheduler scheduler(failing.string());
  try {
    scheduler.List();
    FAIL() << "no error";
  } catch (const ETaskSchedulerError& e) {
    EXPECT_STREQ(e.what(), "Can not read the crontab: crontab: your account is not allowed to use cron");
  }
  CrontabTaskScheduler missing((dir / "no such crontab").string());
  try {
    missing.List();
    FAIL() << "no error";
  } catch (const ETaskSchedulerError& e) {
    EXPECT_EQ(std::string(e.what()), "Can not run " + (dir / "no such crontab").string() + ": No such file or directory");
  }
}

TEST(CrontabTaskSchedulerTest, ReportsARefusedInstall) {
  testing::TempDir dir;
  auto refusing = dir / "crontab";
  WriteFile(refusing,
            "#!/bin/sh\n[ \"$1\" = -l ] && exit 0\necho \"\\\"/tmp/x\\\":1: bad minute\" >&2\n"
            "echo \"errors in crontab file, can't install.\" >&2\nexit 1\n",
            0700);
  CrontabTaskScheduler scheduler(refusing.string());
  try {
    scheduler.Create(Task("orders", At(TaskTrigger::Daily, 2, 30)));
    FAIL() << "no error";
  } catch (const ETaskSchedulerError& e) {
    EXPECT_STREQ(e.what(),
                 "Can not write the crontab: \"/tmp/x\":1: bad minute\nerrors in crontab file, can't install.");
  }
}

TEST(CrontabTaskSchedulerTest, CommandComesFromTheEnvironmentWhenNotGiven) {
  FakeCrontab fake;
  const char* old = std::getenv("VELMORA_CRONTAB");
  std::string saved = old != nullptr ? old : "";
  ::setenv("VELMORA_CRONTAB", fake.command().c_str(), 1);
  CrontabTaskScheduler scheduler;
  EXPECT_EQ(scheduler.CrontabCommand(), fake.command());
  scheduler.Create(Task("env", At(TaskTrigger::Daily, 0, 0)));
  EXPECT_EQ(fake.table(), "0 0 * * * '/home/ann/orders.sh' # velmora-task:env\n");
  ::unsetenv("VELMORA_CRONTAB");
  EXPECT_EQ(CrontabTaskScheduler().CrontabCommand(), "crontab");
  if (old != nullptr) ::setenv("VELMORA_CRONTAB", saved.c_str(), 1);
}

TEST(CrontabTaskSchedulerTest, RunStartsTheProgramNow) {
  FakeCrontab fake;
  auto out = fake.dir() / "argv.txt";
  auto program = fake.dir() / "task.sh";
  WriteFile(program,
            "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>' \"$a\"; done > " + ShellQuote(out.string() + ".tmp") +
                "\nmv " + ShellQuote(out.string() + ".tmp") + " " + ShellQuote(out.string()) + "\n",
            0700);
  CrontabTaskScheduler scheduler(fake.command());
  scheduler.Create(Task("now", Once(2031, 1, 1), program.string(), {"session=/s/it's 100%.uld"}));
  scheduler.Run("now");
  for (int i = 0; i < 400 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(testing::FileBytes(out), "<session=/s/it's 100%.uld>");
}

}  // namespace
}  // namespace velmora
