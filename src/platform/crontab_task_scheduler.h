#pragma once

// The task scheduler over the user's crontab.
//
// Each task is one crontab line that ends in the marker comment
// "# velmora-task:" + the task name; lines without the marker are kept
// byte for byte and never changed, whatever they hold. The program and its
// arguments are written as single-quoted shell words, with every '%' (which
// cron would turn into a line break) escaped for cron, so no character of a
// path can change the command that cron runs.
//
//   30 2 * * * '/home/ann/orders.sh' # velmora-task:orders            (daily)
//   0 6 * * 1,5 '/home/ann/orders.sh' # velmora-task:orders-weekly    (weekly)
//   15 1 1,15 * * '/home/ann/orders.sh' # velmora-task:orders-monthly (monthly)
//   @reboot '/home/ann/orders.sh' # velmora-task:orders-boot          (at start-up)
//
// Cron has no year, so a one-time task is a yearly line whose command first
// checks the year:
//   5 23 15 6 * [ "$(date +\%Y)" = 2027 ] && '/home/ann/orders.sh' # velmora-task:once
// After its moment it never runs again; like a finished one-time task of other
// schedulers it stays listed (IsTaskExpired tells) until it is deleted.
//
// The crontab is read with `crontab -l` and replaced with `crontab FILE`. The
// command is, in order of precedence, the one given to the constructor, the
// environment variable VELMORA_CRONTAB, or "crontab" from the PATH; it is a
// program name or path (not shell text) and tests point it at a fake.

#include <optional>
#include <string>
#include <vector>

#include "platform/task_scheduler.h"

namespace velmora {

// The comment that marks Velmora's lines; the task name follows it.
inline constexpr const char* kCrontabTaskMarker = "# velmora-task:";
// Longest command (the part after the schedule) written into a crontab line;
// cron implementations cut or refuse longer lines.
inline constexpr std::size_t kMaxCrontabCommandLength = 900;

// The crontab line of a task (without line end). Validates the task first
// (ValidateTask) and raises ETaskSchedulerError also when the program or an
// argument holds a line break or the command would be too long.
std::string FormatCrontabLine(const ScheduledTask& task);

// The task name of a line carrying Velmora's marker; nothing for other lines.
std::optional<std::string> CrontabTaskName(const std::string& line);

// The task a line written by FormatCrontabLine describes; nothing for lines
// without the marker or lines that were edited beyond recognition.
std::optional<ScheduledTask> ParseCrontabLine(const std::string& line);

class CrontabTaskScheduler : public TaskScheduler {
 public:
  // `crontabCommand` empty: $VELMORA_CRONTAB, else "crontab".
  explicit CrontabTaskScheduler(std::string crontabCommand = {});

  std::vector<ScheduledTask> List() override;
  void Create(const ScheduledTask& task) override;
  // The line keeps its place in the crontab.
  void Update(const std::string& name, const ScheduledTask& task) override;
  void Delete(const std::string& name) override;
  void Run(const std::string& name) override;

  const std::string& CrontabCommand() const { return crontab_; }

 private:
  // The crontab's lines without their line ends; empty when the user has none.
  std::vector<std::string> ReadLines();
  void WriteLines(const std::vector<std::string>& lines);

  std::string crontab_;
};

}  // namespace velmora
