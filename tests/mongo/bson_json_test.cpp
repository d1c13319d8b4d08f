/*
 * Checks the conversion between JSON text and BSON documents in both directions. JsonToBson and
 * JsonIntoBson parse relaxed JSON, shell forms such as ISODate and ObjectId, and extended JSON
 * wrappers into typed values. BsonToJson and BsonToShellJson write documents back, and several
 * tests feed one's output to the other to check a round trip. Parse failures are checked by their
 * full message text through DecodeError, which turns a thrown EJsonDecodeException into a string.
 * A document built by hand from raw bytes covers kinds that are loaded straight from BSON.
 */
#include "mongo/bson_json.h"

#include <gtest/gtest.h>

#include <cmath>

#include "parsing/date_time.h"

namespace velmora {
namespace {

// Returns the message of the EJsonDecodeException thrown for json, or a marker text when parsing
// succeeds, so a parameterized case compares one string; other exception types pass through to the
// test.
std::string DecodeError(const std::string& json) {
  try {
    JsonToBson(json);
  } catch (const EJsonDecodeException& e) {
    return e.what();
  }
  return "(no error)";
}

// Keys may be unquoted, blanks around tokens are skipped, and a comma before a closing brace or
// bracket is dropped; the output is compact JSON with no spaces.
TEST(JsonToBsonTest, ReadsBareNamesBlanksAndTrailingCommas) {
  EXPECT_EQ(BsonToJson(*JsonToBson(" { a : 1 } ")), "{\"a\":1}");
  EXPECT_EQ(BsonToJson(*JsonToBson("{\"a\":1,}")), "{\"a\":1}");
  EXPECT_EQ(BsonToJson(*JsonToBson("{\"a\":[1,2,],}")), "{\"a\":[1,2]}");
  EXPECT_EQ(BsonToJson(*JsonToBson("{}")), "{}");
}

TEST(JsonToBsonTest, NumbersTakeTheNarrowestKind) {
  // An integer literal becomes Int32 if it fits and Int64 otherwise, and a literal with an
  // exponent becomes Double: 127 is Int32, 3000000000 and -3000000000 exceed 32 bits and become
  // Int64, and 1.5e3 is the Double 1500.
  auto doc = JsonToBson("{i:127, l:3000000000, n:-3000000000, d:1.5e3, m:-2147483648, big:99999999999999999999}");
  EXPECT_EQ(doc->Get_Item("i").Kind(), TBSONKind::Int32);
  EXPECT_EQ(doc->Get_Item("i").AsInt32(), 127);
  EXPECT_EQ(doc->Get_Item("l").Kind(), TBSONKind::Int64);
  EXPECT_EQ(doc->Get_Item("l").AsInt64(), 3000000000);
  EXPECT_EQ(doc->Get_Item("n").AsInt64(), -3000000000);
  EXPECT_EQ(doc->Get_Item("d").Kind(), TBSONKind::Double);
  EXPECT_EQ(doc->Get_Item("d").AsDouble(), 1500.0);
  // The int32 minimum, -2147483648, is still expected to come back as Int64 rather than Int32.
  EXPECT_EQ(doc->Get_Item("m").Kind(), TBSONKind::Int64);
  // Beyond 64 bits the value is kept as a double instead of wrapping around.
  EXPECT_EQ(doc->Get_Item("big").Kind(), TBSONKind::Double);
  // 99999999999999999999 rounds to the nearest double, 1e20.
  EXPECT_DOUBLE_EQ(doc->Get_Item("big").AsDouble(), 1e20);
}

TEST(JsonToBsonTest, StringsAndEscapes) {
  auto doc = JsonToBson(R"({"s":"a\"b\/c\\d\b\f\n\r\t\u00e9\u20AC\ud834\udd1e"})");
  EXPECT_EQ(doc->Get_Item("s").AsText(), "a\"b/c\\d\b\f\n\r\t\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E");
}

TEST(JsonToBsonTest, ShellDates) {
  auto doc = JsonToBson(
      R"({a: ISODate("2020-01-31T13:45:10.250Z"), b: ISODate("2020-01-31"), c: ISODate("2020-01-31T13:45:10+02:00"),
          d: new Date(2020, 1, 31)})");
  // ISO text keeps the milliseconds and drops the trailing Z; a date with no time part reads as
  // midnight.
  EXPECT_EQ(DateTimeToIsoText(doc->Get_Item("a").AsDateTime()), "2020-01-31T13:45:10.250");
  EXPECT_EQ(DateTimeToIsoText(doc->Get_Item("b").AsDateTime()), "2020-01-31T00:00:00.000");
  // The offset names the instant, which is stored as UTC.
  EXPECT_EQ(DateTimeToIsoText(doc->Get_Item("c").AsDateTime()), "2020-01-31T11:45:10.000");
  // new Date(2020, 1, 31) reads its month argument 1 as January, so the result is January 31.
  EXPECT_EQ(DateTimeToIsoText(doc->Get_Item("d").AsDateTime()), "2020-01-31T00:00:00.000");
  EXPECT_EQ(doc->Get_Item("a").Kind(), TBSONKind::DateTime);
}

TEST(JsonToBsonTest, ExtendedJsonWrappers) {
  auto doc = JsonToBson(R"({
    "oid": {"$oid": "5F0C6B3E2A1B4C5D6E7F8091"},
    "date": {"$date": "2021-03-04T05:06:07.089Z"},
    "ms": {"$date": {"$numberLong": "0"}},
    "i": {"$numberInt": "7"}, "l": {"$numberLong": "7"}, "d": {"$numberDouble": "-Infinity"},
    "min": {"$minKey": 1}, "max": {"$maxKey": 1},
    "re": {"$regularExpression": {"pattern": "^a", "options": "i"}},
    "bin": {"$binary": {"base64": "AAH/", "subType": "80"}},
    "uuid": {"$binary": {"base64": "ABEiM0RVZneImaq7zN3u/w==", "subType": "04"}},
    "plain": {"$notAWrapper": 1},
    "reserved": {"$binary": {"base64": "AAH/", "subType": "25"}},
    "dec": {"$numberDecimal": "-12.345E+10"}
  })");
  // An $oid wrapper is stored as text in the ObjectID("...") form, with the hex digits lowercased.
  EXPECT_EQ(doc->Get_Item("oid").AsText(), "ObjectID(\"5f0c6b3e2a1b4c5d6e7f8091\")");
  EXPECT_EQ(DateTimeToIsoText(doc->Get_Item("date").AsDateTime()), "2021-03-04T05:06:07.089");
  // $date also accepts a nested $numberLong millisecond count; 0 gives the epoch.
  EXPECT_EQ(DateTimeToIsoText(doc->Get_Item("ms").AsDateTime()), "1970-01-01T00:00:00.000");
  EXPECT_EQ(doc->Get_Item("i").Kind(), TBSONKind::Int32);
  EXPECT_EQ(doc->Get_Item("l").Kind(), TBSONKind::Int64);
  EXPECT_TRUE(std::isinf(doc->Get_Item("d").AsDouble()));
  EXPECT_EQ(doc->Get_Item("min").RawType(), 0xFF);
  EXPECT_EQ(doc->Get_Item("max").RawType(), 0x7F);
  EXPECT_EQ(doc->Get_Item("re").AsText(), RegExPrefix + "/^a/i");
  EXPECT_EQ(doc->Get_Item("bin").Bytes(), std::string("\x00\x01\xff", 3));
  // The subType text is read as hex, so "80" gives BinarySubtype 0x80.
  EXPECT_EQ(doc->Get_Item("bin").BinarySubtype(), 0x80);
  // Subtype 04 is shown as braced, uppercase, hyphenated GUID text instead of raw bytes.
  EXPECT_EQ(doc->Get_Item("uuid").AsText(), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  // A $-key that is not a known wrapper leaves an ordinary embedded document.
  EXPECT_TRUE(doc->Get_Item("plain").IsDocument());
  EXPECT_TRUE(doc->Get_Item("reserved").IsDocument()) << "a reserved subtype is no binary value";
  EXPECT_EQ(doc->Get_Item("dec").RawType(), 0x13);
  // Decimal text is normalised to one digit before the point, so -12.345E+10 prints back as
  // -1.2345E+11.
  EXPECT_EQ(Decimal128ToString(reinterpret_cast<const uint8_t*>(doc->Get_Item("dec").Bytes().data())),
            "-1.2345E+11");
  // What BsonToJson writes for kinds without a plain JSON form reads back the same.
  std::string json = BsonToJson(*doc);
  EXPECT_EQ(BsonToJson(*JsonToBson(json)), json);
}

TEST(JsonIntoBsonTest, FillsAnExistingDocumentAndReusesEmbeddedOnes) {
  TBSONDocument doc;
  auto sub = BuildBSON({"y", int32_t{2}});
  doc.Set_Item("keep", TBSONValue("k"));
  doc.Set_Item("sub", TBSONValue(sub));
  std::string text = R"({"sub":{"x":1}} tail)";
  // JsonIntoBson merges into doc rather than replacing it: keep survives, and the document already
  // under sub is filled in place, so its pointer is unchanged and y stays before x. The return
  // value is the offset just past the closing brace. {"sub":{"x":1}} is 15 bytes, so parsing stops
  // before " tail" without raising the past-end error that JsonToBson gives.
  size_t end = JsonIntoBson(text, doc);
  EXPECT_EQ(end, 15u);
  EXPECT_EQ(doc.Get_Item("sub").AsDocument().get(), sub.get());
  EXPECT_EQ(BsonToJson(doc), "{\"keep\":\"k\",\"sub\":{\"y\":2,\"x\":1}}");
}

TEST(JsonIntoBsonTest, LaterMemberReplacesValueButKeepsPosition) {
  // A repeated key overwrites the earlier value in its original slot, so a ends up as 3 but stays
  // first.
  auto doc = JsonToBson(R"({"a":1,"b":2,"a":3,"n":null})");
  EXPECT_EQ(BsonToJson(*doc), "{\"a\":3,\"b\":2,\"n\":null}");
  // The size is 4 length bytes plus 1 terminator. Each int32 member adds 1 type byte, 2 key bytes
  // with the terminator and 4 value bytes, 7 in all, and only a and b are written.
  EXPECT_EQ(doc->SaveToBytes().size(), 5u + 2 * 7u) << "null members are not saved";
}

// One decode failure case: name labels the generated test, json is the input and message is the
// full expected error text.
struct DecodeFailure {
  const char* name;
  std::string json;
  std::string message;
};

class JsonDecodeFailureTest : public ::testing::TestWithParam<DecodeFailure> {};

TEST_P(JsonDecodeFailureTest, FailsWithMessageAndContext) { EXPECT_EQ(DecodeError(GetParam().json), GetParam().message); }

// Messages give a 1-based position after # and a window of the input with the failing character
// between >>> and <<<. The window starts with ... when it is cut, and in {a 1} the value 1 sits at
// position 4. Unclosed input reports how many objects or arrays are still open, and an open string
// is not counted. Trailing data reports its position in UTF-16 units, so the four-byte character
// in PastEndUtf16 counts as two and x lands at #9, as in the ASCII case.
INSTANTIATE_TEST_SUITE_P(
    Messages, JsonDecodeFailureTest,
    ::testing::Values(
        DecodeFailure{"NotObject", "[1]", "JSON doesn't define an object, \"{\" expected.\r\n(#1)\" >>> [ <<< 1]\""},
        DecodeFailure{"True", "{\"a\": tru}", "JSON true misspelled\r\n(#10)\"...\"a\": tru >>> } <<< \""},
        DecodeFailure{"False", "{a:fals}", "JSON false misspelled\r\n(#8)\"{a:fals >>> } <<< \""},
        DecodeFailure{"Null", "{a:nul}", "JSON null misspelled\r\n(#7)\"{a:nul >>> } <<< \""},
        DecodeFailure{"Date", "{a:new Dote(1)}", "JSON Date misspelled\r\n(#9)\"{a:new D >>> o <<< te(1)}\""},
        DecodeFailure{"IsoDate", "{a:ISODate(1)}", "JSON ISODate misspelled\r\n(#12)\"...ISODate( >>> 1 <<< )}\""},
        DecodeFailure{"ObjectId", "{a:ObjectIx(1)}", "JSON ObjectId misspelled\r\n(#11)\"...:ObjectI >>> x <<< (1)}\""},
        DecodeFailure{"ObjectIdDigits", "{a:ObjectId(\"12\")}",
                      "JSON ObjectId needs 24 hexadecimal digits\r\n(#18)\"...Id(\"12\") >>> } <<< \""},
        DecodeFailure{"Colon", "{a 1}", "JSON key, value not separated by colon\r\n(#4)\"{a  >>> 1 <<< }\""},
        DecodeFailure{"Comma", "{\"a\":[1,{\"b\":2}}",
                      "JSON element not delimited by comma\r\n(#16)\"...,{\"b\":2} >>> } <<< \""},
        DecodeFailure{"Value", "{a:@}", "JSON Unrecognized value type\r\n(#4)\"{a: >>> @ <<< }\""},
        DecodeFailure{"Escape", "{a:\"\\x\"}", "JSON Unknown escape sequence\r\n(#6)\"{a:\"\\ >>> x <<< \"}\""},
        DecodeFailure{"UnicodeEscape", "{a:\"\\u12G4\"}", "JSON Invalid espace sequence\r\n(#9)\"{a:\"\\u12 >>> G <<< 4\"}\""},
        DecodeFailure{"NotClosed", "{\"a\":[1,2", "JSON with 2 objects or arrays not closed"},
        DecodeFailure{"StringNotClosed", "{\"a\":\"abc", "JSON with 1 objects or arrays not closed"},
        DecodeFailure{"PastEnd", "{\"a\":1} x", "JSON with unexpected data past end #9"},
        DecodeFailure{"PastEndUtf16", "{\"\xF0\x9D\x84\x9E\":1}x", "JSON with unexpected data past end #9"},
        DecodeFailure{"Float", "{a:1e+-5}", "'1e+-5' is not a valid floating point value"}),
    [](const ::testing::TestParamInfo<DecodeFailure>& i) { return std::string(i.param.name); });

// Dates that parse but do not exist, such as February 30 or month 13, raise the date module's
// EDateConvertError rather than a JSON decode error.
TEST(JsonToBsonTest, UnreadableDatesFailWithTheDateError) {
  EXPECT_THROW(JsonToBson(R"({a: ISODate("2020-02-30")})"), EDateConvertError);
  EXPECT_THROW(JsonToBson(R"({a: new Date(2020, 13, 1)})"), EDateConvertError);
}

TEST(JsonToBsonTest, DeepNestingFailsCleanly) {
  // 5000 nested arrays must end in EJsonDecodeException, so the parser limits nesting depth below
  // that.
  std::string deep = "{a:" + std::string(5000, '[') + std::string(5000, ']') + "}";
  EXPECT_THROW(JsonToBson(deep), EJsonDecodeException);
}

TEST(BsonToJsonTest, WritesEveryKind) {
  TBSONDocument doc;
  doc.Set_Item("k", TBSONValue("a/b\x01\"\\"));
  doc.Set_Item("date", TBSONValue::DateTime(44259.212582048611));  // 2021-03-04 05:06:07.089
  doc.Set_Item("i", TBSONValue(int32_t{-1}));
  doc.Set_Item("l", TBSONValue(int64_t{1} << 40));
  doc.Set_Item("d", TBSONValue(0.1));
  doc.Set_Item("third", TBSONValue(1.0 / 3));
  doc.Set_Item("b", TBSONValue(false));
  doc.Set_Item("n", TBSONValue::Null());
  doc.Set_Item("none", TBSONValue(TBSONDocumentRef()));
  doc.Set_Item("bin", TBSONValue::Binary(std::string("\x00\xFF", 2)));
  doc.Set_Item("arr", TBSONValue(TBSONArray{TBSONValue(int32_t{1}), TBSONValue(BuildBSON({"x", "y"}))}));
  EXPECT_EQ(BsonToJson(doc),
            "{\"k\":\"a\\/b\\u0001\\\"\\\\\",\"date\":\"2021-03-04T05:06:07.089\",\"i\":-1,\"l\":1099511627776,"
            "\"d\":0.1,\"third\":0.33333333333333331,\"b\":false,\"n\":null,\"none\":null,\"bin\":[0,255],"
            "\"arr\":[1,{\"x\":\"y\"}]}");
}

// The text shown to a person: object ids and dates unquoted in the shell's
// notation, nested ones too, and read back to the same kinds and values.
TEST(BsonToShellJsonTest, ObjectIdsAndDatesUnquotedAndReadBack) {
  TBSONDocument doc;
  doc.Set_Item("_id", TBSONValue("ObjectID(\"5f0c1a2b3c4d5e6f70819203\")"));
  doc.Set_Item("date", TBSONValue::DateTime(44259.212582048611));
  doc.Set_Item("text", TBSONValue("ObjectID(\"not an id\")"));
  doc.Set_Item("arr", TBSONValue(TBSONArray{TBSONValue::DateTime(44259.0)}));
  const std::string shown = BsonToShellJson(doc);
  // Only text that is a well-formed ObjectID with 24 hex digits is unquoted, while the "not an id"
  // text stays a quoted, escaped string. Dates become ISODate(...) with a Z, including those
  // inside arrays.
  EXPECT_EQ(shown,
            "{\"_id\":ObjectID(\"5f0c1a2b3c4d5e6f70819203\"),\"date\":ISODate(\"2021-03-04T05:06:07.089Z\"),"
            "\"text\":\"ObjectID(\\\"not an id\\\")\",\"arr\":[ISODate(\"2021-03-04T00:00:00.000Z\")]}");
  // IndentJson adds a space after each colon and keeps the unquoted ObjectID intact.
  EXPECT_NE(IndentJson(shown).find("\"_id\": ObjectID(\"5f0c"), std::string::npos) << IndentJson(shown);
  // The comparison goes through BsonToJson because the shell text itself is not plain JSON; it
  // checks that kinds and values survive the trip.
  EXPECT_EQ(BsonToJson(*JsonToBson(shown)), BsonToJson(doc));
  // ObjectId spelled as in the shell is stored in the same ObjectID text form.
  EXPECT_EQ(JsonToBson(R"({a: ObjectId("5f0c1a2b3c4d5e6f70819203")})")->Get_Item("a").AsText(),
            "ObjectID(\"5f0c1a2b3c4d5e6f70819203\")");
  EXPECT_EQ(BsonValueToShellJson(TBSONValue("plain")), "\"plain\"");
}

TEST(BsonToJsonTest, EmptyValueNamesItsPath) {
  auto inner = BuildBSON({"b", int32_t{1}});
  TBSONDocument doc;
  doc.Set_Item("a", TBSONValue(TBSONArray{TBSONValue(int32_t{0}), TBSONValue(inner)}));
  // The array holds the same document as inner, so clearing it afterwards is seen through doc. The
  // encoder then meets b with an empty value and names the path to it: member a, array index 1,
  // key b.
  inner->Clear();
  try {
    BsonToJson(doc);
    FAIL();
  } catch (const EJsonEncodeException& e) {
    EXPECT_STREQ(e.what(), "Unsupported variant type 0000 \"a\" #1 \"b\"");
  }
}

TEST(BsonToJsonTest, ServerKindsUseExtendedJson) {
  // Raw BSON is built by hand: 4 size bytes, then two elements, each a type byte, a name with its
  // terminator and a value, then the closing zero byte.
  std::string bytes(4, '\0');
  bytes += std::string("\x13" "d\0", 3) + std::string("\x0F\0\0\0\0\0\0\0\0\0\0\0\0\0\x3E\x30", 16);
  bytes += std::string("\xFF" "m\0", 3);
  bytes.push_back('\0');
  // The total is 4 + 19 + 3 + 1 = 27, which fits in the low byte, so the other size bytes stay
  // zero.
  bytes[0] = static_cast<char>(bytes.size());
  TBSONDocument doc;
  doc.LoadFromBytes(bytes.data(), bytes.size());
  // Kinds with no plain JSON form come out as extended JSON wrappers.
  EXPECT_EQ(BsonToJson(doc), "{\"d\":{\"$numberDecimal\":\"1.5\"},\"m\":{\"$minKey\":1}}");
}

}  // namespace
}  // namespace velmora
