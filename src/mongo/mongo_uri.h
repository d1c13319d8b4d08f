#pragma once

// Connection strings: "mongodb://[user[:password]@]host[:port][,host[:port]...][/[database]][?options]"
// and "mongodb+srv://[user[:password]@]name[/[database]][?options]", whose hosts come from
// the DNS SRV records of "_mongodb._tcp.<name>" and whose TXT record may add authSource and
// replicaSet. User, password, database and option values are percent-decoded.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mongo/tcp_socket.h"

namespace velmora {

// A connection string that cannot be used; the message names the part at fault (never the
// password).
class EMongoUriError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TMongoHost {
  std::string Host;
  int Port = 27017;
  friend bool operator==(const TMongoHost&, const TMongoHost&) = default;
};

struct TMongoUri {
  bool Srv = false;
  std::vector<TMongoHost> Hosts;
  std::string Username;
  std::string Password;
  bool HasPassword = false;
  std::string Database;     // empty: not given
  std::string AuthSource;   // empty: the database (or "admin" when there is none)
  std::string AuthMechanism;
  std::string ReplicaSet;
  std::string AppName;
  std::optional<bool> DirectConnection;
  int ConnectTimeoutMs = 0;  // 0: not given (the setting applies)
  int SocketTimeoutMs = 0;  // 0: not given
  TTlsOptions Tls;

  // The database that holds the user: authSource, else the database, else "admin".
  std::string AuthDatabase() const;
};

// SRV and TXT answers of the system resolver. Tests give their own.
struct TSrvRecord {
  std::string Target;
  int Port = 0;
};
class TDnsResolver {
 public:
  virtual ~TDnsResolver() = default;
  virtual std::vector<TSrvRecord> LookupSrv(const std::string& name) = 0;
  virtual std::vector<std::string> LookupTxt(const std::string& name) = 0;
};
// res_query of the C library.
TDnsResolver& SystemDnsResolver();

// Percent-decoding ("%2F" -> "/"); a "%" not followed by two hex digits is an error.
std::string PercentDecode(const std::string& text, const std::string& what);

// Parses a connection string; a mongodb+srv:// string is resolved through the resolver.
TMongoUri ParseMongoUri(const std::string& text, TDnsResolver& resolver = SystemDnsResolver());

// The connection string with the password replaced by "****" (for logs and messages).
std::string RedactMongoUri(const std::string& text);

}  // namespace velmora
