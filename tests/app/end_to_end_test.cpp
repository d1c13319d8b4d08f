// The velmora program run as a user runs it, against a local MongoDB-compatible
// server: the saved sessions of each convert type over the sample tables, logons
// from arguments and from the session file's sections, the failure lines of the
// log, exit codes, a batch script written by the batch-file creator and run from
// a folder whose name holds blanks and quotes, and a scheduled task (in a fake
// crontab) that runs it.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/batch_options.h"
#include "source/source_test_folder.h"
#include "mongo/bson_document.h"
#include "mongo/mongo_client.h"
#include "mongo/mongo_logon.h"
#include "platform/crontab_task_scheduler.h"
#include "platform/task_scheduler.h"
#include "source/db_logon_option.h"
#include "support/id_name_table.h"
#include "support/server_test.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Lets posix_spawn hand the spawned program the test process's current environment.
extern "C" char** environ;

// The sample sessions (examples/sessions) and the sample tables they read (examples/data).
const fs::path kExamples = fs::path(VELMORA_SOURCE_DIR) / "examples";
const std::string kProgram = std::string(VELMORA_BINARY_DIR) + "/src/velmora";

// Writes in binary mode so the CRLF line ends of session texts stay as written. Afterwards it sets
// the permissions, which default to owner read and write only.
void WriteFile(const fs::path& file, const std::string& text, fs::perms perms = fs::perms::owner_read |
                                                                                 fs::perms::owner_write) {
  std::ofstream(file, std::ios::binary) << text;
  fs::permissions(file, perms);
}

// The fixture uses the test folder dir_, the log file log_ and the running server's port from
// ServerTest. Each run's output goes to output_.
class EndToEndTest : public testing::ServerTest {
 protected:
  // The logon arguments of the test server and the sample folder.
  std::vector<std::string> LogonArguments(const std::string& database) const {
    // The DBF folder is always the sample data, and the Mongo arguments come from
    // MongoLogon(database), so each test can aim at its own database.
    std::vector<std::string> arguments{"dbf_database=" + (kExamples / "data").string()};
    for (const std::string& logon : MongoLogon(database)) arguments.push_back(logon);
    return arguments;
  }

  // Runs the program; its standard output and error go to output_.
  int Run(std::vector<std::string> arguments) {
    // The program path becomes the first argument, as a shell would pass it.
    arguments.insert(arguments.begin(), kProgram);
    return testing::RunProgram(arguments, output_.string());
  }

  // Opens a fresh client on each call and sends the "count" command; the reply's "n" field is the
  // number of documents. It can therefore be called after the program has exited.
  int64_t CountDocuments(const std::string& database, const std::string& collection) {
    TMongoClient client(database);
    client.Open("127.0.0.1", Port());
    auto command = TBSONDocument::Create();
    command->Set_Item("count", collection);
    TBSONDocumentRef reply = client.Command(*command, database);
    return reply->Get_Item("n").ToInt64();
  }

  std::string Log() const { return testing::FileBytes(log_); }

  // Guards VELMORA_MONGO_PASSWORD with std::nullopt for each test, so the password the program
  // sees is only what a test sets itself.
  testing::EnvGuard mongoPassword_{"VELMORA_MONGO_PASSWORD", std::nullopt};
};

// One sample session and what running it must give: exit code, total records in the log, documents
// per collection and refused-row files.
struct SessionRun {
  const char* file;
  // As the instances show, 0 for sales.uls and 3 for the other samples.
  int exitCode;
  int totalRecords;
  std::vector<std::pair<const char*, int>> collections;  // documents in each
  std::vector<const char*> badFiles;                    // rows refused: one file per table
};

// Parameterized over the sample sessions, one instance per convert type.
class SampleSessionTest : public EndToEndTest, public ::testing::WithParamInterface<SessionRun> {};

TEST_P(SampleSessionTest, ConvertsTheSampleTablesWithTheExpectedTotals) {
  const SessionRun& run = GetParam();
  // Each session writes into its own database, named after the file's stem: "customers.uld" gives
  // "e2e_customers".
  const std::string database = "e2e_" + fs::path(run.file).stem().string();
  std::vector<std::string> arguments{"session=" + (kExamples / "sessions" / run.file).string(),
                                     "logfile=" + log_.string()};
  for (const auto& a : LogonArguments(database)) arguments.push_back(a);
  EXPECT_EQ(Run(arguments), run.exitCode) << testing::FileBytes(output_) << Log();
  const std::string log = Log();
  // Log lines end in CRLF and follow a bracketed prefix, hence the leading "] " in each searched
  // text.
  EXPECT_NE(log.find("] Start Convert\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] Total Convert Records: " + std::to_string(run.totalRecords) + "\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("] End Convert\r\n"), std::string::npos) << log;
  // The info line must name the session file by its full path.
  EXPECT_NE(log.find("[info]\t" + (kExamples / "sessions" / run.file).string() + "\r\n"), std::string::npos) << log;
  for (const auto& [collection, count] : run.collections)
    EXPECT_EQ(CountDocuments(database, collection), count) << collection;
  for (const char* bad : run.badFiles) {
    // Refused rows are looked for under documents/Velmora in the test folder, one file per table.
    const fs::path file = dir_ / "documents" / "Velmora" / bad;
    EXPECT_TRUE(fs::exists(file)) << file;
  }
  // The progress lines are for terminals only.
  EXPECT_EQ(testing::FileBytes(output_).find(" rows/s"), std::string::npos) << testing::FileBytes(output_);
}

// Copies the session into the test folder and stores the logons in its [SourceDB] and [TargetDB]
// sections. It then runs with only session= and logfile=, so every logon value must come from the
// file.
TEST_P(SampleSessionTest, LogsOnFromTheSessionSectionsWithoutLogonArguments) {
  const SessionRun& run = GetParam();
  const std::string database = "e2e_sections_" + fs::path(run.file).stem().string();
  const fs::path session = dir_ / run.file;
  // A copy, so that SaveToIni never alters the sample file.
  WriteFile(session, testing::FileBytes(kExamples / "sessions" / run.file));
  TDBFDBLogonOption source;
  source.LoadFromParams({{"dbf_database", (kExamples / "data").string()}});
  source.SaveToIni(session.string(), "SourceDB");
  TMongoLogonOption dest;
  dest.LoadFromParams({{"mongo_host", "127.0.0.1"}, {"mongo_port", std::to_string(Port())}, {"mongo_database", database}});
  dest.SaveToIni(session.string(), "TargetDB");
  EXPECT_EQ(Run({"session=" + session.string(), "logfile=" + log_.string()}), run.exitCode) << testing::FileBytes(output_) << Log();
  const std::string log = Log();
  // The Target DB line shows the host, port and database read back from the section.
  EXPECT_NE(log.find("[info]\tTarget DB: Host: 127.0.0.1, Port: " + std::to_string(Port()) + ", Database: " + database),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("] Total Convert Records: " + std::to_string(run.totalRecords) + "\r\n"), std::string::npos)
      << log;
  for (const auto& [collection, count] : run.collections)
    EXPECT_EQ(CountDocuments(database, collection), count) << collection;
}

// shop.ula converts four tables; its total 196 + 594 + 60 + 25 = 875 is the sum of its
// collections.
INSTANTIATE_TEST_SUITE_P(
    ConvertTypes, SampleSessionTest,
    ::testing::Values(
        SessionRun{"customers.uld", 3, 196, {{"customers", 196}}, {"customers_bad.csv"}},
        SessionRun{"big_orders.ulq", 3, 517, {{"big_orders", 517}}, {}},
        SessionRun{"sales.uls", 0, 357, {{"sales", 357}}, {}},
        SessionRun{"shop.ula",
                   3,
                   196 + 594 + 60 + 25,
                   {{"shop_customers", 196}, {"shop_orders", 594}, {"shop_products", 60}, {"shop_suppliers", 25}},
                   {"customers_bad.csv", "orders_bad.csv"}}),
    [](const auto& info) { return fs::path(info.param.file).stem().string(); });

// The lines of the failure table, with the logon arguments of a running server.
struct FailureCase {
  // Used as the instance name.
  const char* name;
  std::vector<std::string> arguments;  // "{dir}" is the test folder, "{port}" the server's port
  int exitCode;
  // Each line may hold the same placeholders as the arguments.
  std::vector<std::string> logLines;  // each found in the log
};

class FailureTest : public EndToEndTest, public ::testing::WithParamInterface<FailureCase> {};

// Runs one line of the failure table after expanding its placeholders.
TEST_P(FailureTest, LogsTheFailureAndEndsWithItsExitCode) {
  const std::string dir = dir_.path().string();
  const std::string port = std::to_string(Port());
  // Replaces every occurrence of each placeholder, searching again from the start after each
  // replacement. "{data}" becomes the sample data folder. For example, "session={dir}/missing.uld"
  // becomes the test folder's path plus "/missing.uld".
  const auto expand = [&](std::string text) {
    for (auto at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}")) text.replace(at, 5, dir);
    for (auto at = text.find("{port}"); at != std::string::npos; at = text.find("{port}")) text.replace(at, 6, port);
    for (auto at = text.find("{data}"); at != std::string::npos; at = text.find("{data}"))
      text.replace(at, 6, (kExamples / "data").string());
    return text;
  };
  // A copy of customers.uld whose extension is upper case, used by the UpperCaseExtension and
  // resume cases.
  WriteFile(dir_ / "upper.ULD", testing::FileBytes(kExamples / "sessions" / "customers.uld"));
  // Only the case's own arguments follow, so a case without session= runs with no session at all.
  std::vector<std::string> arguments{"logfile=" + log_.string()};
  for (const auto& a : GetParam().arguments) arguments.push_back(expand(a));
  EXPECT_EQ(Run(arguments), GetParam().exitCode) << testing::FileBytes(output_);
  const std::string log = Log();
  for (const auto& line : GetParam().logLines) EXPECT_NE(log.find(expand(line)), std::string::npos) << log;
}

// As the cases show, exit code 0 is for logons alone, 1 for failed logons or sessions, and 2 for
// arguments refused before anything runs. Port 1 is one no server answers on. PortThatIsNoNumber
// logs the database "test", the one used when none is named.
INSTANTIATE_TEST_SUITE_P(
    Table, FailureTest,
    ::testing::Values(
        FailureCase{"LogonOnlyWithoutASession",
                    {"dbf_database={data}", "mongo_host=127.0.0.1", "mongo_port={port}"},
                    0,
                    {"[info]\tSource DB: {data}, ", "[info]\tTarget DB: Host: 127.0.0.1, Port: {port}, Database: test\r\n"}},
        FailureCase{"NoLogonAnywhere", {}, 1, {"[error]\tCan not logon Source DB, no cmd params, no ini values.\r\n"}},
        FailureCase{"MissingSessionAfterGoodLogons",
                    {"session={dir}/missing.uld", "dbf_database={data}", "mongo_host=127.0.0.1", "mongo_port={port}"},
                    1,
                    {"[info]\tTarget DB: ", "[error]\tsession file: {dir}/missing.uld not exists.\r\n"}},
        FailureCase{"UpperCaseExtension",
                    {"session={dir}/upper.ULD", "dbf_database={data}", "mongo_host=127.0.0.1", "mongo_port={port}"},
                    1,
                    {"[info]\t{dir}/upper.ULD\r\n", "[error]\tinvalid session file: {dir}/upper.ULD\r\n"}},
        FailureCase{"ServerThatDoesNotAnswer",
                    {"dbf_database={data}", "mongo_host=127.0.0.1", "mongo_port=1", "mongo_database=nothere"},
                    1,
                    {"[error]\tCan not via cmd login database nothere. "}},
        FailureCase{"PortThatIsNoNumber",
                    {"dbf_database={data}", "mongo_port=27x"},
                    1,
                    {"[error]\tCan not via cmd login database test. '27x' is not a valid integer value\r\n"}},
        FailureCase{"UnknownArgument", {"dbf_databse={data}"}, 2, {"[error]\tUnknown argument name: \"dbf_databse\"\r\n"}},
        FailureCase{"ResumeThatIsNoYesOrNo",
                    {"session={dir}/upper.ULD", "resume=later"},
                    2,
                    {"resume= takes yes (continue the run that stopped) or no, not \"later\""}},
        FailureCase{"ResumeOfADryRun",
                    {"session={dir}/upper.ULD", "resume=yes", "dry_run=yes"},
                    2,
                    {"resume=yes continues a run that wrote to the server; a dry run writes nothing"}},
        FailureCase{"ResumeWithoutACheckpoint",
                    {"session={dir}/upper.ULD", "resume=yes"},
                    2,
                    {"resume=yes: there is no checkpoint {dir}/"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Starts the program on a 300,000-row table LARGE (replaced into collection "large")
// and returns once its log says the conversion started; the program's id.
constexpr int kLargeRecords = 300000;

// Writes the table and a Replace session, then spawns the program without waiting. It polls the
// log every 50 ms, at most 600 times (30 s), for "Start Convert". It returns the pid even if that
// line never appeared, or -1 if the spawn fails. The caller must reap the process with waitpid.
pid_t StartLargeRun(const fs::path& dir, const fs::path& log, int port, const std::string& database) {
  const fs::path folder = dir / "large";
  fs::create_directories(folder);
  testing::WriteIdNameTable(folder / "large.dbf", kLargeRecords);
  const fs::path session = folder / "large.uld";
  WriteFile(session,
            "[Convert]\r\nConvertType=TableToMongoCollection\r\nSourceType=Table\r\nDestType=MongoCollection\r\n"
            "SourceTable=LARGE\r\nCollection=large\r\nLoadType=Replace\r\nDestFields=id|name\r\n");
  std::vector<std::string> arguments{kProgram, "session=" + session.string(), "logfile=" + log.string(),
                                     "dbf_database=" + folder.string(), "mongo_host=127.0.0.1",
                                     "mongo_port=" + std::to_string(port), "mongo_database=" + database};
  std::vector<char*> argv;
  // a.data() points into the strings of arguments, which outlive the spawn call. The array ends
  // with nullptr as posix_spawn requires.
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, kProgram.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  for (int i = 0; i < 600 && testing::FileBytes(log).find("] Start Convert\r\n") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return pid;
}

// Sources and sessions that cannot be converted as they are: what the log says,
// the exit code, what the server holds and which bad-record file is written.
enum class SourceSetup { Customer, CustomerWithoutMemo, CutInRow75, CutInRow20 };

// One damaged source or session and the outcome it must give.
struct DamagedCase {
  const char* name;
  SourceSetup setup;
  const char* file;     // the session file's name
  std::string session;  // its text
  std::vector<std::string> arguments;
  int exitCode;
  std::vector<std::string> logLines;  // each found in the log
  // -1 is for cases that fail before anything is written.
  int documents;                      // in collection "c" afterwards; -1: not checked
  const char* badFile;                // in documents/Velmora; "" for none
  int badRows;
};

class DamagedSourceTest : public EndToEndTest, public ::testing::WithParamInterface<DamagedCase> {};

// Collection is always "c" and the load type Replace. extra is appended after DestFields for
// further keys.
std::string TableSession(const std::string& table, const std::string& fields, const std::string& extra = "") {
  return "[Convert]\r\nConvertType=TableToMongoCollection\r\nSourceType=Table\r\nDestType=MongoCollection\r\n"
         "SourceTable=" + table + "\r\nCollection=c\r\nLoadType=Replace\r\nDestFields=" + fields + "\r\n" + extra;
}

// The customer table's fields in column order.
const std::string kCustomerFields = "name|city|balance|visits|since|active|notes";

// A query session into collection "c", with Replace.
std::string QuerySession(const std::string& sql, const std::string& destFields) {
  return "[Convert]\r\nConvertType=QueryToMongoCollection\r\nSourceType=Query\r\nDestType=MongoCollection\r\n"
         "Sql=" + sql + "\r\nCollection=c\r\nLoadType=Replace\r\nDestFields=" + destFields + "\r\n";
}

// Builds the case's source folder, writes its session, and runs against a database named after the
// case.
TEST_P(DamagedSourceTest, LogsCountsAndExitsAsExpected) {
  const DamagedCase& c = GetParam();
  const fs::path folder = dir_ / "source";
  fs::create_directories(folder);
  switch (c.setup) {
    case SourceSetup::Customer:
    case SourceSetup::CustomerWithoutMemo: {
      // Its third record is deleted: the others are rows 1 to 3.
      const testing::SqlTestTable table = testing::CustomerTable();
      testing::WriteSqlTestTable((folder / "customer.dbf").string(), table);
      // Without customer.dbt the memo field NOTES cannot be read, which the cases see as 2
      // unreadable values in rows 1 and 3.
      if (c.setup == SourceSetup::CustomerWithoutMemo) fs::remove(folder / "customer.dbt");
      break;
    }
    case SourceSetup::CutInRow75:
    case SourceSetup::CutInRow20: {
      testing::WriteIdNameTable(folder / "cut.dbf", 120);
      const int cut = c.setup == SourceSetup::CutInRow75 ? 75 : 20;
      // The size assumes a 32-byte header, two 32-byte field descriptors, a terminator byte and
      // 29-byte records. For a cut at 75: 97 + 74 × 29 + 10 = 2253 bytes, so rows 1 to 74 are
      // whole and row 75 keeps only 10 of its 29 bytes. A cut at 20 gives 97 + 19 × 29 + 10 = 658.
      fs::resize_file(folder / "cut.dbf", 32 + 2 * 32 + 1 + static_cast<uintmax_t>(cut - 1) * 29 + 10);
      break;
    }
  }
  // The case's file name decides the session's extension, which the contradiction case relies on.
  WriteFile(folder / c.file, c.session);
  const std::string database = std::string("e2e_damaged_") + c.name;
  std::vector<std::string> arguments{"session=" + (folder / c.file).string(), "logfile=" + log_.string(),
                                     "dbf_database=" + folder.string(), "mongo_host=127.0.0.1",
                                     "mongo_port=" + std::to_string(Port()), "mongo_database=" + database};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  EXPECT_EQ(Run(arguments), c.exitCode) << testing::FileBytes(output_) << Log();
  const std::string log = Log();
  for (const auto& line : c.logLines) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // Count checks are skipped for cases that never reach the server.
  if (c.documents >= 0) {
    EXPECT_EQ(CountDocuments(database, "c"), c.documents) << log;
  }
  const fs::path bad = dir_ / "documents" / "Velmora";
  // Each refused row is one line of the bad-record file. For MissingMemoFileRefusesTheRows, 2 of 3
  // rows are refused, leaving 1 document and 2 lines.
  if (*c.badFile != '\0') {
    const std::string text = testing::FileBytes(bad / c.badFile);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.badRows) << text;
  }
}

// Missing memos read as null unless dbf_data_errors=Refuse. A cut row ends the item with the rows
// before it converted, whether it falls in the first block or a later one. Session keys that
// contradict or are empty fail with exit code 1 before any row is read.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedSourceTest,
    ::testing::Values(
        DamagedCase{"MissingMemoFileReadsNull", SourceSetup::CustomerWithoutMemo, "m.uld",
                    TableSession("CUSTOMER", kCustomerFields), {}, 3,
                    {"[warn]\tField NOTES: 2 value(s) could not be read and were stored as null (Row 1, Row 3); "
                     "first reason: ",
                     "] 3 records    Elapsed: ", "  2 values could not be read.\r\n",
                     "] Total Unreadable Values: 2\r\n"},
                    3, "", 0},
        DamagedCase{"MissingMemoFileRefusesTheRows", SourceSetup::CustomerWithoutMemo, "m.uld",
                    TableSession("CUSTOMER", kCustomerFields), {"dbf_data_errors=Refuse"}, 3,
                    {"[warn]\tField NOTES: 2 value(s) could not be read and their rows were refused (Row 1, Row 3)",
                     "] Data Error, at Row 1, Col: 6 [NOTES]\r\n"},
                    1, "customer_bad.csv", 2},
        DamagedCase{"UnreadableRowInALaterBlock", SourceSetup::CutInRow75, "t.uld", TableSession("CUT", "id|name"), {},
                    3, {"] Read Data Error, at:  Row 75\r\n", "] Total Convert Records: 74\r\n"}, 74, "", 0},
        DamagedCase{"UnreadableRowInTheFirstBlock", SourceSetup::CutInRow20, "t.uld", TableSession("CUT", "id|name"),
                    {}, 3, {"] Read Data Error, at:  Row 20\r\n", "] Total Convert Records: 19\r\n"}, 19, "", 0},
        DamagedCase{"ConvertTypeContradictsTheExtension", SourceSetup::Customer, "m.ulq",
                    TableSession("CUSTOMER", kCustomerFields), {}, 1,
                    {"\"ConvertType\" TableToMongoCollection contradicts the extension .ulq (QueryToMongoCollection)."},
                    -1, "", 0},
        DamagedCase{"SourceTypeContradictsTheConvertType", SourceSetup::Customer, "m.uld",
                    "[Convert]\r\nConvertType=TableToMongoCollection\r\nSourceType=Query\r\nDestType=MongoCollection\r\n"
                    "SourceTable=CUSTOMER\r\nCollection=c\r\nDestFields=a\r\n",
                    {}, 1, {"\"SourceType\" Query contradicts \"ConvertType\" TableToMongoCollection."}, -1, "", 0},
        DamagedCase{"EmptySourceTable", SourceSetup::Customer, "m.uld", TableSession("", kCustomerFields), {}, 1,
                    {"The session names no source table: the key \"SourceTable\" is empty."}, -1, "", 0},
        DamagedCase{"EmptyDestFields", SourceSetup::Customer, "m.uld", TableSession("CUSTOMER", ""), {}, 1,
                    {"The session maps no fields: the key \"DestFields\" is empty."}, -1, "", 0},
        DamagedCase{"EmptyCollection", SourceSetup::Customer, "m.uld",
                    "[Convert]\r\nConvertType=TableToMongoCollection\r\nSourceType=Table\r\nDestType=MongoCollection\r\n"
                    "SourceTable=CUSTOMER\r\nCollection=\r\nDestFields=" + kCustomerFields + "\r\n",
                    {}, 1, {"The session names no collection: the key \"Collection\" is empty."}, -1, "", 0},
        DamagedCase{"QueryColumnOverAMissingMemoFileReadsNull", SourceSetup::CustomerWithoutMemo, "q.ulq",
                    QuerySession("select NAME, NOTES from [CUSTOMER] where VISITS >= 0", "name|notes"), {}, 3,
                    {"[warn]\tField NOTES: 2 value(s) could not be read and were stored as null (Row 1, Row 3); ",
                     "] Total Unreadable Values: 2\r\n"},
                    3, "", 0},
        DamagedCase{"QueryExpressionOverAMissingMemoFileRefusesTheRows", SourceSetup::CustomerWithoutMemo, "q.ulq",
                    QuerySession("select NAME, length(NOTES) as n from [CUSTOMER]", "name|n"),
                    {"dbf_data_errors=Refuse"}, 3,
                    {"[warn]\tField CUSTOMER.NOTES: 2 value(s) could not be read and their rows were refused "
                     "(Row 1, Row 3)",
                     "] Data Error, at Row 1 [CUSTOMER.NOTES]\r\n"},
                    1, "c_bad.csv", 2},
        DamagedCase{"QueryConditionOverAMissingMemoFileIsNotSilent", SourceSetup::CustomerWithoutMemo, "q.ulq",
                    QuerySession("select NAME from [CUSTOMER] where NOTES is not null", "name"), {}, 3,
                    {"[warn]\tField CUSTOMER.NOTES: 2 value(s) could not be read and were stored as null "
                     "(after the last row); ",
                     "] Total Unreadable Values: 2\r\n"},
                    0, "", 0},
        DamagedCase{"QueryBadFileIsNamedAfterTheCollection", SourceSetup::Customer, "q.ulq",
                    "[Convert]\r\nConvertType=QueryToMongoCollection\r\nSourceType=Query\r\nDestType=MongoCollection\r\n"
                    "Sql=select VISITS * 0 + 7 as k from [CUSTOMER]\r\nCollection=c\r\nLoadType=Replace\r\n"
                    "DestFields=_id\r\n",
                    {}, 3, {"Please see the Bad File: "}, 1, "c_bad.csv", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The server requires credentials. With a user name but no password, the log must carry the
// server's authentication failure.
TEST_F(EndToEndTest, NamedMongoUserWithoutAPasswordFailsTheLogonWithTheServersMessage) {
  testing::FerretDbOptions options;
  options.username = "loader";
  options.password = "right-pw";
  testing::FerretDbServer server(options);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  EXPECT_EQ(Run({"logfile=" + log_.string(), "dbf_database=" + (kExamples / "data").string(), "mongo_host=127.0.0.1",
                 "mongo_port=" + std::to_string(server.Port()), "mongo_database=admin", "mongo_username=loader"}),
            1)
      << Log();
  EXPECT_NE(Log().find("[error]\tCan not via cmd login database admin. MongoClient: failed to authenticate as "
                       "\"loader\""),
            std::string::npos)
      << Log();
}

// --help prints to standard output and exits 0 without needing any logon.
TEST_F(EndToEndTest, HelpPrintsTheArgumentsAndExitCodes) {
  EXPECT_EQ(Run({"--help"}), 0);
  const std::string text = testing::FileBytes(output_);
  EXPECT_NE(text.find("session=FILE"), std::string::npos) << text;
  EXPECT_NE(text.find("Exit codes:"), std::string::npos) << text;
}

// The password comes only from VELMORA_MONGO_PASSWORD. A wrong one ends with exit code 1 and the
// right one with 0. After both runs, neither password may appear in the log.
TEST_F(EndToEndTest, PasswordComesFromTheEnvironment) {
  testing::FerretDbOptions options;
  options.username = "ann";
  options.password = "s3cret pass";
  options.database = "admin";
  testing::FerretDbServer secured(options);
  std::string error;
  ASSERT_TRUE(secured.Start(&error)) << error;
  const std::vector<std::string> base{"session=" + (kExamples / "sessions" / "sales.uls").string(),
                                      "logfile=" + log_.string(), "dbf_database=" + (kExamples / "data").string(),
                                      "mongo_host=127.0.0.1", "mongo_port=" + std::to_string(secured.Port()),
                                      "mongo_database=admin", "mongo_username=ann"};
  {
    // The guard restores the variable when the block ends, so the second block starts from the
    // fixture's setting.
    testing::EnvGuard password("VELMORA_MONGO_PASSWORD", std::string("wrong"));
    EXPECT_EQ(Run(base), 1) << Log();
    EXPECT_NE(Log().find("[error]\tCan not via cmd login database admin. "), std::string::npos) << Log();
  }
  {
    testing::EnvGuard password("VELMORA_MONGO_PASSWORD", std::string("s3cret pass"));
    EXPECT_EQ(Run(base), 0) << Log();
  }
  EXPECT_EQ(Log().find("s3cret"), std::string::npos);
  EXPECT_EQ(Log().find("wrong"), std::string::npos);
}

// Interrupting with SIGINT after conversion starts must stop the run with exit code 3 and a count
// between none and all of the rows.
TEST_F(EndToEndTest, InterruptStopsTheRunAfterTheCurrentRowWithExitCode3) {
  constexpr int kRecords = kLargeRecords;
  const pid_t pid = StartLargeRun(dir_.path(), log_, Port(), "e2e_stop");
  ASSERT_GT(pid, 0);
  // Half a second after "Start Convert", so some rows of the 300,000 are converted but not all.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 3) << Log();
  const std::string log = Log();
  EXPECT_NE(log.find("] Stopped\r\n"), std::string::npos) << log;
  const auto at = log.find("] Total Convert Records: ");
  ASSERT_NE(at, std::string::npos) << log;
  // 25 is the length of "] Total Convert Records: "; stoi stops at the CR that follows the number.
  const int converted = std::stoi(log.substr(at + 25));
  EXPECT_GT(converted, 0);
  EXPECT_LT(converted, kRecords);
  // What the log counts is what the server holds. Only a batch whose answer did not
  // come within the stop's grace may be stored without being counted, and the log
  // then lists its rows as not confirmed.
  long long unconfirmed = 0;
  // Sums every "N of them not confirmed" count in the log, which bounds how many stored rows the
  // log may not have counted.
  static const std::regex kNotConfirmed(R"(\. (\d+) of them not confirmed by the server)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), kNotConfirmed); it != std::sregex_iterator(); ++it)
    unconfirmed += std::stoll((*it)[1]);
  const long long stored = CountDocuments("e2e_stop", "large");
  EXPECT_GE(stored, converted) << log;
  EXPECT_LE(stored, converted + unconfirmed) << log;
}

// The rows of a bad-record or unconfirmed-record file: the first value of each line,
// as a number ("\"123\",\"row 123\"" -> 123). A missing file has none.
std::vector<long long> FirstValues(const fs::path& file) {
  // Takes the first run of digits on each line; a line with no digit, such as a header, is
  // skipped.
  std::vector<long long> values;
  std::istringstream lines(testing::FileBytes(file));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t digit = line.find_first_of("0123456789");
    if (digit == std::string::npos) continue;
    values.push_back(std::stoll(line.substr(digit)));
  }
  return values;
}

// A server killed with SIGKILL in the middle of a run: what the log counts is what
// the server confirmed; every source row is in the server, in the bad-record file,
// in the unconfirmed-record file (which it may also be in the server for: its fate
// is unknown) or at or after the first row the log names as not sent, and in only
// one of these places.
class ServerKilledTest : public EndToEndTest, public ::testing::WithParamInterface<int> {};

// Kills the server after the parameter's milliseconds. It then restarts it and checks that every
// id from 1 to 300,000 is in exactly one place, except that an unconfirmed row may also be in the
// server.
TEST_P(ServerKilledTest, CountsHoldAndEveryRowIsAccountedForOnce) {
  testing::FerretDbServer server;
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  constexpr int kRecords = kLargeRecords;
  const pid_t pid = StartLargeRun(dir_.path(), log_, server.Port(), "e2e_kill");
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(GetParam()));
  server.Kill();
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  const std::string log = Log();
  // Exit code 0 means every row was written before the kill, so there is nothing to check.
  if (WEXITSTATUS(status) == 0) GTEST_SKIP() << "the run ended before the server was killed";
  EXPECT_EQ(WEXITSTATUS(status), 1) << log;
  EXPECT_NE(log.find("] Convert Failed\r\n"), std::string::npos) << log;

  const auto at = log.find("] Total Convert Records: ");
  ASSERT_NE(at, std::string::npos) << log;
  const long long confirmed = std::stoll(log.substr(at + 25));
  // kRecords + 1 marks no row as unsent. Otherwise 24 is the length of "First row not sent: Row ",
  // and every row from that number on is unsent.
  long long firstUnsent = kRecords + 1;
  if (const auto row = log.find("First row not sent: Row "); row != std::string::npos) {
    firstUnsent = std::stoll(log.substr(row + 24));
  } else {
    EXPECT_NE(log.find("Every row was sent."), std::string::npos) << log;
  }

  // Restarted to read back what survived the kill.
  ASSERT_TRUE(server.Restart(&error)) << error;
  // Indexed by id, so slot 0 is unused.
  std::vector<int> place(kRecords + 1, 0);  // bit 1 server, 2 refused, 4 unconfirmed, 8 not sent
  long long inServer = 0;
  {
    TMongoClient client("e2e_kill");
    client.Open("127.0.0.1", server.Port());
    TMongoCursor cursor(client);
    cursor.NumberToReturn = 10000;
    cursor.Query("large", nullptr, 0, BuildBSON({"id", int32_t{1}}));
    TBSONDocument doc;
    while (cursor.Next(doc)) {
      const long long id = doc.Get_Item("id").ToInt64();
      // Ids outside 1 to 300,000, or any id seen twice, mean the server holds rows the source
      // never had.
      ASSERT_TRUE(id >= 1 && id <= kRecords) << id;
      EXPECT_EQ(place[id] & 1, 0) << "row " << id << " is twice in the server";
      place[id] |= 1;
      ++inServer;
    }
  }
  const fs::path badFolder = dir_ / "documents" / "Velmora";
  const std::vector<long long> refused = FirstValues(badFolder / "large_bad.csv");
  const std::vector<long long> unconfirmed = FirstValues(badFolder / "large_unconfirmed.csv");
  for (const long long id : refused) place[id] |= 2;
  for (const long long id : unconfirmed) place[id] |= 4;
  for (long long id = firstUnsent; id <= kRecords; ++id) place[id] |= 8;
  long long unconfirmedInServer = 0;
  for (long long id = 1; id <= kRecords; ++id) {
    // A row left unconfirmed may or may not be in the server; nothing else may be in two places.
    int where = place[id];
    // A row both in the server and unconfirmed is counted as unconfirmed only, after noting it was
    // stored.
    if (where == (1 | 4)) {
      ++unconfirmedInServer;
      where = 4;
    }
    // A row in no place (0), or in any other pair of places, fails.
    ASSERT_TRUE(where == 1 || where == 2 || where == 4 || where == 8) << "row " << id << " places " << place[id];
  }
  // The log counts what the server confirmed: the rows it holds but those it never confirmed.
  EXPECT_EQ(inServer - unconfirmedInServer, confirmed) << log;
  // The log's unconfirmed total must match the lines of the unconfirmed file.
  if (!unconfirmed.empty()) {
    EXPECT_NE(log.find("Total Unconfirmed Records: " + std::to_string(unconfirmed.size())), std::string::npos) << log;
  }
  // The files hold row data: the owner's only.
  for (const char* name : {"large_bad.csv", "large_unconfirmed.csv"}) {
    // Both files are checked only if they exist, and the log file always is: each must be mode
    // 0600.
    struct stat st {};
    if (stat((badFolder / name).c_str(), &st) == 0) {
      EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
  }
  struct stat st {};
  ASSERT_EQ(stat(log_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A server that stops answering in the middle of a run (frozen with SIGSTOP): Ctrl-C
// ends the wait for its reply within a second (the run is stopped, exit code 3), and
// without Ctrl-C the reply time-out of config.ini ends it (the item fails, exit code 1).
// Either way the log counts what the server confirmed.
class SilentServerRunTest : public EndToEndTest, public ::testing::WithParamInterface<bool> {};

// With true, Ctrl-C is sent while the server is frozen; with false, the run is left to the reply
// time-out. Either way the stored count must lie between the confirmed count and the confirmed
// plus unconfirmed count.
TEST_P(SilentServerRunTest, TheWaitForAReplyEnds) {
  const bool interrupt = GetParam();
  fs::create_directories(dir_ / "data" / "Velmora");
  // ReplyTimeout=2 is in seconds, as the expected "no response within 2000 ms" shows.
  WriteFile(dir_ / "data" / "Velmora" / "config.ini", "[MongoDB]\r\nReplyTimeout=2\r\n");
  testing::FerretDbServer server;
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  const pid_t pid = StartLargeRun(dir_.path(), log_, server.Port(), "e2e_silent");
  ASSERT_GT(pid, 0);
  // Frozen once rows are arriving (a slow start on a loaded machine would otherwise
  // freeze the server before the run has connected at all).
  {
    // Polls the count every 20 ms, for up to 30 s, until the first rows arrive.
    TMongoClient watcher("e2e_silent");
    watcher.Open("127.0.0.1", server.Port());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      auto count = TBSONDocument::Create();
      count->Set_Item("count", "large");
      if (watcher.Command(*count, "e2e_silent")->Get_Item("n").ToInt64() > 0) break;
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  server.Pause();
  // Gives the run time to be waiting on a reply before the timer starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  if (interrupt) kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  server.Resume();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  const std::string log = Log();
  if (WEXITSTATUS(status) == 0) GTEST_SKIP() << "the run ended before the server was frozen";
  if (interrupt) {
    // Ctrl-C must end the wait within a second; 1.5 s leaves slack. Without it the 2 s time-out
    // must end the run within 4 s.
    EXPECT_LT(seconds, 1.5) << log;
    EXPECT_EQ(WEXITSTATUS(status), 3) << log;
    EXPECT_NE(log.find("] Stopped\r\n"), std::string::npos) << log;
  } else {
    EXPECT_LT(seconds, 4.0) << log;
    EXPECT_EQ(WEXITSTATUS(status), 1) << log;
    EXPECT_NE(log.find("MongoClient: no response within 2000 ms"), std::string::npos) << log;
  }
  const auto at = log.find("] Total Convert Records: ");
  ASSERT_NE(at, std::string::npos) << log;
  const long long confirmed = std::stoll(log.substr(at + 25));
  long long unconfirmed = 0;
  if (const auto u = log.find("] Total Unconfirmed Records: "); u != std::string::npos) {
    // 29 is the length of "] Total Unconfirmed Records: ".
    unconfirmed = std::stoll(log.substr(u + 29));
  }
  // The frozen server may still store the batch it was given once it goes on.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  TMongoClient client("e2e_silent");
  client.Open("127.0.0.1", server.Port());
  auto command = TBSONDocument::Create();
  command->Set_Item("count", "large");
  const long long held = client.Command(*command, "e2e_silent")->Get_Item("n").ToInt64();
  EXPECT_GE(held, confirmed) << log;
  EXPECT_LE(held, confirmed + unconfirmed) << log;
}

// Names the two instances CtrlC and ReplyTimeout.
INSTANTIATE_TEST_SUITE_P(Ways, SilentServerRunTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "CtrlC" : "ReplyTimeout"; });

// Milliseconds after the conversion starts: early, in the middle, late.
INSTANTIATE_TEST_SUITE_P(Moments, ServerKilledTest, ::testing::Values(150, 900, 2000),
                         [](const auto& info) { return "After" + std::to_string(info.param) + "ms"; });

// A batch script written by the batch-file creator for a session in a folder
// whose name holds blanks, quotes, '$' and a backquote; the logons go into the
// session file's sections, and a scheduled task in a fake crontab runs it.
TEST_F(EndToEndTest, BatchScriptLogsOnFromTheSessionSectionsAndRunsFromTheCrontab) {
  // Blanks, both kinds of quote, "$HOME" and backquotes in the folder name: the script must quote
  // paths so the shell expands none of them.
  const fs::path folder = dir_ / "it's \"my\" $HOME `data`";
  fs::create_directories(folder);
  const fs::path session = folder / "sales copy.uls";
  WriteFile(session, testing::FileBytes(kExamples / "sessions" / "sales.uls"));

  TDBFDBLogonOption source;
  source.LoadFromParams({{"dbf_database", (kExamples / "data").string()}});
  TMongoLogonOption dest;
  dest.LoadFromParams({{"mongo_host", "127.0.0.1"}, {"mongo_port", std::to_string(Port())},
                       {"mongo_database", "e2e_batch"}});
  // The creator takes both logons. It derives the script and log names from the session, giving
  // "sales copy.sh" and "sales copy.log" beside it. Validate must pass before Write.
  TLogonBatchOptions options(&source, &dest);
  options.SetProgramPath(kProgram);
  options.SetNamesFromSessionFile(session.string());
  ASSERT_TRUE(options.Validate()) << options.ErrorMessage();
  options.Write();

  const fs::path script = folder / "sales copy.sh";
  const fs::path log = folder / "sales copy.log";
  ASSERT_TRUE(fs::exists(script));
  // The script is owner read/write/execute only, and the session stays owner read/write after its
  // sections are added.
  EXPECT_EQ(fs::status(script).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(session).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const std::string sections = testing::FileBytes(session);
  EXPECT_NE(sections.find("[SourceDB]"), std::string::npos) << sections;
  EXPECT_NE(sections.find("[TargetDB]"), std::string::npos) << sections;

  // Run as a user runs it: no arguments besides those of the script.
  EXPECT_EQ(testing::RunProgram({"/bin/sh", script.string()}, output_.string()), 0) << testing::FileBytes(output_) << testing::FileBytes(log);
  std::string text = testing::FileBytes(log);
  EXPECT_NE(text.find("[info]\t" + session.string() + "\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("] Total Convert Records: 357\r\n"), std::string::npos) << text;
  EXPECT_EQ(CountDocuments("e2e_batch", "sales"), 357);

  // A scheduled task in a fake crontab (the real one is never touched).
  const fs::path table = dir_ / "crontab table";
  const fs::path crontab = dir_ / "fake crontab";
  // Behaves like crontab on the table file: -l prints the table, or fails with "no crontab" if
  // there is none. Any other argument is a file whose content replaces the table.
  WriteFile(crontab,
            "#!/bin/sh\n"
            "table=" + ShellQuote(table.string()) + "\n"
            "case \"$1\" in\n"
            "  -l) [ -f \"$table\" ] || { echo \"no crontab for tester\" >&2; exit 1; }; cat \"$table\" ;;\n"
            "  *) cat -- \"$1\" > \"$table\" ;;\n"
            "esac\n",
            fs::perms::owner_all);
  // Lines already in the table must survive both Create and Delete.
  WriteFile(table, "MAILTO=\"\"\n0 5 * * * /usr/bin/true\n");
  CrontabTaskScheduler scheduler(crontab.string());
  ScheduledTask task;
  task.Name = "sales_copy";
  task.Program = script.string();
  task.Schedule.Trigger = TaskTrigger::Daily;
  task.Schedule.Hour = 2;
  task.Schedule.Minute = 30;
  // Daily at 2:30 must append "30 2 * * *" after the existing lines, marked with "#
  // velmora-task:sales_copy".
  scheduler.Create(task);
  const std::string lines = testing::FileBytes(table);
  EXPECT_NE(lines.find("MAILTO=\"\"\n0 5 * * * /usr/bin/true\n30 2 * * * "), std::string::npos) << lines;
  EXPECT_NE(lines.find("# velmora-task:sales_copy"), std::string::npos) << lines;
  ASSERT_EQ(scheduler.List().size(), 1u);

  // Removed so the wait below sees only the scheduled run's "End Convert".
  fs::remove(log);
  scheduler.Run("sales_copy");
  // Polls every 100 ms, at most 600 times (60 s).
  for (int i = 0; i < 600 && testing::FileBytes(log).find("] End Convert\r\n") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  text = testing::FileBytes(log);
  EXPECT_NE(text.find("] Total Convert Records: 357\r\n"), std::string::npos) << text;

  scheduler.Delete("sales_copy");
  // Deleting the task must leave the table byte for byte as it was before.
  EXPECT_EQ(testing::FileBytes(table), "MAILTO=\"\"\n0 5 * * * /usr/bin/true\n");
  EXPECT_TRUE(scheduler.List().empty());
}

}  // namespace
}  // namespace velmora
