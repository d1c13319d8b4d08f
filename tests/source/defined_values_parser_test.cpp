#include "source/defined_values_parser.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct ApplyCase {
  const char* name;
  const char* text;
  const char* result;
};

class DefinedValuesTest : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(DefinedValuesTest, ReplacesDefinedNames) {
  TDefinedValuesParser parser;
  EXPECT_EQ(parser.Apply(GetParam().text), GetParam().result);
}

const ApplyCase kApplyCases[] = {
    {"CommentDefinesTable", "-- DEFINE t=orders\nselect * from &&t",
     "-- DEFINE t=orders\nselect * from orders"},
    {"NamesIgnoreCase", "-- DEFINE t=orders\r\nselect * from &&T", "-- DEFINE t=orders\r\nselect * from orders"},
    {"UndefinedNameStays", "-- DEFINE t=orders\nselect &&x from &&t", "-- DEFINE t=orders\nselect &&x from orders"},
    {"NothingDefinedNothingChanges", "select &&t from x", "select &&t from x"},
    {"BlanksAroundEquals", "/* DEFINE a = 1  b =2 c= 3 */ select &&a + &&b + &&c",
     "/* DEFINE a = 1  b =2 c= 3 */ select 1 + 2 + 3"},
    {"QuotedValue", "-- DEFINE w=\"NAME = 'Bob'\"\nselect * from t where &&w",
     "-- DEFINE w=\"NAME = 'Bob'\"\nselect * from t where NAME='Bob'"},
    {"NotInsideStringsOrComments",
     "-- DEFINE t=orders\nselect '&&t', \"&&t\" from &&t -- &&t\n/* &&t */ where x = 'it''s &&t'",
     "-- DEFINE t=orders\nselect '&&t', \"&&t\" from orders -- &&t\n/* &&t */ where x = 'it''s &&t'"},
    {"LongerNameIsNotAPrefixMatch", "-- DEFINE t=orders tab=lines\nselect * from &&tab, &&t",
     "-- DEFINE t=orders tab=lines\nselect * from lines, orders"},
    {"ConcatenationIsNotPartOfTheName", "-- DEFINE t=x\nselect &&t||'y'", "-- DEFINE t=x\nselect x||'y'"},
    {"InsideBrackets", "-- DEFINE t=orders\nselect * from [&&t]", "-- DEFINE t=orders\nselect * from [orders]"},
    {"LaterDefinitionWins", "-- DEFINE t=a\n-- DEFINE t=b\nselect &&t", "-- DEFINE t=a\n-- DEFINE t=b\nselect b"},
};

INSTANTIATE_TEST_SUITE_P(Texts, DefinedValuesTest, ::testing::ValuesIn(kApplyCases),
                         [](const ::testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.name); });

TEST(DefinedValuesParser, ValuesAreRebuiltForEveryText) {
  TDefinedValuesParser parser;
  parser.Apply("-- DEFINE a=1 b=2");
  EXPECT_EQ(parser.Values().size(), 2u);
  std::string value;
  ASSERT_TRUE(parser.Lookup("B", value));
  EXPECT_EQ(value, "2");
  parser.Apply("select 1");
  EXPECT_TRUE(parser.Values().empty());
}

TEST(DefinedValuesParser, MacrosOutsideQuotesAndComments) {
  const std::string text = "select * from t where A = &a and B = '&b' and C = &A -- &c\n and D = &&d and E = &e";
  EXPECT_EQ(TDefinedValuesParser::Macros(text), (std::vector<std::string>{"a", "e"}));
  EXPECT_EQ(TDefinedValuesParser::ReplaceMacros(text, {{"A", "1"}}),
            "select * from t where A = 1 and B = '&b' and C = 1 -- &c\n and D = &&d and E = ");
}

}  // namespace
}  // namespace velmora
