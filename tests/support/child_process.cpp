#include "support/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace velmora::testing {

namespace {

bool WaitExited(pid_t pid, int ms) {
  for (int waited = 0; waited < ms; waited += 20) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

void ExecInChild(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

void TerminateProcess(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (!WaitExited(pid, 10000)) {
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
  }
}

ChildProcess::~ChildProcess() { Stop(); }

void ChildProcess::Stop() {
  TerminateProcess(pid_);
  pid_ = -1;
  if (out_fd_ >= 0) close(out_fd_);
  out_fd_ = -1;
}

std::string ChildProcess::Finish(int timeout_ms) {
  std::string text;
  if (pid_ <= 0) return text;
  kill(pid_, SIGTERM);
  // Read up to the end of its output first: a child blocked on a full pipe never exits.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (out_fd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(out_fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  Stop();
  return text;
}

bool ChildProcess::Start(const std::vector<std::string>& args, std::string* first_line, int timeout_ms,
                         std::string* error) {
  int fds[2];
  if (pipe(fds) != 0) {
    *error = "pipe failed";
    return false;
  }
  pid_ = fork();
  if (pid_ < 0) {
    *error = "fork failed";
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid_ == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    ExecInChild(args);
  }
  close(fds[1]);
  out_fd_ = fds[0];
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    ssize_t n = read(out_fd_, &c, 1);
    if (n <= 0) break;
    if (c == '\n') {
      *first_line = line;
      return true;
    }
    line.push_back(c);
  }
  *error = "helper process gave no first line: " + line;
  Stop();
  return false;
}

}  // namespace velmora::testing
