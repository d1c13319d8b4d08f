/*
 * Wraps one IPv4 TCP connection, optionally carried over OpenSSL TLS, whose waits are cut into
 * short slices so timeouts and a stop request are noticed. Connect resolves the host and connects,
 * optionally within a timeout; StartTls on a connected socket builds the TLS context and
 * connection and runs the handshake, after which SendBuf and ReceiveBuf go through ssl_ instead of
 * the descriptor. SetTimeouts limits each system wait to at most 200 ms, and CheckWait adds the
 * slices up against the configured limit and the age of a stop request. Fail, FailTls and
 * CheckWait shut the connection down before throwing.
 */
#include "mongo/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/interrupt.h"

namespace velmora {

namespace {

// Uses the GNU strerror_r, which returns the text pointer, possibly not buf; the text is copied
// into the result before buf goes away.
std::string SystemText(int error) {
  char buf[256];
  const char* text = strerror_r(error, buf, sizeof buf);
  return text;
}

// Drains the thread's whole OpenSSL error queue into one "; "-joined text, leaving the queue
// empty.
std::string OpenSslErrors() {
  std::string out;
  unsigned long e;
  while ((e = ERR_get_error()) != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out;
}

// The longest single wait of a send or receive: how soon a stop request is seen.
constexpr int kWaitSliceMs = 200;

// A steady clock, so changes to the wall clock neither shorten nor stretch a timeout.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A send or receive that failed with these codes only ran out of one slice; CheckWait decides
// whether the whole wait is over.
bool IsWaitOver(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// A stop request ends a wait only after this long: a reply already on its way (the
// answer to a batch sent just before Ctrl-C) is still read, so the rows it confirms
// are counted, while a server that does not answer is left within a second.
constexpr int kStopGraceMs = 500;

// True once InterruptAgeMs reports at least kStopGraceMs; CheckWait then ends the wait.
bool StopEndsWait() { return InterruptAgeMs() >= kStopGraceMs; }

}  // namespace

// The descriptor is created at once and marked close-on-exec, so started child processes do not
// inherit it.
TTcpSocket::TTcpSocket() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw ETcpSocketError(SystemText(errno));
}

// Frees the TLS connection, then its context, then closes the descriptor; nothing is sent to the
// server here.
TTcpSocket::~TTcpSocket() {
  if (ssl_ != nullptr) SSL_free(ssl_);
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  if (fd_ >= 0) ::close(fd_);
}

// A slice timeout (EAGAIN, EWOULDBLOCK) and ETIMEDOUT all become ETcpSocketTimeout with the
// ETIMEDOUT text; any other error becomes ETcpSocketError.
void TTcpSocket::Fail(int error) {
  Disconnect();
  if (error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT)
    throw ETcpSocketTimeout(SystemText(ETIMEDOUT));
  throw ETcpSocketError(SystemText(error));
}

// Called after each slice; an old enough stop request wins over the timeout, and a limit of 0
// waits forever. Example: with 1000 ms the fifth 200 ms slice reaches 1000 and fails.
void TTcpSocket::CheckWait(long long started_ms, int timeout_ms) {
  if (StopEndsWait()) {
    Disconnect();
    throw ETcpSocketInterrupted("interrupted while waiting for the server");
  }
  if (timeout_ms > 0 && NowMs() - started_ms >= timeout_ms) Fail(ETIMEDOUT);
}

// The OpenSSL errors are collected before Disconnect, whose SSL_shutdown may add to the queue.
void TTcpSocket::FailTls(const std::string& what) {
  std::string detail = OpenSslErrors();
  Disconnect();
  throw ETcpSocketError(what + (detail.empty() ? "" : ": " + detail));
}

// Only IPv4: a host starting with a digit is read as a dotted address, anything else goes through
// getaddrinfo and takes its first address.
void TTcpSocket::Connect(const std::string& host, int port, int timeout_ms) {
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (port <= 0 || port > 65535) throw ETcpSocketError(SystemText(EINVAL));
  if (!host.empty() && host[0] >= '0' && host[0] <= '9') {
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) throw ETcpSocketError(SystemText(EINVAL));
  } else {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (rc != 0 || res == nullptr) {
      // EAI_SYSTEM means the cause is in errno; other codes have their own text.
      std::string text = rc == EAI_SYSTEM ? SystemText(errno) : gai_strerror(rc);
      if (res != nullptr) freeaddrinfo(res);
      throw ETcpSocketError(text);
    }
    addr.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
  }
  // A timeout of 0 or less connects blocking, within the system's own limit.
  if (timeout_ms <= 0) {
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw ETcpSocketError(SystemText(errno));
  } else {
    int flags = fcntl(fd_, F_GETFL, 0);
    // With a timeout the connect runs non-blocking and poll waits for writability; the old flags
    // are restored on every path, so later sends and receives block slice by slice.
    fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc != 0 && errno != EINPROGRESS) {
      int e = errno;
      fcntl(fd_, F_SETFL, flags);
      throw ETcpSocketError(SystemText(e));
    }
    if (rc != 0) {
      pollfd p{fd_, POLLOUT, 0};
      int pr;
      do {
        pr = ::poll(&p, 1, timeout_ms);
      } while (pr < 0 && errno == EINTR);
      if (pr == 0) {
        fcntl(fd_, F_SETFL, flags);
        throw ETcpSocketTimeout(SystemText(ETIMEDOUT));
      }
      int err = 0;
      socklen_t len = sizeof err;
      // Writability alone does not mean success: SO_ERROR holds the connect result, such as
      // ECONNREFUSED, and a failing poll's errno replaces it.
      getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
      if (pr < 0) err = errno;
      if (err != 0) {
        fcntl(fd_, F_SETFL, flags);
        throw ETcpSocketError(SystemText(err));
      }
    }
    fcntl(fd_, F_SETFL, flags);
  }
  connected_ = true;
}

// Requires TLS 1.2 or newer. Unless invalid certificates are allowed, the server chain must verify
// against CAFile or the default store, and the host is checked against the certificate unless
// either relaxation is set. Certificate and key of the client are both read from the one PEM file,
// and SNI is sent only for names, not IPv4 addresses.
void TTcpSocket::StartTls(const TTlsOptions& o, const std::string& host) {
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (ctx_ == nullptr) FailTls("TLS: cannot create context");
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  if (!o.AllowInvalidCertificates) {
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    int ok = o.CAFile.empty() ? SSL_CTX_set_default_verify_paths(ctx_)
                              : SSL_CTX_load_verify_locations(ctx_, o.CAFile.c_str(), nullptr);
    if (ok != 1) FailTls("TLS: cannot load the CA certificates" + (o.CAFile.empty() ? "" : " of " + o.CAFile));
  } else {
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
  }
  if (!o.CertificateKeyFile.empty()) {
    if (SSL_CTX_use_certificate_chain_file(ctx_, o.CertificateKeyFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, o.CertificateKeyFile.c_str(), SSL_FILETYPE_PEM) != 1)
      FailTls("TLS: cannot load the client certificate " + o.CertificateKeyFile);
  }
  ssl_ = SSL_new(ctx_);
  if (ssl_ == nullptr) FailTls("TLS: cannot create connection");
  SSL_set_fd(ssl_, fd_);
  in_addr probe;
  bool is_ip = inet_pton(AF_INET, host.c_str(), &probe) == 1;
  if (!is_ip) SSL_set_tlsext_host_name(ssl_, host.c_str());
  if (!o.AllowInvalidCertificates && !o.AllowInvalidHostnames) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    int ok = is_ip ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                   : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    if (ok != 1) FailTls("TLS: cannot set the host name to verify");
  }
  // The handshake repeats while OpenSSL wants to read or write, bounded by receive_ms_ as set at
  // this point; with 0 only a stop request ends it.
  const long long started = NowMs();
  int rc = 0;
  for (;;) {
    errno = 0;
    rc = SSL_connect(ssl_);
    if (rc == 1) break;
    const int err = SSL_get_error(ssl_, rc);
    if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) break;
    CheckWait(started, receive_ms_);
  }
  if (rc != 1) {
    // A rejected server certificate is reported with its own reason before the generic handshake
    // message.
    long verify = SSL_get_verify_result(ssl_);
    if (verify != X509_V_OK)
      FailTls(std::string("TLS: server certificate not accepted: ") + X509_verify_cert_error_string(verify));
    int e = errno;
    std::string detail = OpenSslErrors();
    Disconnect();
    if (detail.empty() && (e == EAGAIN || e == EWOULDBLOCK)) throw ETcpSocketTimeout(SystemText(ETIMEDOUT));
    throw ETcpSocketError("TLS handshake failed" + (detail.empty() ? "" : ": " + detail));
  }
}

// Only shuts both directions down, leaving TLS state and connected_ alone, so a blocked wait on
// the descriptor ends.
void TTcpSocket::Abort() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

// Runs once: connected_ is cleared first, so the failure paths may call it again. The quiet TLS
// shutdown marks the session closed without sending a close alert; the descriptor stays open until
// destruction.
void TTcpSocket::Disconnect() {
  if (!connected_) return;
  connected_ = false;
  if (ssl_ != nullptr) {
    SSL_set_quiet_shutdown(ssl_, 1);
    SSL_shutdown(ssl_);
  }
  ::shutdown(fd_, SHUT_RDWR);
}

// Returns what one write took, possibly fewer than count; SendAll repeats it.
size_t TTcpSocket::SendBuf(const void* buffer, size_t count) {
  if (ssl_ != nullptr) {
    size_t written = 0;
    ERR_clear_error();
    // OpenSSL writes with write(), which raises SIGPIPE when the peer has gone: hold the
    // signal back for this thread and drop it if it was raised.
    sigset_t pipe_set, old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t pending;
    // A SIGPIPE already pending before the write is left pending; only one raised by this write is
    // removed below.
    sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    const long long started = NowMs();
    int rc = 0;
    int saved_errno = 0;
    for (;;) {
      errno = 0;
      rc = SSL_write_ex(ssl_, buffer, count, &written);
      saved_errno = errno;
      if (rc == 1 || SSL_get_error(ssl_, rc) != SSL_ERROR_WANT_WRITE) break;
      // A slice passed; the same write is repeated, as TLS requires.
      if (StopEndsWait() || (send_ms_ > 0 && NowMs() - started >= send_ms_)) break;
    }
    if (!was_pending) {
      timespec zero{0, 0};
      // A zero wait takes each pending SIGPIPE off without blocking, before the old mask is
      // restored and could deliver it.
      while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    // The draining above can change errno, so the write's own error is put back for the checks
    // below.
    errno = saved_errno;
    if (rc != 1) {
      int e = errno;
      const int err = SSL_get_error(ssl_, rc);
      if (err == SSL_ERROR_WANT_WRITE) {
        CheckWait(started, send_ms_);
        Fail(ETIMEDOUT);
      }
      if (err == SSL_ERROR_SYSCALL && e != 0) Fail(e);
      FailTls("TLS: send failed");
    }
    return written;
  }
  const long long started = NowMs();
  for (;;) {
    // MSG_NOSIGNAL turns a gone peer into EPIPE instead of SIGPIPE, so no masking is needed here.
    ssize_t n = ::send(fd_, buffer, count, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (IsWaitOver(errno)) {
      CheckWait(started, send_ms_);
      continue;
    }
    Fail(errno);
  }
}

// A TLS close, a peer gone without one, or OpenSSL's unexpected-EOF reason all return 0, the same
// as a plain recv at end of data.
size_t TTcpSocket::ReceiveBuf(void* buffer, size_t count) {
  const long long started = NowMs();
  if (ssl_ != nullptr) {
    size_t got = 0;
    int rc = 0;
    int err = 0;
    int e = 0;
    for (;;) {
      // The error queue is cleared on each try so the checks below see only this read's errors.
      ERR_clear_error();
      errno = 0;
      rc = SSL_read_ex(ssl_, buffer, count, &got);
      if (rc == 1) return got;
      err = SSL_get_error(ssl_, rc);
      e = errno;
      if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) break;
      CheckWait(started, receive_ms_);
    }
    if (err == SSL_ERROR_ZERO_RETURN) return 0;
    if (err == SSL_ERROR_SYSCALL) {
      if (e == 0) return 0;  // the peer closed without a TLS goodbye
      Fail(e);
    }
    if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
      ERR_clear_error();
      return 0;
    }
    FailTls("TLS: receive failed");
  }
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, count, 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (IsWaitOver(errno)) {
      CheckWait(started, receive_ms_);
      continue;
    }
    Fail(errno);
  }
}

// Each SendBuf may take only part of the buffer; failures throw out of SendBuf, so a return means
// every byte was handed to the system.
void TTcpSocket::SendAll(const void* buffer, size_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    size_t n = SendBuf(p, count);
    p += n;
    count -= n;
  }
}

// Negative limits become 0, no limit. Example: 1500 ms sets a 200 ms system wait, and CheckWait
// fails after the eighth slice reaches 1600; a 150 ms limit sets a 150 ms slice.
void TTcpSocket::SetTimeouts(int receive_ms, int send_ms) {
  receive_ms_ = std::max(receive_ms, 0);
  send_ms_ = std::max(send_ms, 0);
  // The system waits one slice at a time; the calls above add the slices up.
  const int slice_r = receive_ms_ > 0 ? std::min(receive_ms_, kWaitSliceMs) : kWaitSliceMs;
  const int slice_s = send_ms_ > 0 ? std::min(send_ms_, kWaitSliceMs) : kWaitSliceMs;
  // 200 ms becomes {0 s, 200000 µs}.
  timeval r{slice_r / 1000, (slice_r % 1000) * 1000};
  timeval s{slice_s / 1000, (slice_s % 1000) * 1000};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s);
}

void TTcpSocket::SetNoDelay(bool on) {
  int v = on ? 1 : 0;
  // Turns off Nagle's algorithm so small requests leave at once instead of waiting to be merged.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v);
}

// Never waits: bytes already decrypted inside OpenSSL count, since poll cannot see them; poll with
// a zero timeout also reports a closed or failed socket as ready.
bool TTcpSocket::Readable() const {
  if (!connected_) return false;
  if (ssl_ != nullptr && SSL_pending(ssl_) > 0) return true;
  pollfd p{};
  p.fd = fd_;
  p.events = POLLIN;
  return ::poll(&p, 1, 0) > 0;
}

}  // namespace velmora
