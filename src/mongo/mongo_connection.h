#pragma once

// TMongoConnection: logon settings plus the wire client. Open connects (to the primary
// when a connection string names several hosts or a replica set), authenticates and
// keeps the client until Close. Commands can be given as JSON text or as documents.
// A connection is used by one thread at a time.

#include <memory>
#include <string>

#include "mongo/bson_document.h"
#include "mongo/mongo_client.h"

namespace velmora {

class TMongoConnection {
 public:
  TMongoConnection();
  ~TMongoConnection();
  TMongoConnection(const TMongoConnection&) = delete;
  TMongoConnection& operator=(const TMongoConnection&) = delete;

  // Releases any client (no logout), connects and authenticates when a user name is set
  // (with the password, which may be empty). Connection errors pass unchanged; refused
  // credentials release the client and raise a plain error with the server's message.
  void Open();
  // Logs out first when a user name is set and the connection is still there (a
  // failing logout raises and leaves the client attached), then releases the client.
  void Close();
  bool Ping();
  bool IsOpen() const { return client_ != nullptr; }
  // A further connection with the same logon settings, opened (and authenticated) as
  // Open does: for writers that send in parallel, one connection each. Raises as Open.
  std::unique_ptr<TMongoConnection> Clone() const;
  // Takes the logon settings of `other` (not its client); Open connects with them.
  void CopySettings(const TMongoConnection& other);

  // Logs "RunCommand: " + text at debug level, runs it and returns the reply as JSON.
  std::string RunCommand(const std::string& json);
  // Runs a command document; raises EMongoCommandError unless the reply says ok = 1.
  TBSONDocumentRef RunCommand(const TBSONDocumentRef& command);
  std::string GetServerInfo();

  // The open client; raises EMongoNotConnected "MongoClient: not connected" without one.
  TMongoClient& Client();

  // "host:port/database" of the open connection (or of the settings); never a password.
  std::string Description() const;

  std::string Host = "localhost";
  int Port = 27017;
  std::string Database = "test";
  std::string Username;
  std::string Password;
  // A connection string; when set it names hosts, options and, unless empty there, the
  // database, user name and password.
  std::string Uri;
  // Time-outs, TLS and the application name of a connection without a connection string.
  TMongoClientOptions ClientOptions;

  // Where the open client is connected.
  const std::string& ConnectedHost() const { return connectedHost_; }
  int ConnectedPort() const { return connectedPort_; }

 private:
  std::unique_ptr<TMongoClient> Connect(const std::string& host, int port, const TMongoClientOptions& options,
                                        const std::string& database);
  void Authenticate(TMongoClient& client, const std::string& user, const std::string& password,
                    const std::string& authDb, const std::string& mechanism);

  std::unique_ptr<TMongoClient> client_;
  std::string connectedHost_;
  int connectedPort_ = 0;
  std::string openUser_;
  std::string openPassword_;
  std::string openAuthDb_;
};

}  // namespace velmora
