// Conversions given by arguments instead of a session file: the usage
// problems of the arguments, and, against a local MongoDB-compatible server,
// that each convert type built from arguments stores the same documents as
// the equivalent saved session, and that the session it saves runs the same.

#include "app/cmd_line_conversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line_args.h"
#include "support/server_test.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Tests reading a conversion from command-line arguments instead of a session file. The first
// tests call ReadConversionArguments and SessionFileToSave directly, and check the problem texts
// and the request fields they fill. The program test runs the built binary and expects exit code 2
// for usage problems. The server tests run the binary three times for each convert type: from the
// equivalent saved session, from arguments that also save a session, and from that newly saved
// session. Each run writes to its own database, and the test compares their exit codes, log totals
// and stored documents. kExamples holds the example data folder and the example sessions that
// every server run reads.
const fs::path kExamples = fs::path(VELMORA_SOURCE_DIR) / "examples";
// Path of the built program; the program and server tests start it as a separate process, with
// this path as the first argument.
const std::string kProgram = std::string(VELMORA_BINARY_DIR) + "/src/velmora";

// Reads the arguments as the program would and keeps only the problem list, dropping the
// conversion that was built; the session argument is left empty except by the WithSessionFile
// case, which passes a file name to show that a session file and conversion arguments are refused
// together.
std::vector<std::string> Problems(const std::vector<std::string>& arguments, const std::string& session = "") {
  std::vector<std::string> problems;
  ReadConversionArguments(CommandLineArgs(arguments), session, problems);
  return problems;
}

// ---------------------------------------------------------------------------
// Usage problems: each says what to write instead.

struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* problem;  // found in the one problem reported
  // Only the WithSessionFile case sets this; every other case reads its arguments with no session
  // file.
  const char* session = "";
};

// Parameterised over UsageCase, so each row of the instantiation below becomes its own test, named
// by UsageCase::name.
class ConversionUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(ConversionUsageTest, IsReportedWithWhatToWriteInstead) {
  const UsageCase& c = GetParam();
  const std::vector<std::string> problems = Problems(c.arguments, c.session);
  // Exactly one problem is required, so a case whose arguments also break some other rule fails
  // here even when the expected text is present.
  ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(problems);
  // The expected text only has to appear somewhere in the message, so the rows name just the part
  // that says what to write instead.
  EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
}

// TooManyErrors gives an eleven-digit count and gets the same whole-number message as a word
// would; the last lambda turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ConversionUsageTest,
    ::testing::Values(
        UsageCase{"OptionsWithoutASource", {"collection=c", "load=Replace"}, "Nothing to convert: give table=NAME"},
        UsageCase{"TableAndQuery", {"table=A", "query=select 1", "collection=c"}, "Give only one of table="},
        UsageCase{"TableAndTables", {"table=A", "tables=B"}, "Give only one of table="},
        UsageCase{"QueryWithoutCollection", {"query=select 1"}, "write query=\"select ...\" collection=NAME"},
        UsageCase{"FieldsWithTables", {"tables=A,B", "fields=X"}, "convert each table with table=NAME fields="},
        UsageCase{"EmptyTable", {"table= "}, "table= needs the name of a table"},
        UsageCase{"SeveralTablesInTable", {"table=A,B"}, "for several write tables=A,B"},
        UsageCase{"EmptyTableInTables", {"tables=A,,B"}, "tables= has an empty name"},
        UsageCase{"StarWithNames", {"tables=*,A"}, "tables=* stands for every table"},
        UsageCase{"EmptyQuery", {"query=", "collection=c"}, "query= needs an SQL statement"},
        UsageCase{"EmptyCollection", {"table=A", "collection="}, "collection= needs a collection name"},
        UsageCase{"UnknownLoadType", {"table=A", "load=Mix"}, "load= takes Append"},
        UsageCase{"KeyFieldsWithoutKeyedLoad", {"table=A", "key_fields=ID"}, "add one of them"},
        UsageCase{"EmptyKeyField", {"table=A", "load=Upsert", "key_fields=ID,"}, "key_fields= has an empty name"},
        UsageCase{"IncludeDeletedMaybe", {"table=A", "include_deleted=maybe"}, "include_deleted= takes yes"},
        UsageCase{"DeletedFieldAlone", {"table=A", "deleted_field=gone"}, "add include_deleted=yes"},
        UsageCase{"IncludeDeletedWithQuery", {"query=select 1", "collection=c", "include_deleted=yes"},
                  "where _deleted >= 0"},
        UsageCase{"NegativeSkip", {"table=A", "skip_rows=-1"}, "skip_rows= takes a whole number"},
        UsageCase{"WordForRows", {"table=A", "load_rows=ten"}, "load_rows= takes a whole number"},
        UsageCase{"TooManyErrors", {"table=A", "errors_to_allow=99999999999"}, "errors_to_allow= takes a whole"},
        UsageCase{"FieldWithoutName", {"table=A", "fields=A:"}, "needs a column and a field name"},
        UsageCase{"FieldTwice", {"table=A", "fields=A:x,B:x"}, "names the field \"x\" twice"},
        UsageCase{"EmptyFields", {"table=A", "fields="}, "fields= needs the columns"},
        UsageCase{"RunNoWithoutSave", {"table=A", "run=no"}, "run=no only saves the session: add save_session="},
        UsageCase{"RunMaybe", {"table=A", "run=maybe", "save_session=f"}, "run= takes yes or no"},
        UsageCase{"EmptySaveSession", {"table=A", "save_session="}, "save_session= needs a file name"},
        UsageCase{"WithSessionFile", {"table=A"}, "give either session=FILE or those arguments", "s.uld"}),
    [](const auto& info) { return std::string(info.param.name); });

// The load type is matched without regard to case and stored in its canonical spelling ("merge"
// becomes "Merge"); key_fields is split on commas and each name trimmed, so " A , B" gives {"A",
// "B"}.
TEST(ConversionArgumentsTest, KeyedLoadsTakeTheirKeyFields) {
  std::vector<std::string> problems;
  const CmdLineConversion c =
      ReadConversionArguments(CommandLineArgs({"table=orders", "load=merge", "key_fields= A , B"}), "", problems);
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  EXPECT_EQ(c.Request.LoadType, "Merge");
  EXPECT_EQ(c.Request.KeyFields, (std::vector<std::string>{"A", "B"}));
}

// Argument names are matched without regard to case ("TABLE="), values are trimmed (" orders "
// gives "orders"), and yes/no values ignore case. A fields entry without a colon maps the column
// to a field of the same name, so "NOTE" gives {"NOTE", "NOTE"}.
TEST(ConversionArgumentsTest, ReadsEachArgumentIntoTheRequest) {
  std::vector<std::string> problems;
  const CmdLineConversion c = ReadConversionArguments(
      CommandLineArgs({"TABLE= orders ", "collection=o", "load=replace", "skip_rows=5", "load_rows=0",
                       "include_deleted=YES", "deleted_field=gone",
                       "errors_to_allow=0", "fields=ORDER_NO:orderNo, NOTE", "save_session=x", "run=NO"}),
      "", problems);
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  EXPECT_EQ(c.Request.Table, "orders");
  EXPECT_EQ(c.Request.ConvertType(), "TableToMongoCollection");
  EXPECT_EQ(c.Request.Collection, "o");
  EXPECT_EQ(c.Request.LoadType, "Replace");
  EXPECT_TRUE(c.Request.IncludeDeleted);
  EXPECT_EQ(c.Request.DeletedField, "gone");
  EXPECT_EQ(c.Request.SkipRows, 5);
  EXPECT_EQ(c.Request.LoadRows, 0);
  EXPECT_EQ(c.Request.ErrorsToAllow, 0);
  const std::vector<std::pair<std::string, std::string>> fields = {{"ORDER_NO", "orderNo"}, {"NOTE", "NOTE"}};
  EXPECT_EQ(c.Request.Fields, fields);
  EXPECT_EQ(c.SaveSession, "x");
  EXPECT_FALSE(c.Run);

  // The kinds, and the defaults of a plain table.
  EXPECT_EQ(ReadConversionArguments(CommandLineArgs({"tables=*"}), "", problems).Request.ConvertType(),
            "TableSetToMongoCollectionSet");
  // tables= with a collection= yields the one-collection set kind, while tables=* alone above
  // yields the kind with one collection per table.
  EXPECT_EQ(ReadConversionArguments(CommandLineArgs({"tables=A", "collection=c"}), "", problems).Request.ConvertType(),
            "TableSetToMongoCollection");
  // The same problems vector has collected problems from all three reads since the first check, so
  // the emptiness check below covers every one of them.
  const CmdLineConversion plain = ReadConversionArguments(CommandLineArgs({"table=A"}), "", problems);
  EXPECT_EQ(plain.Request.LoadType, "Append");
  EXPECT_FALSE(plain.Request.ErrorsToAllow.has_value());
  EXPECT_TRUE(plain.Run);
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

// SessionFileToSave adds the extension of the kind only when the file name has none. The dot in
// the folder "a.b" does not count as an extension, so "/tmp/a.b/orders" gets ".uld" appended.
TEST(ConversionArgumentsTest, SavedSessionFileGetsTheExtensionOfItsKind) {
  std::vector<std::string> problems;
  EXPECT_EQ(SessionFileToSave("/tmp/a.b/orders", "uld", problems), "/tmp/a.b/orders.uld");
  EXPECT_EQ(SessionFileToSave("orders.uld", "uld", problems), "orders.uld");
  EXPECT_TRUE(problems.empty());
  // The return value is ignored here; only the problem added for a wrong extension is checked, and
  // it suggests the corrected name.
  SessionFileToSave("orders.ulq", "uld", problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("write save_session=orders.uld"), std::string::npos) << problems[0];
  // Session files are known by their lower-case extension only.
  problems.clear();
  // "ULD" differs from "uld" only in case and is still reported, because extensions are compared
  // exactly.
  SessionFileToSave("orders.ULD", "uld", problems);
  EXPECT_EQ(problems.size(), 1u);
}

// The program stops before any logon, with exit code 2 and the problem on
// standard error.
TEST(ConversionProgramTest, UsageProblemsEndTheRunWithExitCode2) {
  testing::TempDir dir;
  const fs::path out = dir / "out.txt";
  // Makes the run take its logons from the arguments, pointing at the example data folder.
  const std::string data = "dbf_database=" + (kExamples / "data").string();
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  // The first case has no logon arguments at all. The other two point the MongoDB logon at port 1,
  // so their messages can only come from checks made before any connection.
  const std::vector<Case> cases = {
      {{"table=CUSTOMERS"}, "take the logons from the arguments: add dbf_database=FOLDER"},
      {{data, "mongo_port=1", "query=select 1"}, "query= needs the collection it goes to"},
      {{data, "mongo_port=1", "table=CUSTOMERS", "save_session=" + (dir / "x.ula").string()},
       "this session is a .uld file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // The program path goes first, as the process's first argument.
    arguments.insert(arguments.begin(), kProgram);
    EXPECT_EQ(testing::RunProgram(arguments, out.string()), 2) << testing::FileBytes(out);
    // The same output file is used for each case, and the expected message must be found in it.
    EXPECT_NE(testing::FileBytes(out).find(c.message), std::string::npos) << testing::FileBytes(out);
  }
}

// ---------------------------------------------------------------------------
// Against the server.

struct KindCase {
  // Used both as the test-name suffix and, behind "k_", as the stem of each run's database name.
  const char* name;
  // The equivalent saved session: an example session, or the text of one.
  const char* example;
  // When not empty, this text is written to a file and used instead of the example session named
  // by example.
  const char* sessionText;
  // Extension of the kind's session files, used to find the example, to name the written session
  // and to expect the extension given to the saved session.
  const char* extension;
  std::vector<std::string> arguments;
  // Collections compared document by document between the runs.
  std::vector<std::string> collections;
};

// ServerTest supplies dir_, output_, MongoLogon and SameDocuments, which the fixture and the test
// use.
class ConversionServerTest : public testing::ServerTest, public ::testing::WithParamInterface<KindCase> {
 protected:
  // Runs the program against the server's database; its output goes to output_.
  int Run(std::vector<std::string> arguments, const std::string& database, const fs::path& log) {
    // The program path comes first, then the case's arguments, then the source folder, the MongoDB
    // logon for the named database and the log file.
    arguments.insert(arguments.begin(), kProgram);
    // Every run reads the same example data folder, so any difference between runs comes from how
    // the conversion was given.
    arguments.push_back("dbf_database=" + (kExamples / "data").string());
    for (const std::string& logon : MongoLogon(database)) arguments.push_back(logon);
    arguments.push_back("logfile=" + log.string());
    return testing::RunProgram(arguments, output_.string());
  }

  // The log's totals lines without their time stamps.
  static std::vector<std::string> Totals(const fs::path& log) {
    std::vector<std::string> lines;
    std::istringstream in(testing::FileBytes(log));
    for (std::string line; std::getline(in, line);) {
      const size_t stamp = line.find("] ");
      if (stamp == std::string::npos) continue;
      line = line.substr(stamp + 2);
      if (line.find("records") != std::string::npos) line = line.substr(0, line.find("Elapsed"));
      if (line.find("Total") != std::string::npos || line.find("records") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

};

TEST_P(ConversionServerTest, StoresWhatTheSavedSessionStoresAndSavesASessionThatRunsTheSame) {
  const KindCase& c = GetParam();
  // Each run's database is the stem plus "_saved", "_args" or "_replay", so the three runs never
  // write over each other's collections.
  const std::string stem = std::string("k_") + c.name;
  fs::path saved = kExamples / "sessions" / (std::string(c.example) + "." + c.extension);
  // An empty sessionText means the example session of that name is used; otherwise the text is
  // written into the test folder.
  if (c.sessionText[0] != 0) {
    saved = dir_ / (std::string("saved.") + c.extension);
    // Binary mode writes the "\r\n" line ends of the text exactly as given.
    std::ofstream(saved, std::ios::binary) << c.sessionText;
  }
  const int savedCode = Run({"session=" + saved.string()}, stem + "_saved", dir_ / "saved.log");
  // Kept so a later failure can show the saved run's output next to the failing one.
  const std::string savedOutput = testing::FileBytes(output_);

  // Without an extension, the session file gets the one of its kind.
  std::vector<std::string> arguments = c.arguments;
  // The name is given without an extension, so the next lines expect the program to have added the
  // kind's extension.
  arguments.push_back("save_session=" + (dir_ / "built").string());
  EXPECT_EQ(Run(arguments, stem + "_args", dir_ / "args.log"), savedCode) << testing::FileBytes(output_) << savedOutput;
  const fs::path built = dir_ / (std::string("built.") + c.extension);
  ASSERT_TRUE(fs::exists(built)) << testing::FileBytes(output_);
  // Replays the session just saved, which must end with the same exit code as the first run.
  EXPECT_EQ(Run({"session=" + built.string()}, stem + "_replay", dir_ / "replay.log"), savedCode) << testing::FileBytes(output_);

  EXPECT_EQ(Totals(dir_ / "args.log"), Totals(dir_ / "saved.log")) << testing::FileBytes(dir_ / "args.log");
  EXPECT_EQ(Totals(dir_ / "replay.log"), Totals(dir_ / "args.log")) << testing::FileBytes(dir_ / "replay.log");
  // Guards against both logs lacking totals, which would make the comparisons above pass with
  // nothing compared.
  EXPECT_FALSE(Totals(dir_ / "args.log").empty()) << testing::FileBytes(dir_ / "args.log");

  // Built as a flat list in which each two neighbours form one comparison: for each collection,
  // args against saved, then args against replay.
  std::vector<std::string> pairs;
  for (const std::string& collection : c.collections) {
    for (const char* pair : {"_saved", "_replay"}) {
      pairs.push_back(stem + "_args." + collection);
      pairs.push_back(stem + pair + "." + collection);
    }
  }
  std::string report;
  EXPECT_TRUE(SameDocuments(pairs, false, &report)) << report;
}

// In TablesIntoTheirCollections the table names are given in mixed case, yet the collections are
// named in the upper case of the folder's tables. RowsAndErrorLimit mirrors LoadRowsType=Part with
// SkipRows, LoadRows and ErrorsToAllow.
INSTANTIATE_TEST_SUITE_P(
    ConvertTypes, ConversionServerTest,
    ::testing::Values(
        KindCase{"Table",
                 "customers",
                 "",
                 "uld",
                 {"table=customers", "collection=customers", "load=Replace",
                  "fields=CUST_ID:customerId,NAME:name,CITY:city,COUNTRY:country,SINCE:since,ACTIVE:active,"
                  "BALANCE:balance,PROFILE:profile,NOTES:notes"},
                 {"customers"}},
        KindCase{"Query",
                 "big_orders",
                 "",
                 "ulq",
                 {"query=select ORDER_NO, CUST_ID, ORDERED, AMOUNT, PAID, ITEMS from [ORDERS] where AMOUNT > 500 "
                  "order by AMOUNT desc",
                  "collection=big_orders", "load=Replace",
                  "fields=ORDER_NO:orderNo,CUST_ID:customerId,ORDERED:ordered,AMOUNT:amount,PAID:paid,ITEMS:items"},
                 {"big_orders"}},
        KindCase{"TablesIntoOneCollection",
                 "",
                 "[Convert]\r\nConvertType=TableSetToMongoCollection\r\n"
                 "SelectedItems=SALES_NORTH,SALES_SOUTH,SALES_EAST\r\nCollection=sales\r\nLoadType=Replace\r\n"
                 "DestFields=SALE_ID|BRANCH|SOLD|SKU|QTY|TOTAL|RETURNED|REMARK\r\n",
                 "uls",
                 {"tables=sales_north,sales_south,sales_east", "collection=sales", "load=Replace"},
                 {"sales"}},
        KindCase{"TablesIntoTheirCollections",
                 "",
                 "[Convert]\r\nConvertType=TableSetToMongoCollectionSet\r\n"
                 "SelectedItems=CUSTOMERS,ORDERS,PRODUCTS,SUPPLIERS\r\nLoadType=Replace\r\n"
                 "CollectionMaps=1;CUSTOMERS;CUSTOMERS|1;ORDERS;ORDERS|1;PRODUCTS;PRODUCTS|1;SUPPLIERS;SUPPLIERS\r\n",
                 "ula",
                 {"tables=customers,ORDERS,Products,suppliers", "load=Replace"},
                 {"CUSTOMERS", "ORDERS", "PRODUCTS", "SUPPLIERS"}},
        KindCase{"RowsAndErrorLimit",
                 "",
                 "[Convert]\r\nConvertType=TableToMongoCollection\r\nSourceTable=ORDERS\r\nCollection=orders\r\n"
                 "LoadType=Replace\r\nDestFields=ORDER_NO|CUST_ID|ORDERED|AMOUNT|PAID|ITEMS|NOTE\r\n"
                 "LoadRowsType=Part\r\nSkipRows=5\r\nLoadRows=10\r\nErrorsToAllow=3\r\n",
                 "uld",
                 {"table=orders", "collection=orders", "load=Replace", "skip_rows=5", "load_rows=10",
                  "errors_to_allow=3"},
                 {"orders"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConversionServerTest, UnknownTableIsAUsageErrorListingTheFolder) {
  // An unknown table is a usage error (exit 2) found after logging on, because only then are the
  // source folder's tables known.
  EXPECT_EQ(Run({"table=nope"}, "k_unknown", dir_ / "run.log"), 2) << testing::FileBytes(output_);
  // The message lists all seven example tables, in the order shown.
  EXPECT_NE(testing::FileBytes(output_).find("Unknown table \"nope\"; the tables of the source folder are: CUSTOMERS, ORDERS, "
                                "PRODUCTS, SALES_EAST, SALES_NORTH, SALES_SOUTH, SUPPLIERS"),
            std::string::npos)
      << testing::FileBytes(output_);
}

TEST_F(ConversionServerTest, RunNoSavesTheSessionAndConvertsNothing) {
  const fs::path file = dir_ / "all.ula";
  // With run=no the program exits 0 after writing the session; tables=* is saved as the full list
  // of the folder's tables.
  EXPECT_EQ(Run({"tables=*", "save_session=" + file.string(), "run=no"}, "k_runno", dir_ / "run.log"), 0)
      << testing::FileBytes(output_);
  const std::string text = testing::FileBytes(file);
  EXPECT_NE(text.find("ConvertType=TableSetToMongoCollectionSet"), std::string::npos) << text;
  EXPECT_NE(text.find("SelectedItems=CUSTOMERS,ORDERS,PRODUCTS,SALES_EAST,SALES_NORTH,SALES_SOUTH,SUPPLIERS"),
            std::string::npos)
      << text;
  // No "Start Convert" line in the log shows that no conversion began.
  EXPECT_EQ(testing::FileBytes(dir_ / "run.log").find("Start Convert"), std::string::npos) << testing::FileBytes(dir_ / "run.log");
}

}  // namespace
}  // namespace velmora
