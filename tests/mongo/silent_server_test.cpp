// A server that accepts the connection and never answers: the client gives up
// after the connect time-out during the handshake and logon, and a stop
// request of the process (Ctrl-C) ends any wait within a second.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "mongo/mongo_client.h"
#include "mongo/mongo_connection.h"
#include "mongo/tcp_socket.h"
#include "platform/interrupt.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

// A loopback listener whose connections complete (the system accepts them into
// the backlog) and never get a byte back.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int Port() const { return port_; }
  // Accepts the next connection (the caller closes it).
  int Accept() const { return ::accept(fd_, nullptr, nullptr); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Sets the process's stop request after a delay, and clears it at the end.
class DelayedInterrupt {
 public:
  explicit DelayedInterrupt(int ms)
      : thread_([ms] {
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          RequestInterrupt();
        }) {}
  ~DelayedInterrupt() {
    thread_.join();
    ClearInterrupt();
  }

 private:
  std::thread thread_;
};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(SilentServerTest, HandshakeEndsAfterTheConnectTimeoutNotTheReplyTimeout) {
  SilentListener server;
  TMongoClient client("test");
  TMongoClientOptions options;
  options.ConnectTimeoutMs = 600;
  options.ReplyTimeoutMs = 0;  // later replies may wait for ever; the handshake may not
  const auto start = Clock::now();
  try {
    client.Open("127.0.0.1", server.Port(), options);
    FAIL() << "a silent server completed the handshake";
  } catch (const EMongoException& e) {
    EXPECT_STREQ(e.what(), "MongoClient: no response within 600 ms");
  }
  EXPECT_GE(SecondsSince(start), 0.5);
  EXPECT_LT(SecondsSince(start), 3.0);
  EXPECT_FALSE(client.Connected());
}

TEST(SilentServerTest, ConnectionLogonEndsWithinTheConnectTimeout) {
  SilentListener server;
  TMongoConnection connection;
  connection.Host = "127.0.0.1";
  connection.Port = server.Port();
  connection.Username = "loader";
  connection.Password = "pw";
  connection.ClientOptions.ConnectTimeoutMs = 500;
  const auto start = Clock::now();
  EXPECT_THROW(connection.Open(), std::exception);
  EXPECT_LT(SecondsSince(start), 3.0);
  EXPECT_FALSE(connection.IsOpen());
}

TEST(SilentServerTest, StopRequestEndsTheWaitForAReplyWithinASecond) {
  SilentListener server;
  TMongoClient client("test");
  TMongoClientOptions options;
  options.ConnectTimeoutMs = 60000;
  const auto start = Clock::now();
  {
    const DelayedInterrupt interrupt(300);
    try {
      client.Open("127.0.0.1", server.Port(), options);
      FAIL() << "a silent server completed the handshake";
    } catch (const EMongoException& e) {
      EXPECT_STREQ(e.what(), "MongoClient: stopped while waiting for the server's reply");
    }
  }
  EXPECT_LT(SecondsSince(start), 1.3);
  EXPECT_FALSE(client.Connected());
}

// The answer to a batch sent just before Ctrl-C is still read when it comes soon
// after the stop: the rows it confirms are counted rather than left unconfirmed.
TEST(SilentServerTest, AReplyOnItsWayWhenTheStopComesIsStillRead) {
  SilentListener server;
  std::thread answer([&server] {
    const int peer = server.Accept();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    (void)::send(peer, "reply", 5, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(peer);
  });
  TTcpSocket socket;
  socket.Connect("127.0.0.1", server.Port(), 2000);
  socket.SetTimeouts(10000, 10000);
  char got[8] = {};
  size_t n = 0;
  {
    const DelayedInterrupt interrupt(50);
    EXPECT_NO_THROW(n = socket.ReceiveBuf(got, sizeof got));
  }
  answer.join();
  EXPECT_EQ(std::string(got, n), "reply");
}

}  // namespace
}  // namespace velmora
