// Tables that used to arrive wrong, converted by the program as a user runs it
// (a saved table session and logon arguments) into a local MongoDB-compatible
// server, and read back with pymongo, an independent client: each collection
// must hold exactly the rows `velmora-dbf rows` shows for its table (general and
// picture memos and memos of bytes as binary, text and field names in the code
// page the logon names).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/server_test.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(VELMORA_BINARY_DIR) + "/src/velmora";
const std::string kTool = std::string(VELMORA_BINARY_DIR) + "/tools/velmora-dbf/velmora-dbf";
const fs::path kOwnTables = fs::path(VELMORA_TEST_DATA_DIR) / "dbf";

struct TableRun {
  const char* name;
  std::vector<const char*> files;  // copied from our own tables
  const char* table;
  const char* destFields;  // "|"-separated, in column order
  std::vector<std::string> logonArguments;
  std::vector<std::string> toolOptions;  // for the expected rows
  const char* logLine;                   // found exactly once in the log ("" = none)
};

class DbfEndToEndTest : public testing::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!fs::exists(kTool)) GTEST_SKIP() << "velmora-dbf is not built";
    fs::create_directories(data_);
  }

  // A table session of `table` into the collection of the same name.
  fs::path WriteTableSession(const std::string& table, const std::string& destFields) const {
    const fs::path session = dir_ / (table + ".uld");
    std::ofstream(session, std::ios::binary)
        << "[Convert]\r\nConvertType=TableToMongoCollection\r\nSourceType=Table\r\nDestType=MongoCollection\r\n"
           "SourceStoreType=\r\nColumns=\r\nSelectedColumnNames=\r\nMapColumns=0\r\nSourceSchema=\r\nShowViews=0\r\n"
           "SourceTable="
        << table << "\r\nCollection=" << table << "\r\nLoadType=Replace\r\nDestFields=" << destFields
        << "\r\nBatchSize=500\r\nUseSourceTypes=1\r\nLoadRowsType=\r\nLoadRows=0\r\nSkipRows=0\r\nErrorsToAllow=0\r\n"
           "LogFile=\r\n";
    return session;
  }

  fs::path data_ = dir_ / "tables";
};

class DbfTableEndToEndTest : public DbfEndToEndTest, public ::testing::WithParamInterface<TableRun> {};

TEST_P(DbfTableEndToEndTest, CollectionHoldsTheRowsTheToolShows) {
  const TableRun& run = GetParam();
  for (const char* file : run.files) fs::copy_file(kOwnTables / file, data_ / file);
  const std::string collection = run.table;
  const std::string database = std::string("e2e_dbf_") + run.name;
  const fs::path session = WriteTableSession(run.table, run.destFields);
  std::vector<std::string> arguments{kProgram,
                                     "session=" + session.string(),
                                     "logfile=" + log_.string(),
                                     "dbf_database=" + data_.string(),
                                     "mongo_host=127.0.0.1",
                                     "mongo_port=" + std::to_string(server_->Port()),
                                     "mongo_database=" + database};
  arguments.insert(arguments.end(), run.logonArguments.begin(), run.logonArguments.end());
  const fs::path output = dir_ / "output.txt";
  EXPECT_EQ(testing::RunProgram(arguments, output.string()), 0) << testing::FileBytes(output) << testing::FileBytes(log_);
  const std::string log = testing::FileBytes(log_);
  if (*run.logLine != 0) {
    const size_t first = log.find(run.logLine);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(run.logLine, first + 1), std::string::npos) << "warned more than once:\n" << log;
  }

  const fs::path rows = dir_ / "rows.jsonl";
  // Standard error (the tool's warnings) stays out of the rows.
  std::vector<std::string> tool{"/bin/sh", "-c", "\"$0\" \"$@\" 2>/dev/null", kTool, "rows",
                                (data_ / run.files.front()).string()};
  tool.insert(tool.end(), run.toolOptions.begin(), run.toolOptions.end());
  ASSERT_EQ(testing::RunProgram(tool, rows.string()), 0) << testing::FileBytes(rows);
  const std::string spec = "{\"port\": " + std::to_string(server_->Port()) + ", \"db\": \"" + database +
                           "\", \"coll\": \"" + collection + "\", \"sources\": [{\"rows\": \"" + rows.string() +
                           "\", \"map\": null}]}";
  const fs::path compared = dir_ / "compare.txt";
  EXPECT_EQ(testing::RunProgram(
                {"/usr/bin/python3", std::string(VELMORA_SOURCE_DIR) + "/tests/session/mongo_compare_collection.py", spec},
                compared.string()),
            0)
      << testing::FileBytes(compared);
}

INSTANTIATE_TEST_SUITE_P(
    OwnTables, DbfTableEndToEndTest,
    ::testing::Values(
        TableRun{"FoxProGeneralAndPictureFields", {"foxgeneral.dbf", "foxgeneral.fpt"}, "foxgeneral", "NAME|OBJ|PIC",
                 {}, {}, ""},
        TableRun{"TextMemoHoldingBytes", {"binarymemo.dbf", "binarymemo.fpt"}, "binarymemo", "ID|DATA", {}, {}, ""},
        TableRun{"DBaseIIIFloatFieldKeepsTheDbtMemo", {"dbase3float.dbf", "dbase3float.dbt"}, "dbase3float",
                 "NAME|AMOUNT|NOTE", {}, {}, ""},
        TableRun{"MemoFileTheHeaderDoesNotAnnounce", {"VFPNOFLAG.DBF", "vfpnoflag.fpt"}, "VFPNOFLAG", "NAME|NOTE", {},
                 {}, "the header does not announce a memo file"},
        TableRun{"CodePageOfTheLogon", {"cp866.dbf"}, "cp866", "ИМЯ|QTY", {"dbf_codepage=866"},
                 {"--default-codepage", "866"}, ""},
        TableRun{"CodePageOfTheCpgFile", {"cpg1251.dbf", "cpg1251.cpg"}, "cpg1251", "ИМЯ", {"dbf_codepage=CP866"},
                 {"--default-codepage", "866"}, ""},
        TableRun{"NoCodePageWarnsOnce", {"nocodepage.dbf"}, "nocodepage", "WORD", {}, {}, "names no code page"},
        TableRun{"ReadBeyondHeaderCount", {"countmore.dbf"}, "countmore", "WORD",
                 {"dbf_read_beyond_header_count=True"}, {"--read-beyond-header-count"},
                 "the header counts 2 records, the file holds 4"}),
    [](const auto& info) { return std::string(info.param.name); });

// Damaged tables and a named pipe in place of a table end the item with the
// table layer's message in the log, without waiting (a run is killed after 60 s).
struct DamagedRun {
  const char* name;
  const char* file;  // one of our own tables, or "" for a named pipe
  const char* table;
  const char* destFields;
  std::string message;  // "{data}" is the folder of the tables
};

class DamagedTableEndToEndTest : public DbfEndToEndTest, public ::testing::WithParamInterface<DamagedRun> {};

TEST_P(DamagedTableEndToEndTest, EndsTheItemWithTheMessage) {
  const DamagedRun& run = GetParam();
  if (*run.file == 0) {
    ASSERT_EQ(::mkfifo((data_ / (std::string(run.table) + ".dbf")).c_str(), 0600), 0);
  } else {
    fs::copy_file(kOwnTables / run.file, data_ / run.file);
  }
  const fs::path session = WriteTableSession(run.table, run.destFields);
  const fs::path output = dir_ / "output.txt";
  const int code = testing::RunProgram({"/usr/bin/timeout", "60", kProgram, "session=" + session.string(),
                                        "logfile=" + log_.string(), "dbf_database=" + data_.string(),
                                        "mongo_host=127.0.0.1", "mongo_port=" + std::to_string(server_->Port()),
                                        "mongo_database=e2e_damaged"},
                                       output.string());
  EXPECT_EQ(code, 1) << testing::FileBytes(output) << testing::FileBytes(log_);
  std::string message = run.message;
  const size_t at = message.find("{data}");
  if (at != std::string::npos) message.replace(at, 6, data_.string());
  EXPECT_NE(testing::FileBytes(log_).find(message), std::string::npos) << testing::FileBytes(log_);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, DamagedTableEndToEndTest,
    ::testing::Values(
        DamagedRun{"HeaderLength", "shortheader.dbf", "shortheader", "A|B|C",
                   "Invalid header length (65): {data}/shortheader.dbf: its field descriptors take 129 bytes"},
        DamagedRun{"RecordLength", "widerecord.dbf", "widerecord", "A|B|C",
                   "Invalid record size (21): {data}/widerecord.dbf: its fields take 9 bytes"},
        DamagedRun{"NamedPipe", "", "pipe", "A",
                   "Cannot open file \"{data}/pipe.dbf\": it is a named pipe, not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
