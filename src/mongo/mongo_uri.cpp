#include "mongo/mongo_uri.h"

#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/string_util.h"

namespace velmora {

namespace {



// Accepts only a whole decimal text: from_chars must consume every character, so "12ms", " 12",
// "+12" and "" fail, and a value outside int fails through the error code.
bool ParseInt(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end && !text.empty();
}

// Case-insensitive, so "TRUE" and "False" pass; "1", "yes" or an empty value throw, quoting the
// option name as written.
bool ParseBool(const std::string& name, const std::string& text) {
  const std::string t = ToLowerAscii(text);
  if (t == "true") return true;
  if (t == "false") return false;
  throw EMongoUriError("Connection string: option " + name + " must be true or false, not \"" + text + "\"");
}

// Only ports 1 through 65535 pass; "0", "65536" or an empty text after the colon throw with the
// host named.
int ParsePort(const std::string& text, const std::string& host) {
  int port = 0;
  if (!ParseInt(text, port) || port < 1 || port > 65535) {
    throw EMongoUriError("Connection string: invalid port \"" + text + "\" of host " + host);
  }
  return port;
}

// A bracketed entry such as "[::1]:27018" keeps the text between the brackets as is and takes a
// port only after "]:"; a plain entry splits at its first colon. Without a port the default 27017
// of TMongoHost stays.
TMongoHost ParseHost(const std::string& part) {
  TMongoHost host;
  if (part.empty()) throw EMongoUriError("Connection string: empty host name");
  if (part[0] == '[') {
    const size_t close = part.find(']');
    if (close == std::string::npos) throw EMongoUriError("Connection string: unclosed \"[\" in host " + part);
    host.Host = part.substr(1, close - 1);
    if (close + 1 < part.size()) {
      if (part[close + 1] != ':') throw EMongoUriError("Connection string: invalid host " + part);
      host.Port = ParsePort(part.substr(close + 2), host.Host);
    }
    return host;
  }
  const size_t colon = part.find(':');
  host.Host = PercentDecode(part.substr(0, colon), "host");
  if (colon != std::string::npos) host.Port = ParsePort(part.substr(colon + 1), host.Host);
  // Checked after decoding, so ":27017" with nothing before the colon is refused here even though
  // its port is valid.
  if (host.Host.empty()) throw EMongoUriError("Connection string: empty host name");
  return host;
}

// Names compare lower-cased, so "replicaSet" and "REPLICASET" are one option, and the ssl names
// set the same TLS fields as the tls ones. A later occurrence overwrites an earlier one; messages
// quote the name as written.
void ApplyOption(TMongoUri& uri, const std::string& rawName, const std::string& value, bool& tlsGiven) {
  const std::string name = ToLowerAscii(rawName);
  if (name == "authsource") {
    uri.AuthSource = value;
  } else if (name == "authmechanism") {
    uri.AuthMechanism = value;
  } else if (name == "replicaset") {
    uri.ReplicaSet = value;
  } else if (name == "appname") {
    uri.AppName = value;
  } else if (name == "directconnection") {
    uri.DirectConnection = ParseBool(rawName, value);
  } else if (name == "tls" || name == "ssl") {
    uri.Tls.Enabled = ParseBool(rawName, value);
    // The flag belongs to the caller and is shared by the TXT options and the string's own
    // options.
    tlsGiven = true;
  } else if (name == "tlscafile" || name == "sslcafile") {
    uri.Tls.CAFile = value;
  } else if (name == "tlscertificatekeyfile" || name == "sslpemkeyfile") {
    uri.Tls.CertificateKeyFile = value;
  } else if (name == "tlsallowinvalidcertificates") {
    uri.Tls.AllowInvalidCertificates = ParseBool(rawName, value);
  } else if (name == "tlsallowinvalidhostnames") {
    uri.Tls.AllowInvalidHostnames = ParseBool(rawName, value);
  } else if (name == "tlsinsecure") {
    // Sets both relaxations at once; a later tlsAllowInvalidHostnames in the same string can still
    // change one of them.
    const bool on = ParseBool(rawName, value);
    uri.Tls.AllowInvalidCertificates = on;
    uri.Tls.AllowInvalidHostnames = on;
  } else if (name == "connecttimeoutms" || name == "sockettimeoutms") {
    int ms = 0;
    if (!ParseInt(value, ms) || ms < 0) {
      throw EMongoUriError("Connection string: option " + rawName + " must be a number of milliseconds, not \"" +
                           value + "\"");
    }
    (name == "connecttimeoutms" ? uri.ConnectTimeoutMs : uri.SocketTimeoutMs) = ms;
  }
  // Other options (read preference, write concern, pool sizes ...) do not concern a
  // single loading connection and are ignored.
}

// Applies name=value pairs in order, separated by "&" or ";". With fromTxt only authSource,
// replicaSet and loadBalanced pass; loadBalanced reaches ApplyOption, which has no branch for it.
void ApplyOptions(TMongoUri& uri, const std::string& query, bool fromTxt, bool& tlsGiven) {
  size_t start = 0;
  // The "<=" lets a trailing separator reach the final empty pair, which the break ends; an empty
  // query gives one empty pair and stops at once.
  while (start <= query.size()) {
    size_t end = query.find_first_of("&;", start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) {
      if (end == query.size()) break;
      continue;
    }
    const size_t eq = pair.find('=');
    if (eq == std::string::npos) throw EMongoUriError("Connection string: option without value: " + pair);
    const std::string name = PercentDecode(pair.substr(0, eq), "option name");
    // The pair is split at its first "=" before decoding, so "a=b=c" gives the value "b=c" and an
    // encoded "%3D" stays inside the name or value.
    const std::string value = PercentDecode(pair.substr(eq + 1), "option " + name);
    if (fromTxt) {
      const std::string n = ToLowerAscii(name);
      if (n != "authsource" && n != "replicaset" && n != "loadbalanced") {
        throw EMongoUriError("DNS TXT record may not set option " + name);
      }
    }
    ApplyOption(uri, name, value, tlsGiven);
    if (end == query.size()) break;
  }
}

// "a.b.c" -> ".b.c"
std::string ParentDomain(const std::string& name) {
  // Keeps the leading dot and lower-cases, so EndsWith on it matches whole labels: "x.b.c" ends
  // with ".b.c" while "xb.c" does not.
  const size_t dot = name.find('.');
  return dot == std::string::npos ? std::string() : ToLowerAscii(name.substr(dot));
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class ResQueryResolver : public TDnsResolver {
 public:
  std::vector<TSrvRecord> LookupSrv(const std::string& name) override {
    std::vector<TSrvRecord> records;
    Query(name, ns_t_srv, [&](const unsigned char* msg, const unsigned char* end, const unsigned char* rdata,
                              int rdlen) {
      // SRV data holds priority, weight and port of two bytes each, then the target name, so fewer
      // than 7 bytes cannot hold a port and a name and the record is dropped.
      if (rdlen < 7) return;
      const int port = (rdata[4] << 8) | rdata[5];
      char target[NS_MAXDNAME];
      // The target may be compressed with pointers into the rest of the message, so it is expanded
      // against the whole answer; a record whose name will not expand is skipped.
      if (dn_expand(msg, end, rdata + 6, target, sizeof target) < 0) return;
      records.push_back({target, port});
    });
    return records;
  }
  std::vector<std::string> LookupTxt(const std::string& name) override {
    std::vector<std::string> texts;
    Query(name, ns_t_txt, [&](const unsigned char*, const unsigned char*, const unsigned char* rdata, int rdlen) {
      std::string text;
      int pos = 0;
      // TXT data is a series of length-prefixed strings joined into one text; a length that runs
      // past the data stops the loop and keeps what was read.
      while (pos < rdlen) {
        const int len = rdata[pos];
        if (pos + 1 + len > rdlen) break;
        text.append(reinterpret_cast<const char*>(rdata + pos + 1), static_cast<size_t>(len));
        pos += 1 + len;
      }
      // Each record gives one entry, even an empty one, so ParseMongoUri can count the records.
      texts.push_back(text);
    });
    return texts;
  }

 private:
  template <class F>
  static void Query(const std::string& name, int type, F&& onRecord) {
    unsigned char answer[65536];
    const int len = res_query(name.c_str(), ns_c_in, type, answer, sizeof answer);
    if (len < 0) {
      // A failed TXT lookup gives no texts, while a failed SRV lookup throws with the resolver's
      // text.
      if (type == ns_t_txt) return;  // no TXT record is normal
      throw EMongoUriError("DNS lookup of " + name + " failed: " + hstrerror(h_errno));
    }
    const unsigned char* msg = answer;
    // The length from res_query is clamped to the buffer so the walk below never reads past it.
    const unsigned char* end = answer + std::min<int>(len, static_cast<int>(sizeof answer));
    if (end - msg < 12) throw EMongoUriError("DNS answer for " + name + " is too short");
    const int qd = (msg[4] << 8) | msg[5];
    const int an = (msg[6] << 8) | msg[7];
    const unsigned char* p = msg + 12;
    char buf[NS_MAXDNAME];
    for (int i = 0; i < qd; ++i) {
      const int n = dn_expand(msg, end, p, buf, sizeof buf);
      if (n < 0 || p + n + 4 > end) throw EMongoUriError("DNS answer for " + name + " is malformed");
      p += n + 4;
    }
    for (int i = 0; i < an; ++i) {
      const int n = dn_expand(msg, end, p, buf, sizeof buf);
      if (n < 0 || p + n + 10 > end) throw EMongoUriError("DNS answer for " + name + " is malformed");
      p += n;
      const int rtype = (p[0] << 8) | p[1];
      // Type takes bytes 0-1 of the fixed part, class 2-3 and TTL 4-7, leaving 8-9 for the data
      // length.
      const int rdlen = (p[8] << 8) | p[9];
      p += 10;
      if (p + rdlen > end) throw EMongoUriError("DNS answer for " + name + " is malformed");
      if (rtype == type) onRecord(msg, end, p, rdlen);
      p += rdlen;
    }
  }
};

}  // namespace

std::string TMongoUri::AuthDatabase() const {
  if (!AuthSource.empty()) return AuthSource;
  if (!Database.empty()) return Database;
  return "admin";
}

// One resolver is created on first use and shared by every caller; it holds no state.
TDnsResolver& SystemDnsResolver() {
  static ResQueryResolver resolver;
  return resolver;
}

// Each "%" must be followed by two hex digits that become one byte: "%2F" gives 47, "/". "+" stays
// "+".
std::string PercentDecode(const std::string& text, const std::string& what) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // The index checks keep a "%" among the last two characters from reading past the text; a
    // missing digit counts as invalid, so "ab%4" throws.
    const int hi = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) throw EMongoUriError("Connection string: invalid percent escape in " + what);
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

TMongoUri ParseMongoUri(const std::string& text, TDnsResolver& resolver) {
  TMongoUri uri;
  std::string rest;
  static const std::string kPlain = "mongodb://";
  static const std::string kSrv = "mongodb+srv://";
  if (ToLowerAscii(text.substr(0, kSrv.size())) == kSrv) {
    uri.Srv = true;
    rest = text.substr(kSrv.size());
  } else if (ToLowerAscii(text.substr(0, kPlain.size())) == kPlain) {
    rest = text.substr(kPlain.size());
  } else {
    throw EMongoUriError("Connection string must start with mongodb:// or mongodb+srv://");
  }
  std::string query;
  // Options are cut off first, so a "/" or "@" inside them cannot disturb the splits below.
  const size_t q = rest.find('?');
  if (q != std::string::npos) {
    query = rest.substr(q + 1);
    rest.resize(q);
  }
  std::string path;
  // The user information may hold "/" only percent-encoded, so the first "/" after the
  // last "@" ends the host list.
  const size_t at = rest.rfind('@');
  // Example: in "u:p%2Fq@h1,h2/db" the "@" sits at index 7, so the search for "/" starts there and
  // the path is "db".
  const size_t slash = rest.find('/', at == std::string::npos ? 0 : at);
  if (slash != std::string::npos) {
    path = rest.substr(slash + 1);
    rest.resize(slash);
  }
  if (at != std::string::npos) {
    const std::string userInfo = rest.substr(0, at);
    rest = rest.substr(at + 1);
    // The password starts after the first colon, so a user name cannot hold a raw ":" but a
    // password can; HasPassword tells "u:@h" from "u@h".
    const size_t colon = userInfo.find(':');
    uri.Username = PercentDecode(userInfo.substr(0, colon), "user name");
    if (colon != std::string::npos) {
      uri.Password = PercentDecode(userInfo.substr(colon + 1), "password");
      uri.HasPassword = true;
    }
    if (uri.Username.empty()) throw EMongoUriError("Connection string: empty user name before \"@\"");
  }
  uri.Database = PercentDecode(path, "database name");
  // The check runs on the decoded name, so "%24" is refused like a literal "$".
  if (uri.Database.find_first_of("/\\ \"$") != std::string::npos) {
    throw EMongoUriError("Connection string: invalid database name " + uri.Database);
  }
  if (rest.empty()) throw EMongoUriError("Connection string: no host");
  size_t start = 0;
  // An empty entry from "h1,,h2" or a trailing comma reaches ParseHost and throws there.
  while (true) {
    const size_t comma = rest.find(',', start);
    uri.Hosts.push_back(ParseHost(rest.substr(start, comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  bool tlsGiven = false;
  if (uri.Srv) {
    // The colon test looks at the raw host text, so any port, even 27017, is refused for SRV.
    if (uri.Hosts.size() != 1 || rest.find(':') != std::string::npos) {
      throw EMongoUriError("Connection string: mongodb+srv:// takes one host name without a port");
    }
    const std::string name = uri.Hosts[0].Host;
    const std::string domain = ParentDomain(name);
    // "cluster.example.com" has two dots and passes; "example.com" would leave a parent domain of
    // a single label.
    if (std::count(name.begin(), name.end(), '.') < 2) {
      throw EMongoUriError("Connection string: mongodb+srv:// needs a host name with at least three parts: " + name);
    }
    uri.Hosts.clear();
    for (const TSrvRecord& record : resolver.LookupSrv("_mongodb._tcp." + name)) {
      // Targets are lower-cased and lose the root dot before the domain check: "DB1.example.com."
      // becomes "db1.example.com", which ends with ".example.com".
      std::string target = ToLowerAscii(record.Target);
      if (!target.empty() && target.back() == '.') target.pop_back();
      // Only hosts of the name's own domain are accepted.
      if (!EndsWith(target, domain)) {
        throw EMongoUriError("DNS SRV record of " + name + " names host " + target + " outside " + domain.substr(1));
      }
      uri.Hosts.push_back({target, record.Port});
    }
    if (uri.Hosts.empty()) throw EMongoUriError("DNS SRV lookup of _mongodb._tcp." + name + " gave no host");
    const std::vector<std::string> txt = resolver.LookupTxt(name);
    // Several TXT records are refused rather than merged; none leaves the options as parsed so
    // far.
    if (txt.size() > 1) throw EMongoUriError("DNS has more than one TXT record for " + name);
    if (!txt.empty()) ApplyOptions(uri, txt[0], true, tlsGiven);
    uri.Tls.Enabled = true;
  }
  // Applied after TLS was switched on, so "tls=false" in the string still turns it off, while a
  // TXT record cannot set tls at all.
  ApplyOptions(uri, query, false, tlsGiven);
  // Both directConnection checks come after every option source has been applied, since the value
  // may come from the query alone.
  if (uri.DirectConnection.value_or(false) && uri.Hosts.size() > 1) {
    throw EMongoUriError("Connection string: directConnection=true takes one host");
  }
  if (uri.Srv && uri.DirectConnection.value_or(false)) {
    throw EMongoUriError("Connection string: directConnection=true cannot be used with mongodb+srv://");
  }
  return uri;
}

std::string RedactMongoUri(const std::string& text) {
  const size_t scheme = text.find("://");
  if (scheme == std::string::npos) return text;
  const size_t hostsEnd = text.find_first_of("/?", scheme + 3);
  const size_t at = text.rfind('@', hostsEnd == std::string::npos ? std::string::npos : hostsEnd);
  if (at == std::string::npos || at < scheme) return text;
  const size_t colon = text.find(':', scheme + 3);
  if (colon == std::string::npos || colon > at) return text;
  return text.substr(0, colon + 1) + "****" + text.substr(at);
}

}  // namespace velmora
