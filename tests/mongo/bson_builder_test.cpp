#include "mongo/bson_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "mongo/bson_document.h"
#include "mongo/bson_json.h"
#include "mongo/bson_validate.h"

namespace velmora {
namespace {

std::string Bytes(const BsonBuilder& b, size_t i = 0) {
  return std::string(reinterpret_cast<const char*>(b.Data()) + b.DocumentOffset(i), b.DocumentSize(i));
}

TBSONValue Array(std::vector<TBSONValue> items) { return TBSONValue(std::move(items)); }

const uint8_t kOid[12] = {0x65, 0x1f, 0x00, 0x01, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00, 0x10};
const std::string kBlob("\x00\x01\xff\x7f" "abc", 7);

std::string Decimal(const char* text) {
  uint8_t d[16];
  EXPECT_TRUE(Decimal128FromString(text, d));
  return std::string(reinterpret_cast<const char*>(d), 16);
}

// One document written with the builder and the same document as an object.
struct SameBytesCase {
  const char* name;
  std::function<void(BsonBuilder&)> build;
  std::function<TBSONDocumentRef()> object;
};

class BuilderMatchesDocument : public ::testing::TestWithParam<SameBytesCase> {};

TEST_P(BuilderMatchesDocument, ByteForByteAndThroughJson) {
  BsonBuilder b;
  b.BeginDocument();
  GetParam().build(b);
  b.EndDocument();
  ASSERT_EQ(b.Depth(), 0u);
  ASSERT_EQ(b.DocumentCount(), 1u);
  const std::string built = Bytes(b);
  TBSONDocumentRef object = GetParam().object();
  EXPECT_EQ(built, object->SaveToBytes());
  EXPECT_TRUE(ValidateBSON(b.Data(), b.Size()).ok);

  // As JSON text it reads like the object, and that text reads back to the same text.
  TBSONDocument loaded;
  loaded.LoadFromBytes(built.data(), built.size());
  const std::string json = BsonToJson(loaded);
  EXPECT_EQ(json, BsonToJson(*object));
  EXPECT_EQ(BsonToJson(*JsonToBson(json)), json);
}

const SameBytesCase kSameBytes[] = {
    {"Int32",
     [](BsonBuilder& b) {
       b.AppendInt32("a", 1);
       b.AppendInt32("min", std::numeric_limits<int32_t>::min());
     },
     [] { return BuildBSON({"a", int32_t{1}, "min", std::numeric_limits<int32_t>::min()}); }},
    {"Int64",
     [](BsonBuilder& b) {
       b.AppendInt64("max", std::numeric_limits<int64_t>::max());
       b.AppendInt64("neg", -1);
     },
     [] { return BuildBSON({"max", std::numeric_limits<int64_t>::max(), "neg", int64_t{-1}}); }},
    {"Double",
     [](BsonBuilder& b) {
       b.AppendDouble("half", 0.5);
       b.AppendDouble("inf", -std::numeric_limits<double>::infinity());
       b.AppendDouble("nan", std::numeric_limits<double>::quiet_NaN());
       b.AppendDouble("tiny", 4.9e-324);
     },
     [] {
       return BuildBSON({"half", 0.5, "inf", -std::numeric_limits<double>::infinity(), "nan",
                         std::numeric_limits<double>::quiet_NaN(), "tiny", 4.9e-324});
     }},
    {"Bool",
     [](BsonBuilder& b) {
       b.AppendBool("t", true);
       b.AppendBool("f", false);
     },
     [] { return BuildBSON({"t", true, "f", false}); }},
    {"Utf8",
     [](BsonBuilder& b) {
       b.AppendUtf8("empty", "");
       b.AppendUtf8("text", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
       b.AppendUtf8("long", std::string(300, 'x'));
       b.AppendUtf8("quote", "a\"b\\c\n");
     },
     [] {
       return BuildBSON({"empty", "", "text", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", "long", std::string(300, 'x'),
                         "quote", "a\"b\\c\n"});
     }},
    {"Binary",
     [](BsonBuilder& b) {
       b.AppendBinary("generic", kBlob.data(), kBlob.size());
       b.AppendBinary("empty", "", 0);
       b.AppendBinary("user", "xy", 2, 0x80);
     },
     [] {
       return BuildBSON({"generic", TBSONValue::Binary(kBlob), "empty", TBSONValue::Binary(""), "user",
                         TBSONValue::Binary("xy", 0x80)});
     }},
    {"DateTimeBefore1970AndAfter2038",
     [](BsonBuilder& b) {
       b.AppendDateTime("epoch", 0);
       b.AppendDateTime("before", -86400000LL * 365 - 1234);
       b.AppendDateTime("after", 4102444800123LL);
       b.AppendDateTime("year1", -62135596800000LL);
     },
     [] {
       return BuildBSON({"epoch", TBSONValue::DateTime(UnixMsToDateTime(0)), "before",
                         TBSONValue::DateTime(UnixMsToDateTime(-86400000LL * 365 - 1234)), "after",
                         TBSONValue::DateTime(UnixMsToDateTime(4102444800123LL)), "year1",
                         TBSONValue::DateTime(UnixMsToDateTime(-62135596800000LL))});
     }},
    {"JavaScriptAndRegex",
     [](BsonBuilder& b) {
       b.AppendJavaScript("code", "return 1;");
       b.AppendRegex("re", "^a/b$", "i");
       b.AppendRegex("plain", "x", "");
     },
     [] {
       return BuildBSON({"code", JavaScriptCodePrefix + "return 1;", "re", RegExPrefix + "/^a/b$/i", "plain",
                         RegExPrefix + "/x/"});
     }},
    {"ElementBytesOfAnotherDocument",
     [](BsonBuilder& b) {
       BsonBuilder other;
       other.BeginDocument();
       other.AppendUtf8("name", "Ann");
       other.AppendInt64("n", 7);
       other.EndDocument();
       // The "n" element: type, key "n", 8 bytes of value; then "name" the same way.
       const uint8_t* data = other.Data();
       const size_t name = 4;
       const size_t n = name + 1 + 5 + 4 + 4;
       b.AppendElementBytes(data + n, 1 + 2 + 8);
       b.AppendElementBytes(data + name, n - name);
     },
     [] { return BuildBSON({"n", int64_t{7}, "name", "Ann"}); }},
    {"NullsInAnArray",
     [](BsonBuilder& b) {
       b.BeginArray("list");
       b.AppendNull();
       b.AppendInt32(2);
       b.AppendNull();
       b.EndArray();
     },
     [] {
       return BuildBSON({"list", Array({TBSONValue::Null(), TBSONValue(int32_t{2}), TBSONValue::Null()})});
     }},
    {"Decimal128AndObjectId",
     [](BsonBuilder& b) {
       const std::string d = Decimal("-12345.6789");
       b.AppendDecimal128("price", reinterpret_cast<const uint8_t*>(d.data()));
       b.AppendObjectId("_id", kOid);
     },
     [] { return BuildBSON({"price", TBSONValue::Raw(0x13, Decimal("-12345.6789")), "_id", ObjectIdText(kOid)}); }},
    {"EmptyDocumentAndArray",
     [](BsonBuilder& b) {
       b.BeginDocument("d");
       b.EndDocument();
       b.BeginArray("a");
       b.EndArray();
     },
     [] { return BuildBSON({"d", TBSONValue(TBSONDocument::Create()), "a", Array({})}); }},
    {"NestedDocumentsAndArrays",
     [](BsonBuilder& b) {
       b.AppendInt32("_id", 7);
       b.BeginDocument("customer");
       b.AppendUtf8("name", "Ann");
       b.BeginDocument("address");
       b.AppendUtf8("city", "Oslo");
       b.EndDocument();
       b.EndDocument();
       b.BeginArray("lines");
       for (int i = 0; i < 12; ++i) {
         b.BeginDocument();
         b.AppendInt64("qty", i);
         b.BeginArray("tags");
         b.AppendUtf8("x");
         b.BeginArray();
         b.AppendBool(true);
         b.EndArray();
         b.EndArray();
         b.EndDocument();
       }
       b.EndArray();
       b.AppendDouble("total", 12.5);
     },
     [] {
       std::vector<TBSONValue> lines;
       for (int i = 0; i < 12; ++i)
         lines.emplace_back(BuildBSON(
             {"qty", int64_t{i}, "tags", Array({TBSONValue("x"), Array({TBSONValue(true)})})}));
       return BuildBSON({"_id", int32_t{7}, "customer", "[", "name", "Ann", "address", "[", "city", "Oslo", "]", "]",
                         "lines", Array(std::move(lines)), "total", 12.5});
     }},
    {"EmbeddedFromEncodedBytesAndFromAnObject",
     [](BsonBuilder& b) {
       const std::string inner = BuildBSON({"k", int32_t{1}})->SaveToBytes();
       b.AppendDocumentBytes("raw", inner.data(), inner.size());
       auto object = BuildBSON({"v", "w"});
       b.AppendDocument("object", *object);
       b.BeginArray("list");
       b.AppendDocumentBytes(inner.data(), inner.size());
       b.EndArray();
     },
     [] {
       return BuildBSON({"raw", "[", "k", int32_t{1}, "]", "object", "[", "v", "w", "]", "list",
                         Array({TBSONValue(BuildBSON({"k", int32_t{1}}))})});
     }},
};

INSTANTIATE_TEST_SUITE_P(Kinds, BuilderMatchesDocument, ::testing::ValuesIn(kSameBytes),
                         [](const ::testing::TestParamInfo<SameBytesCase>& i) { return std::string(i.param.name); });

TEST(BsonBuilderTest, NullInADocumentIsWrittenAndReadsBackAsNull) {
  // A document object leaves a null member out; the builder writes what it is given.
  BsonBuilder b;
  b.BeginDocument();
  b.AppendNull("gone");
  b.AppendInt32("x", 1);
  b.EndDocument();
  TBSONDocument loaded;
  loaded.LoadFromBytes(b.Data(), b.Size());
  EXPECT_TRUE(loaded.Contains("gone"));
  EXPECT_TRUE(loaded.Get_Item("gone").IsNull());
  EXPECT_EQ(BsonToJson(loaded), "{\"gone\":null,\"x\":1}");
}

TEST(BsonBuilderTest, ConsecutiveDocumentsKeepTheirOffsets) {
  BsonBuilder b;
  std::string expected;
  for (int i = 0; i < 3; ++i) {
    b.BeginDocument();
    b.AppendInt32("_id", i);
    b.AppendUtf8("s", std::string(static_cast<size_t>(i), 'a'));
    b.EndDocument();
    expected += BuildBSON({"_id", int32_t{i}, "s", std::string(static_cast<size_t>(i), 'a')})->SaveToBytes();
  }
  auto object = BuildBSON({"_id", int32_t{3}});
  b.AppendTopLevel(*object);
  expected += object->SaveToBytes();
  ASSERT_EQ(b.DocumentCount(), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.Data()), b.Size()), expected);
  size_t at = 0;
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(b.DocumentOffset(i), at);
    at += b.DocumentSize(i);
  }
  EXPECT_EQ(at, b.Size());

  // A document given up half-way leaves the complete ones as they were.
  b.BeginDocument();
  b.AppendInt32("_id", 4);
  b.BeginArray("half");
  EXPECT_EQ(b.DocumentCount(), 4u);
  b.CancelDocument();
  EXPECT_EQ(b.Depth(), 0u);
  EXPECT_EQ(b.DocumentCount(), 4u);
  EXPECT_EQ(b.Size(), expected.size());
  b.Clear();
  EXPECT_EQ(b.DocumentCount(), 0u);
  EXPECT_EQ(b.Size(), 0u);
}

struct MisuseCase {
  const char* name;
  std::function<void(BsonBuilder&)> steps;
  const char* message;
};

class BuilderRefuses : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(BuilderRefuses, WithAMessage) {
  BsonBuilder b;
  try {
    GetParam().steps(b);
    FAIL() << "accepted";
  } catch (const EBSONException& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

const MisuseCase kMisuses[] = {
    {"KeyWithAZeroByte",
     [](BsonBuilder& b) {
       b.BeginDocument();
       b.AppendInt32(std::string_view("ab\0c", 4), 1);
     },
     "BSON key contains a zero byte: \"ab\""},
    {"ElementOutsideADocument", [](BsonBuilder& b) { b.AppendInt32("a", 1); },
     "BSON element \"a\" outside a document"},
    {"ElementWithoutAKeyInADocument",
     [](BsonBuilder& b) {
       b.BeginDocument();
       b.AppendInt32(1);
     },
     "BSON element without a key outside an array"},
    {"EndDocumentClosingAnArray",
     [](BsonBuilder& b) {
       b.BeginDocument();
       b.BeginArray("a");
       b.EndDocument();
     },
     "EndDocument without an open document"},
    {"EndArrayWithoutOne", [](BsonBuilder& b) { b.EndArray(); }, "EndArray without an open array"},
    {"BytesThatAreNoDocument",
     [](BsonBuilder& b) {
       b.BeginDocument();
       b.AppendDocumentBytes("d", "\x06\x00\x00\x00\x00", 5);
     },
     "Encoded BSON document of 5 bytes is not framed by its length"},
    {"UuidOfTheWrongLength",
     [](BsonBuilder& b) {
       b.BeginDocument();
       b.AppendBinary("u", "abc", 3, 0x04);
     },
     "Unexpected UUID length (3)"},
    {"RegexWithAZeroByte",
     [](BsonBuilder& b) {
       b.BeginDocument();
       b.AppendRegex("re", std::string_view("a\0b", 3), "");
     },
     "BSON regular expression contains a zero byte: \"a\""},
    {"ElementBytesInAnArray",
     [](BsonBuilder& b) {
       b.BeginDocument();
       b.BeginArray("a");
       b.AppendElementBytes("\x0A" "k", 3);
     },
     "BSON element bytes outside a document"},
    {"NestingTooDeep",
     [](BsonBuilder& b) {
       b.BeginDocument();
       for (int i = 0; i < 200; ++i) b.BeginDocument("d");
     },
     "BSON nesting too deep"},
};

INSTANTIATE_TEST_SUITE_P(Misuses, BuilderRefuses, ::testing::ValuesIn(kMisuses),
                         [](const ::testing::TestParamInfo<MisuseCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace velmora
