#include "session/source_set_options.h"

#include <gtest/gtest.h>

#include "engine/engine_error.h"

namespace velmora {
namespace {

using Names = std::vector<std::string>;

struct CommaCase {
  const char* text;
  Names names;
};

class CommaTextReadTest : public ::testing::TestWithParam<CommaCase> {};

TEST_P(CommaTextReadTest, SplitsNames) { EXPECT_EQ(FromCommaText(GetParam().text), GetParam().names); }

INSTANTIATE_TEST_SUITE_P(Texts, CommaTextReadTest,
                         ::testing::Values(CommaCase{"a,\"b c\",d", {"a", "b c", "d"}},
                                           CommaCase{"a b", {"a", "b"}},
                                           CommaCase{"", {}},
                                           CommaCase{"  one  ", {"one"}},
                                           CommaCase{"\"say \"\"x\"\"\",y", {"say \"x\"", "y"}},
                                           CommaCase{"a,,b", {"a", "", "b"}},
                                           CommaCase{"a,", {"a", ""}},
                                           CommaCase{"\"a,b\"", {"a,b"}}));

TEST(CommaTextTest, WritesQuotesOnlyWhereNeeded) {
  EXPECT_EQ(ToCommaText({"a", "b c", "d,e", "say \"x\"", "tab\there"}),
            "a,\"b c\",\"d,e\",\"say \"\"x\"\"\",\"tab\there\"");
  const Names names{"plain", "two words", "q\"uote", "c,omma", ""};
  EXPECT_EQ(FromCommaText(ToCommaText(names)), names);
}

struct MapsCase {
  const char* text;
  Names names;
};

class TableMapsTest : public ::testing::TestWithParam<MapsCase> {};

TEST_P(TableMapsTest, KeepsTheFlaggedNames) { EXPECT_EQ(FromTableMapsText(GetParam().text), GetParam().names); }

INSTANTIATE_TEST_SUITE_P(Texts, TableMapsTest,
                         ::testing::Values(MapsCase{"1;a|0;b|True;c|false;d|2;e", {"a", "c", "e"}},
                                           MapsCase{"1#a|0#b|-1#c", {"a", "c"}},
                                           MapsCase{"1;a#b", {"a#b"}},
                                           MapsCase{"", {}}));

TEST(TableMapsTest, FlagThatIsNotABooleanFails) {
  try {
    FromTableMapsText("yes;a");
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'yes' is not a valid boolean value");
  }
}

TEST(SourceItemsOptionsTest, OlderKeysAreRead) {
  struct Case {
    const char* text;
    Names names;
  };
  const Case cases[] = {
      {"[C]\r\nSelectedItems=a,b\r\nTables=x\r\n", {"a", "b"}},
      {"[C]\r\nTables=x,y\r\nCollections=z\r\n", {"x", "y"}},
      {"[C]\r\nCollections=z\r\n", {"z"}},
      {"[C]\r\nTableMaps=1;t1|0;t2\r\n", {"t1"}},
      {"[C]\r\nSelectedItems=\"\"a b\",c d\"\r\n", {"a b", "c", "d"}},
  };
  for (const Case& c : cases) {
    TSourceItemsOptions items;
    items.LoadFromIni(IniFile::FromText(c.text), "C");
    EXPECT_EQ(items.SelectedItems, c.names) << c.text;
  }
}

TEST(SourceItemsOptionsTest, QuotedNamesSurviveTheSessionFile) {
  const Names cases[] = {{"a b"}, {"a b", "c d"}, {"a", "b c"}, {"say \"x\""}, {"plain", "x"}};
  for (const Names& names : cases) {
    TSourceItemsOptions items;
    items.SelectedItems = names;
    IniFile ini;
    items.SaveToIni(ini, "Convert");
    TSourceItemsOptions back;
    back.LoadFromIni(IniFile::FromText(ini.Text()), "Convert");
    EXPECT_EQ(back.SelectedItems, names) << ini.Text();
  }
}

TEST(SchemaChoiceOptionsTest, WritesSchemaViewsAndItems) {
  TSchemaChoiceOptions choice;
  choice.Schema.SourceSchema = "main";
  choice.Schema.ShowViews = true;
  choice.Items.SelectedItems = {"a", "b c"};
  IniFile ini;
  choice.SaveToIni(ini, "Convert");
  EXPECT_EQ(ini.Text(), "[Convert]\r\nSourceSchema=main\r\nShowViews=1\r\nSelectedItems=a,\"b c\"\r\n");
  TSchemaChoiceOptions back;
  back.LoadFromIni(IniFile::FromText(ini.Text()), "Convert");
  EXPECT_TRUE(back.Equals(choice));
  back.Items.SelectedItems = {"a"};
  EXPECT_FALSE(back.Equals(choice));
  // The older key Schema is read when SourceSchema is empty.
  TSchemaChoiceOptions old;
  old.LoadFromIni(IniFile::FromText("[Convert]\r\nSchema=legacy\r\n"), "Convert");
  EXPECT_EQ(old.Schema.SourceSchema, "legacy");
}

}  // namespace
}  // namespace velmora
