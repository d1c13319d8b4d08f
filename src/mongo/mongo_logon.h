#pragma once

// The MongoDB side's logon: its settings (TMongoLogonOption), the logon itself
// (TMongoLogon, owning the connection), and the dictionary of databases,
// collections and field names (TMongoDictionary).

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mongo/mongo_connection.h"
#include "platform/logon_option.h"

namespace velmora {

// The password part removed from a connection string ("mongodb://u:p@h" ->
// "mongodb://u@h", p into *password, percent-decoded); unchanged without one.
std::string StripMongoUriPassword(const std::string& uri, std::string* password);

class TMongoLogonOption : public TLogonOption {
 public:
  // Supplies the password when neither the command line nor the session file gives one.
  static constexpr const char* kPasswordVariable = "VELMORA_MONGO_PASSWORD";

  std::string RegistryKey() const override { return "Software\\Brenholt\\MongoList"; }
  // "Please enter Host (hostname or ip)." without host and connection string; a
  // connection string that cannot be read gives its own message.
  bool Validate() override;
  void LoadFromRegistry(const std::string& entryName) override;
  void SaveToRegistry(const std::string& entryName) override;
  // Keys "Host" ("localhost"), "Port" (27017), "Database" ("test"), "Username", and
  // "Uri" (only written when set; stored without its password, which goes to the
  // enciphered password keys).
  void LoadFromIni(const std::string& fileName, const std::string& section) override;
  void SaveToIni(const std::string& fileName, const std::string& section) override;
  std::string DBTypeName() const override { return "Mongo"; }
  // mongo_host, mongo_port, mongo_database, mongo_username, mongo_password, mongo_uri,
  // each trimmed.
  void LoadFromParams(const TLogonParams& params) override;
  // The mongo_* parameters for a replay script, each ` name="value"` with the value
  // escaped for a POSIX shell; the password is left out (VELMORA_MONGO_PASSWORD or the
  // session file supplies it).
  std::string CmdLineParams() const override;
  std::string Description() const override;

  void AssignTo(TMongoConnection& connection) const;
  // Username + "@" + Host + ":" + Port + ":" + Database of the connection.
  static std::string EntryName(const TMongoConnection& connection);

  std::string Host = "localhost";
  int Port = 27017;
  std::string Database = "test";
  std::string Username;
  // Connection string without its password.
  std::string Uri;

 private:
  void SetUriTakingPassword(const std::string& uri);
  void TakePasswordFromEnvironment();
};

class TMongoLogon {
 public:
  TMongoLogon();
  ~TMongoLogon();
  TMongoLogon(const TMongoLogon&) = delete;
  TMongoLogon& operator=(const TMongoLogon&) = delete;

  // LoadFromIni, AssignTo, Open; a failure raises "Can not via ini login database " +
  // Database + ". " + message. Returns Ping.
  bool LogonFromIni(const std::string& fileName, const std::string& section);
  // The same from the mongo_* parameters ("Can not via cmd login database ").
  bool LogonFromParams(const TLogonParams& params);
  void Logoff();
  bool IsConnected();
  // The connect step of the logon dialog (the option already holds the boxes):
  // AssignTo and Open; when the connection answers Ping, the option is
  // remembered under the entry name, which becomes the one used last for the
  // role. Raises the connection's error.
  bool LogonInteractive(const std::string& role);
  std::string EntryName() const { return TMongoLogonOption::EntryName(*connection_); }

  TMongoConnection& Connection() { return *connection_; }
  TMongoLogonOption& Option() { return *option_; }

 private:
  bool Connect(const std::string& prefix);

  std::unique_ptr<TMongoConnection> connection_;
  std::unique_ptr<TMongoLogonOption> option_;
};

class TMongoDictionary {
 public:
  explicit TMongoDictionary(TMongoConnection& connection) : connection_(connection) {}

  std::vector<std::string> GetDatabaseNames();
  std::string GetDatabase() const { return connection_.Database; }
  // The first batch of listCollections (no further batches, as the server sends
  // them all in the first one up to its size limit).
  std::vector<std::string> GetCollectionNames();
  // Top-level keys of the first document, sorted; errors are logged and give none.
  std::vector<std::string> GetFieldNames(const std::string& collection);

 private:
  TMongoConnection& connection_;
};

// The names of the server's databases, read over a connection of its own made
// from the settings (database "admin"), which is closed again; the logged-on
// connection is never touched.
std::vector<std::string> ListDatabaseNames(const TMongoLogonOption& option);

// One per process: the logon (and its connection) of the MongoDB side and its dictionary.
class TMongoObjectFactory {
 public:
  TMongoObjectFactory();
  ~TMongoObjectFactory();
  TMongoObjectFactory(const TMongoObjectFactory&) = delete;
  TMongoObjectFactory& operator=(const TMongoObjectFactory&) = delete;

  TMongoLogon& Logon() { return *logon_; }
  TMongoConnection& Connection() { return logon_->Connection(); }
  TMongoDictionary& Dictionary() { return *dictionary_; }

 private:
  std::unique_ptr<TMongoLogon> logon_;
  std::unique_ptr<TMongoDictionary> dictionary_;
};

// The process-wide MongoDB object factory (not owned); nullptr when none is published.
// A thread that converts an item of its own (an item worker) may use a factory of its
// own instead: SetThreadMongoObjectFactory (nullptr: the process-wide one again).
TMongoObjectFactory* MongoObjectFactory();
void SetMongoObjectFactory(TMongoObjectFactory* factory);
void SetThreadMongoObjectFactory(TMongoObjectFactory* factory);

}  // namespace velmora
