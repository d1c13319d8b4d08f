#pragma once

// The operating system's task scheduler, as far as Velmora uses it: the tasks
// that Velmora made can be listed, created, deleted and started at once. Each
// task runs one program (normally a batch script that replays a saved
// session) on a schedule. Tasks that other programs or the user made are
// neither listed nor touched.
//
// TaskScheduler is the interface; CrontabTaskScheduler (crontab_task_scheduler.h)
// implements it over the user's crontab, and NewDefaultTaskScheduler() returns
// the implementation for this system.

#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A task could not be listed, created, deleted or started; the message says
// what and why, for showing to the user as it is.
class ETaskSchedulerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TaskTrigger {
  OneTime,    // once, at Year-Month-Day Hour:Minute
  Daily,      // every day at Hour:Minute
  Weekly,     // on each of WeekDays at Hour:Minute
  Monthly,    // on each of MonthDays of each of Months at Hour:Minute
  AtStartup,  // when the system (the scheduler) starts
};

// "One time", "Daily", "Weekly", "Monthly", "At start-up".
std::string TaskTriggerName(TaskTrigger trigger);

struct TaskSchedule {
  TaskTrigger Trigger = TaskTrigger::Daily;
  int Hour = 0;    // 0..23, not used at start-up
  int Minute = 0;  // 0..59, not used at start-up
  // OneTime: the date (local time).
  int Year = 0;
  int Month = 0;  // 1..12
  int Day = 0;    // 1..31
  // Weekly: days of the week, 0 = Sunday .. 6 = Saturday; at least one.
  std::vector<int> WeekDays;
  // Monthly: days of the month 1..31 (at least one) and months 1..12 (empty
  // means every month). A day a month does not have is skipped in that month.
  std::vector<int> MonthDays;
  std::vector<int> Months;

  bool operator==(const TaskSchedule&) const = default;
};

struct ScheduledTask {
  // Identifies the task among Velmora's tasks: letters, digits, '.', '_' and
  // '-', at most kMaxTaskNameLength characters.
  std::string Name;
  // Absolute path of the program to run, and its arguments.
  std::string Program;
  std::vector<std::string> Arguments;
  TaskSchedule Schedule;

  bool operator==(const ScheduledTask&) const = default;
};

inline constexpr std::size_t kMaxTaskNameLength = 64;

// One line for a task list, e.g. "Daily at 02:30", "Weekly on Mon, Fri at
// 06:00", "One time on 2027-06-15 at 23:05", "At start-up".
std::string DescribeSchedule(const TaskSchedule& schedule);

// Checks a task before it is created; raises ETaskSchedulerError with the first
// problem found ("Please enter task name.", "Please choose at least one day of
// the week.", ...).
void ValidateTask(const ScheduledTask& task);

// Whether a one-time task's moment lies before `now` (it will not run again).
// False for every other trigger.
bool IsTaskExpired(const TaskSchedule& schedule, std::time_t now);

class TaskScheduler {
 public:
  virtual ~TaskScheduler() = default;

  // The tasks Velmora made, in the scheduler's order.
  virtual std::vector<ScheduledTask> List() = 0;
  // Validates and adds a task; raises ETaskSchedulerError when it is invalid or
  // a task of that name exists already.
  virtual void Create(const ScheduledTask& task) = 0;
  // Changes the task `name` into `task` (which may carry another name) in one
  // step, so a refused change loses nothing; raises ETaskSchedulerError when
  // there is no task `name`, `task` is invalid, or its new name is taken.
  virtual void Update(const std::string& name, const ScheduledTask& task) = 0;
  // Removes the task; raises ETaskSchedulerError when there is none of that name.
  virtual void Delete(const std::string& name) = 0;
  // Starts the task's program now, detached from this process (its output
  // goes nowhere); raises ETaskSchedulerError when there is no such task or the
  // program cannot be started.
  virtual void Run(const std::string& name) = 0;
};

// The scheduler of this system: the user's crontab.
std::unique_ptr<TaskScheduler> NewDefaultTaskScheduler();

// Writes one word for /bin/sh so that the shell reads it back unchanged
// whatever it holds (blanks, quotes, '$', backquotes, newlines): the word in
// single quotes, each single quote written '\''. Raises ETaskSchedulerError for
// a word holding a NUL character, which no program argument can carry.
std::string ShellQuote(std::string_view word);

// Starts `program` with `arguments` in a new session, detached from this
// process (standard input, output and error on /dev/null); does not wait for
// it. Raises ETaskSchedulerError when the program cannot be started.
void StartDetached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace velmora
