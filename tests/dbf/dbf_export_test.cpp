// Text forms of records and the velmora-dbf tool run as a program.

#include "dbf/dbf_export.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "dbf_builder.h"
#include "dbf_test_util.h"
#include "json_reader.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using testing::DbfBuilder;
using testing::TempDir;

std::string Json(const DBFValue& v) {
  std::string out;
  AppendJsonValue(out, v);
  return out;
}

TEST(ExportTest, ExtendedJsonForms) {
  DBFValue v;
  EXPECT_EQ(Json(v), "null");
  v.kind = DBFValueKind::Text;
  v.data = "a\"b\\c\n\x01é";
  EXPECT_EQ(Json(v), "\"a\\\"b\\\\c\\n\\u0001é\"");
  v.kind = DBFValueKind::Integer;
  v.integer = -9223372036854775807LL - 1;
  EXPECT_EQ(Json(v), "-9223372036854775808");
  v.kind = DBFValueKind::Double;
  v.number = 0.1;
  EXPECT_EQ(Json(v), "0.1");
  v.number = 3;
  EXPECT_EQ(Json(v), "3.0");
  v.number = 1e300;
  EXPECT_EQ(Json(v), "1e+300");
  v.kind = DBFValueKind::Currency;
  v.integer = -12345;
  v.data = CurrencyToText(v.integer);
  EXPECT_EQ(Json(v), "{\"$numberDecimal\": \"-1.2345\"}");
  v.kind = DBFValueKind::Boolean;
  v.boolean = true;
  EXPECT_EQ(Json(v), "true");
  v.kind = DBFValueKind::Date;
  v.integer = DaysFromCivil(1800, 1, 1) * 86400000;
  EXPECT_EQ(Json(v), "{\"$date\": \"1800-01-01T00:00:00.000Z\"}");
  v.kind = DBFValueKind::DateTime;
  v.integer = 1234;
  EXPECT_EQ(Json(v), "{\"$date\": \"1970-01-01T00:00:01.234Z\"}");
  v.integer = DaysFromCivil(10000, 1, 1) * 86400000;  // past the four-digit years
  EXPECT_EQ(Json(v), "{\"$date\": {\"$numberLong\": \"253402300800000\"}}");
  v.kind = DBFValueKind::Bytes;
  v.data = std::string("\0\xFF\x10", 3);
  EXPECT_EQ(Json(v), "{\"$binary\": {\"base64\": \"AP8Q\", \"subType\": \"00\"}}");
}

TEST(ExportTest, CsvCells) {
  std::string out;
  DBFValue v;
  v.kind = DBFValueKind::Text;
  v.data = "plain";
  AppendCsvValue(out, v);
  out += '|';
  v.data = "a,\"b\"\r\nc";
  AppendCsvValue(out, v);
  out += '|';
  v.kind = DBFValueKind::Date;
  v.integer = DaysFromCivil(2021, 12, 31) * 86400000;
  AppendCsvValue(out, v);
  out += '|';
  v.kind = DBFValueKind::Null;
  AppendCsvValue(out, v);
  EXPECT_EQ(out, "plain|\"a,\"\"b\"\"\r\nc\"|2021-12-31|");
}

// Runs the tool; returns its exit code, standard output and standard error.
struct ToolRun {
  int code;
  std::string out;
  std::string err;
};

ToolRun Tool(const std::string& args) {
  TempDir dir;
  const std::string errPath = (dir / "err.txt").string();
  const std::string command =
      std::string(VELMORA_BINARY_DIR) + "/tools/velmora-dbf/velmora-dbf " + args + " 2>" + errPath;
  ToolRun run{};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "", ""};
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  int status = ::pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errPath);
  std::stringstream text;
  text << err.rdbuf();
  run.err = text.str();
  return run;
}

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (dir_ / "people.dbf").string();
    DbfBuilder(0x03, {{"NAME", 'C', 8}, {"BORN", 'D', 8}, {"KIDS", 'N', 2}, {"OK", 'L', 1}})
        .LanguageDriver(0x03)
        .Record({"Ann, Jr", "19700101", " 2", "T"})
        .Record({"Gone", "19800101", " 0", "F"}, true)
        .Record({"B\xE9\"a", "        ", "  ", "x"})
        .Write(path_);
  }
  TempDir dir_;
  std::string path_;
};

TEST_F(ToolTest, RowsAsJsonLines) {
  ToolRun run = Tool("rows " + path_);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out,
            "{\"NAME\": \"Ann, Jr\", \"BORN\": {\"$date\": \"1970-01-01T00:00:00.000Z\"}, \"KIDS\": 2, \"OK\": true}\n"
            "{\"NAME\": \"Bé\\\"a\", \"BORN\": null, \"KIDS\": null, \"OK\": null}\n");
  // The bad logical is read as null and reported.
  EXPECT_NE(run.err.find("1 value(s) could not be decoded"), std::string::npos) << run.err;
}

TEST_F(ToolTest, RowsAsCsvAndDeletedOnly) {
  ToolRun run = Tool("rows " + path_ + " --format csv");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "NAME,BORN,KIDS,OK\r\n\"Ann, Jr\",1970-01-01,2,true\r\n\"Bé\"\"a\",,,\r\n");
  run = Tool("rows --deleted " + path_);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out,
            "{\"NAME\": \"Gone\", \"BORN\": {\"$date\": \"1980-01-01T00:00:00.000Z\"}, \"KIDS\": 0, \"OK\": false}\n");
}

TEST_F(ToolTest, StrictStopsAtTheBadValue) {
  ToolRun run = Tool("rows --strict " + path_);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "Invalid data for the field \"OK\".\r\n" + path_ + "\n");
}

TEST_F(ToolTest, CodePageAndDialectOptions) {
  ToolRun run = Tool("rows --codepage 437 --format csv " + path_);
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.out.find("\"BΘ\"\"a\""), std::string::npos) << run.out;
  run = Tool("info --dialect vfp " + path_);
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.out.find("\"dialect\": \"dfVisualFoxPro\""), std::string::npos);
}

TEST_F(ToolTest, InfoDescribesTheTable) {
  ToolRun run = Tool("info " + path_);
  ASSERT_EQ(run.code, 0) << run.err;
  testing::Json info = testing::ParseJson(run.out);
  EXPECT_EQ(info["versionByte"].number, 3);
  EXPECT_EQ(info["dialect"].text, "dfdBaseIII");
  EXPECT_EQ(info["recordCount"].number, 3);
  EXPECT_EQ(info["codePage"].number, 1252);
  EXPECT_FALSE(info["memoFile"]["found"].boolean);
  EXPECT_FALSE(info["indexFile"]["found"].boolean);
  ASSERT_EQ(info["fields"].items.size(), 4u);
  const auto& kids = info["fields"].items[2];
  EXPECT_EQ(kids["name"].text, "KIDS");
  EXPECT_EQ(kids["type"].text, "N");
  EXPECT_EQ(kids["length"].number, 2);
  EXPECT_EQ(kids["decimals"].number, 0);
  EXPECT_FALSE(kids["nullable"].boolean);
  EXPECT_FALSE(kids["hidden"].boolean);
  EXPECT_FALSE(kids["autoincrement"].boolean);
}

TEST(ToolErrorsTest, UsageAndDamagedFiles) {
  EXPECT_EQ(Tool("").code, 2);
  EXPECT_EQ(Tool("list x.dbf").code, 2);
  EXPECT_EQ(Tool("rows").code, 2);
  EXPECT_EQ(Tool("rows a.dbf --format xml").code, 2);
  EXPECT_EQ(Tool("rows a.dbf --bogus").code, 2);
  EXPECT_EQ(Tool("rows a.dbf b.dbf").code, 2);
  EXPECT_EQ(Tool("rows a.dbf --codepage 99999").code, 2);

  TempDir dir;
  const std::string missing = (dir / "missing.dbf").string();
  ToolRun run = Tool("rows " + missing);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err.rfind("Cannot open file \"" + missing + "\": ", 0), 0u) << run.err;

  const std::string zero = (dir / "zero.dbf").string();
  DbfBuilder(0x03, {{"A", 'C', 5}}).RecordLength(0).Write(zero);
  run = Tool("info " + zero);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "Invalid record size (0): " + zero + "\n");
}

}  // namespace
}  // namespace velmora
