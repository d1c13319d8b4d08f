#pragma once

#include <sys/types.h>

#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/under_ci.h"

namespace velmora::testing {

// Settings of a test server.
struct FerretDbOptions {
  // With a user name the server creates that user (SCRAM-SHA-1 and SCRAM-SHA-256) and
  // refuses unauthenticated clients; without one any credentials pass.
  std::string username;
  std::string password;
  std::string database = "admin";
  // With a certificate and key the server also listens for TLS on TlsPort().
  std::string tls_cert_file;
  std::string tls_key_file;
};

// A MongoDB-compatible server (FerretDB with its SQLite backend) started for a test on
// a free loopback port with its data in a fresh temporary folder, stopped with SIGTERM.
class FerretDbServer {
 public:
  // The server program: $VELMORA_FERRETDB, else build/ferretdb/bin/ferretdb of the
  // checkout; empty when neither exists.
  static std::string BinaryPath();

  explicit FerretDbServer(FerretDbOptions options = {});
  ~FerretDbServer();
  FerretDbServer(const FerretDbServer&) = delete;
  FerretDbServer& operator=(const FerretDbServer&) = delete;

  // Starts the server and waits until it listens; false (with the reason) on failure.
  bool Start(std::string* error);
  void Stop();
  // Ends the server at once with SIGKILL (a crash: nothing is shut down in order).
  void Kill();
  // Freezes the server (SIGSTOP): connections stay open and nothing is answered; and
  // lets it go on (SIGCONT).
  void Pause();
  void Resume();
  // Starts the server again (on a new port) over the data folder it had.
  bool Restart(std::string* error);
  int Port() const { return port_; }
  int TlsPort() const { return tls_port_; }
  const std::string& Log() const { return log_; }

 private:
  bool StartOnce(std::string* error);

  FerretDbOptions options_;
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  int tls_port_ = 0;
  std::string log_;
};

// One server shared by the tests of a suite: started from SetUpTestSuite, stopped
// from TearDownTestSuite. Nothing starts when the server program is missing;
// when it does not start, get() is null and Error() says why.
class SharedFerretDbServer {
 public:
  void Start(FerretDbOptions options = {});
  void Fail(std::string error) { error_ = std::move(error); }
  void Stop() { server_.reset(); }
  FerretDbServer* get() const { return server_.get(); }
  FerretDbServer* operator->() const { return server_.get(); }
  const std::string& Error() const { return error_; }

 private:
  std::unique_ptr<FerretDbServer> server_;
  std::string error_;
};

// Why the server program was not found: the path looked at and how to get it.
std::string FerretDbMissingReason();

// A free TCP port on 127.0.0.1 (bound and released).
int FreeLoopbackPort();

// Runs a program with arguments and returns its exit status (stdout and stderr to the
// given file when not empty).
int RunProgram(const std::vector<std::string>& argv, const std::string& output_file = std::string());
// Runs a program as RunProgram does, and kills it with SIGKILL as soon as `kill_when`
// (asked every 10 ms) says so. Returns -9 when it was killed, else as RunProgram.
int RunProgramKilledWhen(const std::vector<std::string>& argv, const std::string& output_file,
                         const std::function<bool()>& kill_when);

}  // namespace velmora::testing

// Skips the test with a clear message when the server program cannot be found; fails
// it instead under CI.
#define VELMORA_REQUIRE_FERRETDB()                                               \
  do {                                                                           \
    if (::velmora::testing::FerretDbServer::BinaryPath().empty()) {              \
      if (::velmora::testing::UnderCi())                                         \
        GTEST_FAIL() << ::velmora::testing::FerretDbMissingReason()              \
                     << " (under CI the server tests cannot be skipped)";        \
      GTEST_SKIP() << ::velmora::testing::FerretDbMissingReason();               \
    }                                                                            \
  } while (0)
