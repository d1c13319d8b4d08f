/*
 * Turns the logon settings of TMongoConnection into an open, authenticated TMongoClient. Open
 * takes its hosts, database, credentials and client options from the plain fields, or from a
 * parsed connection string when Uri is set. It then connects directly to one host, or searches the
 * seeds for the primary with a hello exchange, and authenticates under the connect time-out. The
 * host, port and logon that succeeded are kept, so that Close can log out and Description can
 * report where the client really is. Commands given as JSON text are converted to BSON, run
 * through the client's RunCommand and returned as JSON.
 */
#include "mongo/mongo_connection.h"

#include <stdexcept>

#include "log/log.h"
#include "mongo/bson_json.h"
#include "mongo/mongo_auth.h"
#include "mongo/mongo_uri.h"

namespace velmora {

namespace {

// Newer servers answer with isWritablePrimary; only when that field is not a boolean does the
// legacy ismaster flag decide, and a missing or non-boolean ismaster counts as not primary.
bool IsPrimaryReply(const TBSONDocument& reply) {
  const TBSONValue& writable = reply.Get_Item("isWritablePrimary");
  if (writable.Kind() == TBSONKind::Boolean) return writable.AsBoolean();
  const TBSONValue& master = reply.Get_Item("ismaster");
  return master.Kind() == TBSONKind::Boolean && master.AsBoolean();
}

// A reply to "hello" without ok = 1 (a server that does not know the command) is retried as the
// legacy isMaster, whose reply is returned without checking ok.
TBSONDocumentRef Hello(TMongoClient& client) {
  auto command = TBSONDocument::Create();
  command->Set_Item("hello", int32_t{1});
  TBSONDocumentRef reply = client.Command(*command, "admin");
  if (reply->Get_Item("ok").EqualsOne()) return reply;
  auto legacy = TBSONDocument::Create();
  legacy->Set_Item("isMaster", int32_t{1});
  return client.Command(*legacy, "admin");
}

// Splits at the last colon, so "db1:27018" gives host "db1" and port 27018; text without a colon
// is all host on 27017. False for an empty host, a port stoi cannot read, or one outside 1..65535.
bool SplitHostPort(const std::string& text, std::string& host, int& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    host = text;
    port = 27017;
    return !host.empty();
  }
  host = text.substr(0, colon);
  try {
    port = std::stoi(text.substr(colon + 1));
  } catch (...) {
    return false;
  }
  return !host.empty() && port > 0 && port < 65536;
}

}  // namespace

TMongoConnection::TMongoConnection() = default;
TMongoConnection::~TMongoConnection() = default;

std::unique_ptr<TMongoClient> TMongoConnection::Connect(const std::string& host, int port,
                                                        const TMongoClientOptions& options,
                                                        const std::string& database) {
  auto client = std::make_unique<TMongoClient>(database);
  client->Open(host, port, options);
  return client;
}

void TMongoConnection::Authenticate(TMongoClient& client, const std::string& user, const std::string& password,
                                    const std::string& authDb, const std::string& mechanism) {
  if (mechanism == "SCRAM-SHA-256") {
    AuthenticateScram(client, user, password, authDb, TScramMechanism::Sha256);
  } else if (mechanism == "SCRAM-SHA-1") {
    AuthenticateScram(client, user, password, authDb, TScramMechanism::Sha1);
  } else if (mechanism.empty() || mechanism == "DEFAULT") {
    AuthenticateUser(client, user, password, authDb);
  } else {
    throw std::runtime_error("Authentication mechanism " + mechanism + " is not supported");
  }
}

// The old client is released before anything else, so an Open that fails leaves IsOpen false
// rather than the previous client attached.
void TMongoConnection::Open() {
  client_.reset();
  connectedHost_.clear();
  connectedPort_ = 0;

  // Without a connection string these defaults stand: one host, and the logon database is Database
  // itself.
  std::vector<TMongoHost> hosts{{Host, Port}};
  TMongoClientOptions options = ClientOptions;
  std::string database = Database;
  std::string user = Username;
  std::string password = Password;
  std::string authDb = Database;
  std::string mechanism;
  bool direct = true;
  bool replicaSet = false;
  if (!Uri.empty()) {
    const TMongoUri uri = ParseMongoUri(Uri);
    hosts = uri.Hosts;
    if (!uri.Database.empty()) database = uri.Database;
    if (!uri.Username.empty()) {
      user = uri.Username;
      password = uri.HasPassword ? uri.Password : Password;
    }
    // authSource wins, then the database of the URI, then Database, then "admin"; a URI ending in
    // "/sales" with no authSource authenticates against "sales".
    authDb = uri.AuthSource.empty() ? (uri.Database.empty() ? (Database.empty() ? "admin" : Database) : uri.Database)
                                    : uri.AuthSource;
    mechanism = uri.AuthMechanism;
    options.Tls = uri.Tls;
    if (uri.ConnectTimeoutMs > 0) options.ConnectTimeoutMs = uri.ConnectTimeoutMs;
    if (uri.SocketTimeoutMs > 0) options.ReplyTimeoutMs = uri.SocketTimeoutMs;
    if (!uri.AppName.empty()) options.AppName = uri.AppName;
    replicaSet = !uri.ReplicaSet.empty();
    // Unless the URI sets directConnection, one host without a replicaSet name is used directly;
    // two hosts or a replicaSet name start the search for the primary.
    direct = uri.DirectConnection.value_or(hosts.size() == 1 && !replicaSet);
  }
  // Written back so that Description and later callers see the database the URI chose.
  Database = database;
  // A logon that names a user authenticates (also with an empty password) or fails;
  // it never goes on unauthenticated to have every write refused later.
  const bool authenticate = !user.empty();
  // Lets the handshake ask which SASL mechanisms the user has, e.g. "admin.reader".
  if (authenticate) options.HandshakeUser = authDb + "." + user;

  std::unique_ptr<TMongoClient> client;
  std::string lastError;
  std::string host;
  int port = 0;
  if (direct) {
    host = hosts.front().Host;
    port = hosts.front().Port;
    client = Connect(host, port, options, database);  // errors pass unchanged
  } else {
    // Several hosts or a replica set: the primary takes the writes. A secondary names
    // the primary in its reply, which is then followed once.
    for (const TMongoHost& seed : hosts) {
      try {
        host = seed.Host;
        port = seed.Port;
        client = Connect(host, port, options, database);
        TBSONDocumentRef reply = Hello(*client);
        // The loop stops with client still connected to this primary.
        if (IsPrimaryReply(*reply)) break;
        const TBSONValue& primary = reply->Get_Item("primary");
        client.reset();
        // The primary named by a secondary is tried once; if it does not claim to be primary
        // either, this seed counts as failed and the next seed is tried.
        if (primary.Kind() == TBSONKind::Text && SplitHostPort(primary.AsText(), host, port)) {
          client = Connect(host, port, options, database);
          if (IsPrimaryReply(*Hello(*client))) break;
          client.reset();
        }
        lastError = seed.Host + ":" + std::to_string(seed.Port) + " is not the primary";
      } catch (const std::exception& e) {
        client.reset();
        lastError = seed.Host + ":" + std::to_string(seed.Port) + ": " + e.what();
      }
    }
    // Only the reason of the last seed tried survives in the message.
    if (!client) throw EMongoConnectFailed("No primary server found. Last answer: " + lastError);
  }

  // Authentication waits at most the connect time-out, then the reply time-out is restored for
  // later work. Any failure drops the client and rethrows a plain runtime_error carrying only the
  // message.
  if (authenticate) {
    try {
      client->UseConnectTimeout();
      Authenticate(*client, user, password, authDb, mechanism);
      client->UseReplyTimeout();
    } catch (const std::exception& e) {
      client.reset();
      throw std::runtime_error(e.what());
    }
  }
  // The connected place and logon are recorded only after every step succeeded; Close uses
  // openUser_ and openAuthDb_ to decide on and perform the logout.
  client_ = std::move(client);
  connectedHost_ = host;
  connectedPort_ = port;
  openUser_ = user;
  openPassword_ = password;
  openAuthDb_ = authDb;
}

std::unique_ptr<TMongoConnection> TMongoConnection::Clone() const {
  auto copy = std::make_unique<TMongoConnection>();
  copy->CopySettings(*this);
  copy->Open();
  return copy;
}

void TMongoConnection::CopySettings(const TMongoConnection& other) {
  Host = other.Host;
  Port = other.Port;
  Database = other.Database;
  Username = other.Username;
  Password = other.Password;
  Uri = other.Uri;
  ClientOptions = other.ClientOptions;
}

void TMongoConnection::Close() {
  if (!client_) return;
  // A lost connection has nobody to log out of: it is released as it is.
  if (!openUser_.empty() && client_->Connected()) Logout(*client_, openAuthDb_);
  client_.reset();
}

bool TMongoConnection::Ping() {
  if (!client_) return false;
  return client_->Ping();
}

TMongoClient& TMongoConnection::Client() {
  if (!client_) throw EMongoNotConnected("MongoClient: not connected");
  return *client_;
}

// The JSON text is logged, parsed to BSON, run (raising unless ok = 1) and the reply converted
// back to JSON.
std::string TMongoConnection::RunCommand(const std::string& json) {
  TLog::GetLogger("Global").Debug("RunCommand: " + json);
  TBSONDocumentRef command = JsonToBson(json);
  return BsonToJson(*RunCommand(command));
}

TBSONDocumentRef TMongoConnection::RunCommand(const TBSONDocumentRef& command) {
  return Client().RunCommand(command);
}

std::string TMongoConnection::GetServerInfo() { return RunCommand("{ \"buildInfo\" : 1 }"); }

// While open, this is the host actually reached, which may differ from Host after the primary
// search; otherwise the URI, with its secret part redacted, or the plain fields.
std::string TMongoConnection::Description() const {
  if (client_) return connectedHost_ + ":" + std::to_string(connectedPort_) + "/" + Database;
  if (!Uri.empty()) return RedactMongoUri(Uri);
  return Host + ":" + std::to_string(Port) + "/" + Database;
}

}  // namespace velmora
