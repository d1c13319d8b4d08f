// Reads any text as a crontab: every line either is not one of Velmora's task
// lines or parses into a task whose line, written again, parses back to the
// same task with the same name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/crontab_task_scheduler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line(text.substr(start, end - start));
    start = end + 1;

    const auto name = CrontabTaskName(line);
    const auto task = ParseCrontabLine(line);
    if (task && (!name || task->Name != *name)) std::abort();
    if (!task) continue;
    std::string again;
    try {
      again = FormatCrontabLine(*task);
    } catch (const ETaskSchedulerError&) {
      continue;  // e.g. a date that does not exist, or a line too long to write
    }
    const auto reread = ParseCrontabLine(again);
    if (!reread || !(*reread == *task)) std::abort();
    if (CrontabTaskName(again) != task->Name) std::abort();
  }
  return 0;
}
