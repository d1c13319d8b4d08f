#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "mongo/bson_builder.h"
#include "mongo/bson_document.h"
#include "mongo/bson_stream.h"
#include "mongo/tcp_socket.h"

namespace velmora {

// Protocol failures of the client.
class EMongoException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EMongoConnectFailed : public EMongoException {
 public:
  using EMongoException::EMongoException;
};
class EMongoNotConnected : public EMongoException {
 public:
  using EMongoException::EMongoException;
};
class EMongoTransferError : public EMongoException {
 public:
  using EMongoException::EMongoException;
};
class EMongoQueryError : public EMongoException {
 public:
  using EMongoException::EMongoException;
};
class EMongoCommandError : public EMongoException {
 public:
  using EMongoException::EMongoException;
};
// A document refused by the server (duplicate key, validation ...): Code is the server's.
class EMongoWriteError : public EMongoException {
 public:
  EMongoWriteError(const std::string& message, int32_t code) : EMongoException(message), code_(code) {}
  int32_t Code() const { return code_; }

 private:
  int32_t code_;
};

// Wire opcodes.
enum : int32_t {
  kOpReply = 1,
  kOpQuery = 2004,
  kOpGetMore = 2005,
  kOpKillCursors = 2007,
  kOpMsg = 2013,
};

// Connection settings of the client.
struct TMongoClientOptions {
  // Establishing the connection: TCP, TLS handshake, the first exchange and the logon.
  int ConnectTimeoutMs = 10000;
  // Waiting for any part of a later reply (a large insert may take long); 0: forever.
  int ReplyTimeoutMs = 300000;
  TTlsOptions Tls;
  std::string AppName;            // reported to the server in the handshake
  // "authdb.user": asks the server which SASL mechanisms that user has.
  std::string HandshakeUser;
};

// One document the server refused in an insert: its index in the caller's list.
struct TMongoWriteError {
  int64_t Index = 0;
  int32_t Code = 0;
  std::string Message;
};

// The answer to a batch of inserts or updates. For updates, Inserted is the server's "n"
// (statements that matched a document or inserted one), Upserted the statements that
// inserted a document and Modified the documents changed.
struct TMongoInsertResult {
  int64_t Inserted = 0;
  int64_t Upserted = 0;
  int64_t Modified = 0;
  std::vector<TMongoWriteError> WriteErrors;
  std::string WriteConcernError;  // empty when none
  bool Ok() const { return WriteErrors.empty() && WriteConcernError.empty(); }
};

// The connection was lost (or the wait stopped) during an insert: the documents before
// FirstUnconfirmed were answered by the server (Answered holds the ones it refused among
// them); the fate of the documents from FirstUnconfirmed on is unknown: the server may
// hold some of them.
class EMongoInsertUnconfirmed : public EMongoException {
 public:
  EMongoInsertUnconfirmed(const std::string& message, size_t firstUnconfirmed, TMongoInsertResult answered)
      : EMongoException(message), FirstUnconfirmed(firstUnconfirmed), Answered(std::move(answered)) {}
  size_t FirstUnconfirmed;
  TMongoInsertResult Answered;
};

class TMongoClient;

// A write sent with TMongoClient::StartInsert or StartUpdate whose reply has not been
// collected yet. Move-only; it refers to its client and to the caller's batch, which
// must both outlive it (the batch unchanged). Dropped without FinishInsert, its replies
// are read and thrown away when they arrive.
class MongoWriteTicket {
 public:
  MongoWriteTicket();
  ~MongoWriteTicket();
  MongoWriteTicket(MongoWriteTicket&&) noexcept;
  MongoWriteTicket& operator=(MongoWriteTicket&&) noexcept;
  // True until FinishInsert/FinishUpdate has collected the result.
  bool Pending() const { return state_ != nullptr; }

  // What a write in flight keeps (known to the client only).
  struct State;

 private:
  friend class TMongoClient;
  explicit MongoWriteTicket(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The MongoDB wire client: frames requests in one reusable buffer, matches replies to
// requests by id through a reply queue, and speaks OP_MSG to servers of wire version 6
// and above, the legacy OP_QUERY exchange to older ones (chosen by the handshake).
//
// One client (one connection) is used by one thread at a time; parallel writers each
// open a connection of their own (TMongoConnection::Clone). Several requests may be in
// flight on one connection: replies are matched to requests by id, whatever their order.
class TMongoClient {
 public:
  explicit TMongoClient(std::string database);
  ~TMongoClient();
  TMongoClient(const TMongoClient&) = delete;
  TMongoClient& operator=(const TMongoClient&) = delete;

  // Connects and runs the handshake, waiting at most the connect time-out for each
  // step; later exchanges wait the reply time-out. A stop request of the process
  // (InterruptRequested) ends any wait within a fraction of a second and drops the
  // connection.
  void Open(const std::string& host, int port);
  void Open(const std::string& host, int port, const TMongoClientOptions& options);
  void Close();
  bool Connected() const;
  // Ends the connection under the thread that uses the client: a wait for the
  // server ends at once with an error and the connection is dropped. The only
  // call that another thread may make while the client is in use (not while
  // Open or Close runs).
  void Abort();
  // The logon after Open belongs to connecting: it runs under the connect time-out.
  void UseConnectTimeout();
  void UseReplyTimeout();
  // The time-out of the exchanges now (milliseconds).
  int WaitTimeout() const;

  // The database that prefixes every collection name.
  std::string Namespace;
  // Write concern added to inserts; none by default (the server's default applies).
  TBSONDocumentRef WriteConcern;

  // One query round trip returning the first document found.
  TBSONDocumentRef Get(const std::string& collection, const TBSONDocumentRef& query,
                       const TBSONDocumentRef& selector = nullptr);
  // Runs a command (its name is its first key) on Namespace; raises EMongoCommandError
  // unless the reply says ok = 1.
  TBSONDocumentRef RunCommand(const TBSONDocumentRef& command);
  // Inserts one document; a document the server refuses raises EMongoWriteError.
  void Insert(const std::string& collection, const TBSONDocumentRef& doc);
  // Inserts many documents in as few commands as the server's limits allow and returns
  // the documents it refused. Ordered inserts stop at the first refusal. A connection
  // lost on the way raises EMongoInsertUnconfirmed.
  TMongoInsertResult Insert(const std::string& collection, const std::vector<TBSONDocumentRef>& docs,
                            bool ordered = true);
  // Runs update statements ({q, u, upsert, ...} documents) in as few "update" commands as
  // the server's limits allow; refusals, limits and a lost connection as for Insert.
  TMongoInsertResult Update(const std::string& collection, const std::vector<TBSONDocumentRef>& statements,
                            bool ordered = true);
  // The same for documents already encoded into one buffer: their bytes go into the
  // commands' document sequences as they are. Indexes in the result (and
  // FirstUnconfirmed) count the batch's documents.
  TMongoInsertResult Insert(const std::string& collection, const BsonDocumentBatch& batch, bool ordered = true);
  TMongoInsertResult Update(const std::string& collection, const BsonDocumentBatch& statements, bool ordered = true);
  // Sends the first command of a batch (an unordered batch: up to the first
  // kWritesInFlight commands) and returns without waiting for the reply, so that the
  // next batch can be prepared meanwhile. FinishInsert/FinishUpdate waits for the
  // replies, sends what is left of the batch and returns or raises as Insert/Update
  // would. Tickets of one client may be finished in any order. Starting raises
  // EMongoNotConnected without a connection, and EMongoInsertUnconfirmed when the
  // command cannot be sent.
  MongoWriteTicket StartInsert(const std::string& collection, const BsonDocumentBatch& batch, bool ordered = true);
  MongoWriteTicket StartUpdate(const std::string& collection, const BsonDocumentBatch& statements,
                               bool ordered = true);
  TMongoInsertResult FinishInsert(MongoWriteTicket& ticket);
  TMongoInsertResult FinishUpdate(MongoWriteTicket& ticket) { return FinishInsert(ticket); }
  // A reply (or the server's close) has arrived and is not read yet: finishing the
  // oldest write of this client would not wait for the server.
  bool ReplyWaiting() const;
  // Commands of one unordered batch that are sent before the first reply is read.
  static constexpr size_t kWritesInFlight = 4;
  // True when the server answers "ping" with ok = 1.
  bool Ping();

  // What the handshake learned.
  int32_t MaxWireVersion() const { return max_wire_version_; }
  int32_t MaxBsonObjectSize() const { return max_bson_object_size_; }
  int32_t MaxMessageSizeBytes() const { return max_message_size_; }
  int32_t MaxWriteBatchSize() const { return max_write_batch_size_; }
  const std::vector<std::string>& SaslSupportedMechs() const { return sasl_supported_mechs_; }
  bool UsesOpMsg() const { return max_wire_version_ >= 6; }
  const TMongoClientOptions& Options() const { return options_; }

  // Building blocks of the operations above and of the cursor.
  // Starts a message in the message buffer (collection: nullptr for none).
  void OpenMsg(int32_t opcode, int32_t flags, const std::string* collection);
  // Sends the message; a reply stream, when given, is queued for its reply.
  int32_t CloseMsg(TMemoryStream* reply);
  // Reads replies until the one to request_id has arrived in its stream, which is then
  // positioned at its first document.
  void ReadMsg(int32_t request_id);
  TMemoryStream& MessageBuffer() { return msg_; }
  std::recursive_mutex& RequestLock() { return request_lock_; }
  std::recursive_mutex& ReplyLock() { return reply_lock_; }
  int32_t NextRequestId() const { return next_request_id_; }

  // Appends a section-0 command body (the document plus "$db") at the buffer's position.
  void WriteCommandBody(TBSONDocument& command, const std::string& database);
  // Runs a command document on a database and returns the reply without checking ok.
  TBSONDocumentRef Command(TBSONDocument& command, const std::string& database);

 private:
  void Handshake();
  void CheckOutgoingSize(size_t size) const;
  [[noreturn]] void Broken(const std::string& message);
  // One write command ("insert" with "documents", "update" with "updates") over a list.
  TMongoInsertResult WriteMany(const char* command, const char* list, const std::string& collection,
                               const std::vector<TBSONDocumentRef>& docs, bool ordered);
  MongoWriteTicket StartWrite(const char* command, const char* list, const std::string& collection,
                              const BsonDocumentBatch& batch, std::unique_ptr<BsonDocumentBatch> owned, bool ordered);
  // Sends commands of the batch until the window is full or the batch is all sent.
  void SendWrites(MongoWriteTicket::State& w);
  // Sends the next command of the batch; false when nothing is left to send.
  bool SendWrite(MongoWriteTicket::State& w);
  // Reads the reply to the oldest command in flight.
  void ReceiveWrite(MongoWriteTicket::State& w);
  // Requests whose replies nobody will read: they are read and dropped on arrival.
  void ForgetWrites(MongoWriteTicket::State& w);
  // Gives up the write: documents from first on are unconfirmed.
  [[noreturn]] void Unconfirmed(MongoWriteTicket::State& w, size_t first, const std::string& message);
  // The document of a legacy (OP_REPLY) answer to a command.
  TBSONDocumentRef LegacyReply(TMemoryStream& reply_stream);

  struct QueueEntry {
    int32_t id = 0;
    TMemoryStream* stream = nullptr;
    bool discard = false;  // nobody waits for it: dropped on arrival
  };
  TMemoryStream discarded_;

  std::unique_ptr<TTcpSocket> socket_;
  TMongoClientOptions options_;
  TMemoryStream msg_;
  std::recursive_mutex request_lock_;
  std::recursive_mutex reply_lock_;
  std::vector<QueueEntry> queue_;
  friend class MongoWriteTicket;
  int32_t next_request_id_ = 1;

  int32_t max_wire_version_ = 0;
  int32_t max_bson_object_size_ = 16 * 1024 * 1024;
  int32_t max_message_size_ = 48000000;
  int32_t max_write_batch_size_ = 1000;
  std::vector<std::string> sasl_supported_mechs_;
};

// Holds the client for the calling thread while it lives: exchanges of other
// threads (which take the same locks) wait until it goes, so that one client
// can serve several threads of a window one after the other. With shortWait,
// the exchanges of the scope wait at most the connect time-out, for the quick
// questions (the names of the collections) that must not wait as long as a
// large insert may. Raises EMongoNotConnected without a connection.
class TMongoClientUse {
 public:
  explicit TMongoClientUse(TMongoClient& client, bool shortWait = false);
  ~TMongoClientUse();
  TMongoClientUse(const TMongoClientUse&) = delete;
  TMongoClientUse& operator=(const TMongoClientUse&) = delete;

 private:
  TMongoClient& client_;
  std::scoped_lock<std::recursive_mutex, std::recursive_mutex> lock_;
  bool shortWait_;
};

// A query's results, batch by batch.
class TMongoCursor {
 public:
  explicit TMongoCursor(TMongoClient& client);
  ~TMongoCursor();
  TMongoCursor(const TMongoCursor&) = delete;
  TMongoCursor& operator=(const TMongoCursor&) = delete;

  // Sends the query and reads the first batch. flags are the legacy query flags
  // (2 tailable, 16 no cursor time-out, 32 await data, 128 partial results).
  void Query(const std::string& collection, const TBSONDocumentRef& query, int32_t flags = 0,
             const TBSONDocumentRef& selector = nullptr);
  // Runs an aggregation pipeline (an array of stage documents) and reads the first batch
  // of its results (servers of wire version 6 and later).
  void Aggregate(const std::string& collection, const TBSONArray& pipeline);
  // Loads the next result into doc; false when the results are exhausted.
  bool Next(TBSONDocument& doc);
  bool Next(const TBSONDocumentRef& doc);
  // Releases the server cursor if one is open.
  void KillCursor();
  TMongoClient& Client() const { return client_; }

  int32_t NumberToReturn = 0;  // batch size (1 or negative: a limit, one batch)
  int32_t NumberToSkip = 0;
  int64_t Limit = 0;           // at most this many results in all (0: no limit); told the server
  TBSONDocumentRef Sort;       // sort order told the server (none: natural order)
  int64_t CursorID = 0;

 private:
  void ReadReply(int32_t request_id);
  void ReadCommandReply(const char* batch_key);

  TMongoClient& client_;
  TMemoryStream reply_;
  int32_t batch_index_ = 0;
  int32_t batch_size_ = 0;
  size_t batch_pos_ = 0;  // OP_MSG: offset of the next batch element
  size_t batch_end_ = 0;
  std::string collection_;
};

// Raises EMongoCommandError unless the reply of the command says ok = 1.
void CheckCommandReply(const TBSONDocument& command, const TBSONDocument& reply);

}  // namespace velmora
