#include "mongo/mongo_client.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

#include "mongo/bson_validate.h"
#include "platform/byte_order.h"

namespace velmora {

namespace {

constexpr size_t kPiece = 65536;
// Replies are never larger than the server's message limit; this bounds what a peer can
// make the client allocate before the handshake has told the real limit.
constexpr int64_t kReplyLimitFloor = 48000000;
constexpr int32_t kDefaultWriteBatchSize = 1000;
constexpr const char* kInterruptedText = "MongoClient: stopped while waiting for the server's reply";

int32_t LoadInt32(const uint8_t* p) { return static_cast<int32_t>(Le32(p)); }
int64_t LoadInt64(const uint8_t* p) { return static_cast<int64_t>(Le64(p)); }

// A view of one element in a validated BSON document.
struct RawElement {
  uint8_t type = 0;
  size_t value = 0;  // offset of the value in the buffer
};

// Size of the value of a validated element.
size_t ValueSize(const uint8_t* d, uint8_t type, size_t at) {
  switch (type) {
    case 0x01: case 0x09: case 0x11: case 0x12: return 8;
    case 0x02: case 0x0D: case 0x0E: return 4 + static_cast<size_t>(LoadInt32(d + at));
    case 0x03: case 0x04: case 0x0F: return static_cast<size_t>(LoadInt32(d + at));
    case 0x05: return 5 + static_cast<size_t>(LoadInt32(d + at));
    case 0x07: return 12;
    case 0x08: return 1;
    case 0x0B: {
      size_t p = at;
      p += std::strlen(reinterpret_cast<const char*>(d + p)) + 1;
      p += std::strlen(reinterpret_cast<const char*>(d + p)) + 1;
      return p - at;
    }
    case 0x0C: return 4 + static_cast<size_t>(LoadInt32(d + at)) + 12;
    case 0x10: return 4;
    case 0x13: return 16;
    default: return 0;
  }
}

// Finds a top-level key of the validated document at doc.
bool FindElement(const uint8_t* d, size_t doc, const char* key, RawElement& out) {
  size_t end = doc + static_cast<size_t>(LoadInt32(d + doc)) - 1;
  size_t p = doc + 4;
  while (p < end) {
    uint8_t type = d[p++];
    const char* k = reinterpret_cast<const char*>(d + p);
    size_t klen = std::strlen(k);
    p += klen + 1;
    if (std::strcmp(k, key) == 0) {
      out.type = type;
      out.value = p;
      return true;
    }
    p += ValueSize(d, type, p);
  }
  return false;
}

std::string DescribeText(const TBSONValue& v) {
  if (v.Kind() == TBSONKind::Text) return v.AsText();
  if (v.IsNumber()) return std::to_string(v.ToInt64());
  return std::string();
}

TBSONDocumentRef ClientMetadata(const std::string& app_name) {
  auto meta = TBSONDocument::Create();
  if (!app_name.empty()) meta->Set_Item("application", TBSONValue(BuildBSON({"name", app_name})));
  meta->Set_Item("driver", TBSONValue(BuildBSON({"name", "velmora", "version", "1.0"})));
  utsname u;
  std::string os_name = "Linux";
  std::string arch;
  if (uname(&u) == 0) {
    os_name = u.sysname;
    arch = u.machine;
  }
  auto os = BuildBSON({"type", os_name});
  if (!arch.empty()) os->Set_Item("architecture", TBSONValue(arch));
  meta->Set_Item("os", TBSONValue(os));
  return meta;
}

}  // namespace

// ---- client -------------------------------------------------------------------------

TMongoClient::TMongoClient(std::string database) : Namespace(std::move(database)), msg_(65536) {}

TMongoClient::~TMongoClient() = default;

bool TMongoClient::Connected() const { return socket_ != nullptr && socket_->Connected(); }

bool TMongoClient::ReplyWaiting() const { return Connected() && socket_->Readable(); }

void TMongoClient::Close() {
  if (socket_) socket_->Disconnect();
  socket_.reset();
}

void TMongoClient::Abort() {
  if (socket_) socket_->Abort();
}

TMongoClientUse::TMongoClientUse(TMongoClient& client, bool shortWait)
    : client_(client), lock_(client.RequestLock(), client.ReplyLock()), shortWait_(shortWait) {
  if (!client_.Connected()) throw EMongoNotConnected("MongoClient: not connected");
  if (shortWait_) client_.UseConnectTimeout();
}

TMongoClientUse::~TMongoClientUse() {
  if (shortWait_) client_.UseReplyTimeout();
}

void TMongoClient::Open(const std::string& host, int port) { Open(host, port, options_); }

void TMongoClient::Open(const std::string& host, int port, const TMongoClientOptions& options) {
  std::lock_guard<std::recursive_mutex> lock(request_lock_);
  options_ = options;
  Close();
  queue_.clear();
  socket_ = std::make_unique<TTcpSocket>();
  socket_->Connect(host, port, options_.ConnectTimeoutMs);
  if (!socket_->Connected())
    throw EMongoConnectFailed("MongoClient: failed to connect to \"" + host + ":" + std::to_string(port) + "\"");
  socket_->SetNoDelay(true);
  // The TLS handshake and the first exchange are part of connecting: a server that
  // accepts but never answers is given up after the connect time-out.
  socket_->SetTimeouts(options_.ConnectTimeoutMs, options_.ConnectTimeoutMs);
  if (options_.Tls.Enabled) socket_->StartTls(options_.Tls, host);
  try {
    Handshake();
  } catch (...) {
    Close();  // a client whose handshake failed is not usable
    throw;
  }
  UseReplyTimeout();
}

void TMongoClient::UseConnectTimeout() {
  if (socket_) socket_->SetTimeouts(options_.ConnectTimeoutMs, options_.ConnectTimeoutMs);
}

void TMongoClient::UseReplyTimeout() {
  if (socket_) socket_->SetTimeouts(options_.ReplyTimeoutMs, options_.ReplyTimeoutMs);
}

int TMongoClient::WaitTimeout() const { return socket_ ? socket_->ReceiveTimeout() : options_.ReplyTimeoutMs; }

void TMongoClient::Handshake() {
  // The first message goes as OP_QUERY on admin.$cmd, which every server understands.
  max_wire_version_ = 0;
  std::string saved = Namespace;
  Namespace = "admin";
  try {
    TBSONDocumentRef reply;
    for (const char* name : {"hello", "isMaster"}) {
      auto cmd = TBSONDocument::Create();
      cmd->Set_Item(name, TBSONValue(int32_t{1}));
      cmd->Set_Item("helloOk", TBSONValue(true));
      cmd->Set_Item("client", TBSONValue(ClientMetadata(options_.AppName)));
      if (!options_.HandshakeUser.empty()) cmd->Set_Item("saslSupportedMechs", TBSONValue(options_.HandshakeUser));
      reply = Get("$cmd", cmd);
      if (reply->Get_Item("ok").EqualsOne()) break;
    }
    Namespace = saved;
    if (!reply->Get_Item("ok").EqualsOne()) {
      const TBSONValue& err = reply->Get_Item("errmsg");
      throw EMongoCommandError("MongoClient: handshake refused" +
                               (err.Kind() == TBSONKind::Text ? ": " + err.AsText() : std::string()));
    }
    auto int_of = [&](const char* key, int32_t fallback) {
      const TBSONValue& v = reply->Get_Item(key);
      if (!v.IsNumber()) return fallback;
      int64_t x = v.ToInt64();
      return x > 0 && x < INT32_MAX ? static_cast<int32_t>(x) : fallback;
    };
    max_wire_version_ = reply->Get_Item("maxWireVersion").IsNumber()
                            ? static_cast<int32_t>(reply->Get_Item("maxWireVersion").ToInt64())
                            : 0;
    max_bson_object_size_ = int_of("maxBsonObjectSize", 16 * 1024 * 1024);
    max_message_size_ = int_of("maxMessageSizeBytes", 48000000);
    max_write_batch_size_ = int_of("maxWriteBatchSize", kDefaultWriteBatchSize);
    sasl_supported_mechs_.clear();
    const TBSONValue& mechs = reply->Get_Item("saslSupportedMechs");
    if (mechs.Kind() == TBSONKind::Array)
      for (const TBSONValue& m : mechs.AsArray())
        if (m.Kind() == TBSONKind::Text) sasl_supported_mechs_.push_back(m.AsText());
  } catch (...) {
    Namespace = saved;
    throw;
  }
}

void TMongoClient::Broken(const std::string& message) {
  if (socket_) socket_->Disconnect();
  throw EMongoException(message);
}

void TMongoClient::OpenMsg(int32_t opcode, int32_t flags, const std::string* collection) {
  if (!Connected()) throw EMongoNotConnected("MongoClient: not connected");
  msg_.Reset();
  msg_.WriteInt32(0);  // length
  msg_.WriteInt32(0);  // request id
  msg_.WriteInt32(0);  // response to
  msg_.WriteInt32(opcode);
  msg_.WriteInt32(flags);
  if (opcode != kOpKillCursors && opcode != kOpMsg && collection != nullptr)
    msg_.WriteCString(Namespace + "." + *collection);
}

void TMongoClient::CheckOutgoingSize(size_t size) const {
  if (size > static_cast<size_t>(max_message_size_))
    throw EMongoException("MongoClient: message of " + std::to_string(size) + " bytes exceeds the server's limit of " +
                          std::to_string(max_message_size_) + " bytes");
}

int32_t TMongoClient::CloseMsg(TMemoryStream* reply) {
  int32_t id = next_request_id_;
  next_request_id_ = next_request_id_ == INT32_MAX ? 1 : next_request_id_ + 1;
  size_t length = msg_.Position();
  CheckOutgoingSize(length);
  if (reply != nullptr) {
    bool placed = false;
    for (QueueEntry& e : queue_)
      if (e.id == 0) {
        e = QueueEntry{id, reply};
        placed = true;
        break;
      }
    if (!placed) {
      if (queue_.size() == queue_.capacity()) queue_.reserve(queue_.size() + 4);
      queue_.push_back(QueueEntry{id, reply});
    }
  }
  msg_.PatchInt32(0, static_cast<int32_t>(length));
  msg_.PatchInt32(4, id);
  try {
    socket_->SendAll(msg_.Data(), length);
  } catch (const ETcpSocketTimeout&) {
    for (QueueEntry& e : queue_)
      if (e.id == id) e = QueueEntry{};
    Broken("MongoClient: request not accepted within " + std::to_string(WaitTimeout()) + " ms");
  } catch (const ETcpSocketInterrupted&) {
    for (QueueEntry& e : queue_)
      if (e.id == id) e = QueueEntry{};
    Broken(kInterruptedText);
  } catch (...) {
    for (QueueEntry& e : queue_)
      if (e.id == id) e = QueueEntry{};
    throw;
  }
  return id;
}

void TMongoClient::ReadMsg(int32_t request_id) {
  std::lock_guard<std::recursive_mutex> lock(reply_lock_);
  QueueEntry* mine = nullptr;
  for (QueueEntry& e : queue_)
    if (e.id == request_id) mine = &e;
  if (mine == nullptr) throw EMongoException("MongoClient: ReadMsg called on not queued requestID");
  if (mine->stream == nullptr) {
    *mine = QueueEntry{};
    return;
  }
  auto forget_mine = [&] {
    for (QueueEntry& e : queue_)
      if (e.id == request_id) e = QueueEntry{};
  };
  if (!Connected()) {
    forget_mine();
    throw EMongoNotConnected("MongoClient: not connected");
  }
  const int64_t limit = std::max<int64_t>(kReplyLimitFloor, max_message_size_) + 16 * 1024 * 1024;
  try {
    for (;;) {
      uint8_t header[16];
      size_t got = 0;
      while (got < 16) {
        size_t n = socket_->ReceiveBuf(header + got, 16 - got);
        if (n == 0) Broken("MongoClient: invalid response");
        got += n;
      }
      int32_t length = LoadInt32(header);
      int32_t response_to = LoadInt32(header + 8);
      if (length < 16 || length > limit)
        Broken("MongoClient: invalid response length " + std::to_string(length));
      QueueEntry* target = nullptr;
      for (QueueEntry& e : queue_)
        if (e.id != 0 && e.id == response_to) target = &e;
      if (target == nullptr || target->stream == nullptr) {
        // Drain the rest and report it.
        uint8_t sink[4096];
        size_t left = static_cast<size_t>(length) - 16;
        while (left > 0) {
          size_t n = socket_->ReceiveBuf(sink, std::min(left, sizeof sink));
          if (n == 0) break;
          left -= n;
        }
        throw EMongoTransferError("MongoClient: unexpected response, requestID:" + std::to_string(response_to));
      }
      TMemoryStream* stream = target->stream;
      target->stream = nullptr;
      // The entry of a reply that nobody waits for, or of the one awaited, is done with.
      if (response_to == request_id || target->discard) *target = QueueEntry{};
      stream->Reset();
      stream->Write(header, 16);
      size_t left = static_cast<size_t>(length) - 16;
      // Grow the stream only as data arrives, so a false length cannot make it huge.
      while (left > 0) {
        size_t piece = std::min(left, kPiece);
        size_t at = stream->Size();
        stream->Resize(at + piece);
        size_t n = socket_->ReceiveBuf(stream->Data() + at, piece);
        stream->Resize(at + n);
        if (n == 0) Broken("MongoClient: response aborted");
        left -= n;
      }
      int32_t opcode = LoadInt32(header + 12);
      size_t body = stream->Size();
      if (opcode == kOpReply) {
        body = stream->Size() < 36 ? stream->Size() : 36;
      } else if (opcode == kOpMsg) {
        // flags, then the body section (kind 0) holding one document.
        if (stream->Size() >= 21 + 5 && stream->Data()[20] == 0) body = 21;
      } else {
        Broken("MongoClient: unsupported reply opcode " + std::to_string(opcode));
      }
      stream->Seek(body);
      if (response_to == request_id) return;
    }
  } catch (const ETcpSocketTimeout&) {
    forget_mine();
    Broken("MongoClient: no response within " + std::to_string(WaitTimeout()) + " ms");
  } catch (const ETcpSocketInterrupted&) {
    forget_mine();
    Broken(kInterruptedText);
  } catch (...) {
    forget_mine();
    throw;
  }
}

void TMongoClient::WriteCommandBody(TBSONDocument& command, const std::string& database) {
  msg_.Write("\0", 1);  // section kind 0
  size_t start = msg_.Position();
  command.Save(msg_);
  // Append "$db" in place of the terminating zero byte.
  msg_.Seek(msg_.Position() - 1);
  msg_.Write("\x02$db", 5);
  msg_.WriteInt32(static_cast<int32_t>(database.size() + 1));
  msg_.WriteCString(database);
  msg_.Write("\0", 1);
  int32_t len = static_cast<int32_t>(msg_.Position() - start);
  if (len > max_bson_object_size_ + 16 * 1024)
    throw EMongoException("MongoClient: command of " + std::to_string(len) + " bytes exceeds the server's limit of " +
                          std::to_string(max_bson_object_size_) + " bytes");
  msg_.PatchInt32(start, len);
}

namespace {

// Loads the body document of a reply in stream, checking it before reading it.
TBSONDocumentRef LoadReplyBody(TMemoryStream& s) {
  size_t at = s.Position();
  if (s.Size() - at < 5) throw EMongoException("MongoClient: invalid response");
  int32_t len = LoadInt32(s.Data() + at);
  if (len < 5 || static_cast<size_t>(len) > s.Size() - at) throw EMongoException("MongoClient: invalid response");
  TBSONValidateOptions o;
  o.check_utf8 = false;
  TBSONValidation v = ValidateBSON(s.Data() + at, static_cast<size_t>(len), o);
  if (!v.ok) throw EMongoException("MongoClient: invalid response: " + v.message);
  auto doc = TBSONDocument::Create();
  doc->Load(s);
  return doc;
}

}  // namespace

TBSONDocumentRef TMongoClient::LegacyReply(TMemoryStream& reply_stream) {
  int32_t flags = reply_stream.Size() >= 20 ? reply_stream.Int32At(16) : 0;
  int32_t returned = reply_stream.Size() >= 36 ? reply_stream.Int32At(32) : 0;
  if (flags & 1) throw EMongoQueryError("MongoClient.Get: cursor not found");
  if (returned == 0) throw EMongoQueryError("MongoClient.Get: no documents returned");
  auto reply = TBSONDocument::Create();
  reply->Load(reply_stream);
  if (flags & 2) throw EMongoQueryError("MongoClient.Get: " + DescribeText(reply->Get_Item("$err")));
  return reply;
}

TBSONDocumentRef TMongoClient::Command(TBSONDocument& command, const std::string& database) {
  std::lock_guard<std::recursive_mutex> lock(request_lock_);
  if (!UsesOpMsg()) {
    std::string saved = Namespace;
    Namespace = database;
    try {
      static const std::string kCmd = "$cmd";
      OpenMsg(kOpQuery, 0, &kCmd);
    } catch (...) {
      Namespace = saved;
      throw;
    }
    Namespace = saved;
    msg_.WriteInt32(0);
    msg_.WriteInt32(1);
    command.Save(msg_);
    int32_t id = CloseMsg(&msg_);
    ReadMsg(id);
    return LegacyReply(msg_);
  }
  OpenMsg(kOpMsg, 0, nullptr);
  WriteCommandBody(command, database);
  int32_t id = CloseMsg(&msg_);
  ReadMsg(id);
  return LoadReplyBody(msg_);
}

TBSONDocumentRef TMongoClient::Get(const std::string& collection, const TBSONDocumentRef& query,
                                   const TBSONDocumentRef& selector) {
  std::lock_guard<std::recursive_mutex> lock(request_lock_);
  if (!UsesOpMsg()) {
    OpenMsg(kOpQuery, 0, &collection);
    msg_.WriteInt32(0);  // number to skip
    msg_.WriteInt32(1);  // number to return
    if (query) {
      query->Save(msg_);
    } else {
      msg_.WriteInt32(5);
      msg_.Write("\0", 1);
    }
    if (selector) selector->Save(msg_);
    int32_t id = CloseMsg(&msg_);
    ReadMsg(id);
    return LegacyReply(msg_);
  }
  if (collection == "$cmd") {
    TBSONDocumentRef cmd = query ? query : TBSONDocument::Create();
    return Command(*cmd, Namespace);
  }
  auto find = TBSONDocument::Create();
  find->Set_Item("find", TBSONValue(collection));
  find->Set_Item("filter", TBSONValue(query ? query : TBSONDocument::Create()));
  if (selector) find->Set_Item("projection", TBSONValue(selector));
  find->Set_Item("limit", TBSONValue(int32_t{1}));
  find->Set_Item("singleBatch", TBSONValue(true));
  TBSONDocumentRef reply = Command(*find, Namespace);
  if (!reply->Get_Item("ok").EqualsOne())
    throw EMongoQueryError("MongoClient.Get: " + DescribeText(reply->Get_Item("errmsg")));
  const TBSONValue& cursor = reply->Get_Item("cursor");
  if (cursor.IsDocument()) {
    const TBSONValue& batch = cursor.AsDocument()->Get_Item("firstBatch");
    if (batch.Kind() == TBSONKind::Array && !batch.AsArray().empty() && batch.AsArray()[0].IsDocument())
      return batch.AsArray()[0].AsDocument();
  }
  throw EMongoQueryError("MongoClient.Get: no documents returned");
}

void CheckCommandReply(const TBSONDocument& command, const TBSONDocument& reply) {
  if (reply.Get_Item("ok").EqualsOne()) return;
  std::string message;
  try {
    const TBSONValue& err = reply.Get_Item("errmsg");
    if (err.IsNull())
      message = "Unspecified error with \"" + command.FirstKey() + "\"";
    else
      message = "Command \"" + command.FirstKey() + "\" failed: " + DescribeText(err);
  } catch (...) {
    throw EMongoCommandError("Command failed");
  }
  throw EMongoCommandError(message);
}

TBSONDocumentRef TMongoClient::RunCommand(const TBSONDocumentRef& command) {
  TBSONDocumentRef reply = Get("$cmd", command);
  CheckCommandReply(*command, *reply);
  return reply;
}

bool TMongoClient::Ping() {
  std::lock_guard<std::recursive_mutex> lock(request_lock_);
  std::string saved = Namespace;
  bool ok = false;
  try {
    Namespace = "admin";
    ok = Get("$cmd", BuildBSON({"ping", int32_t{1}}))->Get_Item("ok").EqualsOne();
  } catch (...) {
    ok = false;
  }
  Namespace = saved;
  return ok;
}

// ---- inserts ------------------------------------------------------------------------

namespace {

void ReadWriteErrors(const TBSONDocument& reply, const std::vector<size_t>& indexes, TMongoInsertResult& result) {
  const TBSONValue& n = reply.Get_Item("n");
  if (n.IsNumber()) result.Inserted += n.ToInt64();
  const TBSONValue& modified = reply.Get_Item("nModified");
  if (modified.IsNumber()) result.Modified += modified.ToInt64();
  const TBSONValue& upserted = reply.Get_Item("upserted");
  if (upserted.Kind() == TBSONKind::Array) result.Upserted += static_cast<int64_t>(upserted.AsArray().size());
  const TBSONValue& errors = reply.Get_Item("writeErrors");
  if (errors.Kind() == TBSONKind::Array) {
    for (const TBSONValue& e : errors.AsArray()) {
      if (!e.IsDocument()) continue;
      const TBSONDocument& d = *e.AsDocument();
      TMongoWriteError w;
      int64_t i = d.Get_Item("index").ToInt64();
      w.Index = i >= 0 && static_cast<size_t>(i) < indexes.size() ? static_cast<int64_t>(indexes[static_cast<size_t>(i)]) : i;
      w.Code = static_cast<int32_t>(d.Get_Item("code").ToInt64());
      w.Message = DescribeText(d.Get_Item("errmsg"));
      result.WriteErrors.push_back(std::move(w));
    }
  }
  const TBSONValue& wce = reply.Get_Item("writeConcernError");
  if (wce.IsDocument()) {
    std::string m = DescribeText(wce.AsDocument()->Get_Item("errmsg"));
    result.WriteConcernError = m.empty() ? "write concern error" : m;
  }
}

}  // namespace

void TMongoClient::Insert(const std::string& collection, const TBSONDocumentRef& doc) {
  if (!doc) throw EMongoException("MongoClient.Insert: Doc required");
  TMongoInsertResult r = Insert(collection, std::vector<TBSONDocumentRef>{doc}, true);
  if (!r.WriteErrors.empty())
    throw EMongoWriteError("MongoClient.Insert: " + r.WriteErrors[0].Message, r.WriteErrors[0].Code);
  if (!r.WriteConcernError.empty()) throw EMongoWriteError("MongoClient.Insert: " + r.WriteConcernError, 64);
}

TMongoInsertResult TMongoClient::Insert(const std::string& collection, const std::vector<TBSONDocumentRef>& docs,
                                        bool ordered) {
  return WriteMany("insert", "documents", collection, docs, ordered);
}

TMongoInsertResult TMongoClient::Update(const std::string& collection,
                                        const std::vector<TBSONDocumentRef>& statements, bool ordered) {
  return WriteMany("update", "updates", collection, statements, ordered);
}

TMongoInsertResult TMongoClient::Insert(const std::string& collection, const BsonDocumentBatch& batch, bool ordered) {
  MongoWriteTicket ticket = StartInsert(collection, batch, ordered);
  return FinishInsert(ticket);
}

TMongoInsertResult TMongoClient::Update(const std::string& collection, const BsonDocumentBatch& statements,
                                        bool ordered) {
  MongoWriteTicket ticket = StartUpdate(collection, statements, ordered);
  return FinishInsert(ticket);
}

MongoWriteTicket TMongoClient::StartInsert(const std::string& collection, const BsonDocumentBatch& batch,
                                           bool ordered) {
  return StartWrite("insert", "documents", collection, batch, nullptr, ordered);
}

MongoWriteTicket TMongoClient::StartUpdate(const std::string& collection, const BsonDocumentBatch& statements,
                                           bool ordered) {
  return StartWrite("update", "updates", collection, statements, nullptr, ordered);
}

TMongoInsertResult TMongoClient::WriteMany(const char* command, const char* list, const std::string& collection,
                                           const std::vector<TBSONDocumentRef>& docs, bool ordered) {
  for (const TBSONDocumentRef& d : docs)
    if (!d) throw EMongoException(std::string("MongoClient.") + command + ": Doc required");
  std::lock_guard<std::recursive_mutex> lock(request_lock_);
  if (docs.empty()) return TMongoInsertResult{};
  // Everything is encoded before anything is sent: a document that cannot be encoded
  // stops the write before the server has seen any of it.
  auto owned = std::make_unique<BsonDocumentBatch>();
  for (const TBSONDocumentRef& d : docs) owned->AppendTopLevel(*d);
  const BsonDocumentBatch& batch = *owned;
  MongoWriteTicket ticket = StartWrite(command, list, collection, batch, std::move(owned), ordered);
  return FinishInsert(ticket);
}

// ---- writes in flight ---------------------------------------------------------------

struct MongoWriteTicket::State {
  // One command sent and not yet answered: the batch indexes of its documents.
  struct Piece {
    int32_t id = 0;
    std::vector<size_t> indexes;
    std::unique_ptr<TMemoryStream> reply;
  };

  TMongoClient* client = nullptr;
  const char* command = "";
  const char* list = "";
  std::string collection;
  bool ordered = true;
  const BsonDocumentBatch* batch = nullptr;
  std::unique_ptr<BsonDocumentBatch> owned;  // the encoded documents of a document list
  TBSONDocumentRef header;                   // command name, "ordered", "writeConcern"
  size_t next = 0;                           // the first document not yet sent
  bool stopped = false;                      // an ordered write met a refusal
  TMongoInsertResult result;
  std::deque<Piece> inflight;
  std::vector<std::unique_ptr<TMemoryStream>> spare;  // reply streams to use again
};

MongoWriteTicket::MongoWriteTicket() = default;
MongoWriteTicket::MongoWriteTicket(std::unique_ptr<State> state) : state_(std::move(state)) {}
MongoWriteTicket::MongoWriteTicket(MongoWriteTicket&&) noexcept = default;

MongoWriteTicket& MongoWriteTicket::operator=(MongoWriteTicket&& other) noexcept {
  if (this != &other) {
    if (state_ && state_->client) state_->client->ForgetWrites(*state_);
    state_ = std::move(other.state_);
  }
  return *this;
}

MongoWriteTicket::~MongoWriteTicket() {
  if (state_ && state_->client) state_->client->ForgetWrites(*state_);
}

MongoWriteTicket TMongoClient::StartWrite(const char* command, const char* list, const std::string& collection,
                                          const BsonDocumentBatch& batch, std::unique_ptr<BsonDocumentBatch> owned,
                                          bool ordered) {
  std::lock_guard<std::recursive_mutex> lock(request_lock_);
  auto state = std::make_unique<MongoWriteTicket::State>();
  state->client = this;
  state->command = command;
  state->list = list;
  state->collection = collection;
  state->ordered = ordered;
  state->batch = &batch;
  state->owned = std::move(owned);
  state->header = TBSONDocument::Create();
  state->header->Set_Item(command, TBSONValue(collection));
  state->header->Set_Item("ordered", TBSONValue(ordered));
  if (WriteConcern) state->header->Set_Item("writeConcern", TBSONValue(WriteConcern));
  MongoWriteTicket ticket(std::move(state));
  SendWrites(*ticket.state_);
  return ticket;
}

TMongoInsertResult TMongoClient::FinishInsert(MongoWriteTicket& ticket) {
  if (!ticket.state_) throw EMongoException("MongoClient: the write has been finished already");
  std::lock_guard<std::recursive_mutex> lock(request_lock_);
  // The ticket is used up whatever happens here.
  std::unique_ptr<MongoWriteTicket::State> state = std::move(ticket.state_);
  MongoWriteTicket::State& w = *state;
  try {
    while (!w.inflight.empty()) {
      ReceiveWrite(w);
      SendWrites(w);
    }
  } catch (...) {
    ForgetWrites(w);
    throw;
  }
  return std::move(w.result);
}

void TMongoClient::SendWrites(MongoWriteTicket::State& w) {
  // An ordered write must see each reply before it may go on; the commands of an
  // unordered one are independent.
  const size_t window = w.ordered ? 1 : kWritesInFlight;
  while (w.inflight.size() < window && SendWrite(w)) {
  }
}

bool TMongoClient::SendWrite(MongoWriteTicket::State& w) {
  const BsonDocumentBatch& b = *w.batch;
  const size_t count = b.DocumentCount();
  if (w.stopped || w.next >= count) return false;
  const bool op_msg = UsesOpMsg();
  const size_t max_doc = static_cast<size_t>(max_bson_object_size_);
  const size_t max_msg = static_cast<size_t>(max_message_size_);
  const size_t max_count =
      static_cast<size_t>(max_write_batch_size_ > 0 ? max_write_batch_size_ : kDefaultWriteBatchSize);

  // Documents from here on have not been answered (those in flight come first).
  const size_t first_unanswered = w.inflight.empty() ? w.next : w.inflight.front().indexes.front();
  if (!Connected()) {
    if (w.next == 0 && w.inflight.empty()) throw EMongoNotConnected("MongoClient: not connected");
    Unconfirmed(w, first_unanswered, "MongoClient: not connected");
  }

  MongoWriteTicket::State::Piece piece;
  // The documents of the command, as runs of consecutive bytes of the batch.
  std::vector<std::pair<size_t, size_t>> runs;
  size_t total = 0;  // bytes of the documents chosen
  size_t fixed = 0;  // bytes of the message besides them
  if (op_msg) {
    OpenMsg(kOpMsg, 0, nullptr);
    WriteCommandBody(*w.header, Namespace);
    fixed = msg_.Position() + 1 + 4 + std::strlen(w.list) + 1;
  }
  while (w.next < count && piece.indexes.size() < max_count) {
    const size_t size = b.DocumentSize(w.next);
    if (size > max_doc) {
      w.result.WriteErrors.push_back(TMongoWriteError{static_cast<int64_t>(w.next), 10334,
                                                      "document of " + std::to_string(size) +
                                                          " bytes exceeds the server's limit of " +
                                                          std::to_string(max_doc) + " bytes"});
      ++w.next;
      if (w.ordered) {
        w.stopped = true;
        break;
      }
      continue;
    }
    if (!piece.indexes.empty()) {
      // A legacy command is one document; its array elements cost about 16 bytes each.
      if (op_msg ? fixed + total + size > max_msg : total + size + 16 > max_doc) break;
    }
    const size_t offset = b.DocumentOffset(w.next);
    if (!runs.empty() && runs.back().first + runs.back().second == offset)
      runs.back().second += size;
    else
      runs.emplace_back(offset, size);
    total += op_msg ? size : size + 16;
    piece.indexes.push_back(w.next);
    ++w.next;
  }
  if (piece.indexes.empty()) return !w.stopped && w.next < count;

  if (op_msg) {
    msg_.Write("\x01", 1);  // section kind 1: a document sequence
    const size_t seq_start = msg_.Position();
    msg_.WriteInt32(0);
    msg_.WriteCString(w.list);
    for (const auto& [offset, size] : runs) msg_.Write(b.Data() + offset, size);
    msg_.PatchInt32(seq_start, static_cast<int32_t>(msg_.Position() - seq_start));
  } else {
    BsonBuilder cmd(total + 256);
    cmd.BeginDocument();
    cmd.AppendUtf8(w.command, w.collection);
    cmd.BeginArray(w.list);
    for (size_t i : piece.indexes) cmd.AppendDocumentBytes(b.Data() + b.DocumentOffset(i), b.DocumentSize(i));
    cmd.EndArray();
    cmd.AppendBool("ordered", w.ordered);
    if (WriteConcern) cmd.AppendDocument("writeConcern", *WriteConcern);
    cmd.EndDocument();
    static const std::string kCmd = "$cmd";
    OpenMsg(kOpQuery, 0, &kCmd);
    msg_.WriteInt32(0);  // number to skip
    msg_.WriteInt32(1);  // number to return
    msg_.Write(cmd.Data(), cmd.Size());
  }

  if (w.spare.empty()) {
    piece.reply = std::make_unique<TMemoryStream>(4096);
  } else {
    piece.reply = std::move(w.spare.back());
    w.spare.pop_back();
  }
  try {
    piece.id = CloseMsg(piece.reply.get());
  } catch (const std::exception& e) {
    // What was in flight before this command is unconfirmed as well.
    Unconfirmed(w, first_unanswered, e.what());
  }
  w.inflight.push_back(std::move(piece));
  return true;
}

void TMongoClient::ReceiveWrite(MongoWriteTicket::State& w) {
  MongoWriteTicket::State::Piece piece = std::move(w.inflight.front());
  w.inflight.pop_front();
  TBSONDocumentRef reply;
  try {
    ReadMsg(piece.id);
    reply = UsesOpMsg() ? LoadReplyBody(*piece.reply) : LegacyReply(*piece.reply);
  } catch (const std::exception& e) {
    Unconfirmed(w, piece.indexes.front(), e.what());
  }
  piece.reply->Reset();
  w.spare.push_back(std::move(piece.reply));
  CheckCommandReply(*w.header, *reply);
  const size_t errors_before = w.result.WriteErrors.size();
  ReadWriteErrors(*reply, piece.indexes, w.result);
  if (w.ordered && w.result.WriteErrors.size() > errors_before) w.stopped = true;
}

void TMongoClient::Unconfirmed(MongoWriteTicket::State& w, size_t first, const std::string& message) {
  ForgetWrites(w);
  // Refusals the client made itself (documents over the size limit) among the documents
  // whose fate is now unknown are reported as unconfirmed with them.
  TMongoInsertResult answered = std::move(w.result);
  std::erase_if(answered.WriteErrors,
                [&](const TMongoWriteError& x) { return x.Index >= static_cast<int64_t>(first); });
  throw EMongoInsertUnconfirmed(message, first, std::move(answered));
}

void TMongoClient::ForgetWrites(MongoWriteTicket::State& w) {
  std::lock_guard<std::recursive_mutex> lock(request_lock_);
  for (const MongoWriteTicket::State::Piece& p : w.inflight)
    for (QueueEntry& e : queue_)
      if (e.id == p.id && p.id != 0) {
        // A reply that has arrived already is simply let go.
        e = e.stream == nullptr ? QueueEntry{} : QueueEntry{p.id, &discarded_, true};
      }
  w.inflight.clear();
}

// ---- cursor -------------------------------------------------------------------------

TMongoCursor::TMongoCursor(TMongoClient& client) : client_(client), reply_(65536) {}

TMongoCursor::~TMongoCursor() {
  try {
    KillCursor();
  } catch (...) {
    CursorID = 0;
  }
}

void TMongoCursor::ReadReply(int32_t request_id) {
  client_.ReadMsg(request_id);
  batch_index_ = 0;
  batch_size_ = 0;
  if (reply_.Size() < 36) {
    CursorID = 0;
    return;
  }
  int32_t flags = reply_.Int32At(16);
  CursorID = reply_.Int64At(20);
  batch_size_ = reply_.Int32At(32);
  if (batch_size_ < 0) batch_size_ = 0;
  if (flags & 1) {
    CursorID = 0;
    batch_size_ = 0;
    throw EMongoQueryError("MongoClient.Query: cursor not found");
  }
  if (flags & 2) {
    batch_size_ = 0;
    CursorID = 0;
    TBSONDocument err;
    err.Load(reply_);
    throw EMongoQueryError("MongoClient.Query: " + DescribeText(err.Get_Item("$err")));
  }
}

void TMongoCursor::ReadCommandReply(const char* batch_key) {
  batch_index_ = 0;
  batch_size_ = 0;
  size_t at = reply_.Position();
  TBSONDocumentRef check;
  const uint8_t* d = reply_.Data();
  if (reply_.Size() - at < 5) throw EMongoException("MongoClient: invalid response");
  int32_t len = LoadInt32(d + at);
  if (len < 5 || static_cast<size_t>(len) > reply_.Size() - at) throw EMongoException("MongoClient: invalid response");
  TBSONValidateOptions o;
  o.check_utf8 = false;
  TBSONValidation v = ValidateBSON(d + at, static_cast<size_t>(len), o);
  if (!v.ok) throw EMongoException("MongoClient: invalid response: " + v.message);
  RawElement ok;
  bool is_ok = false;
  if (FindElement(d, at, "ok", ok)) {
    if (ok.type == 0x01) {
      double x;
      std::memcpy(&x, d + ok.value, 8);
      is_ok = x == 1.0;
    } else if (ok.type == 0x10) {
      is_ok = LoadInt32(d + ok.value) == 1;
    } else if (ok.type == 0x12) {
      is_ok = LoadInt64(d + ok.value) == 1;
    } else if (ok.type == 0x08) {
      is_ok = d[ok.value] != 0;
    }
  }
  if (!is_ok) {
    CursorID = 0;
    TBSONDocument err;
    reply_.Seek(at);
    err.Load(reply_);
    const TBSONValue& m = err.Get_Item("errmsg");
    throw EMongoQueryError("MongoClient.Query: " + DescribeText(m));
  }
  RawElement cursor, id, batch;
  if (!FindElement(d, at, "cursor", cursor) || cursor.type != 0x03)
    throw EMongoException("MongoClient: invalid response: no cursor");
  CursorID = FindElement(d, cursor.value, "id", id) && id.type == 0x12 ? LoadInt64(d + id.value) : 0;
  if (!FindElement(d, cursor.value, batch_key, batch) || batch.type != 0x04)
    throw EMongoException(std::string("MongoClient: invalid response: no ") + batch_key);
  size_t end = batch.value + static_cast<size_t>(LoadInt32(d + batch.value)) - 1;
  size_t p = batch.value + 4;
  batch_pos_ = p;
  batch_end_ = end;
  int32_t count = 0;
  while (p < end) {
    uint8_t type = d[p++];
    p += std::strlen(reinterpret_cast<const char*>(d + p)) + 1;
    if (type != 0x03) throw EMongoException("MongoClient: invalid response: batch element is not a document");
    p += ValueSize(d, type, p);
    ++count;
  }
  batch_size_ = count;
}

void TMongoCursor::Query(const std::string& collection, const TBSONDocumentRef& query, int32_t flags,
                         const TBSONDocumentRef& selector) {
  KillCursor();
  std::lock_guard<std::recursive_mutex> lock(client_.ReplyLock());
  collection_ = collection;
  TMemoryStream& msg = client_.MessageBuffer();
  if (!client_.UsesOpMsg()) {
    client_.OpenMsg(kOpQuery, flags, &collection);
    msg.WriteInt32(NumberToSkip);
    int32_t to_return = NumberToReturn;
    if (Limit > 0) {
      // A positive number to return is also the limit of a legacy query.
      const int32_t limit = Limit > INT32_MAX ? INT32_MAX : static_cast<int32_t>(Limit);
      to_return = to_return > 0 ? std::min(to_return, limit) : limit;
    }
    msg.WriteInt32(to_return);
    if (Sort) {
      auto wrapped = TBSONDocument::Create();
      wrapped->Set_Item("$query", TBSONValue(query ? query : TBSONDocument::Create()));
      wrapped->Set_Item("$orderby", TBSONValue(Sort));
      wrapped->Save(msg);
    } else if (query) {
      query->Save(msg);
    } else {
      msg.WriteInt32(5);
      msg.Write("\0", 1);
    }
    if (selector) selector->Save(msg);
    int32_t id = client_.CloseMsg(&reply_);
    ReadReply(id);
    return;
  }
  auto find = TBSONDocument::Create();
  find->Set_Item("find", TBSONValue(collection));
  find->Set_Item("filter", TBSONValue(query ? query : TBSONDocument::Create()));
  if (selector) find->Set_Item("projection", TBSONValue(selector));
  if (Sort) find->Set_Item("sort", TBSONValue(Sort));
  if (NumberToSkip > 0) find->Set_Item("skip", TBSONValue(NumberToSkip));
  if (Limit > 0 && NumberToReturn >= 0 && NumberToReturn != 1) find->Set_Item("limit", TBSONValue(Limit));
  if (NumberToReturn == 1 || NumberToReturn < 0) {
    int32_t limit = NumberToReturn < 0 ? (NumberToReturn == INT32_MIN ? INT32_MAX : -NumberToReturn) : 1;
    find->Set_Item("limit", TBSONValue(limit));
    find->Set_Item("singleBatch", TBSONValue(true));
  } else if (NumberToReturn > 1) {
    find->Set_Item("batchSize", TBSONValue(NumberToReturn));
  }
  if (flags & 2) find->Set_Item("tailable", TBSONValue(true));
  if (flags & 16) find->Set_Item("noCursorTimeout", TBSONValue(true));
  if (flags & 32) find->Set_Item("awaitData", TBSONValue(true));
  if (flags & 128) find->Set_Item("allowPartialResults", TBSONValue(true));
  client_.OpenMsg(kOpMsg, 0, nullptr);
  client_.WriteCommandBody(*find, client_.Namespace);
  int32_t id = client_.CloseMsg(&reply_);
  client_.ReadMsg(id);
  ReadCommandReply("firstBatch");
}

void TMongoCursor::Aggregate(const std::string& collection, const TBSONArray& pipeline) {
  KillCursor();
  if (!client_.UsesOpMsg())
    throw EMongoException("MongoClient.Aggregate: the server is too old for aggregation cursors (wire version " +
                          std::to_string(client_.MaxWireVersion()) + ")");
  std::lock_guard<std::recursive_mutex> lock(client_.ReplyLock());
  collection_ = collection;
  auto cursor = TBSONDocument::Create();
  if (NumberToReturn > 1) cursor->Set_Item("batchSize", TBSONValue(NumberToReturn));
  auto aggregate = TBSONDocument::Create();
  aggregate->Set_Item("aggregate", TBSONValue(collection));
  aggregate->Set_Item("pipeline", TBSONValue(pipeline));
  aggregate->Set_Item("cursor", TBSONValue(cursor));
  client_.OpenMsg(kOpMsg, 0, nullptr);
  client_.WriteCommandBody(*aggregate, client_.Namespace);
  int32_t id = client_.CloseMsg(&reply_);
  client_.ReadMsg(id);
  ReadCommandReply("firstBatch");
}

bool TMongoCursor::Next(const TBSONDocumentRef& doc) {
  if (!doc) throw EMongoException("MongoCursor.Next: Doc required");
  return Next(*doc);
}

bool TMongoCursor::Next(TBSONDocument& doc) {
  if (batch_index_ >= batch_size_) {
    if (CursorID == 0) return false;
    std::lock_guard<std::recursive_mutex> lock(client_.ReplyLock());
    TMemoryStream& msg = client_.MessageBuffer();
    if (!client_.UsesOpMsg()) {
      client_.OpenMsg(kOpGetMore, 0, &collection_);
      msg.WriteInt32(NumberToReturn);
      msg.WriteInt64(CursorID);
      int32_t id = client_.CloseMsg(&reply_);
      ReadReply(id);
    } else {
      auto more = TBSONDocument::Create();
      more->Set_Item("getMore", TBSONValue(CursorID));
      more->Set_Item("collection", TBSONValue(collection_));
      if (NumberToReturn > 1) more->Set_Item("batchSize", TBSONValue(NumberToReturn));
      client_.OpenMsg(kOpMsg, 0, nullptr);
      client_.WriteCommandBody(*more, client_.Namespace);
      int32_t id = client_.CloseMsg(&reply_);
      client_.ReadMsg(id);
      ReadCommandReply("nextBatch");
    }
    if (batch_size_ == 0) return false;
  }
  ++NumberToSkip;
  ++batch_index_;
  doc.Clear();
  if (client_.UsesOpMsg()) {
    // Skip the element's type byte and key; the document follows.
    size_t p = batch_pos_ + 1;
    p += std::strlen(reinterpret_cast<const char*>(reply_.Data() + p)) + 1;
    reply_.Seek(p);
    doc.Load(reply_);
    batch_pos_ = reply_.Position();
  } else {
    doc.Load(reply_);
  }
  return true;
}

void TMongoCursor::KillCursor() {
  if (CursorID == 0) return;
  int64_t id = CursorID;
  CursorID = 0;
  batch_index_ = batch_size_ = 0;
  if (!client_.Connected()) return;
  std::lock_guard<std::recursive_mutex> lock(client_.ReplyLock());
  TMemoryStream& msg = client_.MessageBuffer();
  if (!client_.UsesOpMsg()) {
    client_.OpenMsg(kOpKillCursors, 0, nullptr);
    msg.WriteInt32(1);
    msg.WriteInt64(id);
    client_.CloseMsg(nullptr);
    return;
  }
  auto kill = TBSONDocument::Create();
  kill->Set_Item("killCursors", TBSONValue(collection_));
  kill->Set_Item("cursors", TBSONValue(TBSONArray{TBSONValue(id)}));
  client_.OpenMsg(kOpMsg, 0, nullptr);
  client_.WriteCommandBody(*kill, client_.Namespace);
  int32_t rid = client_.CloseMsg(&reply_);
  client_.ReadMsg(rid);
}

}  // namespace velmora
