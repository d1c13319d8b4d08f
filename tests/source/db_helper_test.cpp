/*
 * Tests the name quoting and statement pieces of the DBF helper, the base helper's error when a
 * needed date function is not provided, and the factory that builds helpers from a composed class
 * name.
 */
#include "source/db_helper.h"

#include <gtest/gtest.h>

#include "platform/rtti_util.h"
#include "support/param_name.h"
#include "source/db_object_factory.h"

namespace velmora {
namespace {

struct QuoteCase {
  std::string name;
  std::string quoted;
};

class DBFQuoteNameTest : public ::testing::TestWithParam<QuoteCase> {};

// Failure output shows only the input name.
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.name); }

TEST_P(DBFQuoteNameTest, QuotesEveryNameSoThatItStaysOneName) {
  // A name that is already one complete bracketed name is kept. A name with an inner "]" is
  // wrapped in double quotes, with each inner double quote doubled.
  EXPECT_EQ(TDBFDBHelper().QuoteName(GetParam().name), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DBFQuoteNameTest,
    ::testing::Values(QuoteCase{"NAME", "[NAME]"}, QuoteCase{"[NAME]", "[NAME]"},
                      QuoteCase{"ORDER DETAILS", "[ORDER DETAILS]"}, QuoteCase{"A.B", "[A.B]"},
                      QuoteCase{"", "[]"},
                      // Not one complete bracketed name: bracketed like any other.
                      QuoteCase{"A[1", "[A[1]"}, QuoteCase{"[A]B]", "\"[A]B]\""},
                      // "]" cannot stand between brackets: double quotes instead.
                      QuoteCase{"A]; DROP TABLE X", "\"A]; DROP TABLE X\""},
                      QuoteCase{"a\"]b", "\"a\"\"]b\""}),
    [](const ::testing::TestParamInfo<QuoteCase>& info) { return testing_support::ParamName(info.param.name); });

TEST(DBHelper, QualifiedNameAndFieldList) {
  TDBFDBHelper helper;
  // Names are trimmed, and an empty schema adds no prefix.
  EXPECT_EQ(helper.QualifiedName("", " CUSTOMER "), "[CUSTOMER]");
  EXPECT_EQ(helper.QualifiedName(" S ", "T"), "[S].[T]");
  EXPECT_EQ(helper.FieldList({"NAME", "CITY"}), "[NAME],[CITY]");
  EXPECT_EQ(helper.FieldList({}), "");
  // QuoteString doubles single quotes and adds no surrounding quotes.
  EXPECT_EQ(helper.QuoteString("O'Brien"), "O''Brien");
}

TEST(DBHelper, DBFAnswers) {
  TDBFDBHelper helper;
  EXPECT_EQ(helper.BlobTypeName(), "General");
  EXPECT_EQ(helper.ClobTypeName(), "Memo");
  EXPECT_EQ(helper.StringToDateFunction(), "");
  EXPECT_EQ(helper.ConnectionTestSql(), "");
  // DBF adds no row limit, so the statement comes back unchanged.
  EXPECT_EQ(helper.FirstRowsSql("select * from [T]", 10), "select * from [T]");
  EXPECT_TRUE(helper.CanUseRecordCount("select * from [T]"));
}

// Claims to need a date function but does not supply one, so the base class raises an error naming
// the class.
class NeedyHelper : public TDBHelper {
 public:
  bool NeedsStringToDateFunction() const override { return true; }
};

TEST(DBHelper, AHelperThatNeedsADateFunctionMustProvideIt) {
  try {
    NeedyHelper().StringToDateFunction();
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Class: NeedyHelper Should implement GetStringToDateFunction");
  }
}

TEST(DBObjectFactory, CreatesHelpersByComposedClassName) {
  // The type name is accepted in either letter case.
  EXPECT_EQ(TDBObjectFactory::CreateDBHelper("Dbf")->ClassName(), "TDBFDBHelper");
  EXPECT_EQ(TDBObjectFactory::CreateDBHelper("DBF")->ClassName(), "TDBFDBHelper");
  try {
    // An unregistered type fails with the full unit-qualified class name the factory composed.
    TDBObjectFactory::CreateDBHelper("Oracle");
    FAIL();
  } catch (const ERttiError& e) {
    EXPECT_STREQ(e.what(), "Can not find class type: UOracleDBHelper.TOracleDBHelper");
  }
}

}  // namespace
}  // namespace velmora
