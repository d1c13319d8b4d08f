#pragma once

#include <string>

#include "mongo/mongo_client.h"

namespace velmora {

// The server refused the user (or the exchange could not be completed).
class EMongoAuthenticationFailed : public EMongoException {
 public:
  using EMongoException::EMongoException;
};

enum class TScramMechanism { Sha1, Sha256 };

// Lowercase hex MD5 of user + ":mongo:" + password (the stored password digest).
std::string MongoPasswordDigest(const std::string& user, const std::string& password);

// Nonce mechanism of servers too old for SCRAM ("getnonce", "authenticate").
// auth_database: the database holding the user (empty: the client's Namespace).
void Authenticate(TMongoClient& client, const std::string& user, const std::string& password,
                  const std::string& auth_database = std::string());

// SCRAM-SHA-1 (RFC 5802, password digest as the password) or SCRAM-SHA-256 (RFC 7677,
// password prepared with SASLprep). The server's signature is verified.
void AuthenticateScram(TMongoClient& client, const std::string& user, const std::string& password,
                       const std::string& auth_database = std::string(),
                       TScramMechanism mechanism = TScramMechanism::Sha1);

// Chooses the mechanism the server offers for the user (SCRAM-SHA-256, else SCRAM-SHA-1;
// the nonce mechanism first, then SCRAM-SHA-1, only for servers too old for SCRAM) and
// authenticates. Set TMongoClientOptions::HandshakeUser to auth_database + "." + user
// before Open so the server can say which mechanisms the user has.
void AuthenticateUser(TMongoClient& client, const std::string& user, const std::string& password,
                      const std::string& auth_database = std::string());

// Frees the calling thread's OpenSSL state (its random generators, error
// queue). A worker thread of a pool calls it when a piece of work ends, so that
// a thread still parked in the pool at exit holds none of it (OpenSSL frees a
// thread's state by itself only when the thread ends, which may come after
// OpenSSL's own clean-up at exit).
void ReleaseThreadCryptoState();

// Sends "logout"; raises EMongoException "MongoClient: logout failed" unless ok = 1.
void Logout(TMongoClient& client, const std::string& database = std::string());

// SASLprep (RFC 4013) of a password: non-ASCII spaces become spaces, characters mapped to
// nothing are dropped, prohibited characters fail (EMongoAuthenticationFailed).
// Unicode normalisation (NFKC) is not applied.
std::string SaslPrep(const std::string& text);

// One SCRAM conversation, without the transport (the steps of AuthenticateScram).
class TScramConversation {
 public:
  // password: the prepared password (digest for SHA-1, SASLprep'd text for SHA-256).
  TScramConversation(TScramMechanism mechanism, const std::string& user, const std::string& password,
                     const std::string& client_nonce);
  // "n,," + client-first-bare.
  std::string ClientFirst() const;
  // Computes the proof from the server's first message; empty text when the server's
  // message is not acceptable (wrong nonce, no salt, too few or too many iterations).
  std::string ClientFinal(const std::string& server_first);
  // True when the server's final message carries the expected signature.
  bool VerifyServerFinal(const std::string& server_final) const;

  static std::string EscapeUser(const std::string& user);
  // 24 random bytes, Base64 (32 characters).
  static std::string NewClientNonce();

 private:
  TScramMechanism mechanism_;
  std::string password_;
  std::string client_nonce_;
  std::string client_first_bare_;
  std::string server_signature_;
};

}  // namespace velmora
