#include "platform/task_scheduler.h"

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/civil_date.h"
#include "platform/crontab_task_scheduler.h"

namespace velmora {

namespace {

std::string TwoDigits(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

std::string JoinInts(const std::vector<int>& values, const char* const* names = nullptr) {
  std::vector<int> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::string text;
  for (int v : sorted) {
    if (!text.empty()) text += ", ";
    text += names != nullptr ? names[v] : std::to_string(v);
  }
  return text;
}

constexpr const char* kWeekDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[13] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void Fail(const std::string& message) { throw ETaskSchedulerError(message); }

void WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string TaskTriggerName(TaskTrigger trigger) {
  switch (trigger) {
    case TaskTrigger::OneTime: return "One time";
    case TaskTrigger::Daily: return "Daily";
    case TaskTrigger::Weekly: return "Weekly";
    case TaskTrigger::Monthly: return "Monthly";
    case TaskTrigger::AtStartup: return "At start-up";
  }
  return "Unknown";
}

std::string DescribeSchedule(const TaskSchedule& s) {
  const std::string at = " at " + TwoDigits(s.Hour) + ":" + TwoDigits(s.Minute);
  switch (s.Trigger) {
    case TaskTrigger::OneTime:
      return "One time on " + std::to_string(s.Year) + "-" + TwoDigits(s.Month) + "-" + TwoDigits(s.Day) + at;
    case TaskTrigger::Daily: return "Daily" + at;
    case TaskTrigger::Weekly: {
      std::vector<int> days;
      for (int d : s.WeekDays)
        if (d >= 0 && d <= 6) days.push_back(d);
      return "Weekly on " + JoinInts(days, kWeekDayNames) + at;
    }
    case TaskTrigger::Monthly: {
      std::string text = "Monthly on day " + JoinInts(s.MonthDays);
      if (!s.Months.empty()) {
        std::vector<int> months;
        for (int m : s.Months)
          if (m >= 1 && m <= 12) months.push_back(m);
        text += " of " + JoinInts(months, kMonthNames);
      }
      return text + at;
    }
    case TaskTrigger::AtStartup: return "At start-up";
  }
  return "Unknown";
}

void ValidateTask(const ScheduledTask& task) {
  if (task.Name.empty()) Fail("Please enter task name.");
  if (task.Name.size() > kMaxTaskNameLength)
    Fail("Task name " + task.Name + " is longer than " + std::to_string(kMaxTaskNameLength) + " characters.");
  for (unsigned char c : task.Name) {
    if (!(std::isalnum(c) != 0 && c < 0x80) && c != '.' && c != '_' && c != '-')
      Fail("Task name " + task.Name + " may hold only letters, digits, '.', '_' and '-'.");
  }
  if (task.Program.empty()) Fail("Please enter the program to run.");
  if (task.Program.front() != '/') Fail("Please give the program to run with its full path: " + task.Program);
  const TaskSchedule& s = task.Schedule;
  if (s.Trigger == TaskTrigger::AtStartup) return;
  if (s.Hour < 0 || s.Hour > 23) Fail("The hour must lie between 0 and 23.");
  if (s.Minute < 0 || s.Minute > 59) Fail("The minute must lie between 0 and 59.");
  switch (s.Trigger) {
    case TaskTrigger::OneTime:
      if (s.Year < 1970 || s.Year > 9999 || s.Month < 1 || s.Month > 12 || s.Day < 1 ||
          s.Day > DaysInMonth(s.Year, s.Month))
        Fail("The date " + std::to_string(s.Year) + "-" + TwoDigits(s.Month) + "-" + TwoDigits(s.Day) +
             " does not exist.");
      break;
    case TaskTrigger::Weekly:
      if (s.WeekDays.empty()) Fail("Please choose at least one day of the week.");
      for (int d : s.WeekDays)
        if (d < 0 || d > 6) Fail("A day of the week must lie between 0 (Sunday) and 6 (Saturday).");
      break;
    case TaskTrigger::Monthly:
      if (s.MonthDays.empty()) Fail("Please choose at least one day of the month.");
      for (int d : s.MonthDays)
        if (d < 1 || d > 31) Fail("A day of the month must lie between 1 and 31.");
      for (int m : s.Months)
        if (m < 1 || m > 12) Fail("A month must lie between 1 and 12.");
      break;
    case TaskTrigger::Daily:
    case TaskTrigger::AtStartup: break;
  }
}

bool IsTaskExpired(const TaskSchedule& s, std::time_t now) {
  if (s.Trigger != TaskTrigger::OneTime) return false;
  std::tm when{};
  when.tm_year = s.Year - 1900;
  when.tm_mon = s.Month - 1;
  when.tm_mday = s.Day;
  when.tm_hour = s.Hour;
  when.tm_min = s.Minute;
  when.tm_isdst = -1;
  std::time_t moment = std::mktime(&when);
  if (moment == static_cast<std::time_t>(-1)) return false;
  // The task runs at the start of its minute; once that minute is over it
  // has had its chance.
  return now >= moment + 60;
}

std::unique_ptr<TaskScheduler> NewDefaultTaskScheduler() { return std::make_unique<CrontabTaskScheduler>(); }

std::string ShellQuote(std::string_view word) {
  std::string quoted = "'";
  quoted.reserve(word.size() + 2);
  for (char c : word) {
    if (c == '\0') Fail("An argument holds a NUL character and cannot be passed to a program.");
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

void StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
  if (program.empty()) Fail("Please enter the program to run.");
  // Everything the children need is prepared before fork: only
  // async-signal-safe calls happen between fork and exec.
  std::vector<std::string> words;
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  for (const std::string& w : words)
    if (w.find('\0') != std::string::npos)
      Fail("An argument holds a NUL character and cannot be passed to a program.");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // The grandchild reports a failed exec through this pipe; a successful exec
  // closes it (close-on-exec) so the parent reads end of file.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) Fail("Can not start " + program + ": " + std::strerror(errno));
  pid_t child = ::fork();
  if (child < 0) {
    int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    Fail("Can not start " + program + ": " + std::strerror(err));
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild < 0) {
      int err = errno;
      WriteAll(report[1], &err, sizeof err);
      ::_exit(1);
    }
    if (grandchild > 0) ::_exit(0);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      if (null > 2) ::close(null);
    }
    ::execv(argv[0], argv.data());
    int err = errno;
    WriteAll(report[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(report[1]);
  int err = 0;
  std::size_t got = 0;
  while (got < sizeof err) {
    ssize_t n = ::read(report[0], reinterpret_cast<char*>(&err) + got, sizeof err - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(report[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (got == sizeof err) Fail("Can not start " + program + ": " + std::strerror(err));
}

}  // namespace velmora
