#include "support/ferretdb_server.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace velmora::testing {

int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

namespace {

// The program named by $VELMORA_FERRETDB, else the one scripts/build_ferretdb.sh builds.
std::string ExpectedBinaryPath() {
  if (const char* env = std::getenv("VELMORA_FERRETDB"); env != nullptr && *env != 0) return env;
  return std::string(VELMORA_SOURCE_DIR) + "/build/ferretdb/bin/ferretdb";
}

}  // namespace

std::string FerretDbServer::BinaryPath() {
  std::string path = ExpectedBinaryPath();
  return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

std::string FerretDbMissingReason() {
  std::string path = ExpectedBinaryPath();
  const char* env = std::getenv("VELMORA_FERRETDB");
  if (env != nullptr && *env != 0)
    return "FerretDB not found: VELMORA_FERRETDB names " + path + ", which is not an executable file";
  return "FerretDB not found at " + path + ": run scripts/build_ferretdb.sh or set VELMORA_FERRETDB";
}

FerretDbServer::FerretDbServer(FerretDbOptions options) : options_(std::move(options)) {}

FerretDbServer::~FerretDbServer() { Stop(); }

void FerretDbServer::Stop() {
  Resume();  // a frozen server would not see SIGTERM
  TerminateProcess(pid_);
  pid_ = -1;
}

void FerretDbServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

void FerretDbServer::Pause() {
  if (pid_ <= 0) return;
  kill(pid_, SIGSTOP);
  // kill() only queues the signal: a server still running for a moment could answer
  // the next request. Return once the server has really stopped.
  int status = 0;
  while (waitpid(pid_, &status, WUNTRACED) < 0 && errno == EINTR) {
  }
}

void FerretDbServer::Resume() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

bool FerretDbServer::Restart(std::string* error) {
  // The same port and data folder: what the killed server stored is read back.
  Stop();
  return StartOnce(error);
}

bool FerretDbServer::Start(std::string* error) {
  // A free port can be taken by another process between choosing and binding it: try
  // again with new ports.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (StartOnce(error)) return true;
    if (log_.find("address already in use") == std::string::npos) return false;
  }
  return false;
}

bool FerretDbServer::StartOnce(std::string* error) {
  std::string bin = BinaryPath();
  if (bin.empty()) {
    *error = "FerretDB not found";
    return false;
  }
  port_ = FreeLoopbackPort();
  bool tls = !options_.tls_cert_file.empty();
  if (tls) tls_port_ = FreeLoopbackPort();
  std::string data = (dir_.path() / "data").string();
  std::filesystem::create_directories(data);
  std::vector<std::string> args = {bin,
                                   "--handler=sqlite",
                                   "--sqlite-url=file:" + data + "/",
                                   "--state-dir=" + dir_.path().string(),
                                   "--listen-addr=127.0.0.1:" + std::to_string(port_),
                                   "--telemetry=disable",
                                   "--debug-addr=-"};
  if (tls) {
    args.push_back("--listen-tls=127.0.0.1:" + std::to_string(tls_port_));
    args.push_back("--listen-tls-cert-file=" + options_.tls_cert_file);
    args.push_back("--listen-tls-key-file=" + options_.tls_key_file);
  }
  std::string log_path = (dir_.path() / "ferretdb.log").string();
  pid_ = fork();
  if (pid_ < 0) {
    *error = "fork failed";
    return false;
  }
  if (pid_ == 0) {
    int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    setenv("DO_NOT_TRACK", "1", 1);
    if (!options_.username.empty()) {
      setenv("FERRETDB_TEST_ENABLE_NEW_AUTH", "true", 1);
      setenv("FERRETDB_SETUP_DATABASE", options_.database.c_str(), 1);
      setenv("FERRETDB_SETUP_USERNAME", options_.username.c_str(), 1);
      setenv("FERRETDB_SETUP_PASSWORD", options_.password.c_str(), 1);
    }
    ExecInChild(args);
  }
  std::string want = "Listening on TCP 127.0.0.1:" + std::to_string(port_);
  std::string want_tls = "Listening on TLS 127.0.0.1:" + std::to_string(tls_port_);
  for (int waited = 0; waited < 60000; waited += 50) {
    log_ = testing::FileBytes(log_path);
    if (log_.find(want) != std::string::npos && (!tls || log_.find(want_tls) != std::string::npos)) {
      if (options_.username.empty()) return true;
      // The user is created during backend set-up, which follows the listener.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return true;
    }
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      log_ = testing::FileBytes(log_path);
      *error = "FerretDB exited before listening:\n" + log_;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  *error = "FerretDB did not start listening within 60 s:\n" + log_;
  Stop();
  return false;
}

namespace {

// Starts a program with its output to the file (or nowhere); its pid, or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::string& output_file) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!output_file.empty()) {
      int fd = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
    } else {
      int fd = open("/dev/null", O_WRONLY);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
    }
    ExecInChild(args);
  }
  return pid;
}

}  // namespace

int RunProgram(const std::vector<std::string>& args, const std::string& output_file) {
  const pid_t pid = Spawn(args, output_file);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunProgramKilledWhen(const std::vector<std::string>& args, const std::string& output_file,
                         const std::function<bool()>& kill_when) {
  const pid_t pid = Spawn(args, output_file);
  if (pid < 0) return -1;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (kill_when()) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -9;
    }
    usleep(10000);
  }
}

void SharedFerretDbServer::Start(FerretDbOptions options) {
  if (FerretDbServer::BinaryPath().empty()) return;
  auto server = std::make_unique<FerretDbServer>(std::move(options));
  std::string error;
  if (server->Start(&error)) {
    server_ = std::move(server);
  } else {
    error_ = error;
  }
}

}  // namespace velmora::testing
