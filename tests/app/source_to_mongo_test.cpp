/*
 * Tests the TSourceToMongo application object and the program built from it. The static helpers
 * are covered first, then the process-wide singleton. SetCommandLine must come before GetInstance,
 * and FreeInstance withdraws what the instance published; each test undoes this, so the next one
 * starts without an instance. Window mode, chosen when there are no arguments, is compared with
 * command-line mode, along with how exceptions are logged and reported. The built binary is also
 * run through the shell.
 */
#include "app/source_to_mongo.h"

#include <gtest/gtest.h>

#include "app/command_line_args.h"
#include "log/debug_log.h"
#include "log/log.h"
#include "platform/process_values.h"
#include "session/session_object_factory.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

#include <fstream>
#include <sstream>

namespace velmora {
namespace {

// The last path component is kept and the first ".exe" anywhere in it is removed,
// case-sensitively: "my.executor" becomes "mycutor", "a.exe.exe" keeps one ".exe", and "Tool.EXE"
// is unchanged.
TEST(AppNameTest, FirstExeIsRemovedCaseSensitively) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/velmora/bin/velmora", "velmora"}, {"velmora.exe", "velmora"}, {"C/Tool.EXE", "Tool.EXE"},
      {"a.exe.exe", "a.exe"},                  {"my.executor", "mycutor"},  {"", ""}};
  for (const auto& [path, name] : cases) EXPECT_EQ(TSourceToMongo::AppNameOf(path), name) << path;
}

TEST(SourceTypeAliasTest, KnownPrefixesAndTheRest) {
  // Prefixes match case-sensitively: "My" maps to Mysql but "my" is returned as given, as is any
  // unknown prefix.
  const std::pair<const char*, const char*> cases[] = {{"My", "Mysql"},    {"Ora", "Oracle"}, {"PG", "Postgres"},
                                                       {"Sql", "MsSql"},   {"Mdb", "Access"}, {"Dbf", "Dbf"},
                                                       {"my", "my"}};
  for (const auto& [prefix, alias] : cases) EXPECT_EQ(TSourceToMongo::SourceTypeAlias(prefix), alias);
  EXPECT_EQ(TSourceToMongo::SourceTypeName(), "Dbf");
}

TEST(CommandLineArgsTest, FirstNameWinsWithoutRegardToCase) {
  // Names match without regard to case and the first one wins, so a.uld beats b.uld. An entry
  // without '=' has no value, and TrimmedValue strips surrounding spaces and gives "" for an
  // absent name.
  const CommandLineArgs args({"SESSION=a.uld", "session=b.uld", "noequals", "logfile=  /tmp/x.log  ", "=v"});
  EXPECT_EQ(args.Value("session"), std::optional<std::string>("a.uld"));
  EXPECT_EQ(args.TrimmedValue("LOGFILE"), "/tmp/x.log");
  EXPECT_EQ(args.Value("noequals"), std::nullopt);
  EXPECT_EQ(args.TrimmedValue("missing"), "");
}

TEST(AppInstanceTest, AccessorWithoutAnInstanceFails) {
  // With no instance yet, Instance returns null while GetSourceToMongo throws with this exact
  // message.
  ASSERT_EQ(TSourceToMongo::Instance(), nullptr);
  try {
    TSourceToMongo::GetSourceToMongo();
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "TSourceToMongo not create.");
  }
}

class AppRunTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  // Files the application writes under the data and config folders land inside the temp directory.
  testing::EnvGuard data_{"XDG_DATA_HOME", (dir_ / "data").string()};
  testing::EnvGuard config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
};

TEST_F(AppRunTest, InstanceLifecyclePublishesAndWithdrawsTheFactories) {
  const auto log = dir_ / "run.log";
  // A non-empty argument list puts the instance into command-line mode; GetInstance creates it on
  // first call and returns the same object afterwards.
  TSourceToMongo::SetCommandLine({"logfile=" + log.string()}, "/usr/bin/velmora");
  TSourceToMongo& app = TSourceToMongo::GetInstance();
  EXPECT_EQ(&TSourceToMongo::GetInstance(), &app);
  EXPECT_EQ(TSourceToMongo::Instance(), &app);
  EXPECT_EQ(&TSourceToMongo::GetSourceToMongo(), &app);
  EXPECT_EQ(app.AppName(), "velmora");
  EXPECT_TRUE(app.IsCommandLineMode());
  ASSERT_NE(SessionObjectFactory(), nullptr);
  EXPECT_EQ(SessionObjectFactory(), app.SessionObjectFactory());
  EXPECT_NE(app.SessionManager(), nullptr);
  EXPECT_FALSE(DateTimeAsIsoText());
  // The cap is lowered to 5 first, so the check after Run shows that Run sets it to 1000.
  SetProgressStepCap(5);
  app.Run();
  EXPECT_EQ(ProgressStepCap(), 1000);
  EXPECT_NE(testing::FileBytes(log).find("] ["), std::string::npos);
  // The "cmdline" appender is detached after the run.
  EXPECT_EQ(TLog::GetLogger("cmdline").AppenderCount(), 0u);
  EXPECT_NE(app.GetSystemInfo().find("\r\nSystem Language: "), std::string::npos);
  EXPECT_NE(app.GetSystemInfo().find("\r\nSystem Decimal Separator: "), std::string::npos);
  // Freeing the instance withdraws the global session factory; the command line is reset so later
  // tests start without arguments.
  TSourceToMongo::FreeInstance();
  EXPECT_EQ(SessionObjectFactory(), nullptr);
  EXPECT_EQ(TSourceToMongo::Instance(), nullptr);
  TSourceToMongo::SetCommandLine({}, "");
}

// The application object of a test, freed with the test; the window runner is
// the test's while it lasts.
class ScopedApp {
 public:
  // Command line and window runner are set before the instance exists, because operator* creates
  // it on first use; the destructor frees it and then clears both.
  ScopedApp(std::vector<std::string> arguments, const std::string& executable,
            TSourceToMongo::WindowRunner runner = nullptr) {
    TSourceToMongo::SetCommandLine(std::move(arguments), executable);
    TSourceToMongo::SetWindowRunner(std::move(runner));
  }
  ~ScopedApp() {
    TSourceToMongo::FreeInstance();
    TSourceToMongo::SetWindowRunner(nullptr);
    TSourceToMongo::SetCommandLine({}, "");
  }
  TSourceToMongo& operator*() { return TSourceToMongo::GetInstance(); }
};

TEST_F(AppRunTest, WindowModeWithoutAWindowIsAUsageError) {
  ScopedApp app({}, "velmora");
  EXPECT_FALSE((*app).IsCommandLineMode());
  // Empty arguments mean window mode, and with no runner set Run returns the usage code and leaves
  // window mode off.
  EXPECT_EQ((*app).Run(), TExitCode::Usage);
  EXPECT_FALSE(WindowMode());
}

TEST_F(AppRunTest, UnhandledWindowErrorGoesToExceptionLogAndTheReport) {
  std::vector<std::string> reports;
  TExceptionStat::SetReportHandler([&](const std::string& context) { reports.push_back(context); });
  {
    // Inside the runner window mode is on. HandleException is expected to append one line to
    // exception.log under the data folder named after the application, and to pass its text to the
    // report handler.
    ScopedApp app({}, "/opt/Tool.EXE", [](TSourceToMongo& self) {
      EXPECT_TRUE(WindowMode());
      self.HandleException("boom in the window");
      return TExitCode::Success;
    });
    EXPECT_EQ((*app).AppName(), "Tool.EXE");
    EXPECT_EQ((*app).Run(), TExitCode::Success);
    EXPECT_FALSE(WindowMode());
    EXPECT_FALSE(TExceptionStat::Exists());
  }
  const std::string log = testing::FileBytes(dir_ / "data" / "Tool.EXE" / "exception.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("] [error]\tboom in the window\r\n"), std::string::npos) << log;
  EXPECT_EQ(reports, std::vector<std::string>{"boom in the window"});

  // In command-line mode no report is ever opened.
  {
    // In command-line mode HandleException must not call the report handler, so the count stays at
    // one.
    ScopedApp app({"x=1"}, "/opt/Tool.EXE");
    (*app).HandleException("boom on the command line");
  }
  EXPECT_EQ(reports.size(), 1u);
  TExceptionStat::SetReportHandler(nullptr);
}

// The program itself, run as a user runs it.
class ProgramTest : public AppRunTest {
 protected:
  struct Result {
    int code;
    std::string err;
  };
  // Runs the binary through the shell with single-quoted paths, keeping stderr in a file and
  // discarding stdout; a process that ends by a signal gives -1.
  Result Run(const std::string& arguments) {
    const auto err = dir_ / "stderr.txt";
    const std::string command = "'" + std::string(VELMORA_BINARY_DIR) + "/src/velmora' " + arguments + " 2>'" +
                                err.string() + "' >/dev/null";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::FileBytes(err)};
  }
  std::filesystem::path log_ = dir_ / "velmora.log";
};

TEST_F(ProgramTest, WithoutArgumentsSaysThereIsNoWindow) {
  const Result r = Run("");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("no window"), std::string::npos);
}

TEST_F(ProgramTest, AnyArgumentMeansCommandLineMode) {
  const Result r = Run("'logfile=" + log_.string() + "'");
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.err.find("no window"), std::string::npos);
  // Every line of the run's log carries a time stamp and a level tag.
  std::istringstream lines(testing::FileBytes(log_));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_EQ(line.substr(0, 1), "[");
    // The time stamp fills columns 1 to 23, so "] [" starts at column 24; getline splits on '\n',
    // which leaves the '\r' of each CRLF line ending at the end.
    EXPECT_EQ(line.substr(24, 3), "] [") << line;
    EXPECT_EQ(line.back(), '\r');
  }
  EXPECT_GT(count, 0);
}

TEST_F(ProgramTest, FailuresEndWithANonZeroCodeAndTheirLogLines) {
  struct Case {
    std::string file;
    bool create;
  };
  // A missing file, a file with an upper-case .ULD extension and a .txt file must each end with
  // code 1, an error line in the log, and the log's path on stderr.
  const Case cases[] = {
      {(dir_ / "missing.uld").string(), false},
      {(dir_ / "upper.ULD").string(), true},
      {(dir_ / "notes.txt").string(), true},
  };
  for (const auto& c : cases) {
    if (c.create) std::ofstream(c.file) << "[Convert]\r\n";
    std::filesystem::remove(log_);
    const Result r = Run("'session=" + c.file + "' 'logfile=" + log_.string() + "'");
    EXPECT_EQ(r.code, 1) << c.file;
    const std::string text = testing::FileBytes(log_);
    EXPECT_NE(text.find("] [error]\t"), std::string::npos) << text;
    EXPECT_NE(r.err.find(log_.string()), std::string::npos) << r.err;
  }
}

TEST_F(ProgramTest, UnwritableLogFileIsReportedOnStandardError) {
  // A log file in a folder that does not exist must make the program exit with 1 and name that
  // folder on stderr.
  const Result r = Run("'logfile=" + (dir_ / "no-folder" / "x.log").string() + "'");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("no-folder"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace velmora
