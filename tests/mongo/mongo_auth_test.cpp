/*
 * Tests the Mongo authentication code: the legacy password digest, the SCRAM client conversation
 * and SaslPrep are checked offline against fixed expected strings. The same code then logs on to a
 * locally started FerretDbServer helper that knows one user. A second fixture generates a CA and a
 * server certificate with the openssl command and starts the server with TLS. Its tests check that
 * the client verifies the chain and the host name unless told not to. Each fixture starts its
 * server once per suite in SetUpTestSuite and returns early there when no server binary is found,
 * leaving SetUp to decide whether each test runs.
 */
#include "mongo/mongo_auth.h"

#include <gtest/gtest.h>

#include "support/ferretdb_server.h"

namespace velmora {
namespace {

using testing::FerretDbOptions;
using testing::FerretDbServer;

TEST(MongoAuthTest, PasswordDigestIsLowercaseMd5) {
  // md5("u:mongo:p")
  EXPECT_EQ(MongoPasswordDigest("u", "p"), "d42a88486777fac8c58c08ea5fe183cb");
}

TEST(MongoAuthTest, UserNamesAreEscaped) {
  // Escaping maps = to =3D and , to =2C, so a=b,c becomes a=3Db=2Cc; input that already looks
  // escaped has its = escaped again, as the =2C case shows.
  EXPECT_EQ(TScramConversation::EscapeUser("a=b,c"), "a=3Db=2Cc");
  EXPECT_EQ(TScramConversation::EscapeUser("=2C"), "=3D2C");
  TScramConversation c(TScramMechanism::Sha1, "x,y", "pw", "NONCE");
  // The first message is the header n,, with no channel binding, then the escaped name and the
  // nonce given to the constructor.
  EXPECT_EQ(c.ClientFirst(), "n,,n=x=2Cy,r=NONCE");
}

TEST(MongoAuthTest, ClientNonceIs24RandomBytes) {
  std::string a = TScramConversation::NewClientNonce();
  // 24 random bytes in base64 give 32 characters (24 / 3 * 4); two calls that differ show the
  // nonce is not a fixed value.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, TScramConversation::NewClientNonce());
}

// The published example conversations of RFC 5802 (SHA-1) and RFC 7677 (SHA-256).
TEST(MongoAuthTest, ScramMatchesThePublishedExamples) {
  TScramConversation sha1(TScramMechanism::Sha1, "user", "pencil", "fyko+d2lbbFgONRv9qkxdawL");
  EXPECT_EQ(sha1.ClientFirst(), "n,,n=user,r=fyko+d2lbbFgONRv9qkxdawL");
  // ClientFinal takes the server-first message and returns the client-final message, carrying the
  // combined nonce and the proof.
  EXPECT_EQ(sha1.ClientFinal("r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92,i=4096"),
            "c=biws,r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,p=v0X8v3Bz2T0CJGbJQyF0X+HI4Ts=");
  EXPECT_TRUE(sha1.VerifyServerFinal("v=rmF9pqV8S7suAoZWja4dJRkFsKQ="));
  // A signature with one changed character must be refused.
  EXPECT_FALSE(sha1.VerifyServerFinal("v=rmF9pqV8S7suAoZWja4dJRkFsKQ+"));

  // The SHA-256 conversation is given the password after SaslPrep, while the SHA-1 one above takes
  // it as it is.
  TScramConversation sha256(TScramMechanism::Sha256, "user", SaslPrep("pencil"), "rOprNGfwEbeRWgbNEkqO");
  EXPECT_EQ(sha256.ClientFinal("r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096"),
            "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=");
  EXPECT_TRUE(sha256.VerifyServerFinal("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="));
}

TEST(MongoAuthTest, UnacceptableServerFirstMessagesStopBeforeAnyProof) {
  const char* bad[] = {
      "r=someoneElse123,s=QSXCR+Q6sek8bf92,i=4096",      // nonce not ours
      "r=abcXYZ,i=4096",                                // no salt
      "r=abcXYZ,s=QSXCR+Q6sek8bf92,i=0",                // no iterations
      "r=abcXYZ,s=QSXCR+Q6sek8bf92,i=1",                // too few iterations to be safe
      "r=abcXYZ,s=QSXCR+Q6sek8bf92,i=999999999",        // would stall the client
      "m=ext,r=abcXYZ,s=QSXCR+Q6sek8bf92,i=4096",       // unknown mandatory extension
      "r=abc,s=QSXCR+Q6sek8bf92,i=4096",                // server added nothing
  };
  for (const char* server_first : bad) {
    // Each case gets a fresh conversation, so one refusal leaves no state for the next. An empty
    // ClientFinal marks the refusal, and VerifyServerFinal must fail afterwards as well.
    TScramConversation c(TScramMechanism::Sha256, "u", "p", "abc");
    EXPECT_EQ(c.ClientFinal(server_first), "") << server_first;
    EXPECT_FALSE(c.VerifyServerFinal("v=")) << server_first;
  }
}

TEST(MongoAuthTest, SaslPrepMapsSpacesAndRefusesControls) {
  EXPECT_EQ(SaslPrep("I\xC2\xAD" "X"), "IX");             // soft hyphen mapped to nothing
  EXPECT_EQ(SaslPrep("a\xC2\xA0" "b"), "a b");            // no-break space
  EXPECT_EQ(SaslPrep("user"), "user");
  // Control characters, private-use code points and bytes that are not UTF-8 raise
  // EMongoAuthenticationFailed rather than being dropped.
  EXPECT_THROW(SaslPrep(std::string("a\x07", 2)), EMongoAuthenticationFailed);
  EXPECT_THROW(SaslPrep("\xEE\x80\x80"), EMongoAuthenticationFailed);  // private use
  EXPECT_THROW(SaslPrep("\xFF"), EMongoAuthenticationFailed);          // not UTF-8
}

// A server that knows one user and refuses everyone else.
class MongoAuthServerTest : public ::testing::Test {
 protected:
  // Runs once for the suite. With no server binary it returns without starting, leaving SetUp to
  // check through VELMORA_REQUIRE_FERRETDB.
  static void SetUpTestSuite() {
    if (FerretDbServer::BinaryPath().empty()) return;
    FerretDbOptions o;
    o.username = "alice";
    // The password holds a space and a non-ASCII letter, so logons pass more than plain ASCII
    // through the SCRAM code.
    o.password = "s3cret pässword";
    o.database = "admin";
    server_.Start(o);
  }
  static void TearDownTestSuite() {
    server_.Stop();
  }
  void SetUp() override {
    VELMORA_REQUIRE_FERRETDB();
    // Error() carries the reason the shared server failed to start, and it is shown when get() is
    // null.
    ASSERT_NE(server_.get(), nullptr) << server_.Error();
  }
  std::unique_ptr<TMongoClient> Connect(const std::string& user = "alice") {
    auto c = std::make_unique<TMongoClient>("velmora_auth");
    TMongoClientOptions o;
    // A handshake user given as database.name asks the server to list that user's mechanisms
    // during the handshake, and SaslSupportedMechs then reports them.
    o.HandshakeUser = "admin." + user;
    c->Open("127.0.0.1", server_->Port(), o);
    return c;
  }
  // Shared by every test in the suite; the static suite hooks start and stop it.
  static testing::SharedFerretDbServer server_;
};

testing::SharedFerretDbServer MongoAuthServerTest::server_;

TEST_F(MongoAuthServerTest, ServerNamesTheUsersMechanisms) {
  auto c = Connect();
  const auto& mechs = c->SaslSupportedMechs();
  EXPECT_NE(std::find(mechs.begin(), mechs.end(), "SCRAM-SHA-256"), mechs.end());
}

TEST_F(MongoAuthServerTest, EachMechanismLogsOnAndWrites) {
  for (TScramMechanism m : {TScramMechanism::Sha256, TScramMechanism::Sha1}) {
    auto c = Connect();
    // Each mechanism gets a new client, so each logon starts unauthenticated and the insert shows
    // that this mechanism alone granted access.
    ASSERT_NO_THROW(AuthenticateScram(*c, "alice", "s3cret pässword", "admin", m));
    EXPECT_NO_THROW(c->Insert("items", BuildBSON({"by", m == TScramMechanism::Sha1 ? "sha1" : "sha256"})));
  }
  auto c = Connect();
  // AuthenticateUser picks the mechanism itself; Logout must then succeed on the same client.
  AuthenticateUser(*c, "alice", "s3cret pässword", "admin");
  EXPECT_NO_THROW(c->RunCommand(BuildBSON({"count", "items"})));
  EXPECT_NO_THROW(Logout(*c, "admin"));
}

TEST_F(MongoAuthServerTest, MechanismsAreAskedForWhenTheHandshakeDidNot) {
  TMongoClient c("velmora_auth");
  // Opened without HandshakeUser, so the mechanism list lacks SCRAM-SHA-256 and AuthenticateUser
  // has to ask for it before logging on.
  c.Open("127.0.0.1", server_->Port());
  EXPECT_TRUE(c.SaslSupportedMechs().empty() ||
              std::find(c.SaslSupportedMechs().begin(), c.SaslSupportedMechs().end(), "SCRAM-SHA-256") ==
                  c.SaslSupportedMechs().end());
  EXPECT_NO_THROW(AuthenticateUser(c, "alice", "s3cret pässword", "admin"));
  EXPECT_NO_THROW(c.Insert("items", BuildBSON({"by", "asked"})));
}

TEST_F(MongoAuthServerTest, WrongPasswordAndUnknownUserAreRefused) {
  // mallory is unknown to the server, and both cases must fail the same way; rfind at position 0
  // checks that the message starts with this text.
  for (const char* user : {"alice", "mallory"}) {
    auto c = Connect(user);
    try {
      AuthenticateUser(*c, user, "wrong", "admin");
      FAIL() << user;
    } catch (const EMongoAuthenticationFailed& e) {
      // Ours, then the server's own words.
      EXPECT_EQ(std::string(e.what()).rfind(std::string("MongoClient: failed to authenticate as \"") + user + "\"", 0),
                0u)
          << e.what();
    }
  }
}

TEST_F(MongoAuthServerTest, UnauthenticatedWritesAreRefused) {
  auto c = Connect();
  // Without a logon the server refuses the write, which reaches the caller as EMongoException.
  EXPECT_THROW(c->Insert("items", BuildBSON({"x", int32_t{1}})), EMongoException);
}

// TLS: a CA and a server certificate for "localhost" made with the openssl command.
class MongoTlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (FerretDbServer::BinaryPath().empty()) return;
    // The directory lives on the heap so it outlives SetUpTestSuite. It is removed only in
    // TearDownTestSuite, after the server using its files has stopped.
    dir_ = new testing::TempDir();
    auto p = [](const char* name) { return (*dir_ / name).string(); };
    // The ec: prefix plus the curve file tells openssl -newkey to make an EC key on that curve.
    std::string ec = "ec:" + p("curve.pem");
    // Each step runs only if the earlier ones returned 0: the curve parameters, a self-signed CA,
    // then a key and signing request for localhost.
    bool ok = testing::RunProgram({"openssl", "ecparam", "-name", "prime256v1", "-out", p("curve.pem")}) == 0 &&
              testing::RunProgram({"openssl", "req", "-x509", "-newkey", ec, "-nodes", "-keyout", p("ca.key"), "-out",
                                   p("ca.pem"), "-days", "2", "-subj", "/CN=Velmora Test CA"}) == 0 &&
              testing::RunProgram({"openssl", "req", "-newkey", ec, "-nodes", "-keyout", p("server.key"), "-out",
                                   p("server.csr"), "-subj", "/CN=localhost"}) == 0;
    {
      std::FILE* f = std::fopen(p("ext.cnf").c_str(), "w");
      std::fputs("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n", f);
      std::fclose(f);
    }
    ok = ok && testing::RunProgram({"openssl", "x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey",
                                    p("ca.key"), "-CAcreateserial", "-out", p("server.pem"), "-days", "2", "-extfile",
                                    p("ext.cnf")}) == 0;
    if (!ok) {
      // Fail records the reason, so SetUp's assertion reports it instead of a bare null server.
      server_.Fail("openssl could not make the test certificates");
      return;
    }
    FerretDbOptions o;
    o.tls_cert_file = p("server.pem");
    o.tls_key_file = p("server.key");
    server_.Start(o);
  }
  static void TearDownTestSuite() {
    server_.Stop();
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    VELMORA_REQUIRE_FERRETDB();
    ASSERT_NE(server_.get(), nullptr) << server_.Error();
  }
  // Client options that enable TLS and trust only the generated CA.
  TMongoClientOptions Tls() const {
    TMongoClientOptions o;
    o.Tls.Enabled = true;
    o.Tls.CAFile = (*dir_ / "ca.pem").string();
    return o;
  }
  static testing::TempDir* dir_;
  static testing::SharedFerretDbServer server_;
};

testing::TempDir* MongoTlsTest::dir_ = nullptr;
testing::SharedFerretDbServer MongoTlsTest::server_;

TEST_F(MongoTlsTest, VerifiedPeerWorks) {
  TMongoClient c("velmora_tls");
  c.Open("localhost", server_->TlsPort(), Tls());
  EXPECT_TRUE(c.Ping());
  c.Insert("items", BuildBSON({"secure", true}));
  // Reads the inserted document back over the same TLS connection.
  EXPECT_TRUE(c.Get("items", nullptr)->Get_Item("secure").AsBoolean());
}

TEST_F(MongoTlsTest, UntrustedCertificateIsRefused) {
  TMongoClientOptions o = Tls();
  o.Tls.CAFile.clear();  // the system store does not know the test CA
  TMongoClient c("velmora_tls");
  try {
    c.Open("localhost", server_->TlsPort(), o);
    FAIL();
  } catch (const ETcpSocketError& e) {
    EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
  }
  // A refused handshake leaves the client disconnected.
  EXPECT_FALSE(c.Connected());
}

TEST_F(MongoTlsTest, HostNameMustMatchTheCertificate) {
  TMongoClient c("velmora_tls");
  EXPECT_THROW(c.Open("127.0.0.1", server_->TlsPort(), Tls()), ETcpSocketError);
  TMongoClientOptions o = Tls();
  o.Tls.AllowInvalidHostnames = true;
  // The same address succeeds only once AllowInvalidHostnames is set.
  c.Open("127.0.0.1", server_->TlsPort(), o);
  EXPECT_TRUE(c.Ping());
}

TEST_F(MongoTlsTest, AllowInvalidCertificatesIsAnExplicitChoice) {
  TMongoClientOptions o;
  o.Tls.Enabled = true;
  // No CA file at all: the connection succeeds only because invalid certificates are allowed
  // outright.
  o.Tls.AllowInvalidCertificates = true;
  TMongoClient c("velmora_tls");
  c.Open("127.0.0.1", server_->TlsPort(), o);
  EXPECT_TRUE(c.Ping());
}

TEST_F(MongoTlsTest, PlainClientOnTlsPortFailsWithoutHanging) {
  TMongoClientOptions o;
  // The reply timeout bounds the wait when a plain client talks to the TLS port; any
  // std::exception is accepted.
  o.ReplyTimeoutMs = 3000;
  TMongoClient c("velmora_tls");
  EXPECT_THROW(c.Open("127.0.0.1", server_->TlsPort(), o), std::exception);
}

}  // namespace
}  // namespace velmora
