#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <filesystem>

#include "app/source_to_mongo.h"
#include "mongo/mongo_logon.h"
#include "platform/app_config.h"
#include "platform/settings_store.h"
#include "source/db_logon.h"
#include "source/db_object_factory.h"
#include "support/ferretdb_server.h"
#include "ui/db_logon_form.h"
#include "ui/mongo_logon_form.h"
#include "ui_test_support.h"

namespace velmora {
namespace {

using testing::UiTestEnvironment;
using testing::WaitUntil;

// A port that takes connections and never answers.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 4);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class DBFLogonFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.SetLogon(env_.App().DBObjectFactory()->Logon());
  }
  UiTestEnvironment env_;
  TDBFLogonForm form_;
};

TEST_F(DBFLogonFormTest, StartsWithTheDefaultsOfANewLogon) {
  EXPECT_EQ(form_.FormatList()->currentText(), "Auto");
  EXPECT_EQ(form_.FormatList()->count(), 10);
  EXPECT_TRUE(form_.UseUnicodeBox()->isChecked());
  EXPECT_EQ(form_.PasswordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(form_.StatusLabel()->text(), "Not Connected.");
  EXPECT_EQ(form_.ConnectButton()->text(), "Connect");
}

struct PathCase {
  const char* name;
  std::string path;
  std::string message;
};

class DBFLogonPathTest : public DBFLogonFormTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(DBFLogonPathTest, AFolderThatCannotBeUsedIsRefusedBeforeConnecting) {
  form_.PathEdit()->setText(QString::fromStdString(GetParam().path));
  form_.Connect();
  EXPECT_FALSE(form_.Busy());
  EXPECT_FALSE(form_.IsConnected());
  ASSERT_EQ(env_.Messages().size(), 1);
  EXPECT_EQ(env_.Messages()[0].toStdString(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Paths, DBFLogonPathTest,
                         ::testing::Values(PathCase{"Empty", "  ", "Please input DBF path."},
                                           PathCase{"Missing", "/no/such/folder", "Path /no/such/folder not exists."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DBFLogonFormTest, ConnectingRemembersTheFolderAsTheLastEntryWithoutItsPassword) {
  const QString folder = QString::fromStdString(testing::DbfFixtureFolder());
  form_.PathEdit()->setText(folder);
  form_.PasswordEdit()->setText("secret-dbf-pw");
  form_.FormatList()->setCurrentText("FoxPro2");
  form_.Connect();
  EXPECT_TRUE(form_.Busy());
  ASSERT_TRUE(WaitUntil([&]() { return !form_.Busy(); }));
  ASSERT_TRUE(form_.IsConnected()) << form_.StatusLabel()->text().toStdString();
  EXPECT_EQ(form_.StatusLabel()->text(), "Connected.");
  TDBLogonOption& option = env_.App().DBObjectFactory()->Logon().Option();
  EXPECT_EQ(option.LastEntry(), folder.toStdString());
  EXPECT_EQ(form_.RecentList()->currentText(), folder);
  SettingsStore store;
  const std::string key = option.EntryKey(folder.toStdString());
  EXPECT_EQ(store.ReadString(key, "DBFFormat"), "dfFoxPro2");
  EXPECT_EQ(store.ReadString(key, "Password"), "") << "Save Password is not ticked";
  // The password stays in memory for this run.
  EXPECT_EQ(option.Password(), "secret-dbf-pw");
}

TEST_F(DBFLogonFormTest, SwitchModeHidesConnectHelpAndStatus) {
  form_.show();
  form_.SetFormUseMode(TFormUseMode::fumSwitchLogon);
  EXPECT_FALSE(form_.ConnectButton()->isVisible());
  EXPECT_FALSE(form_.StatusLabel()->isVisible());
  form_.SetFormUseMode(TFormUseMode::fumConfig);
  EXPECT_EQ(form_.ConnectButton()->text(), "Test Connection");
  EXPECT_EQ(form_.StatusLabel()->text(), "");
}

class MongoLogonFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logon_ = &env_.App().MongoObjectFactory()->Logon();
    form_.SetLogon(*logon_);
  }
  UiTestEnvironment env_;
  TMongoLogon* logon_ = nullptr;
  TMongoLogonForm form_;
};

TEST_F(MongoLogonFormTest, AnEmptyServerIsRefusedBeforeConnecting) {
  form_.ServerEdit()->clear();
  form_.Connect();
  EXPECT_FALSE(form_.Busy());
  EXPECT_EQ(env_.Messages(), QStringList({"Please input Server."}));
}

TEST_F(MongoLogonFormTest, AServerThatDoesNotAnswerEndsWithTheTimeOutInTheStatus) {
  SilentServer silent;
  // The logon takes its connect time-out from the program's configuration.
  struct ConfigGuard {
    AppConfig saved = GetAppConfig();
    ~ConfigGuard() { SetAppConfig(saved); }
  } guard;
  AppConfig shortTimeOut = guard.saved;
  shortTimeOut.MongoConnectTimeout = 1;
  SetAppConfig(shortTimeOut);
  form_.ServerEdit()->setText("127.0.0.1");
  form_.PortEdit()->setValue(silent.Port());
  form_.Connect();
  // The window keeps working meanwhile.
  EXPECT_TRUE(form_.Busy());
  EXPECT_FALSE(form_.ConnectButton()->isEnabled());
  ASSERT_TRUE(WaitUntil([&]() { return !form_.Busy(); }, 20000));
  EXPECT_FALSE(form_.IsConnected());
  const QString status = form_.StatusLabel()->text();
  EXPECT_TRUE(status.startsWith("Cannot Connect. ")) << status.toStdString();
  EXPECT_TRUE(status.contains("no response within 1000 ms")) << status.toStdString();
}

TEST_F(MongoLogonFormTest, TheConnectionStringLosesItsPasswordToThePasswordBox) {
  form_.UriEdit()->setText("mongodb://loader:s3cret@127.0.0.1:1/admin");
  emit form_.UriEdit()->editingFinished();
  EXPECT_EQ(form_.UriEdit()->text(), "mongodb://loader@127.0.0.1:1/admin");
  EXPECT_EQ(form_.PasswordEdit()->text(), "s3cret");
  EXPECT_EQ(form_.PasswordEdit()->echoMode(), QLineEdit::Password);
}

class MongoLogonAuthTest : public MongoLogonFormTest {
 protected:
  static void SetUpTestSuite() {
    if (testing::FerretDbServer::BinaryPath().empty()) return;
    testing::FerretDbOptions options;
    options.username = "loader";
    options.password = "right-pw";
    server_.Start(options);
  }
  static void TearDownTestSuite() { server_.Stop(); }
  void SetUp() override {
    VELMORA_REQUIRE_FERRETDB();
    ASSERT_NE(server_.get(), nullptr) << server_.Error();
    MongoLogonFormTest::SetUp();
    form_.ServerEdit()->setText("127.0.0.1");
    form_.PortEdit()->setValue(server_->Port());
    form_.UsernameEdit()->setText("loader");
    form_.DatabaseList()->setEditText("admin");
  }
  static inline testing::SharedFerretDbServer server_;
};

TEST_F(MongoLogonAuthTest, AWrongPasswordShowsTheServersRefusalAndNeverThePassword) {
  form_.PasswordEdit()->setText("wrong-pw");
  form_.Connect();
  ASSERT_TRUE(WaitUntil([&]() { return !form_.Busy(); }));
  EXPECT_FALSE(form_.IsConnected());
  const QString status = form_.StatusLabel()->text();
  EXPECT_TRUE(status.startsWith("Cannot Connect. ")) << status.toStdString();
  EXPECT_GT(status.size(), QString("Cannot Connect. ").size());
  EXPECT_FALSE(status.contains("wrong-pw"));
  EXPECT_TRUE(logon_->Option().RecentEntries().empty()) << "a refused logon is not remembered";
}

TEST_F(MongoLogonAuthTest, TheRightPasswordConnectsAndTheDatabaseListUsesAConnectionOfItsOwn) {
  form_.PasswordEdit()->setText("right-pw");
  form_.SavePasswordBox()->setChecked(true);
  form_.Connect();
  ASSERT_TRUE(WaitUntil([&]() { return !form_.Busy(); }));
  ASSERT_TRUE(form_.IsConnected()) << form_.StatusLabel()->text().toStdString();
  EXPECT_EQ(form_.StatusLabel()->text(), "Connected.");
  EXPECT_EQ(logon_->Option().LastEntry("Source"), "loader@127.0.0.1:" + std::to_string(server_->Port()) + ":admin");

  form_.DatabaseList()->setEditText("admin");
  bool filled = false;
  QString error;
  QObject::connect(&form_, &TMongoLogonForm::DatabaseListFilled, [&](const QString& e) {
    filled = true;
    error = e;
  });
  form_.FillDatabaseList();
  ASSERT_TRUE(WaitUntil([&]() { return filled; }));
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_EQ(form_.DatabaseList()->currentText(), "admin");
  // The logged-on connection still points where it did and still answers.
  EXPECT_EQ(logon_->Connection().Database, "admin");
  EXPECT_TRUE(logon_->Connection().IsOpen());
  EXPECT_TRUE(logon_->Connection().Ping());
}

}  // namespace
}  // namespace velmora
