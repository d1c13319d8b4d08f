#include "platform/typed_value.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

struct ColumnCase {
  const char* name;
  TColumnType type;
  TypedValue::Kind kind;
  bool largeObject;
  bool binary;
};

class ColumnTypeTest : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(ColumnTypeTest, DecidesHowValuesAreStored) {
  const ColumnCase& c = GetParam();
  EXPECT_EQ(std::string(TypedValueKindName(ColumnValueKind(c.type))), TypedValueKindName(c.kind));
  EXPECT_EQ(IsLargeObjectColumn(c.type), c.largeObject);
  EXPECT_EQ(IsBinaryColumn(c.type), c.binary);
}

using K = TypedValue::Kind;
using T = TColumnType;
INSTANTIATE_TEST_SUITE_P(
    Types, ColumnTypeTest,
    ::testing::Values(ColumnCase{"VarText", T::VarText, K::Text, false, false},
                      ColumnCase{"TextBlob", T::TextBlob, K::Text, true, false},
                      ColumnCase{"Int32", T::Int32, K::Int64, false, false},
                      ColumnCase{"Int64", T::Int64, K::Int64, false, false},
                      ColumnCase{"Numeric", T::Numeric, K::Double, false, false},
                      ColumnCase{"Double", T::Double, K::Double, false, false},
                      ColumnCase{"Currency", T::Currency, K::Double, false, false},
                      ColumnCase{"Date", T::Date, K::DateTime, false, false},
                      ColumnCase{"DateTime", T::DateTime, K::DateTime, false, false},
                      ColumnCase{"Boolean", T::Boolean, K::Boolean, false, false},
                      ColumnCase{"VarBytes", T::VarBytes, K::Bytes, false, true},
                      ColumnCase{"Blob", T::Blob, K::Bytes, true, true},
                      ColumnCase{"Unknown", T::Unknown, K::Null, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
