#include "platform/crontab_task_scheduler.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace velmora {

namespace {

constexpr std::size_t kMaxCrontabBytes = 4 * 1024 * 1024;
constexpr const char* kYearGuardStart = "[ \"$(date +%Y)\" = ";
constexpr const char* kYearGuardEnd = " ] && ";

void Fail(const std::string& message) { throw ETaskSchedulerError(message); }

bool IsNameChar(unsigned char c) { return (c < 0x80 && std::isalnum(c) != 0) || c == '.' || c == '_' || c == '-'; }

// The list sorted, without repeats, joined by commas.
std::string CronList(std::vector<int> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  std::string text;
  for (int v : values) {
    if (!text.empty()) text += ',';
    text += std::to_string(v);
  }
  return text;
}

// Escapes a command for cron, which ends the command at a '%' and turns the
// rest into standard input unless the '%' follows a backslash. Every '%' of the
// command lies inside a single-quoted word; it becomes '' + \% so that the
// backslash cron needs never follows a backslash of the word itself.
std::string CronEscape(const std::string& command) {
  std::string escaped;
  for (char c : command) {
    if (c == '%')
      escaped += "''\\%";
    else
      escaped += c;
  }
  return escaped;
}

// What cron hands to the shell: "\%" becomes "%", and an unescaped '%' ends
// the command.
std::string CronUnescape(const std::string& text) {
  std::string out;
  bool escaped = false;
  for (char c : text) {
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

// Splits shell words of the forms FormatCrontabLine writes (single-quoted
// segments, backslash escapes, plain characters); nothing for unbalanced quotes.
std::optional<std::vector<std::string>> SplitShellWords(const std::string& text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (true) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    std::string word;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
      char c = text[i];
      if (c == '\'') {
        std::size_t close = text.find('\'', i + 1);
        if (close == std::string::npos) return std::nullopt;
        word.append(text, i + 1, close - i - 1);
        i = close + 1;
      } else if (c == '\\') {
        if (i + 1 >= text.size()) return std::nullopt;
        word += text[i + 1];
        i += 2;
      } else if (c == '"' || c == '$' || c == '`' || c == ';' || c == '&' || c == '|' || c == '<' ||
                 c == '>' || c == '(' || c == ')') {
        return std::nullopt;  // not a form this scheduler writes
      } else {
        word += c;
        ++i;
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::optional<int> ParseInt(const std::string& text, int low, int high) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// "*" gives an empty list; "a,b,c" the numbers; nothing when malformed.
std::optional<std::vector<int>> ParseCronList(const std::string& field, int low, int high) {
  std::vector<int> values;
  if (field == "*") return values;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = field.find(',', start);
    auto v = ParseInt(field.substr(start, comma == std::string::npos ? std::string::npos : comma - start), low, high);
    if (!v) return std::nullopt;
    values.push_back(*v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return values;
}

std::vector<std::string> SplitFields(const std::string& text, std::size_t count, std::string& rest) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (fields.size() < count) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (start == i) break;
    fields.push_back(text.substr(start, i - start));
  }
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  rest = text.substr(i);
  return fields;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.pop_back();
  return text;
}

struct ProcessResult {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

// Runs a program without a shell, standard input from /dev/null, and collects
// what it writes (at most kMaxCrontabBytes of each stream).
ProcessResult RunProgram(const std::vector<std::string>& words) {
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (std::string& w : copy) argv.push_back(w.data());
  argv.push_back(nullptr);

  int outPipe[2];
  int errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) Fail("Can not run " + words[0] + ": " + std::strerror(errno));
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    Fail("Can not run " + words[0] + ": " + std::strerror(e));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (rc != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    Fail("Can not run " + words[0] + ": " + std::strerror(rc));
  }

  ProcessResult result;
  bool tooLong = false;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char buffer[8192];
      ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ::close(fds[k].fd);
        fds[k].fd = -1;
        --open;
        continue;
      }
      if (sinks[k]->size() + static_cast<std::size_t>(got) > kMaxCrontabBytes)
        tooLong = true;
      else
        sinks[k]->append(buffer, static_cast<std::size_t>(got));
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) break;
  }
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (tooLong) Fail("The output of " + words[0] + " is larger than 4 MiB.");
  return result;
}

std::string Reason(const ProcessResult& r) {
  std::string text = TrimRight(r.err);
  while (!text.empty() && text.back() == '\n') text = TrimRight(text.substr(0, text.size() - 1));
  if (text.empty()) text = "exit status " + std::to_string(r.exitStatus);
  return text;
}

}  // namespace

std::string FormatCrontabLine(const ScheduledTask& task) {
  ValidateTask(task);
  const TaskSchedule& s = task.Schedule;
  std::string command;
  std::vector<std::string> words{task.Program};
  words.insert(words.end(), task.Arguments.begin(), task.Arguments.end());
  for (const std::string& word : words) {
    if (word.find_first_of("\r\n") != std::string::npos)
      Fail("A crontab line cannot hold a line break: " + ShellQuote(word));
    if (!command.empty()) command += ' ';
    command += ShellQuote(word);
  }
  command = CronEscape(command);

  std::string when;
  const std::string at = std::to_string(s.Minute) + " " + std::to_string(s.Hour) + " ";
  switch (s.Trigger) {
    case TaskTrigger::AtStartup: when = "@reboot"; break;
    case TaskTrigger::Daily: when = at + "* * *"; break;
    case TaskTrigger::Weekly: when = at + "* * " + CronList(s.WeekDays); break;
    case TaskTrigger::Monthly:
      when = at + CronList(s.MonthDays) + " " + (s.Months.empty() ? std::string("*") : CronList(s.Months)) + " *";
      break;
    case TaskTrigger::OneTime:
      when = at + std::to_string(s.Day) + " " + std::to_string(s.Month) + " *";
      command = "[ \"$(date +\\%Y)\" = " + std::to_string(s.Year) + kYearGuardEnd + command;
      break;
  }
  if (command.size() > kMaxCrontabCommandLength)
    Fail("The command of task " + task.Name + " is too long for a crontab line (" + std::to_string(command.size()) +
         " characters, at most " + std::to_string(kMaxCrontabCommandLength) + ").");
  return when + " " + command + " " + kCrontabTaskMarker + task.Name;
}

std::optional<std::string> CrontabTaskName(const std::string& line) {
  const std::string text = TrimRight(line);
  const std::string marker = std::string(" ") + kCrontabTaskMarker;
  std::size_t at = text.rfind(marker);
  if (at == std::string::npos) return std::nullopt;
  std::string name = text.substr(at + marker.size());
  if (name.empty() || name.size() > kMaxTaskNameLength) return std::nullopt;
  for (unsigned char c : name)
    if (!IsNameChar(c)) return std::nullopt;
  // A comment line that merely mentions the marker is not a task.
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos || text[first] == '#') return std::nullopt;
  return name;
}

std::optional<ScheduledTask> ParseCrontabLine(const std::string& line) {
  auto name = CrontabTaskName(line);
  if (!name) return std::nullopt;
  const std::string text = TrimRight(line);
  std::string body = text.substr(0, text.rfind(std::string(" ") + kCrontabTaskMarker));

  ScheduledTask task;
  task.Name = *name;
  TaskSchedule& s = task.Schedule;
  std::string command;
  std::size_t first = body.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  if (body.compare(first, 8, "@reboot ") == 0 || body.compare(first, 8, "@reboot\t") == 0) {
    s.Trigger = TaskTrigger::AtStartup;
    command = CronUnescape(body.substr(first + 8));
  } else {
    auto fields = SplitFields(body, 5, command);
    if (fields.size() != 5) return std::nullopt;
    auto minute = ParseInt(fields[0], 0, 59);
    auto hour = ParseInt(fields[1], 0, 23);
    auto days = ParseCronList(fields[2], 1, 31);
    auto months = ParseCronList(fields[3], 1, 12);
    auto weekDays = ParseCronList(fields[4], 0, 7);
    if (!minute || !hour || !days || !months || !weekDays) return std::nullopt;
    s.Minute = *minute;
    s.Hour = *hour;
    for (int& d : *weekDays)
      if (d == 7) d = 0;
    command = CronUnescape(command);
    if (command.rfind(kYearGuardStart, 0) == 0) {
      std::size_t yearAt = std::strlen(kYearGuardStart);
      std::size_t end = command.find(kYearGuardEnd, yearAt);
      if (end == std::string::npos) return std::nullopt;
      auto year = ParseInt(command.substr(yearAt, end - yearAt), 1970, 9999);
      if (!year || days->size() != 1 || months->size() != 1 || !weekDays->empty()) return std::nullopt;
      s.Trigger = TaskTrigger::OneTime;
      s.Year = *year;
      s.Month = months->front();
      s.Day = days->front();
      command = command.substr(end + std::strlen(kYearGuardEnd));
    } else if (days->empty() && months->empty() && weekDays->empty()) {
      s.Trigger = TaskTrigger::Daily;
    } else if (days->empty() && months->empty()) {
      s.Trigger = TaskTrigger::Weekly;
      s.WeekDays = *weekDays;
    } else if (!days->empty() && weekDays->empty()) {
      s.Trigger = TaskTrigger::Monthly;
      s.MonthDays = *days;
      s.Months = *months;
    } else {
      return std::nullopt;
    }
  }
  auto words = SplitShellWords(command);
  if (!words || words->empty()) return std::nullopt;
  for (std::vector<int>* list : {&s.WeekDays, &s.MonthDays, &s.Months}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  task.Program = words->front();
  task.Arguments.assign(words->begin() + 1, words->end());
  return task;
}

CrontabTaskScheduler::CrontabTaskScheduler(std::string crontabCommand) : crontab_(std::move(crontabCommand)) {
  if (crontab_.empty()) {
    const char* fromEnv = std::getenv("VELMORA_CRONTAB");
    crontab_ = (fromEnv != nullptr && *fromEnv != '\0') ? fromEnv : "crontab";
  }
}

std::vector<std::string> CrontabTaskScheduler::ReadLines() {
  ProcessResult r = RunProgram({crontab_, "-l"});
  std::vector<std::string> lines;
  if (r.exitStatus != 0) {
    // The usual answer for a user without a crontab.
    if (r.err.find("no crontab for") != std::string::npos) return lines;
    Fail("Can not read the crontab: " + Reason(r));
  }
  std::size_t start = 0;
  while (start < r.out.size()) {
    std::size_t end = r.out.find('\n', start);
    if (end == std::string::npos) end = r.out.size();
    lines.push_back(r.out.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void CrontabTaskScheduler::WriteLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-crontab-XXXXXX").string();
  int fd = ::mkstemp(pattern.data());  // created readable by its owner only
  if (fd < 0) Fail(std::string("Can not write the crontab: ") + std::strerror(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = errno;
      ::close(fd);
      ::unlink(pattern.c_str());
      Fail(std::string("Can not write the crontab: ") + std::strerror(e));
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  ProcessResult r;
  try {
    r = RunProgram({crontab_, pattern});
  } catch (...) {
    ::unlink(pattern.c_str());
    throw;
  }
  ::unlink(pattern.c_str());
  if (r.exitStatus != 0) Fail("Can not write the crontab: " + Reason(r));
}

std::vector<ScheduledTask> CrontabTaskScheduler::List() {
  std::vector<ScheduledTask> tasks;
  for (const std::string& line : ReadLines())
    if (auto task = ParseCrontabLine(line)) tasks.push_back(std::move(*task));
  return tasks;
}

void CrontabTaskScheduler::Create(const ScheduledTask& task) {
  std::string line = FormatCrontabLine(task);
  std::vector<std::string> lines = ReadLines();
  for (const std::string& existing : lines)
    if (CrontabTaskName(existing) == task.Name) Fail("A task named " + task.Name + " exists already.");
  lines.push_back(line);
  WriteLines(lines);
}

void CrontabTaskScheduler::Update(const std::string& name, const ScheduledTask& task) {
  std::string line = FormatCrontabLine(task);
  std::vector<std::string> lines = ReadLines();
  bool found = false;
  for (const std::string& existing : lines) {
    auto existingName = CrontabTaskName(existing);
    if (existingName == name) found = true;
    else if (existingName == task.Name) Fail("A task named " + task.Name + " exists already.");
  }
  if (!found) Fail("There is no task named " + name + ".");
  std::vector<std::string> updated;
  bool written = false;
  for (std::string& existing : lines) {
    if (CrontabTaskName(existing) != name) {
      updated.push_back(std::move(existing));
    } else if (!written) {
      updated.push_back(line);
      written = true;
    }
  }
  WriteLines(updated);
}

void CrontabTaskScheduler::Delete(const std::string& name) {
  std::vector<std::string> lines = ReadLines();
  std::vector<std::string> kept;
  bool found = false;
  for (std::string& line : lines) {
    if (CrontabTaskName(line) == name)
      found = true;
    else
      kept.push_back(std::move(line));
  }
  if (!found) Fail("There is no task named " + name + ".");
  WriteLines(kept);
}

void CrontabTaskScheduler::Run(const std::string& name) {
  for (const ScheduledTask& task : List()) {
    if (task.Name == name) {
      StartDetached(task.Program, task.Arguments);
      return;
    }
  }
  Fail("There is no task named " + name + ".");
}

}  // namespace velmora
