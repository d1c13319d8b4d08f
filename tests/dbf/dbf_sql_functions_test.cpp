#include "dbf/dbf_sql_functions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "dbf/dbf_sql_error.h"
#include "support/param_name.h"

namespace velmora {
namespace {

// Evaluates one expression on a bare engine connection with the dBase functions
// and writes its result as "NULL", "i:<integer>", "d:<double>", "t:<text>" or
// "e:<error message>".
class FunctionEngine {
 public:
  FunctionEngine() {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    TDBFFunctions::Instance().RegisterFunctions(db_);
  }
  ~FunctionEngine() { sqlite3_close(db_); }

  std::string Eval(const std::string& expression) {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = QuoteKeywordFunctionNames("SELECT " + expression);
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      return std::string("prepare failed: ") + sqlite3_errmsg(db_);
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);
    if (sqlite3_step(stmt) != SQLITE_ROW) return std::string("e:") + sqlite3_errmsg(db_);
    switch (sqlite3_column_type(stmt, 0)) {
      case SQLITE_NULL:
        return "NULL";
      case SQLITE_INTEGER:
        return "i:" + std::to_string(sqlite3_column_int64(stmt, 0));
      case SQLITE_FLOAT: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "d:%.15g", sqlite3_column_double(stmt, 0));
        return buf;
      }
      default:
        return "t:" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                                  static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
    }
  }

 private:
  sqlite3* db_ = nullptr;
};

struct Case {
  const char* expression;
  const char* expected;
};

class DBFFunctionTest : public ::testing::TestWithParam<Case> {};

void PrintTo(const Case& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.expression)); }

// Names a case after its expression, e.g. "ROUND(2.5)" becomes "ROUND_2_5_".
template <std::size_t N>
auto ExpressionName(const Case (&all)[N]) {
  return [&all](const ::testing::TestParamInfo<Case>& info) {
    return testing_support::UniqueParamName(all, info.index, [](const Case& c) { return std::string(c.expression); });
  };
}

TEST_P(DBFFunctionTest, Evaluates) {
  FunctionEngine engine;
  EXPECT_EQ(engine.Eval(GetParam().expression), GetParam().expected) << GetParam().expression;
}

// Results of each function.
const Case kResults[] = {
    {"ABS(-2)", "d:2"},
    {"ABS(-2.5)", "d:2.5"},
    {"ALLTRIM('  ab c  ')", "t:ab c"},
    {"TRIM('  ab  ')", "t:ab"},
    {"LTRIM('  ab  ')", "t:ab  "},
    {"ASC('A')", "i:65"},
    {"ASC('')", "i:0"},
    {"ASC('Жx')", "i:1046"},
    {"AT('c', 'abcabc')", "i:3"},
    {"AT('z', 'abcabc')", "i:0"},
    {"AT('c', 'abcabc', 1)", "i:3"},
    {"AT('c', 'abcabc', 4)", "i:7"},
    {"AT('z', 'abcabc', 4)", "i:4"},
    {"AT('b', 'äbc')", "i:2"},
    {"CEIL(2.1)", "i:3"},
    {"CEIL(-2.1)", "i:-2"},
    {"FLOOR(2.9)", "i:2"},
    {"FLOOR(-2.1)", "i:-3"},
    {"CHR(65)", "t:A"},
    {"CHR(1046)", "t:Ж"},
    {"CHR(-1)", "NULL"},
    {"CHRTRAN('abcabc', 'ab', 'X')", "t:XcXc"},
    {"CHRTRAN('abc', 'cb', 'ZY')", "t:aYZ"},
    {"CTOD(NULL)", "i:0"},
    {"CTOD('20210315')", "t:2021-03-15"},
    {"CTOD('2021-03-15')", "t:2021-03-15"},
    {"CTOD('2021-03-15 10:11:12')", "t:2021-03-15"},
    {"CTOD('20210230')", "NULL"},
    {"CTOD('not a date')", "NULL"},
    {"DELETED()", "i:0"},
    {"DTOC('2021-03-15')", "t:2021-03-15"},
    {"DTOC('2021-03-15 10:11:12')", "t:2021-03-15"},
    {"DTOC(NULL)", "t:    -  -  "},
    {"DTOC('xyz')", "t:    -  -  "},
    {"DTOC(0)", "t:1899-12-30"},
    {"DTOC(CTOD('20000101'))", "t:2000-01-01"},
    {"DTOS('2021-03-15')", "t:20210315"},
    {"DTOS(NULL)", "t:        "},
    {"DTOS(44197)", "t:20210101"},
    {"EMPTY(0)", "i:1"},
    {"EMPTY(0.0)", "i:1"},
    {"EMPTY(NULL)", "i:1"},
    {"EMPTY('')", "i:1"},
    {"EMPTY(' ')", "i:0"},
    {"EMPTY(1)", "i:0"},
    {"IIF(1, 'a', 'b')", "t:a"},
    {"IIF(0, 'a', 'b')", "t:b"},
    {"IIF(1 > 2, 'a', 3)", "i:3"},
    {"IIF(NULL, 'a', 'b')", "NULL"},
    {"INT(-2.7)", "i:-2"},
    {"INT(2.7)", "i:2"},
    {"ISALPHA('a1')", "i:1"},
    {"ISALPHA('1a')", "i:0"},
    {"ISALPHA('')", "i:0"},
    {"ISDIGIT('1a')", "i:1"},
    {"ISDIGIT('a')", "i:0"},
    {"ISLOWER('a')", "i:1"},
    {"ISLOWER('A')", "i:0"},
    {"ISLOWER('1')", "i:1"},
    {"ISUPPER('1')", "i:1"},
    {"ISUPPER('Ä')", "i:1"},
    {"ISUPPER('')", "i:0"},
    {"LEFT('abcdef', 2)", "t:ab"},
    {"LEFT('abc', 10)", "t:abc"},
    {"LEFT('abc', -1)", "t:"},
    {"LEFT('жзи', 2)", "t:жз"},
    {"LEN('abc')", "i:3"},
    {"LEN('жзи')", "i:3"},
    {"LEN('')", "i:0"},
    {"LOG(1)", "d:0"},
    {"LOG10(1000)", "d:3"},
    {"LOG(0)", "NULL"},
    {"LOWER('AbÄЖ')", "t:abäж"},
    {"UPPER('abäжё')", "t:ABÄЖЁ"},
    {"MAX(1, 2.5)", "d:2.5"},
    {"MIN(1, 2.5)", "d:1"},
    {"MOD(7, 3)", "i:1"},
    {"MOD(-7, 3)", "i:-1"},
    {"MOD(7, -3)", "i:1"},
    {"MOD(7, 0)", "NULL"},
    {"PADC('ab', 5)", "t: ab  "},
    {"PADC('ab', 6, '*')", "t:**ab**"},
    {"PADL('abc', 2)", "t:abc"},
    {"PADL('ab', 4)", "t:  ab"},
    {"PADR('ab', 4, '.-')", "t:ab.."},
    {"PADR('ab', 4, '')", "t:ab  "},
    {"PADL('ab', 4, 'ж')", "t:жжab"},
    {"PROPER('hELLO wORLD')", "t:Hello World"},
    {"RECNO()", "NULL"},
    {"REPLICATE('ab', 2)", "t:ababab"},
    {"REPLICATE('ab', 0)", "t:ab"},
    {"REPLICATE('ab', -1)", "t:"},
    {"RIGHT('abcdef', 2)", "t:ef"},
    {"RIGHT('abc', 3)", "t:abc"},
    {"RIGHT('abc', 9)", "t:abc"},
    {"RIGHT('abc', 0)", "t:"},
    {"RIGHT('жзи', 1)", "t:и"},
    {"ROUND(2.5)", "i:2"},
    {"ROUND(3.5)", "i:4"},
    {"ROUND(-2.5)", "i:-2"},
    {"ROUND(2.6)", "i:3"},
    {"ROUND(7)", "i:7"},
    {"round(2.567, 2)", "d:2.57"},
    {"SPACE(3)", "t:   "},
    {"SPACE(-3)", "t:"},
    {"SQRT(16)", "d:4"},
    {"SQRT(-1)", "NULL"},
    {"STRIPF()", "NULL"},
    {"STRTRAN('a-b-c', '-')", "t:abc"},
    {"STRTRAN('a-b-c', '-', '+=')", "t:a+=b+=c"},
    {"STRTRAN('a-b-c', '-', '+', 1, 1)", "t:a+b+c"},
    {"STRTRAN('abc', '', 'x')", "t:abc"},
    {"SUBSTR('abcdef', 3)", "t:cdef"},
    {"SUBSTR('abcdef', 0)", "t:abcdef"},
    {"SUBSTR('abc', 9)", "t:"},
    {"SUBSTR('жзи', 2)", "t:зи"},
    {"substr('abcdef', 2, 3)", "t:bcd"},
    {"TTOC('2021-01-01 12:34:56')", "t:12:34:56"},
    {"TTOC('2021-01-01')", "t:00:00:00"},
    {"TTOC(44197.5)", "t:12:00:00"},
    {"TTOC('garbage')", "NULL"},
    {"TTOD('2021-01-01 12:34:56')", "i:44197"},
    {"TTOD('1899-12-30')", "i:0"},
    {"VAL('42')", "i:42"},
    {"VAL(' 42 ')", "i:42"},
    {"VAL('-4.5')", "d:-4.5"},
    {"VAL('1e3')", "d:1000"},
    {"VAL('4x')", "NULL"},
    {"VAL('')", "NULL"},
    {"VAL(7)", "i:7"},
    {"YEAR('2021-03-15')", "i:2021"},
    {"MONTH('2021-03-15 10:00:00')", "i:3"},
    {"DAY(44197)", "i:1"},
    {"DAY('garbage')", "NULL"},
    {"YEAR(NULL)", "NULL"},
};
INSTANTIATE_TEST_SUITE_P(Results, DBFFunctionTest, ::testing::ValuesIn(kResults), ExpressionName(kResults));

// STR with its length, decimals and pad rules.
const Case kStr[] = {
    {"STR(3.14159, 8, 2)", "t:    3.14"},
    {"STR(987654, 4)", "t:****"},
    {"STR(7)", "t:         7"},
    {"STR(-7)", "t:        -7"},
    {"STR(2.5)", "t:         2"},
    {"STR(3.5)", "t:         4"},
    {"STR(7, 0)", "t:         7"},
    {"STR(7, 25)", "t:         7"},
    {"STR(7, 3, -1)", "t:  7"},
    {"STR(7, 3, 0, '0')", "t:007"},
    {"STR(7, 3, 0, '')", "t:  7"},
    {"STR(1.5, 6, 3)", "t:   1.5"},
    {"STR(123456.789, 8, 2)", "t:123456.8"},
    {"STR(12345678901.5, 5, 2)", "t:*****"},
    {"STR(0.1 + 0.2, 6, 2)", "t:   0.3"},
    {"STR(12.345, 6, 2, '*')", "t:*12.35"},
    {"STR(NULL)", "NULL"},
    {"STR(NULL, 5)", "NULL"},
    {"STR(5, NULL)", "NULL"},
};
INSTANTIATE_TEST_SUITE_P(Str, DBFFunctionTest, ::testing::ValuesIn(kStr), ExpressionName(kStr));

// Null rules: caFirst answers null for a null first argument, caAll for any null
// argument, caNone passes nulls to the function.
const Case kNulls[] = {
    {"LEN(NULL)", "NULL"},
    {"ABS(NULL)", "NULL"},
    {"UPPER(NULL)", "NULL"},
    {"LEFT(NULL, 2)", "NULL"},
    {"LEFT('abc', NULL)", "NULL"},
    {"PADL('ab', 5, NULL)", "NULL"},
    {"AT('a', NULL)", "NULL"},
    {"REPLICATE('a', NULL)", "NULL"},
    {"STRTRAN('abc', 'b', NULL)", "NULL"},
    {"MAX(1, NULL)", "NULL"},
    {"IIF(1, NULL, 2)", "NULL"},
    {"IIF(0, NULL, 2)", "i:2"},
    {"TTOD(NULL)", "NULL"},
    {"VAL(NULL)", "NULL"},
};
INSTANTIATE_TEST_SUITE_P(Nulls, DBFFunctionTest, ::testing::ValuesIn(kNulls), ExpressionName(kNulls));

// Arguments of the wrong kind.
const Case kArgumentErrors[] = {
    {"LEN(12)", "e:Invalid type of argument #1 for function LEN"},
    {"len(1.5)", "e:Invalid type of argument #1 for function LEN"},
    {"UPPER(x'00')", "e:Invalid type of argument #1 for function UPPER"},
    {"LEFT('abc', 'x')", "e:Invalid type of argument #2 for function LEFT"},
    {"LEFT('abc', 1.5)", "e:Invalid type of argument #2 for function LEFT"},
    {"LEFT('abc', 2.0)", "t:ab"},
    {"ABS('x')", "e:Invalid type of argument #1 for function ABS"},
    {"PADC('ab', 5, 7)", "e:Invalid type of argument #3 for function PADC"},
    {"STR('x')", "e:Invalid type of argument #1 for function STR"},
    {"STR(1, 5, 2, 3)", "e:Invalid type of argument #4 for function STR"},
    {"MOD(7.5, 2)", "e:Invalid type of argument #1 for function MOD"},
    {"SUBSTR(5, 1)", "e:Invalid type of argument #1 for function SUBSTR"},
    {"TTOC(x'01')", "e:Invalid type of argument #1 for function TTOC"},
    {"SPACE('3')", "e:Invalid type of argument #1 for function SPACE"},
    // A later null under caFirst is an argument of the wrong kind.
    {"AT('a', 'b', NULL)", "NULL"},
    {"CHR(NULL)", "NULL"},
};
INSTANTIATE_TEST_SUITE_P(ArgumentErrors, DBFFunctionTest, ::testing::ValuesIn(kArgumentErrors), ExpressionName(kArgumentErrors));

// Edges of each function: ranges, halves, characters outside ASCII, odd texts.
const Case kEdges[] = {
    {"ABS(-9223372036854775807)", "d:9.22337203685478e+18"},
    {"CEIL(1e300)", "d:1e+300"},
    {"INT(-1e19)", "d:-1e+19"},
    {"FLOOR(-0.5)", "i:-1"},
    {"ROUND(-0.5)", "i:0"},
    {"ROUND(9.5e18)", "d:9.5e+18"},
    {"LOG10(-1)", "NULL"},
    {"LOG(2.718281828459045)", "d:1"},
    {"SQRT(0)", "d:0"},
    {"MAX(-1, -2)", "d:-1"},
    {"MIN(2, 2.0)", "d:2"},
    {"MOD(-9223372036854775808, -1)", "i:0"},
    {"MOD(7.0, 2)", "i:1"},
    {"CHR(55296)", "NULL"},
    {"CHR(1114111)", "t:\xF4\x8F\xBF\xBF"},
    {"CHR(1114112)", "NULL"},
    {"LEN(CHR(0))", "i:1"},
    {"ASC('é')", "i:233"},
    {"ISALPHA('Äa')", "i:0"},
    {"ISDIGIT('')", "i:0"},
    {"ISLOWER('')", "i:0"},
    {"ISUPPER('a')", "i:0"},
    {"ISLOWER('ж')", "i:1"},
    {"LOWER('ΑΒΓ')", "t:αβγ"},
    {"UPPER('ÿ')", "t:Ÿ"},
    {"PROPER('жан  пьер')", "t:Жан  Пьер"},
    {"PROPER('')", "t:"},
    {"ALLTRIM('')", "t:"},
    {"LTRIM(char(9) || 'a')", "t:a"},
    {"AT('', 'abc')", "i:0"},
    {"AT('c', 'abc', 9)", "i:9"},
    // With a start, AT answers the start plus the position counted from the start.
    {"AT('é', 'aébé', 3)", "i:5"},
    {"CHRTRAN('aé', 'é', '')", "t:a"},
    {"CHRTRAN('', 'a', 'b')", "t:"},
    {"LEFT('', 3)", "t:"},
    {"RIGHT('', 3)", "t:"},
    {"SUBSTR('ab', -5)", "t:ab"},
    {"PADC('abc', 6)", "t: abc  "},
    {"PADR('ab', -1)", "t:ab"},
    {"REPLICATE('', 5)", "t:"},
    {"SPACE(0)", "t:"},
    {"STRTRAN('aaa', 'aa', 'b')", "t:ba"},
    {"STRTRAN('abc', 'x', 'y')", "t:abc"},
    {"CTOD(' 2021-03-15 ')", "t:2021-03-15"},
    {"CTOD('00000101')", "NULL"},
    {"CTOD(20210315)", "t:2021-03-15"},
    {"CTOD('')", "NULL"},
    {"DTOC(-1)", "t:1899-12-29"},
    {"DTOC(1e9)", "t:    -  -  "},
    {"DTOS('20210315')", "t:20210315"},
    {"DTOS(44197.99)", "t:20210101"},
    {"TTOC(44197.25)", "t:06:00:00"},
    {"TTOC('2021-01-01T08:09')", "t:08:09:00"},
    {"TTOD(44197.9)", "i:44197"},
    {"TTOD('0001-01-01')", "i:-693593"},
    {"YEAR(0)", "i:1899"},
    {"MONTH(x'01')", "e:Invalid type of argument #1 for function MONTH"},
    {"DAY('2021-02-29')", "NULL"},
    {"EMPTY(x'')", "i:1"},
    {"EMPTY(x'00')", "i:0"},
    {"EMPTY(-0.0)", "i:1"},
    {"IIF('1', 'a', 'b')", "t:a"},
    {"IIF('x', 'a', 'b')", "t:b"},
    {"IIF(0.5, 'a', 'b')", "t:a"},
    {"VAL('+5')", "i:5"},
    {"VAL('.5')", "d:0.5"},
    {"VAL('99999999999999999999')", "d:1e+20"},
    {"VAL('1e999')", "NULL"},
    {"VAL('0x10')", "NULL"},
    {"VAL(x'3132')", "i:12"},
};
INSTANTIATE_TEST_SUITE_P(Edges, DBFFunctionTest, ::testing::ValuesIn(kEdges), ExpressionName(kEdges));

TEST(DBFFunctionsTest, ResultsBeyondTheEngineLimitAreRefused) {
  FunctionEngine engine;
  EXPECT_EQ(engine.Eval("REPLICATE('ab', 9000000000000)"), "e:string or blob too big");
  EXPECT_EQ(engine.Eval("SPACE(9000000000000)"), "e:string or blob too big");
  EXPECT_EQ(engine.Eval("PADL('a', 9000000000000)"), "e:string or blob too big");
}

TEST(DBFFunctionsTest, EveryFunctionIsRegisteredPerArgumentCount) {
  const auto& functions = TDBFFunctions::Instance();
  ASSERT_NE(functions.Find("pad" "c", 2), nullptr);
  ASSERT_NE(functions.Find("PADC", 3), nullptr);
  EXPECT_EQ(functions.Find("PADC", 4), nullptr);
  ASSERT_NE(functions.Find("STR", 1), nullptr);
  EXPECT_EQ(functions.Find("STR", 1)->check_argument_null, TDBFCheckArgumentNull::caFirst);
  EXPECT_EQ(functions.Find("STR", 4)->check_argument_null, TDBFCheckArgumentNull::caAll);
  for (int n = 2; n <= 5; ++n) EXPECT_NE(functions.Find("STRTRAN", n), nullptr) << n;
  EXPECT_EQ(functions.Find("SUBSTR", 3), nullptr);
  for (const auto& info : functions.FunctionInfos()) {
    EXPECT_EQ(info.argument_types.size(), static_cast<std::size_t>(info.argument_count)) << info.function_name;
  }
}

// A row the engine could not take whole: no code, an argument count out of
// range, or two rows of one name for the same count (the later would replace
// the earlier registration).
TEST(DBFFunctionsTest, EveryRowIsCompleteAndNoTwoRowsShareACall) {
  std::set<std::pair<std::string, int>> calls;
  for (const TDBFFunctionRow& row : TDBFFunctions::Rows()) {
    SCOPED_TRACE(row.name);
    EXPECT_NE(row.body, nullptr);
    EXPECT_LE(0, row.min_arguments);
    EXPECT_LE(row.min_arguments, row.max_arguments);
    EXPECT_LE(row.max_arguments, kDBFMaxFunctionArguments);
    for (int n = row.min_arguments; n <= row.max_arguments; ++n) {
      EXPECT_TRUE(calls.emplace(row.name, n).second) << n << " arguments";
    }
  }
  EXPECT_EQ(calls.size(), TDBFFunctions::Instance().FunctionInfos().size());
}

TEST(DBFFunctionsTest, RowFunctionsAreNotFoldedIntoConstants) {
  FunctionEngine engine;
  EXPECT_EQ(engine.Eval("count(*) FROM (SELECT 1 UNION SELECT 2) WHERE DELETED() = 0"), "i:2");
}

TEST(DBFDatesTest, DayNumbersAndTexts) {
  using namespace dbf_sql_dates;
  EXPECT_EQ(DaysFromCivil(1899, 12, 30), 0);
  EXPECT_EQ(DaysFromCivil(2021, 1, 1), 44197);
  EXPECT_EQ(DaysFromCivil(1, 1, 1), -693593);
  const auto p = FromDayNumber(44197.75);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(FormatDateTime(*p), "2021-01-01 18:00:00");
  EXPECT_FALSE(FromDayNumber(1e12).has_value());
  const auto q = ParseDateText("2020-02-29T23:59:58.25");
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(FormatDateTime(*q), "2020-02-29 23:59:58.250");
  EXPECT_FALSE(ParseDateText("2021-02-29").has_value());
  EXPECT_FALSE(ParseDateText("2021-01-01 24:00").has_value());
  EXPECT_FALSE(ParseDateText("2021-01-01x").has_value());
  EXPECT_TRUE(ParseDateText("20210101").has_value());
}

}  // namespace
}  // namespace velmora
