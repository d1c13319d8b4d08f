// The command-line processor: arguments, the logon decision, the lines of the
// run's log for each failure, exit codes, help and the log file's failures.

#include "app/cmd_line_processor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/source_to_mongo_cmd_line_processor.h"
#include "mongo/mongo_logon.h"
#include "session/session_object_factory.h"
#include "source/db_logon.h"
#include "source/db_object_factory.h"
#include "support/env_guard.h"
#include "support/ferretdb_server.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Tests TSourceToMongoCmdLineProcessor run on in-memory argument lists with tmpfile streams. The
// fixture's Run builds the session and logon factories (the logon factories can be left out),
// executes the processor and returns its exit code. The tests then read the log file through
// LogMessages, which drops each line's time stamp, and read the error stream through ReadStream.
// They cover the logon decision and its failures, session-file checks, usage errors with exit code
// 2, help, and log files that cannot be written.
std::string ReadStream(std::FILE* stream) {
  // Flushes and then rewinds so everything written is read back from the start.
  std::fflush(stream);
  std::rewind(stream);
  std::string text;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, n);
  return text;
}

// The messages of the log's lines: "[time] [info]<TAB>text" -> "[info]text".
std::vector<std::string> LogMessages(const fs::path& file) {
  std::vector<std::string> out;
  std::istringstream lines(testing::FileBytes(file));
  std::string line;
  while (std::getline(lines, line)) {
    // Drops the "\r" of the log's "\r\n" line ends, which getline keeps.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Lines shorter than the fixed 26-character prefix are skipped; what remains starts at the
    // level tag.
    if (line.size() < 26) continue;
    std::string rest = line.substr(26);
    // Only the first tab, the one after the level tag, is removed, which gives the "[info]text"
    // form.
    if (const auto tab = rest.find('\t'); tab != std::string::npos) rest.erase(tab, 1);
    out.push_back(rest);
  }
  return out;
}

// Matches whole lines only, so the expected texts below must equal a message exactly.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class CmdLineProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    // Registers the source classes before any run builds a TDBObjectFactory from them.
    TDBObjectFactory::RegisterClasses();
  }
  void TearDown() override {
    std::fclose(out_);
    std::fclose(err_);
  }

  // Runs a processor with the given factories on the arguments.
  TExitCode Run(const std::vector<std::string>& arguments, bool withLogons = true) {
    TConvertSessionObjectFactory sessions;
    std::unique_ptr<TDBObjectFactory> db;
    std::unique_ptr<TMongoObjectFactory> mongo;
    // Without logons both factories stay null; per the comment on SessionCase, the logon then
    // succeeds at once.
    if (withLogons) {
      db = std::make_unique<TDBObjectFactory>("Dbf");
      mongo = std::make_unique<TMongoObjectFactory>();
    }
    TSourceToMongoCmdLineProcessor processor(&sessions, db.get(), mongo.get(), nullptr, nullptr);
    processor.SetStreams(out_, err_);
    // Progress is turned off so the error stream holds only messages.
    processor.SetShowProgress(false);
    processor.Execute(arguments);
    return processor.ExitCode();
  }

  std::string Log() const { return "logfile=" + log_.string(); }

  testing::TempDir dir_;
  // A test may point this elsewhere before calling Run, as the log-file failure tests do.
  fs::path log_ = dir_ / "run.log";
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

TEST_F(CmdLineProcessorTest, OnlyALogFileLogsTheMissingSourceLogonAndConvertsNothing) {
  EXPECT_EQ(Run({Log()}), TExitCode::Failure);
  const auto lines = LogMessages(log_);
  // Only the start line and the source logon error are logged, so nothing after the failed logon
  // wrote to the log.
  ASSERT_EQ(lines.size(), 2u) << testing::FileBytes(log_);
  EXPECT_EQ(lines[1], "[error]Can not logon Source DB, no cmd params, no ini values.");
  // The error stream only points to the log file instead of repeating the failure.
  EXPECT_NE(ReadStream(err_).find("the run failed; see the log file \"" + log_.string() + "\""), std::string::npos);
}

TEST_F(CmdLineProcessorTest, SourceSectionWithoutTargetSectionLogsTheMissingTargetLogon) {
  const fs::path session = dir_ / "a.uld";
  std::ofstream(session) << "[SourceDB]\r\nDBType=DBF\r\nDatabase=" << dir_.path().string()
                         << "\r\n\r\n[Convert]\r\nConvertType=TableToMongoCollection\r\n";
  EXPECT_EQ(Run({"session=" + session.string(), Log()}), TExitCode::Failure);
  const auto lines = LogMessages(log_);
  EXPECT_TRUE(Contains(lines, "[error]Can not logon Target DB, no cmd params, no ini values.")) << testing::FileBytes(log_);
  EXPECT_FALSE(Contains(lines, "[error]Can not logon Source DB, no cmd params, no ini values."));
}

TEST_F(CmdLineProcessorTest, DatabaseArgumentMakesBothSidesReadTheArguments) {
  // The TargetDB section names a server that would answer; the arguments name
  // a closed port, so the MongoDB logon fails: the section was not read.
  const int closed = testing::FreeLoopbackPort();
  const fs::path session = dir_ / "a.uld";
  std::ofstream(session) << "[TargetDB]\r\nHost=127.0.0.1\r\nPort=1\r\nDatabase=fromsection\r\n";
  EXPECT_EQ(Run({"session=" + session.string(), Log(), "dbf_database=" + dir_.path().string(),
                 "mongo_host=127.0.0.1", "mongo_port=" + std::to_string(closed), "mongo_database=fromargs"}),
            TExitCode::Failure);
  const std::string text = testing::FileBytes(log_);
  // The MongoDB error names "fromargs", and "fromsection" appears nowhere in the log.
  EXPECT_NE(text.find("[error]\tCan not via cmd login database fromargs. "), std::string::npos) << text;
  EXPECT_EQ(text.find("fromsection"), std::string::npos) << text;
  // The source logon took dbf_database from the arguments and succeeded before the MongoDB logon
  // was tried.
  EXPECT_NE(text.find("[info]\tSource DB: "), std::string::npos) << text;
}

TEST_F(CmdLineProcessorTest, MissingSourceFolderIsTheSourceLogonMessage) {
  EXPECT_EQ(Run({Log(), "dbf_database=" + (dir_ / "nowhere").string()}), TExitCode::Failure);
  const std::string text = testing::FileBytes(log_);
  EXPECT_NE(text.find("[error]\tCan not via cmd login database " + (dir_ / "nowhere").string()), std::string::npos)
      << text;
}

// Without logon factories the logon succeeds at once; the session checks follow.
struct SessionCase {
  const char* name;
  std::vector<std::string> files;  // created before the run
  std::vector<std::string> arguments;  // "{dir}" stands for the test folder
  std::vector<std::string> expected;   // messages in this order
};

class SessionFileTest : public CmdLineProcessorTest, public ::testing::WithParamInterface<SessionCase> {};

std::string Expand(std::string text, const std::string& dir) {
  // Replaces every "{dir}" in the text with the test folder's path.
  for (size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}")) text.replace(at, 5, dir);
  return text;
}

TEST_P(SessionFileTest, LogsTheSessionFileLines) {
  const std::string dir = dir_.path().string();
  // Each created session file holds only an empty [Convert] section.
  for (const auto& file : GetParam().files) std::ofstream(Expand(file, dir)) << "[Convert]\r\n";
  std::vector<std::string> arguments{Log()};
  for (const auto& a : GetParam().arguments) arguments.push_back(Expand(a, dir));
  EXPECT_EQ(Run(arguments, false), TExitCode::Failure);
  auto lines = LogMessages(log_);
  ASSERT_FALSE(lines.empty());
  // Drops the start line, so the expected messages begin with the first line about the session.
  lines.erase(lines.begin());  // the start line
  std::vector<std::string> expected;
  for (const auto& e : GetParam().expected) expected.push_back(Expand(e, dir));
  EXPECT_EQ(lines, expected);
}

// UpperCaseExtension shows that the value is trimmed and the file found, but ".ULD" is refused.
// FirstOfANameCounts shows that SESSION= and session= are one name and the first one wins, so the
// missing a.txt is reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionFileTest,
    ::testing::Values(
        SessionCase{"Missing", {}, {"session={dir}/missing.uld"}, {"[error]session file: {dir}/missing.uld not exists."}},
        SessionCase{"UpperCaseExtension",
                    {"{dir}/a.ULD"},
                    {"session=  {dir}/a.ULD  "},
                    {"[info]{dir}/a.ULD", "[error]invalid session file: {dir}/a.ULD"}},
        SessionCase{"FirstOfANameCounts",
                    {"{dir}/b.uld"},
                    {"SESSION={dir}/a.txt", "session={dir}/b.uld"},
                    {"[error]session file: {dir}/a.txt not exists."}},
        SessionCase{"OtherExtension",
                    {"{dir}/notes.txt"},
                    {"Session={dir}/notes.txt"},
                    {"[info]{dir}/notes.txt", "[error]invalid session file: {dir}/notes.txt"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Wrong use of the arguments: exit code 2, the problem in the log and on
// standard error, no logon and nothing converted.
struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;  // after logfile=
  std::string expected;                // the error line's message
};

class UsageTest : public CmdLineProcessorTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageTest, IsAUsageErrorAndNothingRuns) {
  std::vector<std::string> arguments{Log()};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  // A usage error returns Usage before any logon, which the missing source logon line below
  // confirms.
  EXPECT_EQ(Run(arguments), TExitCode::Usage);
  const auto lines = LogMessages(log_);
  EXPECT_TRUE(Contains(lines, "[error]" + GetParam().expected)) << testing::FileBytes(log_);
  EXPECT_FALSE(Contains(lines, "[error]Can not logon Source DB, no cmd params, no ini values."));
  const std::string err = ReadStream(err_);
  // On the error stream the message carries the "velmora: " prefix.
  EXPECT_NE(err.find("velmora: " + GetParam().expected), std::string::npos) << err;
  // A word without a name may be part of a split password: only its position is told.
  EXPECT_EQ(testing::FileBytes(log_).find("s3cr"), std::string::npos);
  EXPECT_EQ(err.find("s3cr"), std::string::npos);
}

// Arguments are numbered from 1, with logfile= first, so the "s3cr" word in SplitPassword is
// argument 4. "=s3cr" has an empty name and is reported the same way as a word without "=".
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageTest,
    ::testing::Values(UsageCase{"UnknownName", {"sesion=a.uld"}, "Unknown argument name: \"sesion\""},
                      UsageCase{"WordWithoutEquals", {"session", "/x.uld"}, "Argument 2 has no name=value form"},
                      UsageCase{"SplitPassword", {"session=a.uld", "mongo_password=ab", "s3cr"},
                                "Argument 4 has no name=value form"},
                      UsageCase{"EmptyName", {"=s3cr"}, "Argument 2 has no name=value form"},
                      UsageCase{"NoItemWorkers", {"item_workers=0"},
                                "item_workers= takes a whole number from 1 (items one after another) to 64 (items "
                                "converted side by side), not \"0\""},
                      UsageCase{"TooManyItemWorkers", {"item_workers=65"},
                                "item_workers= takes a whole number from 1 (items one after another) to 64 (items "
                                "converted side by side), not \"65\""},
                      UsageCase{"ItemWorkersNotANumber", {"item_workers=two"},
                                "item_workers= takes a whole number from 1 (items one after another) to 64 (items "
                                "converted side by side), not \"two\""},
                      UsageCase{"NoInsertWorkers", {"insert_workers=0"},
                                "insert_workers= takes the number of connections each collection is written over, "
                                "1 to 16, not \"0\""},
                      UsageCase{"InsertWorkersNotANumber", {"insert_workers=2x"},
                                "insert_workers= takes the number of connections each collection is written over, "
                                "1 to 16, not \"2x\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CmdLineProcessorTest, HelpPrintsTheArgumentsAndExitCodesWithoutLoggingOn) {
  for (const char* help : {"--help", "-h"}) {
    // Each pass gets a fresh output stream, so it reads only its own help text.
    std::fclose(out_);
    out_ = std::tmpfile();
    EXPECT_EQ(Run({Log(), help}), TExitCode::Success);
    const std::string text = ReadStream(out_);
    EXPECT_NE(text.find("session=FILE"), std::string::npos) << text;
    EXPECT_NE(text.find("Exit codes:"), std::string::npos) << text;
    // Help returns before the log file is ever opened.
    EXPECT_FALSE(fs::exists(log_));
  }
}

TEST_F(CmdLineProcessorTest, UnwritableLogFileFailsTheRunOnStandardError) {
  // The folder does not exist, so the log file cannot even be opened.
  log_ = dir_ / "no-folder" / "x.log";
  EXPECT_EQ(Run({Log()}), TExitCode::Failure);
  EXPECT_NE(ReadStream(err_).find("velmora: cannot write the log file \"" + log_.string() + "\": "),
            std::string::npos);
}

TEST_F(CmdLineProcessorTest, LogFileThatFailsLaterSendsItsLinesToStandardError) {
  // /dev/full opens for appending, and every write to it fails (disk full).
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Opening /dev/full succeeds, so the failure only shows once the first line is written.
  log_ = "/dev/full";
  EXPECT_EQ(Run({Log()}), TExitCode::Failure);
  const std::string err = ReadStream(err_);
  EXPECT_NE(err.find("velmora: cannot write the log file \"/dev/full\""), std::string::npos) << err;
  // The lines of the run follow on the error stream, the failure line included.
  EXPECT_NE(err.find("[info]\tVelmora "), std::string::npos) << err;
  EXPECT_NE(err.find("[error]\tCan not logon Source DB, no cmd params, no ini values.\n"), std::string::npos) << err;
  // The pointer to the log file is left out, since the log holds nothing.
  EXPECT_EQ(err.find("the run failed; see the log file"), std::string::npos) << err;
}

TEST_F(CmdLineProcessorTest, WithoutALogFileErrorsGoToStandardError) {
  // Without logfile=, the failure goes to the error stream together with a hint to give one.
  EXPECT_EQ(Run({"session=" + (dir_ / "x.uld").string()}), TExitCode::Failure);
  const std::string err = ReadStream(err_);
  EXPECT_NE(err.find("velmora: Can not logon Source DB, no cmd params, no ini values.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("give logfile=FILE for the details"), std::string::npos) << err;
}

TEST(CmdLineLogonDecisionTest, DatabaseServerOrUriInANameMeansArguments) {
  // A name containing "database", "server" or "uri", in any case, means the logons come from the
  // arguments ("my_server" counts). Host and port alone do not, and a word without "=" has no
  // name.
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"session=a.uld", "logfile=x"}, false},
      {{"dbf_database=/d"}, true},
      {{"MONGO_DATABASE=x"}, true},
      {{"my_server=x"}, true},
      {{"mongo_uri=mongodb://h"}, true},
      {{"mongo_host=h", "mongo_port=1"}, false},
      {{"database"}, false},  // no name
  };
  for (const auto& [arguments, expected] : cases)
    EXPECT_EQ(TSourceToMongoCmdLineProcessor::UseArguments(CommandLineArgs(arguments)), expected) << arguments[0];
}

TEST(CmdLineLogonDecisionTest, LogonParamsKeepTheFirstOfANameInLowerCase) {
  // Names are lower-cased and the first value of a name is kept, so "DBF_Database=/a" wins over
  // "/b". Values are kept untrimmed, and a word without "=" is dropped, which leaves two entries.
  const TLogonParams params = TSourceToMongoCmdLineProcessor::LogonParams(
      CommandLineArgs({"DBF_Database=/a", "dbf_database=/b", "noname", "mongo_port= 27018 "}));
  EXPECT_EQ(params.at("dbf_database"), "/a");
  EXPECT_EQ(params.at("mongo_port"), " 27018 ");
  EXPECT_EQ(params.size(), 2u);
}

}  // namespace
}  // namespace velmora
