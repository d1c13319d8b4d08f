/*
 * Loads, stores and applies the logon settings of a MongoDB connection and performs the logon.
 * TMongoLogonOption reads its fields from the registry, an ini file or command-line parameters. It
 * moves any password in a connection string out of the stored Uri, and copies everything, with the
 * configured time-outs, into a TMongoConnection. TMongoLogon opens that connection and pings it.
 * TMongoDictionary lists databases, collections and the fields of a collection over it. A
 * process-wide factory pointer, which a thread may override for itself, gives access to the object
 * factory.
 */
#include "mongo/mongo_logon.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>

#include "log/log.h"
#include "mongo/bson_json.h"
#include "mongo/mongo_uri.h"
#include "platform/app_config.h"

namespace velmora {

namespace {

// Whitespace is removed from both ends; an all-blank text gives an empty string.
std::string Trim(const std::string& text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

// Each key is lowercased before comparing, so name must be passed in lowercase: a key "Mongo_Host"
// matches "mongo_host". The first matching key wins.
const std::string* FindParam(const TLogonParams& params, const std::string& name) {
  for (const auto& [key, value] : params) {
    if (key.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < key.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(key[i])) == name[i];
    }
    if (same) return &value;
  }
  return nullptr;
}

// A missing parameter and a blank one both give an empty string.
std::string Param(const TLogonParams& params, const std::string& name) {
  const std::string* value = FindParam(params, name);
  return value != nullptr ? Trim(*value) : std::string();
}

// Inside double quotes a POSIX shell still expands $, ` and \ and ends at ".
std::string ShellQuoted(const std::string& value) {
  // Escaping these four keeps the value literal: pa"ss becomes "pa\"ss" and a$b becomes "a\$b".
  std::string out = "\"";
  for (const char c : value) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Shared by all threads; t_factory, when set, takes precedence for its own thread in
// MongoObjectFactory.
std::atomic<TMongoObjectFactory*> g_factory{nullptr};
thread_local TMongoObjectFactory* t_factory = nullptr;

}  // namespace

std::string StripMongoUriPassword(const std::string& uri, std::string* password) {
  const size_t scheme = uri.find("://");
  if (scheme == std::string::npos) return uri;
  const size_t hostsEnd = uri.find_first_of("/?", scheme + 3);
  const size_t limit = hostsEnd == std::string::npos ? uri.size() : hostsEnd;
  const size_t at = uri.rfind('@', limit == 0 ? 0 : limit - 1);
  if (at == std::string::npos || at < scheme + 3) return uri;
  const size_t colon = uri.find(':', scheme + 3);
  if (colon == std::string::npos || colon > at) return uri;
  if (password != nullptr) *password = PercentDecode(uri.substr(colon + 1, at - colon - 1), "password");
  return uri.substr(0, colon) + uri.substr(at);
}

// ---------------------------------------------------------------------------
// TMongoLogonOption

bool TMongoLogonOption::Validate() {
  // With a connection string the host fields are not checked; a parse error becomes the error
  // message. mongodb+srv strings pass unparsed.
  if (!Uri.empty()) {
    try {
      // Only the form is checked here; DNS names of mongodb+srv:// are resolved on Open.
      if (Uri.rfind("mongodb+srv://", 0) != 0) ParseMongoUri(Uri);
    } catch (const std::exception& e) {
      SetErrorMessage(e.what());
      return false;
    }
    return true;
  }
  if (Trim(Host).empty()) {
    SetErrorMessage("Please enter Host (hostname or ip).");
    return false;
  }
  return true;
}

void TMongoLogonOption::LoadFromRegistry(const std::string& entryName) {
  TLogonOption::LoadFromRegistry(entryName);
  auto store = OpenRegistryLogonStore(EntryKey(entryName));
  Host = store->ReadString("Host", Host);
  Port = store->ReadInteger("Port", Port);
  Database = store->ReadString("Database", Database);
  Username = store->ReadString("Username", Username);
  // Unlike the other fields, which keep their current value when the entry lacks them, a missing
  // Uri clears any earlier one.
  Uri = store->ReadString("Uri", "");
}

void TMongoLogonOption::SaveToRegistry(const std::string& entryName) {
  TLogonOption::SaveToRegistry(entryName);
  auto store = OpenRegistryLogonStore(EntryKey(entryName));
  store->WriteString("Host", Host);
  store->WriteInteger("Port", Port);
  store->WriteString("Database", Database);
  store->WriteString("Username", Username);
  // Written when set, or to overwrite an existing value, so clearing Uri reaches the store while
  // entries that never had one get no empty value.
  if (!Uri.empty() || store->ValueExists("Uri")) store->WriteString("Uri", Uri);
  store->Flush();
}

void TMongoLogonOption::LoadFromIni(const std::string& fileName, const std::string& section) {
  TLogonOption::LoadFromIni(fileName, section);
  auto store = OpenIniLogonStore(fileName, section, false);
  // An ini section sets every field from fixed defaults, not from the current values.
  Host = store->ReadString("Host", "localhost");
  Port = store->ReadInteger("Port", 27017);
  Database = store->ReadString("Database", "test");
  Username = store->ReadString("Username", "");
  // A password in the URI is taken first; the environment is consulted only if the password is
  // still empty.
  SetUriTakingPassword(store->ReadString("Uri", ""));
  TakePasswordFromEnvironment();
}

void TMongoLogonOption::SaveToIni(const std::string& fileName, const std::string& section) {
  TLogonOption::SaveToIni(fileName, section);
  auto store = OpenIniLogonStore(fileName, section, true);
  store->WriteString("DBType", "Mongo");
  store->WriteString("Host", Host);
  store->WriteInteger("Port", Port);
  store->WriteString("Database", Database);
  store->WriteString("Username", Username);
  if (!Uri.empty()) store->WriteString("Uri", Uri);
  store->Flush();
}

void TMongoLogonOption::SetUriTakingPassword(const std::string& uri) {
  std::string password;
  Uri = StripMongoUriPassword(uri, &password);
  // An empty password in the URI leaves the existing password as it is.
  if (!password.empty()) SetPassword(password);
}

// The whole port text must be a number: "27017x" is rejected because stoi stops before the end.
// Uri is cleared before use, so parameters without mongo_uri drop an earlier string. A password in
// mongo_uri overrides mongo_password. Host defaults to localhost only when no URI is given.
void TMongoLogonOption::LoadFromParams(const TLogonParams& params) {
  Host = Param(params, "mongo_host");
  const std::string port = Param(params, "mongo_port");
  Port = 27017;
  if (!port.empty()) {
    try {
      size_t used = 0;
      Port = std::stoi(port, &used);
      if (used != port.size()) throw std::invalid_argument(port);
    } catch (...) {
      throw std::runtime_error("'" + port + "' is not a valid integer value");
    }
  }
  Database = Param(params, "mongo_database");
  Username = Param(params, "mongo_username");
  SetPassword(Param(params, "mongo_password"));
  Uri.clear();
  SetUriTakingPassword(Param(params, "mongo_uri"));
  if (Host.empty() && Uri.empty()) Host = "localhost";
  if (Database.empty()) Database = "test";
  // An explicit mongo_password, even an empty one, keeps the environment out.
  if (FindParam(params, "mongo_password") == nullptr) TakePasswordFromEnvironment();
}

// A password already set always wins; a variable set to empty gives an empty password.
void TMongoLogonOption::TakePasswordFromEnvironment() {
  if (!Password().empty()) return;
  const char* value = std::getenv(kPasswordVariable);
  if (value != nullptr) SetPassword(value);
}

// The password is never included; each value is shell-quoted and preceded by a space so the text
// can be appended to a command line.
std::string TMongoLogonOption::CmdLineParams() const {
  std::string text = " mongo_username=" + ShellQuoted(Username) + " mongo_host=" + ShellQuoted(Host) +
                     " mongo_database=" + ShellQuoted(Database) + " mongo_port=" + ShellQuoted(std::to_string(Port));
  if (!Uri.empty()) text += " mongo_uri=" + ShellQuoted(Uri);
  return text;
}

std::string TMongoLogonOption::Description() const {
  if (!Uri.empty()) return "Uri: " + RedactMongoUri(Uri);
  return "Host: " + Host + ", Port: " + std::to_string(Port) + ", Database: " + Database;
}

// The configured time-outs are seconds, stored as milliseconds; time-outs in a connection string
// still override them in Open.
void TMongoLogonOption::AssignTo(TMongoConnection& connection) const {
  connection.Host = Host;
  connection.Port = Port;
  connection.Database = Database;
  connection.Username = Username;
  connection.Password = Password();
  connection.Uri = Uri;
  const AppConfig& config = GetAppConfig();
  connection.ClientOptions.ConnectTimeoutMs = config.MongoConnectTimeout * 1000;
  connection.ClientOptions.ReplyTimeoutMs = config.MongoReplyTimeout * 1000;
}

// E.g. "reader@localhost:27017:test"; the key under which interactive logons are saved.
std::string TMongoLogonOption::EntryName(const TMongoConnection& connection) {
  return connection.Username + "@" + connection.Host + ":" + std::to_string(connection.Port) + ":" +
         connection.Database;
}

// ---------------------------------------------------------------------------
// TMongoLogon

TMongoLogon::TMongoLogon()
    : connection_(std::make_unique<TMongoConnection>()), option_(std::make_unique<TMongoLogonOption>()) {}
TMongoLogon::~TMongoLogon() = default;

// Open errors are rethrown with the prefix and database name; a connection that opens but fails
// the ping gives false.
bool TMongoLogon::Connect(const std::string& prefix) {
  option_->AssignTo(*connection_);
  try {
    connection_->Open();
  } catch (const std::exception& e) {
    throw std::runtime_error(prefix + connection_->Database + ". " + e.what());
  }
  return connection_->Ping();
}

bool TMongoLogon::LogonFromIni(const std::string& fileName, const std::string& section) {
  option_->LoadFromIni(fileName, section);
  return Connect("Can not via ini login database ");
}

bool TMongoLogon::LogonFromParams(const TLogonParams& params) {
  try {
    option_->LoadFromParams(params);
  } catch (const std::exception& e) {
    throw std::runtime_error("Can not via cmd login database " + option_->Database + ". " + e.what());
  }
  return Connect("Can not via cmd login database ");
}

void TMongoLogon::Logoff() { connection_->Close(); }

bool TMongoLogon::IsConnected() { return connection_->Ping(); }

// Only after a successful ping are the settings saved under the entry name and recorded as the
// last entry for the role.
bool TMongoLogon::LogonInteractive(const std::string& role) {
  option_->AssignTo(*connection_);
  try {
    connection_->Open();
  } catch (const std::exception& e) {
    // A socket layer that reports success as an error is not a failure.
    std::string message = Trim(e.what());
    if (message != "The operation completed successfully" && message != "Success") throw;
  }
  if (!connection_->Ping()) return false;
  const std::string entry = EntryName();
  option_->SaveToRegistry(entry);
  option_->SetLastEntry(entry, role);
  TLog::GetLogger("Global").Info(option_->Description());
  return true;
}

// Uses a temporary connection logged on to admin; an Open failure propagates, but a failing logout
// is only logged because the names are already in hand.
std::vector<std::string> ListDatabaseNames(const TMongoLogonOption& option) {
  TMongoConnection connection;
  option.AssignTo(connection);
  connection.Database = "admin";
  connection.Open();
  std::vector<std::string> names = TMongoDictionary(connection).GetDatabaseNames();
  try {
    connection.Close();
  } catch (const std::exception& e) {
    TLog::GetLogger("Global").Debug(std::string("ListDatabaseNames: ") + e.what());
  }
  return names;
}

// ---------------------------------------------------------------------------
// TMongoDictionary

std::vector<std::string> TMongoDictionary::GetDatabaseNames() {
  auto command = TBSONDocument::Create();
  command->Set_Item("listDatabases", int32_t{1});
  TBSONDocumentRef reply = connection_.Client().Command(*command, "admin");
  CheckCommandReply(*command, *reply);
  std::vector<std::string> names;
  const TBSONValue& list = reply->Get_Item("databases");
  if (list.Kind() != TBSONKind::Array) return names;
  for (const TBSONValue& item : list.AsArray()) {
    if (!item.IsDocument()) continue;
    const TBSONValue& name = item.AsDocument()->Get_Item("name");
    if (name.Kind() == TBSONKind::Text) names.push_back(name.AsText());
  }
  return names;
}

// Names are read from the first batch of the returned cursor; a reply without a cursor document or
// firstBatch array gives an empty list.
std::vector<std::string> TMongoDictionary::GetCollectionNames() {
  TLog::GetLogger("Global").Debug("RunCommand: { listCollections: 1 }");
  auto command = TBSONDocument::Create();
  command->Set_Item("listCollections", int32_t{1});
  command->Set_Item("nameOnly", true);
  TBSONDocumentRef reply = connection_.RunCommand(command);
  std::vector<std::string> names;
  const TBSONValue& cursor = reply->Get_Item("cursor");
  if (!cursor.IsDocument()) return names;
  const TBSONValue& batch = cursor.AsDocument()->Get_Item("firstBatch");
  if (batch.Kind() != TBSONKind::Array) return names;
  for (const TBSONValue& item : batch.AsArray()) {
    if (!item.IsDocument()) continue;
    const TBSONValue& name = item.AsDocument()->Get_Item("name");
    if (name.Kind() == TBSONKind::Text) names.push_back(name.AsText());
  }
  return names;
}

// The field names of one document (the first the query returns), sorted; any error is logged at
// debug level and gives an empty list.
std::vector<std::string> TMongoDictionary::GetFieldNames(const std::string& collection) {
  std::vector<std::string> names;
  try {
    TMongoCursor cursor(connection_.Client());
    cursor.NumberToReturn = 1;
    cursor.Query(collection, nullptr);
    auto doc = TBSONDocument::Create();
    if (cursor.Next(doc)) {
      doc->ForEach([&](const std::string& key, const TBSONValue&) { names.push_back(key); });
      std::sort(names.begin(), names.end());
    }
  } catch (const std::exception& e) {
    TLog::GetLogger("Global").Debug("TMongoDictionary.GetFieldNames(" + collection + ")" + e.what());
    names.clear();
  }
  return names;
}

// ---------------------------------------------------------------------------

TMongoObjectFactory::TMongoObjectFactory()
    : logon_(std::make_unique<TMongoLogon>()),
      dictionary_(std::make_unique<TMongoDictionary>(logon_->Connection())) {}
TMongoObjectFactory::~TMongoObjectFactory() = default;

// A factory set for this thread is preferred over the process-wide one; with neither set the
// result is null.
TMongoObjectFactory* MongoObjectFactory() { return t_factory != nullptr ? t_factory : g_factory.load(); }
void SetMongoObjectFactory(TMongoObjectFactory* factory) { g_factory.store(factory); }
void SetThreadMongoObjectFactory(TMongoObjectFactory* factory) { t_factory = factory; }

}  // namespace velmora
