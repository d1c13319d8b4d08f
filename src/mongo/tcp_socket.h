#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace velmora {

// Socket, connect, name-resolution, send and receive failures; the message is the
// system's text for the error.
class ETcpSocketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A receive or send that waited longer than the socket's time-out.
class ETcpSocketTimeout : public ETcpSocketError {
 public:
  using ETcpSocketError::ETcpSocketError;
};

// TLS settings of a connection. The peer's certificate chain and host name are
// verified unless AllowInvalidCertificates is set.
struct TTlsOptions {
  bool Enabled = false;
  std::string CAFile;                     // PEM file of trusted CAs; empty: the system store
  std::string CertificateKeyFile;         // optional client certificate and key (PEM)
  bool AllowInvalidCertificates = false;  // skip chain and host-name checks (not advised)
  bool AllowInvalidHostnames = false;     // skip only the host-name check
};

// A wait that ended because the process was asked to stop (Ctrl-C).
class ETcpSocketInterrupted : public ETcpSocketError {
 public:
  using ETcpSocketError::ETcpSocketError;
};

// A blocking TCP (IPv4) stream socket, optionally wrapped in TLS. Sends and receives
// wait in short slices, so a stop request of the process (InterruptRequested) ends a
// wait within a fraction of a second; the connection is then dropped.
class TTcpSocket {
 public:
  TTcpSocket();
  ~TTcpSocket();
  TTcpSocket(const TTcpSocket&) = delete;
  TTcpSocket& operator=(const TTcpSocket&) = delete;

  // Connects to host:port. A host text starting with a digit is a dotted IPv4 address;
  // anything else is resolved by name. Gives up after timeout_ms (0: the system's).
  void Connect(const std::string& host, int port, int timeout_ms = 0);
  // Runs the TLS handshake on the connected socket, checking the peer as told.
  void StartTls(const TTlsOptions& options, const std::string& host);
  void Disconnect();
  // Ends the connection under a thread that waits on it or transfers over it:
  // its call returns at once (as if the peer had closed). Safe to call from
  // another thread while the socket is in use; the socket object itself stays.
  void Abort();
  bool Connected() const { return connected_; }
  bool IsTls() const { return ssl_ != nullptr; }

  // One send / receive call; the result is the byte count (0 from ReceiveBuf: the peer
  // closed). Failures disconnect and raise ETcpSocketError (ETcpSocketTimeout when the
  // time-out passed, ETcpSocketInterrupted on a stop request).
  size_t SendBuf(const void* buffer, size_t count);
  size_t ReceiveBuf(void* buffer, size_t count);
  // Sends all bytes.
  void SendAll(const void* buffer, size_t count);
  // Data (or the peer's close) is waiting to be received: a receive would not wait.
  bool Readable() const;

  // Time-out of each send and receive call in milliseconds (0: wait forever).
  void SetTimeouts(int receive_ms, int send_ms);
  int ReceiveTimeout() const { return receive_ms_; }
  void SetNoDelay(bool on);

 private:
  [[noreturn]] void Fail(int error);
  // After a wait slice passed without data: raises when the call's time-out has
  // passed or a stop was requested, else returns to wait again.
  void CheckWait(long long started_ms, int timeout_ms);
  [[noreturn]] void FailTls(const std::string& what);

  int fd_ = -1;
  bool connected_ = false;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  int receive_ms_ = 0;
  int send_ms_ = 0;
};

}  // namespace velmora
