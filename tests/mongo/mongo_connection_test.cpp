#include "mongo/mongo_connection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "mongo/mongo_logon.h"
#include "mongo/mongo_uri.h"
#include "support/env_guard.h"
#include "support/ferretdb_server.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using testing::FerretDbServer;

// Answers SRV and TXT questions from a table; remembers what it was asked.
class FakeResolver : public TDnsResolver {
 public:
  std::vector<TSrvRecord> LookupSrv(const std::string& name) override {
    asked.push_back(name);
    return srv;
  }
  std::vector<std::string> LookupTxt(const std::string& name) override {
    asked.push_back("TXT " + name);
    return txt;
  }
  std::vector<TSrvRecord> srv;
  std::vector<std::string> txt;
  std::vector<std::string> asked;
};

TEST(MongoUriTest, PartsAndOptions) {
  FakeResolver dns;
  const TMongoUri uri = ParseMongoUri(
      "mongodb://us%40r:p%3Aw%2Fd@db1.example:27018,db2/sales?authSource=admin&tls=true&tlsCAFile=%2Ftmp%2Fca.pem"
      "&replicaSet=rs0&directConnection=false&appName=loader&connectTimeoutMS=2500",
      dns);
  ASSERT_EQ(uri.Hosts.size(), 2u);
  EXPECT_EQ(uri.Hosts[0], (TMongoHost{"db1.example", 27018}));
  EXPECT_EQ(uri.Hosts[1], (TMongoHost{"db2", 27017}));
  EXPECT_EQ(uri.Username, "us@r");
  EXPECT_EQ(uri.Password, "p:w/d");
  EXPECT_EQ(uri.Database, "sales");
  EXPECT_EQ(uri.AuthDatabase(), "admin");
  EXPECT_TRUE(uri.Tls.Enabled);
  EXPECT_EQ(uri.Tls.CAFile, "/tmp/ca.pem");
  EXPECT_EQ(uri.ReplicaSet, "rs0");
  EXPECT_EQ(uri.DirectConnection, false);
  EXPECT_EQ(uri.AppName, "loader");
  EXPECT_EQ(uri.ConnectTimeoutMs, 2500);
  EXPECT_TRUE(dns.asked.empty());
}

TEST(MongoUriTest, DefaultsAndAuthDatabase) {
  const TMongoUri plain = ParseMongoUri("mongodb://localhost");
  EXPECT_EQ(plain.Hosts, (std::vector<TMongoHost>{{"localhost", 27017}}));
  EXPECT_EQ(plain.AuthDatabase(), "admin");
  EXPECT_FALSE(plain.Tls.Enabled);
  EXPECT_EQ(ParseMongoUri("mongodb://u:p@h/inventory").AuthDatabase(), "inventory");
}

TEST(MongoUriTest, RefusedStrings) {
  struct Case {
    const char* uri;
    const char* message;
  };
  const Case cases[] = {
      {"http://h", "Connection string must start with mongodb:// or mongodb+srv://"},
      {"mongodb://", "Connection string: no host"},
      {"mongodb://h:0", "Connection string: invalid port \"0\" of host h"},
      {"mongodb://h:99999", "Connection string: invalid port \"99999\" of host h"},
      {"mongodb://h:abc", "Connection string: invalid port \"abc\" of host h"},
      {"mongodb://u:p%zz@h", "Connection string: invalid percent escape in password"},
      {"mongodb://h/?tls=maybe", "Connection string: option tls must be true or false, not \"maybe\""},
      {"mongodb://h/?connectTimeoutMS=-5",
       "Connection string: option connectTimeoutMS must be a number of milliseconds, not \"-5\""},
      {"mongodb://a,b/?directConnection=true", "Connection string: directConnection=true takes one host"},
      {"mongodb://:p@h", "Connection string: empty user name before \"@\""},
      {"mongodb://h/a b", "Connection string: invalid database name a b"},
  };
  for (const Case& c : cases) {
    try {
      ParseMongoUri(c.uri);
      ADD_FAILURE() << c.uri << " was accepted";
    } catch (const EMongoUriError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.uri;
    }
  }
}

TEST(MongoUriTest, SrvRecordsGiveHostsAndTxtOptions) {
  FakeResolver dns;
  dns.srv = {{"node1.cluster.example.com.", 27017}, {"node2.cluster.example.com", 27018}};
  dns.txt = {"replicaSet=rs1&authSource=admin"};
  const TMongoUri uri = ParseMongoUri("mongodb+srv://u:p@db.cluster.example.com/shop?authSource=users", dns);
  EXPECT_EQ(dns.asked, (std::vector<std::string>{"_mongodb._tcp.db.cluster.example.com", "TXT db.cluster.example.com"}));
  EXPECT_EQ(uri.Hosts,
            (std::vector<TMongoHost>{{"node1.cluster.example.com", 27017}, {"node2.cluster.example.com", 27018}}));
  EXPECT_EQ(uri.ReplicaSet, "rs1");
  EXPECT_EQ(uri.AuthSource, "users");  // the string's own option wins over TXT
  EXPECT_TRUE(uri.Tls.Enabled);        // on by default for SRV
  EXPECT_EQ(ParseMongoUri("mongodb+srv://db.cluster.example.com/?tls=false", dns).Tls.Enabled, false);
}

TEST(MongoUriTest, SrvRefusals) {
  struct Case {
    std::vector<TSrvRecord> srv;
    std::vector<std::string> txt;
    const char* uri;
    const char* message;
  };
  const Case cases[] = {
      {{{"evil.attacker.net", 27017}}, {}, "mongodb+srv://db.cluster.example.com",
       "DNS SRV record of db.cluster.example.com names host evil.attacker.net outside cluster.example.com"},
      {{}, {}, "mongodb+srv://db.cluster.example.com", "DNS SRV lookup of _mongodb._tcp.db.cluster.example.com gave no host"},
      {{{"a.cluster.example.com", 1}}, {"tls=false"}, "mongodb+srv://db.cluster.example.com",
       "DNS TXT record may not set option tls"},
      {{{"a.cluster.example.com", 1}}, {"a=1", "b=2"}, "mongodb+srv://db.cluster.example.com",
       "DNS has more than one TXT record for db.cluster.example.com"},
      {{}, {}, "mongodb+srv://example.com",
       "Connection string: mongodb+srv:// needs a host name with at least three parts: example.com"},
      {{}, {}, "mongodb+srv://db.cluster.example.com:27017",
       "Connection string: mongodb+srv:// takes one host name without a port"},
  };
  for (const Case& c : cases) {
    FakeResolver dns;
    dns.srv = c.srv;
    dns.txt = c.txt;
    try {
      ParseMongoUri(c.uri, dns);
      ADD_FAILURE() << c.uri << " was accepted";
    } catch (const EMongoUriError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.uri;
    }
  }
}

TEST(MongoUriTest, PasswordsKeptOutOfTexts) {
  std::string password;
  EXPECT_EQ(StripMongoUriPassword("mongodb://ann:s%40cret@h1,h2/db?tls=true", &password),
            "mongodb://ann@h1,h2/db?tls=true");
  EXPECT_EQ(password, "s@cret");
  EXPECT_EQ(StripMongoUriPassword("mongodb://h/db", &password), "mongodb://h/db");
  EXPECT_EQ(RedactMongoUri("mongodb://ann:secret@h/db"), "mongodb://ann:****@h/db");
  EXPECT_EQ(RedactMongoUri("mongodb://h/db"), "mongodb://h/db");
}

// ---------------------------------------------------------------------------
// Logon settings in their three stores.

class MongoLogonOptionTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  testing::EnvGuard config_{"XDG_CONFIG_HOME", (dir_.path() / "config").string()};
  testing::EnvGuard password_{"VELMORA_MONGO_PASSWORD", std::nullopt};
};

TEST_F(MongoLogonOptionTest, IniDefaultsAndRoundTrip) {
  const std::string file = (dir_.path() / "s.uld").string();
  std::ofstream(file) << "[TargetDB]\r\nDBType=Mongo\r\n";
  TMongoLogonOption option;
  option.LoadFromIni(file, "TargetDB");
  EXPECT_EQ(option.Host, "localhost");
  EXPECT_EQ(option.Port, 27017);
  EXPECT_EQ(option.Database, "test");
  EXPECT_EQ(option.Username, "");

  TMongoLogonOption saved;
  saved.Host = "db1";
  saved.Port = 27018;
  saved.Database = "sales";
  saved.Username = "ann";
  saved.SetPassword("pw");
  saved.SetSavePassword(true);
  saved.Uri = "mongodb://ann@db1:27018/sales?tls=false";
  saved.SaveToIni(file, "TargetDB");
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("DBType=Mongo"), std::string::npos);
  EXPECT_EQ(text.find("pw"), std::string::npos) << text;  // enciphered
  TMongoLogonOption loaded;
  loaded.LoadFromIni(file, "TargetDB");
  EXPECT_EQ(loaded.Host, "db1");
  EXPECT_EQ(loaded.Port, 27018);
  EXPECT_EQ(loaded.Database, "sales");
  EXPECT_EQ(loaded.Username, "ann");
  EXPECT_EQ(loaded.Password(), "pw");
  EXPECT_EQ(loaded.Uri, "mongodb://ann@db1:27018/sales?tls=false");
}

TEST_F(MongoLogonOptionTest, ParamsAreTrimmedAndUriPasswordMovesOut) {
  TMongoLogonOption option;
  option.LoadFromParams({{"mongo_host", " db1 "}, {"mongo_port", " 27018"}, {"mongo_database", "d "},
                         {"mongo_username", " u"}, {"mongo_password", " p "}});
  EXPECT_EQ(option.Host, "db1");
  EXPECT_EQ(option.Port, 27018);
  EXPECT_EQ(option.Database, "d");
  EXPECT_EQ(option.Username, "u");
  EXPECT_EQ(option.Password(), "p");

  TMongoLogonOption uri;
  uri.LoadFromParams({{"mongo_uri", "mongodb://ann:se%20cret@h:1/x"}});
  EXPECT_EQ(uri.Uri, "mongodb://ann@h:1/x");
  EXPECT_EQ(uri.Password(), "se cret");
  EXPECT_EQ(uri.Description(), "Uri: mongodb://ann@h:1/x");
}

TEST_F(MongoLogonOptionTest, PasswordFromEnvironmentWhenNoneGiven) {
  testing::EnvGuard env("VELMORA_MONGO_PASSWORD", "from-env");
  TMongoLogonOption option;
  option.LoadFromParams({{"mongo_host", "h"}});
  EXPECT_EQ(option.Password(), "from-env");
  option.LoadFromParams({{"mongo_host", "h"}, {"mongo_password", "given"}});
  EXPECT_EQ(option.Password(), "given");
}

TEST_F(MongoLogonOptionTest, CmdLineParamsQuoteForTheShellAndLeaveThePasswordOut) {
  TMongoLogonOption option;
  option.Username = "u";
  option.SetPassword("p");
  option.Host = "h";
  option.Database = "d$x";
  option.Port = 27017;
  EXPECT_EQ(option.CmdLineParams(),
            " mongo_username=\"u\" mongo_host=\"h\" mongo_database=\"d\\$x\" mongo_port=\"27017\"");
}

TEST_F(MongoLogonOptionTest, ValidationMessages) {
  TMongoLogonOption option;
  option.Host = " ";
  EXPECT_FALSE(option.Validate());
  EXPECT_EQ(option.ErrorMessage(), "Please enter Host (hostname or ip).");
  option.Uri = "mongodb://h:x";
  EXPECT_FALSE(option.Validate());
  EXPECT_EQ(option.ErrorMessage(), "Connection string: invalid port \"x\" of host h");
  option.Uri = "mongodb://h";
  EXPECT_TRUE(option.Validate());
}

TEST_F(MongoLogonOptionTest, EntryNameAndRegistryRoundTrip) {
  TMongoConnection connection;
  connection.Host = "h";
  connection.Port = 1;
  connection.Database = "d";
  EXPECT_EQ(TMongoLogonOption::EntryName(connection), "@h:1:d");
  connection.Username = "u";
  EXPECT_EQ(TMongoLogonOption::EntryName(connection), "u@h:1:d");

  TMongoLogonOption option;
  option.Host = "reg-host";
  option.Port = 27019;
  option.Database = "r";
  option.Username = "x";
  option.SaveToRegistry("x@reg-host:27019:r");
  TMongoLogonOption loaded;
  loaded.LoadFromRegistry("x@reg-host:27019:r");
  EXPECT_EQ(loaded.Host, "reg-host");
  EXPECT_EQ(loaded.Port, 27019);
  EXPECT_EQ(loaded.Database, "r");
  EXPECT_EQ(loaded.Username, "x");
}

// ---------------------------------------------------------------------------
// Against a real server.

class MongoConnectionServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_.Start();
  }
  static void TearDownTestSuite() {
    server_.Stop();
  }
  void SetUp() override {
    VELMORA_REQUIRE_FERRETDB();
    ASSERT_NE(server_.get(), nullptr) << server_.Error();
  }
  static int Port() { return server_->Port(); }

  static testing::SharedFerretDbServer server_;
};

testing::SharedFerretDbServer MongoConnectionServerTest::server_;

TEST_F(MongoConnectionServerTest, LogonFromParamsOpensPingsAndAnswersTheDictionary) {
  TMongoObjectFactory factory;
  ASSERT_TRUE(factory.Logon().LogonFromParams(
      {{"mongo_host", "127.0.0.1"}, {"mongo_port", std::to_string(Port())}, {"mongo_database", "dict_db"}}));
  TMongoConnection& connection = factory.Connection();
  EXPECT_TRUE(connection.Ping());
  EXPECT_EQ(factory.Logon().EntryName(), "@127.0.0.1:" + std::to_string(Port()) + ":dict_db");
  EXPECT_NE(connection.GetServerInfo().find("\"version\""), std::string::npos);

  auto doc = TBSONDocument::Create();
  doc->Set_Item("b", int32_t{1});
  doc->Set_Item("_id", int32_t{7});
  doc->Set_Item("a", "x");
  connection.Client().Insert("Orders", doc);
  EXPECT_EQ(factory.Dictionary().GetFieldNames("Orders"), (std::vector<std::string>{"_id", "a", "b"}));
  EXPECT_TRUE(factory.Dictionary().GetFieldNames("missing").empty());
  const std::vector<std::string> collections = factory.Dictionary().GetCollectionNames();
  EXPECT_NE(std::find(collections.begin(), collections.end(), "Orders"), collections.end());
  const std::vector<std::string> databases = factory.Dictionary().GetDatabaseNames();
  EXPECT_NE(std::find(databases.begin(), databases.end(), "dict_db"), databases.end());
  EXPECT_EQ(factory.Dictionary().GetDatabase(), "dict_db");

  // A command is JSON text in and out; a refused one raises the client's error.
  EXPECT_NE(connection.RunCommand("{\"ping\": 1}").find("\"ok\""), std::string::npos);
  EXPECT_THROW(connection.RunCommand("{\"noSuchCommand\": 1}"), EMongoCommandError);
  factory.Logon().Logoff();
  EXPECT_FALSE(connection.Ping());
  EXPECT_FALSE(factory.Logon().IsConnected());
}

TEST_F(MongoConnectionServerTest, UriLogonFindsTheServerBehindADeadSeed) {
  const int dead = testing::FreeLoopbackPort();
  TMongoLogon logon;
  ASSERT_TRUE(logon.LogonFromParams(
      {{"mongo_uri", "mongodb://127.0.0.1:" + std::to_string(dead) + ",127.0.0.1:" + std::to_string(Port()) +
                         "/uri_db?appName=velmora-test&connectTimeoutMS=2000"}}));
  EXPECT_EQ(logon.Connection().Database, "uri_db");
  EXPECT_EQ(logon.Connection().ConnectedPort(), Port());
  EXPECT_TRUE(logon.IsConnected());
}

TEST_F(MongoConnectionServerTest, SessionSectionWithAConnectionString) {
  testing::TempDir dir;
  const std::string file = (dir.path() / "s.uld").string();
  std::ofstream(file) << "[TargetDB]\r\nDBType=Mongo\r\nUri=mongodb://127.0.0.1:" << Port()
                      << "/ini_uri_db?appName=x\r\n";
  TMongoLogon logon;
  ASSERT_TRUE(logon.LogonFromIni(file, "TargetDB"));
  EXPECT_EQ(logon.Connection().Database, "ini_uri_db");
  EXPECT_EQ(logon.Connection().Description(), "127.0.0.1:" + std::to_string(Port()) + "/ini_uri_db");
}

TEST_F(MongoConnectionServerTest, FailedLogonsNameTheWay) {
  const int dead = testing::FreeLoopbackPort();
  TMongoLogon logon;
  try {
    logon.LogonFromParams({{"mongo_host", "127.0.0.1"}, {"mongo_port", std::to_string(dead)}, {"mongo_database", "d"}});
    ADD_FAILURE() << "logon to a closed port succeeded";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Can not via cmd login database d. ", 0), 0u) << e.what();
  }
  testing::TempDir dir;
  const std::string file = (dir.path() / "s.uld").string();
  std::ofstream(file) << "[TargetDB]\r\nHost=127.0.0.1\r\nPort=" << dead << "\r\nDatabase=ini_db\r\n";
  try {
    logon.LogonFromIni(file, "TargetDB");
    ADD_FAILURE() << "logon to a closed port succeeded";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Can not via ini login database ini_db. ", 0), 0u) << e.what();
  }
  try {
    logon.LogonFromParams({{"mongo_uri", "mongodb://127.0.0.1:" + std::to_string(dead) + ",127.0.0.1:" +
                                             std::to_string(dead) + "/x?connectTimeoutMS=500"}});
    ADD_FAILURE() << "logon without a reachable server succeeded";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("No primary server found"), std::string::npos) << e.what();
  }
}

TEST_F(MongoConnectionServerTest, NamedUserAuthenticatesOrFailsEvenWithoutAPassword) {
  TMongoConnection connection;
  connection.Host = "127.0.0.1";
  connection.Port = Port();
  connection.Username = "nobody";
  // The user is not known: the logon fails with the server's message instead of
  // going on unauthenticated.
  try {
    connection.Open();
    ADD_FAILURE() << "an unknown user without a password logged on";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("MongoClient: failed to authenticate as \"nobody\"", 0), 0u) << e.what();
  }
  EXPECT_FALSE(connection.IsOpen());
  connection.Username.clear();
  connection.Open();
  EXPECT_TRUE(connection.Ping());
}

TEST(MongoConnectionAuthTest, RefusedCredentialsReleaseTheClient) {
  VELMORA_REQUIRE_FERRETDB();
  testing::FerretDbOptions options;
  options.username = "loader";
  options.password = "right-pw";
  FerretDbServer server(options);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  TMongoConnection connection;
  connection.Uri = "mongodb://loader:wrong@127.0.0.1:" + std::to_string(server.Port()) + "/admin";
  EXPECT_ANY_THROW(connection.Open());
  EXPECT_FALSE(connection.IsOpen());
  connection.Uri = "mongodb://loader:right-pw@127.0.0.1:" + std::to_string(server.Port()) + "/admin";
  connection.Open();
  EXPECT_TRUE(connection.Ping());
  connection.Close();

  // A user name without a password authenticates and fails with the server's message;
  // it never opens unauthenticated.
  TMongoConnection noPassword;
  noPassword.Uri.clear();
  noPassword.Host = "127.0.0.1";
  noPassword.Port = server.Port();
  noPassword.Database = "admin";
  noPassword.Username = "loader";
  try {
    noPassword.Open();
    ADD_FAILURE() << "a user without a password logged on";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("MongoClient: failed to authenticate as \"loader\"", 0), 0u) << e.what();
  }
  EXPECT_FALSE(noPassword.IsOpen());
}

TEST(MongoConnectionAuthTest, ClonesLogOnWithTheSameCredentials) {
  VELMORA_REQUIRE_FERRETDB();
  testing::FerretDbOptions options;
  options.username = "loader";
  options.password = "right-pw";
  FerretDbServer server(options);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  const std::string port = std::to_string(server.Port());

  // The server refuses writes of a client that has not logged on.
  TMongoClient anonymous("admin");
  anonymous.Open("127.0.0.1", server.Port());
  EXPECT_ANY_THROW(anonymous.Insert("clones", BuildBSON({"_id", int32_t{0}})));

  TMongoConnection fields;
  fields.Host = "127.0.0.1";
  fields.Port = server.Port();
  fields.Database = "admin";
  fields.Username = "loader";
  fields.Password = "right-pw";
  TMongoConnection uri;
  uri.Uri = "mongodb://loader:right-pw@127.0.0.1:" + port + "/admin?authMechanism=SCRAM-SHA-256";
  int32_t id = 1;
  for (TMongoConnection* original : {&fields, &uri}) {
    original->Open();
    std::unique_ptr<TMongoConnection> clone = original->Clone();
    ASSERT_TRUE(clone->IsOpen());
    EXPECT_NE(&clone->Client(), &original->Client());
    EXPECT_NO_THROW(clone->Client().Insert("clones", BuildBSON({"_id", id++})));
    EXPECT_NO_THROW(original->Client().Insert("clones", BuildBSON({"_id", id++})));
    EXPECT_EQ(clone->Description(), "127.0.0.1:" + port + "/admin");
    clone->Close();
    EXPECT_TRUE(original->Ping()) << "closing the clone leaves the original logged on";
  }
  uri.Uri = "mongodb://loader:wrong@127.0.0.1:" + port + "/admin";
  EXPECT_ANY_THROW(uri.Clone());
}

}  // namespace
}  // namespace velmora
