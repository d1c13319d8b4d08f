/*
 * Tests the rules behind the session's mapping pages, each as a pure function that takes plain
 * values and returns a result or a message. Map names are checked for the characters that separate
 * the stored session keys. Destination fields are prefilled from source column names, and a
 * default destination collection is derived from a table path. Key fields, the rows window and log
 * files are converted or checked. Item-map rows are validated with one message and the index of
 * the row it concerns.
 */
#include "session/wizard_rules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "session/rows_misc_options.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// One map-name case: label becomes the test name, and accepted says whether CheckMapName must
// return an empty message.
struct NameCase {
  const char* label;
  const char* name;
  bool accepted;
};

class MapNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(MapNameTest, SeparatorsOfTheSessionKeysAreRefused) {
  // An empty message means accepted; blanks and dots pass, while "|", ";" and "," are refused.
  const std::string message = CheckMapName("Field", GetParam().name);
  EXPECT_EQ(message.empty(), GetParam().accepted) << message;
  // A refusal must quote the offending name so the user can see which one was refused.
  if (!GetParam().accepted) EXPECT_NE(message.find(GetParam().name), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Names, MapNameTest,
                         ::testing::Values(NameCase{"Plain", "price", true}, NameCase{"Blank", "unit price", true},
                                           NameCase{"Dotted", "a.b", true}, NameCase{"Bar", "a|b", false},
                                           NameCase{"Semicolon", "a;b", false}, NameCase{"Comma", "a,b", false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PrefillFieldsTest, ColumnsFindTheirFieldsByNameWhateverTheOrder) {
  // The collection's first document lists its fields in another order and in
  // another letter case; a position-based fill would swap name and price.
  const auto out = PrefillFields({"NAME", "PRICE", "EXTRA"}, {"_id", "price", "name"}, {});
  // Matching ignores letter case, so NAME takes name and PRICE takes price. EXTRA gets "" because
  // the only field left is _id, which is never proposed.
  EXPECT_EQ(out, (std::vector<std::string>{"name", "price", ""}));
}

TEST(PrefillFieldsTest, ChosenDestinationsStayAndIdIsNeverProposed) {
  // "mine" was already chosen and is kept. "_ID" matches "_id" by name, but _id is never proposed,
  // so it stays empty.
  const auto out = PrefillFields({"a", "_ID"}, {"a", "_id"}, {"mine", ""});
  EXPECT_EQ(out, (std::vector<std::string>{"mine", ""}));
}

struct PrefillCase {
  const char* label;
  std::vector<std::string> columns;
  std::vector<std::string> fields;  // as the collection lists them (sorted)
  std::vector<std::string> expected;
};

class PrefillTableTest : public ::testing::TestWithParam<PrefillCase> {};

// Name matches are placed first; unmatched columns then take the unused fields in list order.
TEST_P(PrefillTableTest, NamesFirstThenTheFieldsLeftByPosition) {
  EXPECT_EQ(PrefillFields(GetParam().columns, GetParam().fields, {}), GetParam().expected);
}

// In these cases positional filling only happens where the fields other than _id are as many as
// the columns. With 2 columns and fields a, b, name, X stays empty. In FieldProposedOnce, NAME
// cannot reuse name and takes x by position.
INSTANTIATE_TEST_SUITE_P(
    Maps, PrefillTableTest,
    ::testing::Values(
        // Fields a, b, _id and two columns of other names: by position.
        PrefillCase{"SameCountNoNames", {"X", "Y"}, {"_id", "a", "b"}, {"a", "b"}},
        // The sorted list would put AMOUNT first: a match by name is never moved.
        PrefillCase{"NamesOutrankPositions", {"ORDER_NO", "AMOUNT"}, {"AMOUNT", "ORDER_NO", "_id"}, {"ORDER_NO", "AMOUNT"}},
        PrefillCase{"LeftoverColumnGetsLeftoverField", {"CODE", "NAME"}, {"name", "title"}, {"title", "name"}},
        PrefillCase{"OtherCountNamesOnly", {"X", "NAME"}, {"a", "b", "name"}, {"", "name"}},
        PrefillCase{"FieldProposedOnce", {"name", "NAME"}, {"name", "x"}, {"name", "x"}}),
    [](const auto& info) { return std::string(info.param.label); });

// Each "/" becomes "_".
TEST(PrefillFieldsTest, TypedSlashesBecomeUnderscores) { EXPECT_EQ(CleanDestFieldName("a/b/c"), "a_b_c"); }

TEST(DestCollectionTest, TableFindsCollectionWithoutFolderExtensionOrCase) {
  // The folder, the extension and the upper case are all ignored when the table path is matched
  // against the collection names.
  EXPECT_EQ(DefaultDestCollection("C:\\data\\ORDERS.DBF", {"customers", "orders"}), "orders");
  // A table with no matching collection is given kToBeCreated.
  EXPECT_EQ(DefaultDestCollection("/data/sales_east.dbf", {"orders"}), kToBeCreated);
  EXPECT_EQ(BareItemName("orders"), "orders");
}

TEST(KeyFieldsTest, TheUniqueIndexIsStoredAsNoKeyFields) {
  // The writer takes the table's unique index by itself; storing it would make a
  // session read from a file look changed.
  EXPECT_TRUE(KeyFieldsToStore({"ID"}, {"id"}).empty());
  // Keys that differ from the unique index are kept whole, including ID itself.
  EXPECT_EQ(KeyFieldsToStore({"ID", "CODE"}, {"ID"}), (std::vector<std::string>{"ID", "CODE"}));
  EXPECT_EQ(KeyFieldsToStore({"CODE"}, {}), (std::vector<std::string>{"CODE"}));
  EXPECT_TRUE(KeyFieldsToStore({}, {}).empty());
}

TEST(RowsWindowTest, PartStoresCountsAndAllStoresNoRowCount) {
  TConvertRowsSelectOptions options;
  // The window is given as choice, rows to load and rows to skip.
  RowsWindowToOptions({"Part", 100, 5}, options);
  EXPECT_EQ(options.LoadRowsType, "Part");
  EXPECT_EQ(options.LoadRows, 100);
  EXPECT_EQ(options.SkipRows, 5);
  RowsWindowToOptions({"All", 100, 5}, options);
  EXPECT_EQ(options.LoadRowsType, "All");
  // With "All" the row count is stored as 0, whatever was given.
  EXPECT_EQ(options.LoadRows, 0);

  // A lower-case stored choice is still shown as "Part" with its counts.
  options.LoadRowsType = "part";
  options.LoadRows = 7;
  const TRowsWindow shown = RowsWindowFromOptions(options);
  EXPECT_TRUE(shown.ShowsCounts());
  EXPECT_EQ(shown.Choice, "Part");
  EXPECT_EQ(shown.Rows, 7);
}

TEST(LogFileCheckTest, NewFileIsCreatedAndExistingFileKeepsItsText) {
  testing::TempDir dir;
  const fs::path fresh = dir / "new.log";
  // An empty result means success; a missing file is created on the spot.
  EXPECT_EQ(CheckLogFile(fresh.string()), "");
  EXPECT_TRUE(fs::exists(fresh));
  const fs::path old = dir / "old.log";
  std::ofstream(old) << "earlier run\n";
  // Checking an existing file must not truncate it.
  EXPECT_EQ(CheckLogFile(old.string()), "");
  std::stringstream text;
  text << std::ifstream(old).rdbuf();
  EXPECT_EQ(text.str(), "earlier run\n");
}

TEST(LogFileCheckTest, UnwritableFolderGivesTheMessage) {
  // Root ignores permission bits, so the folder below would not refuse the file.
  if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  testing::TempDir dir;
  const fs::path locked = dir / "locked";
  fs::create_directory(locked);
  // Read and execute without write, so no file can be created inside.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  const std::string file = (locked / "run.log").string();
  const std::string message = CheckLogFile(file);
  // Permissions are restored before asserting, so the temporary folder can still be removed.
  fs::permissions(locked, fs::perms::owner_all);
  // rfind at position 0 tests that the message starts with the quoted path; the system's reason
  // follows the colon.
  EXPECT_EQ(message.rfind("Can not create log file \"" + file + "\": ", 0), 0u) << message;
  EXPECT_NE(message.find(", please select another file."), std::string::npos);
}

// Checks stop at the first failure. Row is the 0-based row of the failure, or -1 when the message
// concerns no single row, while messages count from 1.
TEST(ItemMapCheckTest, MessagesInTheOrderOfTheChecks) {
  struct Case {
    std::vector<TItemMapRow> rows;
    std::string message;
    int row;
  };
  // Two entries joined by "|", each made of semicolon-separated parts; the check accepts this map.
  const std::string goodMap = "-1;ID;id;;0|0;NAME;;;0";
  // An unselected row alone gives "select items". A selected row with no destination is refused,
  // as is a real collection without a field map. A collection to be created needs no field map.
  const std::vector<Case> cases = {
      {{{false, "a", "a", ""}}, "please select items", -1},
      {{{true, "a", "", ""}}, "please config dest collection #1", 0},
      {{{true, "a", kToBeCreated, ""}, {true, "b", "b", ""}}, "please config collection #2 b fields", 1},
      {{{true, "a", "a", "-1;ID;;;0"}}, "please config collection #1 a field #1 ID", 0},
      {{{true, "a", "a", goodMap}, {true, "b", kToBeCreated, ""}}, "", -1},
  };
  for (const Case& c : cases) {
    const TItemMapCheck check = CheckItemMap(c.rows);
    EXPECT_EQ(check.Message, c.message);
    EXPECT_EQ(check.Row, c.row);
  }
  // A destination collection name containing "|" is refused, because the stored map could not hold
  // it.
  EXPECT_NE(CheckItemMap({{true, "a", "x|y", ""}}).Message.find("can not hold"), std::string::npos);
}

}  // namespace
}  // namespace velmora
