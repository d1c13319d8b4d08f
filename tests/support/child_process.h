#pragma once

// Helper processes of the tests and benchmarks (servers they start and talk to). This
// pair needs nothing but POSIX, so that the benchmarks can build it too.

#include <sys/types.h>

#include <string>
#include <vector>

namespace velmora::testing {

// In a child just forked: runs argv[0] (searched in PATH) with argv in place of the
// process; ends it with exit code 127 when that cannot be done.
[[noreturn]] void ExecInChild(const std::vector<std::string>& argv);

// Ends a process with SIGTERM and waits for it; SIGKILL when it is still there after
// 10 s. Nothing for pid <= 0.
void TerminateProcess(pid_t pid);

// A helper process whose first line of output is read (e.g. a server printing its
// port); killed with SIGTERM when the object goes.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Starts argv and waits up to timeout_ms for its first stdout line.
  bool Start(const std::vector<std::string>& argv, std::string* first_line, int timeout_ms, std::string* error);
  void Stop();
  // Ends the process with SIGTERM and returns what it printed after its first line, up
  // to its end (at most timeout_ms; then it is killed).
  std::string Finish(int timeout_ms = 10000);

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
};

}  // namespace velmora::testing
