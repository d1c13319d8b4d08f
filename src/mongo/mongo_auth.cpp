#include "mongo/mongo_auth.h"
#include "log/text_encoding.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

namespace velmora {

void ReleaseThreadCryptoState() { OPENSSL_thread_stop(); }


namespace {

// A server may not ask for fewer iterations than this (a weak proof could be brute
// forced), nor so many that the client stalls.
constexpr long kMinIterations = 4096;
constexpr long kMaxIterations = 10000000;

std::string Hex(const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(digits[p[i] >> 4]);
    s.push_back(digits[p[i] & 15]);
  }
  return s;
}

std::string Md5Hex(const std::string& text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(text.data(), text.size(), out, &n, EVP_md5(), nullptr) != 1)
    throw EMongoException("MongoClient: MD5 is not available");
  return Hex(out, n);
}

const EVP_MD* Md(TScramMechanism m) { return m == TScramMechanism::Sha1 ? EVP_sha1() : EVP_sha256(); }

std::string Hmac(TScramMechanism m, const std::string& key, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (HMAC(Md(m), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
           data.size(), out, &n) == nullptr)
    throw EMongoException("MongoClient: HMAC failed");
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string Hash(TScramMechanism m, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(data.data(), data.size(), out, &n, Md(m), nullptr) != 1) throw EMongoException("MongoClient: hash failed");
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string Base64Encode(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

bool Base64Decode(const std::string& in, std::string& out) {
  if (in.empty() || in.size() % 4 != 0) return false;
  out.assign(in.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  if (n < 0) return false;
  size_t len = static_cast<size_t>(n);
  if (in[in.size() - 1] == '=') --len;
  if (in[in.size() - 2] == '=') --len;
  out.resize(len);
  return true;
}

std::string PayloadBytes(const TBSONValue& v) {
  if (v.Kind() == TBSONKind::Binary || v.Kind() == TBSONKind::Text) return v.Bytes();
  return std::string();
}

// The server's own words, when its reply gives them, follow ours.
[[noreturn]] void Refused(const std::string& user, const TBSONDocumentRef& reply = nullptr) {
  std::string message = "MongoClient: failed to authenticate as \"" + user + "\"";
  if (reply) {
    const TBSONValue& errmsg = reply->Get_Item("errmsg");
    if (errmsg.Kind() == TBSONKind::Text && !errmsg.AsText().empty()) message += ": " + errmsg.AsText();
  }
  throw EMongoAuthenticationFailed(message);
}

std::string Database(const TMongoClient& client, const std::string& auth_database) {
  return auth_database.empty() ? client.Namespace : auth_database;
}

TBSONDocumentRef Run(TMongoClient& client, const std::string& database, const TBSONDocumentRef& cmd) {
  return client.Command(*cmd, database);
}

// ---- SASLprep ----------------------------------------------------------------------

bool DecodeUtf8(const std::string& s, std::u32string& out) {
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) { cp = c; n = 0; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 1; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 2; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 3; }
    else return false;
    if (s.size() - i <= n) return false;
    for (size_t k = 1; k <= n; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back(cp);
    i += n + 1;
  }
  return true;
}

bool NonAsciiSpace(uint32_t c) {
  return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool MappedToNothing(uint32_t c) {
  return c == 0xAD || c == 0x34F || c == 0x1806 || (c >= 0x180B && c <= 0x180D) || (c >= 0x200B && c <= 0x200D) ||
         c == 0x2060 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF;
}

bool Prohibited(uint32_t c) {
  if (c < 0x20 || c == 0x7F) return true;                                  // C.2.1
  if ((c >= 0x80 && c <= 0x9F) || c == 0x6DD || c == 0x70F || c == 0x180E || c == 0x200C || c == 0x200D ||
      c == 0x2028 || c == 0x2029 || (c >= 0x2060 && c <= 0x2063) || (c >= 0x206A && c <= 0x206F) || c == 0xFEFF ||
      (c >= 0xFFF9 && c <= 0xFFFC) || (c >= 0x1D173 && c <= 0x1D17A))
    return true;                                                           // C.2.2
  if ((c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD))
    return true;                                                           // C.3
  if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) return true;  // C.4
  if (c >= 0xFFF9 && c <= 0xFFFD) return true;                             // C.6
  if (c >= 0x2FF0 && c <= 0x2FFB) return true;                             // C.7
  if (c == 0x340 || c == 0x341 || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)) return true;  // C.8
  if (c == 0xE0001 || (c >= 0xE0020 && c <= 0xE007F)) return true;        // C.9
  return false;
}


}  // namespace

std::string SaslPrep(const std::string& text) {
  bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::u32string cps;
  if (!DecodeUtf8(text, cps)) throw EMongoAuthenticationFailed("SASLprep: the password is not valid UTF-8");
  std::string out;
  for (uint32_t c : cps) {
    if (!ascii && MappedToNothing(c)) continue;
    if (NonAsciiSpace(c)) c = 0x20;
    if (Prohibited(c)) throw EMongoAuthenticationFailed("SASLprep: the password holds a prohibited character");
    AppendUtf8(out, c);
  }
  return out;
}

std::string MongoPasswordDigest(const std::string& user, const std::string& password) {
  return Md5Hex(user + ":mongo:" + password);
}

// ---- SCRAM conversation -----------------------------------------------------------------

TScramConversation::TScramConversation(TScramMechanism mechanism, const std::string& user, const std::string& password,
                                       const std::string& client_nonce)
    : mechanism_(mechanism), password_(password), client_nonce_(client_nonce) {
  client_first_bare_ = "n=" + EscapeUser(user) + ",r=" + client_nonce_;
}

std::string TScramConversation::EscapeUser(const std::string& user) {
  std::string out;
  for (char c : user) {
    if (c == '=') out += "=3D";
    else if (c == ',') out += "=2C";
    else out.push_back(c);
  }
  return out;
}

std::string TScramConversation::NewClientNonce() {
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw EMongoException("MongoClient: no random bytes for the client nonce");
  return Base64Encode(std::string(reinterpret_cast<char*>(bytes), sizeof bytes));
}

std::string TScramConversation::ClientFirst() const { return "n,," + client_first_bare_; }

std::string TScramConversation::ClientFinal(const std::string& server_first) {
  std::string nonce, salt64;
  long iterations = 0;
  size_t p = 0;
  while (p < server_first.size()) {
    size_t comma = server_first.find(',', p);
    if (comma == std::string::npos) comma = server_first.size();
    std::string piece = server_first.substr(p, comma - p);
    if (piece.size() < 2 || piece[1] != '=') break;
    std::string value = piece.substr(2);
    if (piece[0] == 'r') nonce = value;
    else if (piece[0] == 's') salt64 = value;
    else if (piece[0] == 'i') {
      if (value.empty() || value.size() > 9 || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::string();
      iterations = std::stol(value);
    } else if (piece[0] == 'm') {
      return std::string();  // a mandatory extension this client does not know
    }
    p = comma + 1;
  }
  if (nonce.empty() || salt64.empty() || iterations == 0) return std::string();
  if (nonce.size() <= client_nonce_.size() || nonce.compare(0, client_nonce_.size(), client_nonce_) != 0)
    return std::string();
  if (iterations < kMinIterations || iterations > kMaxIterations) return std::string();
  std::string salt;
  if (!Base64Decode(salt64, salt)) return std::string();
  const size_t key_len = mechanism_ == TScramMechanism::Sha1 ? 20 : 32;
  std::string salted(key_len, '\0');
  if (PKCS5_PBKDF2_HMAC(password_.data(), static_cast<int>(password_.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        static_cast<int>(iterations), Md(mechanism_), static_cast<int>(key_len),
                        reinterpret_cast<unsigned char*>(salted.data())) != 1)
    throw EMongoException("MongoClient: PBKDF2 failed");
  std::string without_proof = "c=biws,r=" + nonce;
  std::string client_key = Hmac(mechanism_, salted, "Client Key");
  std::string stored_key = Hash(mechanism_, client_key);
  std::string auth_message = client_first_bare_ + "," + server_first + "," + without_proof;
  std::string signature = Hmac(mechanism_, stored_key, auth_message);
  std::string proof(client_key.size(), '\0');
  for (size_t i = 0; i < proof.size(); ++i) proof[i] = static_cast<char>(client_key[i] ^ signature[i]);
  std::string server_key = Hmac(mechanism_, salted, "Server Key");
  server_signature_ = "v=" + Base64Encode(Hmac(mechanism_, server_key, auth_message));
  OPENSSL_cleanse(salted.data(), salted.size());
  return without_proof + ",p=" + Base64Encode(proof);
}

bool TScramConversation::VerifyServerFinal(const std::string& server_final) const {
  if (server_signature_.empty() || server_final.size() != server_signature_.size()) return false;
  return CRYPTO_memcmp(server_final.data(), server_signature_.data(), server_final.size()) == 0;
}

// ---- exchanges ---------------------------------------------------------------------------

void Authenticate(TMongoClient& client, const std::string& user, const std::string& password,
                  const std::string& auth_database) {
  std::lock_guard<std::recursive_mutex> lock(client.RequestLock());
  const std::string db = Database(client, auth_database);
  TBSONDocumentRef reply = Run(client, db, BuildBSON({"getnonce", int32_t{1}}));
  const TBSONValue& n = reply->Get_Item("nonce");
  std::string nonce = n.Kind() == TBSONKind::Text ? n.AsText() : std::string();
  std::string key = Md5Hex(nonce + user + MongoPasswordDigest(user, password));
  reply = Run(client, db, BuildBSON({"authenticate", int32_t{1}, "nonce", nonce, "user", user, "key", key}));
  if (!reply->Get_Item("ok").EqualsOne()) Refused(user, reply);
}

void AuthenticateScram(TMongoClient& client, const std::string& user, const std::string& password,
                       const std::string& auth_database, TScramMechanism mechanism) {
  std::lock_guard<std::recursive_mutex> lock(client.RequestLock());
  const std::string db = Database(client, auth_database);
  std::string prepared;
  if (mechanism == TScramMechanism::Sha1) {
    prepared = MongoPasswordDigest(user, password);
  } else {
    try {
      prepared = SaslPrep(password);
    } catch (const EMongoAuthenticationFailed&) {
      Refused(user);
    }
  }
  TScramConversation scram(mechanism, user, prepared, TScramConversation::NewClientNonce());
  const char* name = mechanism == TScramMechanism::Sha1 ? "SCRAM-SHA-1" : "SCRAM-SHA-256";
  TBSONDocumentRef reply = Run(client, db, BuildBSON({"saslStart", int32_t{1}, "mechanism", name, "payload",
                                                      TBSONValue::Binary(scram.ClientFirst())}));
  TBSONValue conversation = reply->Get_Item("conversationId");
  if (conversation.IsNull() || !reply->Get_Item("ok").EqualsOne()) Refused(user, reply);
  std::string client_final = scram.ClientFinal(PayloadBytes(reply->Get_Item("payload")));
  if (client_final.empty()) Refused(user);
  reply = Run(client, db, BuildBSON({"saslContinue", int32_t{1}, "payload", TBSONValue::Binary(client_final),
                                     "conversationId", conversation}));
  conversation = reply->Get_Item("conversationId");
  if (conversation.IsNull() || !reply->Get_Item("ok").EqualsOne()) Refused(user, reply);
  if (!scram.VerifyServerFinal(PayloadBytes(reply->Get_Item("payload")))) Refused(user);
  const TBSONValue& done = reply->Get_Item("done");
  if (done.Kind() == TBSONKind::Boolean && done.AsBoolean()) return;
  reply = Run(client, db, BuildBSON({"saslContinue", int32_t{1}, "payload", TBSONValue::Binary(std::string()),
                                     "conversationId", conversation}));
  if (!reply->Get_Item("ok").EqualsOne()) Refused(user, reply);
}

void AuthenticateUser(TMongoClient& client, const std::string& user, const std::string& password,
                      const std::string& auth_database) {
  std::vector<std::string> mechs = client.SaslSupportedMechs();
  if (mechs.empty() && client.MaxWireVersion() >= 7) {
    // Not asked in the handshake: ask now which mechanisms the user has (MongoDB 4.0+).
    try {
      auto hello = BuildBSON({"hello", int32_t{1}, "saslSupportedMechs", Database(client, auth_database) + "." + user});
      TBSONDocumentRef reply = client.Command(*hello, "admin");
      const TBSONValue& m = reply->Get_Item("saslSupportedMechs");
      if (m.Kind() == TBSONKind::Array)
        for (const TBSONValue& x : m.AsArray())
          if (x.Kind() == TBSONKind::Text) mechs.push_back(x.AsText());
    } catch (const EMongoException&) {
      if (!client.Connected()) throw;
    }
  }
  auto offers = [&](const char* m) { return std::find(mechs.begin(), mechs.end(), m) != mechs.end(); };
  if (offers("SCRAM-SHA-256")) {
    AuthenticateScram(client, user, password, auth_database, TScramMechanism::Sha256);
  } else if (offers("SCRAM-SHA-1") || client.MaxWireVersion() >= 3) {
    AuthenticateScram(client, user, password, auth_database, TScramMechanism::Sha1);
  } else {
    try {
      Authenticate(client, user, password, auth_database);
    } catch (const std::exception&) {
      if (!client.Connected()) throw;
      AuthenticateScram(client, user, password, auth_database, TScramMechanism::Sha1);
    }
  }
}

void Logout(TMongoClient& client, const std::string& database) {
  TBSONDocumentRef reply = Run(client, database.empty() ? client.Namespace : database, BuildBSON({"logout", int32_t{1}}));
  if (!reply->Get_Item("ok").EqualsOne()) throw EMongoException("MongoClient: logout failed");
}

}  // namespace velmora
