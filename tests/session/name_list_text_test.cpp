// Names inside the list keys of session files: quoted only when they hold a
// separator, read back whole, and files written before names were quoted read
// as they always did.

#include "session/name_list_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

struct ListCase {
  const char* name;
  std::vector<std::string> names;
  char separator;
  const char* text;  // as written
};

class NameListTextTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(NameListTextTest, WritesAndReadsBack) {
  const ListCase& c = GetParam();
  EXPECT_EQ(JoinListNames(c.names, c.separator), c.text);
  EXPECT_EQ(SplitListNames(c.text, c.separator), c.names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameListTextTest,
    ::testing::Values(ListCase{"PlainNamesUnchanged", {"id", "my name", "a.b"}, '|', "id|my name|a.b"},
                      ListCase{"Bar", {"a|b", "c"}, '|', "\"a|b\"|c"},
                      ListCase{"SemicolonInABarList", {"a;b", "c"}, '|', "\"a;b\"|c"},
                      ListCase{"CommaAndEquals", {"x,y", "k=v"}, ',', "\"x,y\",\"k=v\""},
                      ListCase{"LeadingQuoteDoubled", {"\"q", "r"}, ';', "\"\"\"q\";r"},
                      ListCase{"EmptyParts", {"", "a", ""}, '|', "|a|"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NameListText, OldNamesWithAQuoteInsideReadAsWritten) {
  // A quote that does not start a part never opens a quoted name.
  EXPECT_EQ(SplitListNames("ab\"c|d\"e", '|'), (std::vector<std::string>{"ab\"c", "d\"e"}));
  EXPECT_EQ(QuoteListName("ab\"c"), "ab\"c");
}

TEST(NameListText, NestedListsSplitOnlyOutsideQuotedNames) {
  const std::vector<std::string> parts = SplitOutsideQuotes("1;\"a|b\";\"c;d\"|0;e;f", '|');
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(SplitListNames(parts[0], ';'), (std::vector<std::string>{"1", "a|b", "c;d"}));
  EXPECT_EQ(SplitListNames(parts[1], ';'), (std::vector<std::string>{"0", "e", "f"}));
  // An unterminated quoted name ends with the text, without reading past it.
  EXPECT_EQ(SplitOutsideQuotes("\"abc", '|'), (std::vector<std::string>{"\"abc"}));
}

}  // namespace
}  // namespace velmora
