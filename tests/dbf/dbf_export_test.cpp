// Text forms of records and the velmora-dbf tool run as a program.

#include "dbf/dbf_export.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "cdx_builder.h"
#include "dbf_builder.h"
#include "dbf_test_util.h"
#include "json_reader.h"
#include "support/corpus.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using testing::DbfBuilder;
using testing::TempDir;
using testing::Tool;
using testing::ToolRun;

std::string Json(const DBFValue& v) {
  std::string out;
  AppendJsonValue(out, v);
  return out;
}

// Each step reuses one DBFValue and changes only the fields that the new kind reads, so stale
// fields from earlier steps are left in place.
TEST(ExportTest, ExtendedJsonForms) {
  DBFValue v;
  // A default-built DBFValue prints as null.
  EXPECT_EQ(Json(v), "null");
  v.kind = DBFValueKind::Text;
  v.data = "a\"b\\c\n\x01é";
  EXPECT_EQ(Json(v), "\"a\\\"b\\\\c\\n\\u0001é\"");
  v.kind = DBFValueKind::Integer;
  // The minimum is written as -MAX-1 because the literal 9223372036854775808 does not fit in long
  // long. The output must still show all of its digits.
  v.integer = -9223372036854775807LL - 1;
  EXPECT_EQ(Json(v), "-9223372036854775808");
  v.kind = DBFValueKind::Double;
  v.number = 0.1;
  EXPECT_EQ(Json(v), "0.1");
  v.number = 3;
  // A whole double gets ".0", which keeps it apart from Integer output such as the one at 44.
  EXPECT_EQ(Json(v), "3.0");
  v.number = 1e300;
  // Exponent form gets no ".0".
  EXPECT_EQ(Json(v), "1e+300");
  v.kind = DBFValueKind::Currency;
  v.integer = -12345;
  // The integer counts ten-thousandths, so -12345 prints as -1.2345. The data field is also filled
  // with CurrencyToText's text for the same amount.
  v.data = CurrencyToText(v.integer);
  EXPECT_EQ(Json(v), "{\"$numberDecimal\": \"-1.2345\"}");
  v.kind = DBFValueKind::Boolean;
  v.boolean = true;
  EXPECT_EQ(Json(v), "true");
  v.kind = DBFValueKind::Date;
  // Date values hold milliseconds since 1970-01-01 (days times 86400000). 1800 gives a negative
  // count, which still prints as an ISO date.
  v.integer = DaysFromCivil(1800, 1, 1) * 86400000;
  EXPECT_EQ(Json(v), "{\"$date\": \"1800-01-01T00:00:00.000Z\"}");
  v.kind = DBFValueKind::DateTime;
  v.integer = 1234;
  // 1234 ms past the epoch is 00:00:01.234.
  EXPECT_EQ(Json(v), "{\"$date\": \"1970-01-01T00:00:01.234Z\"}");
  v.integer = DaysFromCivil(10000, 1, 1) * 86400000;  // past the four-digit years
  // Year 10000 has no four-digit form, so the raw count is printed instead: 2932897 days times
  // 86400000 is 253402300800000.
  EXPECT_EQ(Json(v), "{\"$date\": {\"$numberLong\": \"253402300800000\"}}");
  v.kind = DBFValueKind::Bytes;
  // The length argument keeps the leading NUL byte. Three bytes give four base64 characters with
  // no padding.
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
  // The comma, quotes and CR LF force the cell into quotes. Inner quotes are doubled, and the line
  // break is kept inside the quotes.
  v.data = "a,\"b\"\r\nc";
  AppendCsvValue(out, v);
  out += '|';
  v.kind = DBFValueKind::Date;
  // In CSV a date is plain YYYY-MM-DD, not the JSON $date object.
  v.integer = DaysFromCivil(2021, 12, 31) * 86400000;
  AppendCsvValue(out, v);
  out += '|';
  // A null adds nothing, so the last cell is empty.
  v.kind = DBFValueKind::Null;
  AppendCsvValue(out, v);
  EXPECT_EQ(out, "plain|\"a,\"\"b\"\"\r\nc\"|2021-12-31|");
}

// The text std::to_chars gives, with ".0" after whole numbers.
std::string ShortestText(double d) {
  char buffer[32];
  // With no format argument, to_chars gives the shortest text that reads back to the same double.
  // The error code is not checked, since 32 bytes hold any such text.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  std::string text(buffer, end);
  // The 'n' covers "inf" and "nan", so they get no suffix. For example, 3 gives "3" and then
  // "3.0", while 1e+05 already has 'e' and stays as it is.
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

TEST(ExportTest, DoubleTextIsTheShortestThatReadsBack) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {12.5, "12.5"},           {-0.25, "-0.25"},       {3, "3.0"},
      {100000, "1e+05"},        {123000, "123000.0"},   {0.0001, "1e-04"},
      {0.00001, "1e-05"},       {0.000123, "0.000123"}, {99999999999999.9, "99999999999999.9"},
      {1e15, "1e+15"},          {0.1 + 0.2, "0.30000000000000004"},
      {-0.0, "-0.0"},           {0.0, "0.0"},
  };
  // Each case must match both the fixed text and ShortestText. For example, 100000 prints as
  // "1e+05" because that is shorter than "100000", while 123000 stays fixed because "1.23e+05" is
  // longer. -0.0 keeps its sign.
  for (const auto& c : cases) {
    std::string out;
    AppendDouble(out, c.value);
    EXPECT_EQ(out, c.text) << c.text;
    EXPECT_EQ(out, ShortestText(c.value)) << c.text;
  }
  // Numbers as tables store them: up to 15 digits with up to 15 decimals.
  std::mt19937_64 random(20261214);
  // Every power here up to 1e15 is exact in a double.
  const double pow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  for (int i = 0; i < 200000; ++i) {
    // digits runs from 1 to 15.
    const int digits = 1 + static_cast<int>(random() % 15);
    // The mantissa is below 10^digits and can be zero.
    const uint64_t mantissa = random() % static_cast<uint64_t>(pow10[digits]);
    // Dividing by 10^k with k from 0 to digits gives at most `digits` decimals; for example,
    // mantissa 125 with k = 2 gives 1.25. Odd i negates the value, so a zero mantissa yields -0.0.
    const double value = static_cast<double>(mantissa) / pow10[random() % (digits + 1)] * (i % 2 ? -1 : 1);
    std::string out;
    AppendDouble(out, value);
    // ASSERT stops at the first mismatch and prints its mantissa.
    ASSERT_EQ(out, ShortestText(value)) << mantissa;
  }
}

// Each test gets a fresh temp folder holding people.dbf.
class ToolTest : public ::testing::Test {
 protected:
  // Version byte 0x03 and driver 0x03 appear in info as versionByte 3 and code page 1252. The
  // second record is marked deleted. The third has a blank date, a blank number and the logical
  // 'x', and its name byte E9 is é in 1252.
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
  // With no options the output is one JSON object per line, and the deleted record is skipped. The
  // blank date and number become null without being counted as errors.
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
  // The header row comes first, and every line ends in CR LF. Empty cells stand for the nulls, and
  // the logical prints as true.
  EXPECT_EQ(run.out, "NAME,BORN,KIDS,OK\r\n\"Ann, Jr\",1970-01-01,2,true\r\n\"Bé\"\"a\",,,\r\n");
  // --deleted prints only the records marked deleted.
  run = Tool("rows --deleted " + path_);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out,
            "{\"NAME\": \"Gone\", \"BORN\": {\"$date\": \"1980-01-01T00:00:00.000Z\"}, \"KIDS\": 0, \"OK\": false}\n");
}

TEST_F(ToolTest, StrictStopsAtTheBadValue) {
  ToolRun run = Tool("rows --strict " + path_);
  EXPECT_EQ(run.code, 1);
  // Strict mode exits 1 on the first value it cannot decode, naming the field and then the file.
  EXPECT_EQ(run.err, "Invalid data for the field \"OK\".\r\n" + path_ + "\n");
}

TEST_F(ToolTest, CodePageAndDialectOptions) {
  // The code page option overrides the header's driver, and byte E9 reads as Θ in code page 437.
  ToolRun run = Tool("rows --codepage 437 --format csv " + path_);
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.out.find("\"BΘ\"\"a\""), std::string::npos) << run.out;
  // The dialect option changes the dialect that info reports.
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
  // The count includes the deleted record.
  EXPECT_EQ(info["recordCount"].number, 3);
  EXPECT_EQ(info["codePage"].number, 1252);
  EXPECT_FALSE(info["memoFile"]["found"].boolean);
  EXPECT_FALSE(info["indexFile"]["found"].boolean);
  ASSERT_EQ(info["fields"].items.size(), 4u);
  // Fields keep header order, so KIDS is at index 2.
  const auto& kids = info["fields"].items[2];
  EXPECT_EQ(kids["name"].text, "KIDS");
  EXPECT_EQ(kids["type"].text, "N");
  EXPECT_EQ(kids["length"].number, 2);
  EXPECT_EQ(kids["decimals"].number, 0);
  EXPECT_FALSE(kids["nullable"].boolean);
  EXPECT_FALSE(kids["hidden"].boolean);
  EXPECT_FALSE(kids["autoincrement"].boolean);
}

// Memos that were once lost: a dBase III table with a float field keeps its .dbt, and a
// memo file the header does not announce is read, with one warning.
struct MemoLayoutCase {
  // Used as the instance's test name.
  const char* name;
  const char* file;
  const char* dialect;
  bool announced;
  // Expected memo file name. For VFPNOFLAG.DBF the found path keeps the lower-case name of the
  // file on disk.
  const char* memoFile;
  // The expected first output line, including its newline.
  const char* firstRow;
  const char* warning;  // "" = none
};

class ToolMemoLayoutTest : public ::testing::TestWithParam<MemoLayoutCase> {};

TEST_P(ToolMemoLayoutTest, RowsCarryTheMemosAndInfoSaysWhereTheyCameFrom) {
  const MemoLayoutCase& c = GetParam();
  const std::string path = std::string(VELMORA_TEST_DATA_DIR) + "/dbf/" + c.file;
  ToolRun rows = Tool("rows " + path);
  EXPECT_EQ(rows.code, 0) << rows.err;
  // If there is no newline, npos + 1 wraps to 0 and the slice is empty.
  EXPECT_EQ(rows.out.substr(0, rows.out.find('\n') + 1), c.firstRow);
  // An empty warning means standard error must be empty, not just free of one text.
  if (*c.warning == 0) {
    EXPECT_EQ(rows.err, "");
  } else {
    EXPECT_NE(rows.err.find(c.warning), std::string::npos) << rows.err;
  }
  ToolRun info = Tool("info " + path);
  ASSERT_EQ(info.code, 0) << info.err;
  testing::Json json = testing::ParseJson(info.out);
  EXPECT_EQ(json["dialect"].text, c.dialect);
  EXPECT_EQ(json["memoFile"]["announced"].boolean, c.announced);
  EXPECT_TRUE(json["memoFile"]["found"].boolean);
  EXPECT_EQ(json["memoFile"]["path"].text, std::string(VELMORA_TEST_DATA_DIR) + "/dbf/" + c.memoFile);
}

// The lambda names each instance from MemoLayoutCase::name.
INSTANTIATE_TEST_SUITE_P(
    OwnFiles, ToolMemoLayoutTest,
    ::testing::Values(
        MemoLayoutCase{"DBaseIIIWithFloatField", "dbase3float.dbf", "dfdBaseIII", true, "dbase3float.dbt",
                       "{\"NAME\": \"One\", \"AMOUNT\": 12.5, \"NOTE\": \"first note\"}\n", ""},
        MemoLayoutCase{"UnannouncedLowerCaseMemo", "VFPNOFLAG.DBF", "dfVisualFoxPro", false, "vfpnoflag.fpt",
                       "{\"NAME\": \"Alpha\", \"NOTE\": \"unannounced memo\"}\n",
                       "the header does not announce a memo file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolErrorsTest, UsageAndDamagedFiles) {
  // Exit codes in these tests: 2 for usage errors, 1 for failures while running, 0 for success.
  EXPECT_EQ(Tool("").code, 2);
  for (const char* help : {"--help", "-h"}) {
    const ToolRun asked = Tool(help);
    EXPECT_EQ(asked.code, 0) << help;
    // rfind at position 0 checks that the text starts with the usage line.
    EXPECT_EQ(asked.out.rfind("usage: velmora-dbf info FILE", 0), 0u) << asked.out;
    EXPECT_EQ(asked.err, "") << help;
  }
  // a.dbf and x.dbf do not exist, yet these calls exit 2, not 1. The arguments are rejected before
  // any file is opened.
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
  // Only the prefix is compared, because the reason after ": " comes from the system.
  EXPECT_EQ(run.err.rfind("Cannot open file \"" + missing + "\": ", 0), 0u) << run.err;

  const std::string zero = (dir / "zero.dbf").string();
  // The header states a record length of zero, which info refuses with exit code 1.
  DbfBuilder(0x03, {{"A", 'C', 5}}).RecordLength(0).Write(zero);
  run = Tool("info " + zero);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "Invalid record size (0): " + zero + "\n");
}

// The statement reaches the tool as one argument.
std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // A quote cannot appear inside single quotes, so it closes them, adds an escaped quote and
    // reopens. For example, it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  return out + "'";
}

class ToolSqlTest : public ::testing::Test {
 protected:
  // Compared with ToolTest, this adds PAY with two decimals and a fourth, live record, Cy.
  void SetUp() override {
    DbfBuilder(0x03, {{"NAME", 'C', 8}, {"BORN", 'D', 8}, {"KIDS", 'N', 2}, {"OK", 'L', 1}, {"PAY", 'N', 8, 2}})
        .LanguageDriver(0x03)
        .Record({"Ann, Jr", "19700101", " 2", "T", "   12.50"})
        .Record({"Gone", "19800101", " 0", "F", "    1.00"}, true)
        .Record({"B\xE9\"a", "        ", "  ", "x", "        "})
        .Record({"Cy", "20000229", " 0", "F", "   -0.25"})
        .Write((dir_ / "people.dbf").string());
  }
  ToolRun Sql(const std::string& statement, const std::string& options = "") {
    // The folder comes first and then the quoted statement, followed by any options.
    return Tool("sql " + dir_.path().string() + " " + ShellQuote(statement) + (options.empty() ? "" : " " + options));
  }
  TempDir dir_;
};

TEST_F(ToolSqlTest, StatementsAndTheirResults) {
  struct Case {
    std::string statement;
    std::string options;
    int code;
    std::string out;
    std::string err;
  };
  // Worked numbers: the deleted Gone row is never seen, so count is 3. sum(KIDS) is 2 + 0 = 2,
  // with Bé's null skipped, and avg is 2 / 2 = 1.0. sum(PAY) is 12.5 - 0.25 = 12.25. PAY > 0 or
  // null keeps Ann and Bé, and PEOPLE finds people.dbf.
  const std::vector<Case> cases = {
      // Through the engine: a filter, declared dates and logicals in the forms `rows` gives them.
      {"select NAME, BORN, OK, PAY from people where KIDS = 0", "", 0,
       "{\"NAME\": \"Cy\", \"BORN\": {\"$date\": \"2000-02-29T00:00:00.000Z\"}, \"OK\": false, \"PAY\": -0.25}\n", ""},
      {"select NAME, BORN, OK, PAY from PEOPLE where PAY > 0 or PAY is null order by NAME", "--format csv", 0,
       "NAME,BORN,OK,PAY\r\n\"Ann, Jr\",1970-01-01,true,12.5\r\n\"Bé\"\"a\",,,\r\n", ""},
      // Read straight from the table: the same forms.
      {"select * from [people]", "--format csv", 0,
       "NAME,BORN,KIDS,OK,PAY\r\n\"Ann, Jr\",1970-01-01,2,true,12.5\r\n\"Bé\"\"a\",,,,\r\nCy,2000-02-29,0,false,-0.25\r\n",
       ""},
      // Expressions keep the engine's value: a date made text stays text, a logical stays a number.
      {"select upper(NAME) as U, BORN || '' as B, OK + 0 as K from people where rowid = 1", "", 0,
       "{\"U\": \"ANN, JR\", \"B\": \"1970-01-01\", \"K\": 1}\n", ""},
      {"select count(*) as N, sum(KIDS) as S, avg(KIDS) as A, max(BORN) as M, sum(PAY) as P from people", "", 0,
       "{\"N\": 3, \"S\": 2, \"A\": 1.0, \"M\": \"2000-02-29\", \"P\": 12.25}\n", ""},
      {"select x'00ff10' as B, null as N, 1e308 * 10 as I, cast(x'ff41' as text) as T", "", 0,
       "{\"B\": {\"$binary\": {\"base64\": \"AP8Q\", \"subType\": \"00\"}}, \"N\": null, "
       "\"I\": {\"$numberDouble\": \"Infinity\"}, \"T\": {\"$binary\": {\"base64\": \"/0E=\", \"subType\": \"00\"}}}\n",
       ""},
      {"select x'00ff10' as B, 'a,\"b' as T", "--format csv", 0, "B,T\r\nAP8Q,\"a,\"\"b\"\r\n", ""},
      {"select NAME from people where 0", "--format csv", 0, "NAME\r\n", ""},
      {"select 1 as one;", "", 0, "{\"one\": 1}\n", ""},
      // A statement that starts like an option follows "--".
      {"-- first line\nselect 2 as two", "", 0, "{\"two\": 2}\n", ""},
      // Refused and failing statements: the layer's message, nothing on standard output.
      {"drop index people_id", "", 1, "", "DROP INDEX statements are not supported on DBF tables\n"},
      {"delete from people", "", 1, "", "DELETE statements are not supported on DBF tables\n"},
      {"select from where", "", 1, "", "near \"from\": syntax error\n"},
      {"select * from nothere", "", 1, "", "no such table: nothere\n"},
      {"select 1; select 2", "", 1, "", "Only one statement can be run at a time\n"},
  };
  for (const Case& c : cases) {
    // Labels any failure with the statement.
    SCOPED_TRACE(c.statement);
    // A statement starting with '-' goes after "--" so it is not taken as an option. That branch
    // drops c.options.
    ToolRun run = c.statement[0] == '-'
                      ? Tool("sql " + dir_.path().string() + " -- " + ShellQuote(c.statement))
                      : Sql(c.statement, c.options);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(ToolSqlTest, MissingFolderAndUsageErrors) {
  const std::string missing = (dir_ / "missing").string();
  ToolRun run = Tool("sql " + missing + " 'select 1'");
  EXPECT_EQ(run.code, 1);
  // A missing folder is a run failure (exit 1), not a usage error, and nothing is printed to
  // standard output.
  EXPECT_EQ(run.err, "\"" + missing + "\" is not a valid path\n");
  EXPECT_EQ(run.out, "");

  const std::string folder = dir_.path().string();
  // Each of these exits 2 with the sql usage text. --deleted is not accepted by sql, and a
  // statement starting with "--" is refused without the separator.
  for (const std::string& args :
       {std::string("sql"), "sql " + folder, "sql " + folder + " 'select 1' 'select 2'",
        "sql " + folder + " 'select 1' --format xml", "sql " + folder + " 'select 1' --deleted",
        "sql " + folder + " 'select 1' --format", "sql " + folder + " '-- a comment\nselect 1'"}) {
    SCOPED_TRACE(args);
    run = Tool(args);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("velmora-dbf sql FOLDER STATEMENT"), std::string::npos) << run.err;
  }
}

// Over real tables, and a table of our own for the general and picture fields no
// copied real table has, the engine path and the straight path of `select *` print
// what `rows` prints for the file.
TEST(ToolSqlFixturesTest, SelectAllPrintsWhatRowsPrints) {
  const std::filesystem::path real = testing::CorpusDir(testing::Corpus::InRepository);
  const std::filesystem::path own = std::filesystem::path(VELMORA_TEST_DATA_DIR) / "dbf";
  struct Table {
    std::filesystem::path folder;
    std::string name;
  };
  const std::vector<Table> tables = {
      {real / "olemb__dbfread/files", "people"},            // dBase III, dates
      {real / "luads__php-xbase/dBase", "dBaseIII"},        // dBase III memos
      {real / "luads__php-xbase/dBase", "dBaseVII_ts"},     // dBase VII timestamps
      {real / "luads__php-xbase/dBase", "dBaseVII_int"},    // dBase VII integers
      {real / "yortus__DBFFile/fixtures", "vfp9_30_memo"},  // Visual FoxPro memos
      {real / "luads__php-xbase/foxpro", "issue115"},       // Visual FoxPro null flags
      {own, "vfpgeneral"},                                  // Visual FoxPro general and picture fields
  };
  for (const Table& table : tables) {
    const std::string folder = table.folder.string();
    SCOPED_TRACE(folder + "/" + table.name);
    // The rows output for the same file is the reference.
    ToolRun rows = Tool("rows " + ShellQuote(folder + "/" + table.name + ".dbf"));
    ASSERT_EQ(rows.code, 0) << rows.err;
    // An empty reference would let the comparisons below pass with no rows at all.
    ASSERT_FALSE(rows.out.empty());
    for (const std::string& statement :
         {"select * from [" + table.name + "]", "select * from [" + table.name + "] where 1 = 1"}) {
      SCOPED_TRACE(statement);
      ToolRun sql = Tool("sql " + ShellQuote(folder) + " " + ShellQuote(statement));
      EXPECT_EQ(sql.code, 0) << sql.err;
      EXPECT_EQ(sql.out, rows.out);
    }
  }
}

TEST(ToolIndexTest, ListsTagsAndPrintsEntriesInIndexOrder) {
  TempDir dir;
  const std::string table = (dir / "t.dbf").string();
  DbfBuilder builder(0x30, {{"ID", 'I', 4}, {"NAME", 'C', 8}});
  builder.TableFlags(0x01);
  builder.Record({testing::Le32(20), "b"}).Record({testing::Le32(10), "a"}).Record({testing::Le32(30), "a"});
  builder.Write(table);
  // The NAME tag has the filter "ID > 15", so only records 1 and 3 have entries. Record 2 (ID 10,
  // "a") is left out.
  std::vector<testing::CdxTagSpec> tags = {
      {"ID", "ID", "", 4, 'I', true,
       {{testing::CdxIntegerKey(20), 1}, {testing::CdxIntegerKey(10), 2}, {testing::CdxIntegerKey(30), 3}}},
      {"NAME", "NAME", "ID > 15", 8, 'C', false,
       {{testing::CdxTextKey("b", 8), 1}, {testing::CdxTextKey("a", 8), 3}}}};
  testing::WriteFile((dir / "t.cdx").string(), testing::BuildCdx(tags));

  // The lowercase "id" finds tag ID. Entries come out in key order 10, 20, 30, not in record
  // order.
  ToolRun run = Tool("index " + table + " --tag id");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out,
            "{\"tag\": \"ID\", \"key\": 10, \"recno\": 2}\n{\"tag\": \"ID\", \"key\": 20, \"recno\": 1}\n"
            "{\"tag\": \"ID\", \"key\": 30, \"recno\": 3}\n");
  run = Tool("index " + table + " --format text");
  EXPECT_EQ(run.code, 0) << run.err;
  // Text form is "key recno" for every tag in turn, ID before NAME.
  EXPECT_EQ(run.out, "10 2\n20 1\n30 3\na 3\nb 1\n");
  run = Tool("index " + table + " --tag nosuch");
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("has no tag nosuch"), std::string::npos) << run.err;
  run = Tool("index " + table + " --format xml");
  EXPECT_EQ(run.code, 2);

  run = Tool("info " + table);
  EXPECT_EQ(run.code, 0) << run.err;
  // Of the two tags, only the unfiltered ID tag is reported as searchable.
  EXPECT_NE(run.out.find("\"tags\": [{\"name\": \"ID\", \"expression\": \"ID\", \"for\": \"\", \"unique\": true, "
                         "\"descending\": false, \"keyType\": \"I\", \"keyLength\": 4, \"searchable\": true}, "
                         "{\"name\": \"NAME\", \"expression\": \"NAME\", \"for\": \"ID > 15\", \"unique\": false, "
                         "\"descending\": false, \"keyType\": \"C\", \"keyLength\": 8, \"searchable\": false}]"),
            std::string::npos)
      << run.out;

  std::filesystem::remove(dir / "t.cdx");
  // Once t.cdx is gone, the index command exits 1 with this message.
  run = Tool("index " + table);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("is missing; the table is read without an index"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace velmora
