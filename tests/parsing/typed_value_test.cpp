#include "parsing/typed_value.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

struct DeclaredCase {
  const char* name;
  TFieldType type;
  const char* declared;
  TypedValue::Kind kind;
};

class DeclaredValueKindTest : public ::testing::TestWithParam<DeclaredCase> {};

TEST_P(DeclaredValueKindTest, FollowsTheDeclaredType) {
  EXPECT_EQ(TypedValueKindName(DeclaredValueKind(GetParam().type, GetParam().declared)),
            std::string(TypedValueKindName(GetParam().kind)));
}

using K = TypedValue::Kind;
INSTANTIATE_TEST_SUITE_P(
    Types, DeclaredValueKindTest,
    ::testing::Values(DeclaredCase{"Varchar", TFieldType::ftString, "VARCHAR(30)", K::Text},
                      DeclaredCase{"Memo", TFieldType::ftMemo, "TEXT", K::Text},
                      DeclaredCase{"Bigint", TFieldType::ftLargeint, "BIGINT", K::Int64},
                      DeclaredCase{"NumericWithDecimals", TFieldType::ftFloat, "NUMERIC(10, 2)", K::Double},
                      DeclaredCase{"NumericWithoutDecimals", TFieldType::ftFloat, "numeric(10,0)", K::Int64},
                      DeclaredCase{"NumericWithoutScale", TFieldType::ftFloat, "NUMERIC(8)", K::Int64},
                      DeclaredCase{"Double", TFieldType::ftFloat, "DOUBLE", K::Double},
                      DeclaredCase{"Money", TFieldType::ftCurrency, "MONEY", K::Double},
                      DeclaredCase{"Boolean", TFieldType::ftBoolean, "BOOLEAN", K::Boolean},
                      DeclaredCase{"Date", TFieldType::ftDate, "DATE", K::DateTime},
                      DeclaredCase{"DateTime", TFieldType::ftDateTime, "DATETIME", K::DateTime},
                      DeclaredCase{"Blob", TFieldType::ftBlob, "BLOB", K::Bytes},
                      DeclaredCase{"Varbytes", TFieldType::ftVarBytes, "VARBYTES(4)", K::Bytes},
                      DeclaredCase{"Time", TFieldType::ftTime, "TIME", K::Null},
                      DeclaredCase{"Unknown", TFieldType::ftUnknown, "", K::Null}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
