// mongo_sink: a server that accepts inserts as fast as a client sends them and keeps
// nothing, for measuring clients (bench/client_compare.sh).
//   mongo_sink [PORT [REPLY_DELAY_MS]]
// Listens on 127.0.0.1 only; PORT 0 (the default) takes a free port. The port is printed
// on the first line of standard output ("port N"). Every reply leaves REPLY_DELAY_MS after
// its request arrived (a distant server): requests that a client sends without waiting
// are answered with the delay paid once, not once each. On SIGTERM or SIGINT the totals
// go to standard output ("documents N", "inserts N", "commands N", "connections N").
//
// It speaks as much of the wire protocol as the clients of the benchmarks ask for:
// OP_QUERY commands on "admin.$cmd" (the legacy handshake) answered with OP_REPLY;
// OP_MSG commands answered with OP_MSG; OP_INSERT counted. "insert" counts its documents,
// whether they come as a document sequence or a "documents" array, and answers n; the
// handshake answers as a writable primary of wire version 13; commands that return a
// cursor get an empty one; anything else gets ok: 1.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "mongo/bson_document.h"

namespace {

using velmora::TBSONDocument;
using velmora::TBSONDocumentRef;
using velmora::TBSONKind;
using velmora::TBSONValue;
using Clock = std::chrono::steady_clock;

constexpr int32_t kOpReply = 1;
constexpr int32_t kOpInsert = 2002;
constexpr int32_t kOpQuery = 2004;
constexpr int32_t kOpMsg = 2013;
constexpr int32_t kMaxMessage = 48000000;
constexpr int32_t kMaxBsonObject = 16 * 1024 * 1024;

std::atomic<long long> g_documents{0};
std::atomic<long long> g_inserts{0};
std::atomic<long long> g_commands{0};
std::atomic<long long> g_connections{0};
std::atomic<int> g_connection_id{0};
std::chrono::milliseconds g_delay{0};

int32_t Int32At(const char* p) {
  uint32_t v = static_cast<uint8_t>(p[0]) | static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(p[3])) << 24;
  return static_cast<int32_t>(v);
}

void AppendInt32(std::string& out, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  const char bytes[4] = {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
                         static_cast<char>(u >> 24)};
  out.append(bytes, 4);
}

bool ReadFull(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t got = ::recv(fd, p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteFull(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    p += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

// Counts the documents of a "documents" document sequence (kind 1 section) laid out in
// [p, end); -1 when the sequence is damaged.
long long CountSequence(const char* p, const char* end) {
  long long count = 0;
  while (p < end) {
    if (end - p < 5) return -1;
    const int32_t size = Int32At(p);
    if (size < 5 || size > end - p) return -1;
    p += size;
    ++count;
  }
  return count;
}

// The answer of the sink to one command; `documents` is what a document sequence of the
// same message brought.
TBSONDocumentRef Answer(const TBSONDocument& command, const std::string& ns_db, long long sequence_documents) {
  auto reply = TBSONDocument::Create();
  std::string name = command.FirstKey();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "insert") {
    long long n = sequence_documents;
    const TBSONValue& docs = command.Get_Item("documents");
    if (docs.Kind() == TBSONKind::Array) n += static_cast<long long>(docs.AsArray().size());
    g_documents += n;
    ++g_inserts;
    reply->Set_Item("n", TBSONValue(static_cast<int32_t>(n)));
  } else if (name == "hello" || name == "ismaster") {
    ++g_commands;
    reply->Set_Item("helloOk", TBSONValue(true));
    reply->Set_Item("ismaster", TBSONValue(true));
    reply->Set_Item("isWritablePrimary", TBSONValue(true));
    reply->Set_Item("maxBsonObjectSize", TBSONValue(kMaxBsonObject));
    reply->Set_Item("maxMessageSizeBytes", TBSONValue(kMaxMessage));
    reply->Set_Item("maxWriteBatchSize", TBSONValue(int32_t{100000}));
    reply->Set_Item("localTime", TBSONValue::DateTime(velmora::kUnixEpochDays +
                                                      std::chrono::duration<double>(
                                                          std::chrono::system_clock::now().time_since_epoch())
                                                              .count() /
                                                          86400.0));
    reply->Set_Item("connectionId", TBSONValue(int32_t{++g_connection_id}));
    reply->Set_Item("minWireVersion", TBSONValue(int32_t{0}));
    reply->Set_Item("maxWireVersion", TBSONValue(int32_t{13}));
    reply->Set_Item("readOnly", TBSONValue(false));
  } else if (name == "buildinfo") {
    ++g_commands;
    reply->Set_Item("version", TBSONValue("5.0.0"));
    reply->Set_Item("versionArray", TBSONValue(velmora::TBSONArray{TBSONValue(int32_t{5}), TBSONValue(int32_t{0}),
                                                                   TBSONValue(int32_t{0}), TBSONValue(int32_t{0})}));
    reply->Set_Item("maxBsonObjectSize", TBSONValue(kMaxBsonObject));
  } else if (name == "listcollections" || name == "listindexes" || name == "find" || name == "aggregate") {
    ++g_commands;
    std::string collection = name == "listcollections" ? "$cmd.listCollections" : "";
    const TBSONValue& target = command.Get_Item(command.FirstKey());
    if (collection.empty() && target.Kind() == TBSONKind::Text) collection = target.AsText();
    auto cursor = TBSONDocument::Create();
    cursor->Set_Item("id", TBSONValue(int64_t{0}));
    cursor->Set_Item("ns", TBSONValue(ns_db + "." + collection));
    cursor->Set_Item("firstBatch", TBSONValue(velmora::TBSONArray{}));
    reply->Set_Item("cursor", TBSONValue(cursor));
  } else {
    ++g_commands;
  }
  reply->Set_Item("ok", TBSONValue(1.0));
  return reply;
}

std::string DatabaseOf(const TBSONDocument& command, std::string_view fallback) {
  const TBSONValue& db = command.Get_Item("$db");
  return db.Kind() == TBSONKind::Text ? db.AsText() : std::string(fallback);
}

// Builds the reply message (header included) to the request `request_id`.
std::string ReplyMessage(int32_t opcode, int32_t request_id, TBSONDocument& body) {
  std::string out;
  AppendInt32(out, 0);
  AppendInt32(out, request_id);  // our own request id: any will do
  AppendInt32(out, request_id);
  AppendInt32(out, opcode);
  if (opcode == kOpReply) {
    AppendInt32(out, 0);       // response flags
    out.append(8, '\0');       // cursor id
    AppendInt32(out, 0);       // starting from
    AppendInt32(out, 1);       // number returned
  } else {
    AppendInt32(out, 0);  // flag bits
    out.push_back('\0');  // section kind 0
  }
  out += body.SaveToBytes();
  const auto size = static_cast<uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>(size >> (8 * i));
  return out;
}

// Handles one message; returns the reply to send ("" when none is due).
std::string Handle(int32_t request_id, int32_t opcode, const char* p, const char* end) {
  if (opcode == kOpMsg) {
    if (end - p < 5) throw std::runtime_error("OP_MSG too short");
    const int32_t flags = Int32At(p);
    p += 4;
    if (flags & 1) end -= 4;  // a checksum ends the message
    TBSONDocument body;
    bool have_body = false;
    long long sequence = 0;
    while (p < end) {
      const char kind = *p++;
      if (kind == 0) {
        if (end - p < 5) throw std::runtime_error("body section too short");
        const int32_t size = Int32At(p);
        if (size < 5 || size > end - p) throw std::runtime_error("body section of a wrong size");
        body.LoadFromBytes(p, static_cast<size_t>(size));
        have_body = true;
        p += size;
      } else if (kind == 1) {
        if (end - p < 4) throw std::runtime_error("document sequence too short");
        const int32_t size = Int32At(p);
        if (size < 5 || size > end - p) throw std::runtime_error("document sequence of a wrong size");
        const char* name_end = static_cast<const char*>(std::memchr(p + 4, 0, static_cast<size_t>(size - 4)));
        if (name_end == nullptr) throw std::runtime_error("document sequence without a name");
        const long long n = CountSequence(name_end + 1, p + size);
        if (n < 0) throw std::runtime_error("damaged document sequence");
        sequence += n;
        p += size;
      } else {
        throw std::runtime_error("unknown section kind " + std::to_string(kind));
      }
    }
    if (!have_body) throw std::runtime_error("OP_MSG without a body");
    TBSONDocumentRef reply = Answer(body, DatabaseOf(body, "admin"), sequence);
    if (flags & 2) return {};  // moreToCome: the client wants no answer
    return ReplyMessage(kOpMsg, request_id, *reply);
  }
  if (opcode == kOpQuery) {
    if (end - p < 4) throw std::runtime_error("OP_QUERY too short");
    p += 4;  // flags
    const char* ns_end = static_cast<const char*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    if (ns_end == nullptr || end - ns_end < 1 + 8 + 5) throw std::runtime_error("OP_QUERY without a query");
    const std::string ns(p, ns_end);
    p = ns_end + 1 + 8;  // skip, return
    const int32_t size = Int32At(p);
    if (size < 5 || size > end - p) throw std::runtime_error("OP_QUERY document of a wrong size");
    TBSONDocument query;
    query.LoadFromBytes(p, static_cast<size_t>(size));
    // A command may come wrapped as {$query: {...}, $readPreference: ...}.
    const TBSONValue& inner = query.Get_Item("$query");
    const TBSONDocument& command = inner.IsDocument() ? *inner.AsDocument() : query;
    const std::string db = ns.substr(0, ns.find('.'));
    TBSONDocumentRef reply = Answer(command, db, 0);
    return ReplyMessage(kOpReply, request_id, *reply);
  }
  if (opcode == kOpInsert) {
    if (end - p < 4) throw std::runtime_error("OP_INSERT too short");
    p += 4;
    const char* ns_end = static_cast<const char*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    if (ns_end == nullptr) throw std::runtime_error("OP_INSERT without a collection");
    const long long n = CountSequence(ns_end + 1, end);
    if (n < 0) throw std::runtime_error("damaged OP_INSERT documents");
    g_documents += n;
    ++g_inserts;
    return {};
  }
  throw std::runtime_error("unsupported opcode " + std::to_string(opcode));
}

// Sends the replies of one connection, each when it is due.
class ReplyQueue {
 public:
  void Push(std::string message) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(Item{Clock::now() + g_delay, std::move(message)});
    ready_.notify_one();
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    ready_.notify_one();
  }
  // Runs until closed and drained, or until the client stops reading.
  void Run(int fd) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return closed_ || !items_.empty(); });
      if (items_.empty()) return;
      Item item = std::move(items_.front());
      items_.pop_front();
      lock.unlock();
      std::this_thread::sleep_until(item.due);
      const bool sent = WriteFull(fd, item.message.data(), item.message.size());
      lock.lock();
      if (!sent) return;
    }
  }

 private:
  struct Item {
    Clock::time_point due;
    std::string message;
  };
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Item> items_;
  bool closed_ = false;
};

void Serve(int fd) {
  ++g_connections;
  ReplyQueue replies;
  std::thread writer([&] { replies.Run(fd); });
  std::string message;
  char header[16];
  try {
    while (ReadFull(fd, header, sizeof header)) {
      const int32_t length = Int32At(header);
      if (length < 16 || length > kMaxMessage) throw std::runtime_error("message of " + std::to_string(length) + " bytes");
      message.resize(static_cast<size_t>(length) - 16);
      if (!ReadFull(fd, message.data(), message.size())) break;
      std::string reply = Handle(Int32At(header + 4), Int32At(header + 12), message.data(),
                                 message.data() + message.size());
      if (!reply.empty()) replies.Push(std::move(reply));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "mongo_sink: connection dropped: %s\n", error.what());
  }
  replies.Close();
  ::shutdown(fd, SHUT_RD);
  writer.join();
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const int port = argc > 1 ? std::atoi(argv[1]) : 0;
  g_delay = std::chrono::milliseconds(argc > 2 ? std::atoi(argv[2]) : 0);
  if (argc > 3 || port < 0 || port > 65535 || g_delay.count() < 0) {
    std::fprintf(stderr, "usage: mongo_sink [PORT [REPLY_DELAY_MS]]\n");
    return 2;
  }
  // The signals are taken by sigwait below, in this thread only.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t address_size = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &address_size) != 0) {
    std::fprintf(stderr, "mongo_sink: cannot listen on 127.0.0.1:%d: %s\n", port, std::strerror(errno));
    return 1;
  }
  std::printf("port %d\n", ntohs(address.sin_port));
  std::fflush(stdout);

  std::thread([listener, yes] {
    for (;;) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) continue;
        return;
      }
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      std::thread(Serve, fd).detach();
    }
  }).detach();

  int signal_number = 0;
  sigwait(&stop, &signal_number);
  std::printf("documents %lld\ninserts %lld\ncommands %lld\nconnections %lld\n", g_documents.load(),
              g_inserts.load(), g_commands.load(), g_connections.load());
  std::fflush(stdout);
  // Connections still open are simply dropped with the process.
  std::_Exit(0);
}
