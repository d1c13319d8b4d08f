#include "mongo/bson_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "mongo/bson_validate.h"
#include "support/ferretdb_server.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

std::string Hex(const std::string& bytes) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : bytes) {
    if (!s.empty()) s.push_back(' ');
    s.push_back(d[c >> 4]);
    s.push_back(d[c & 15]);
  }
  return s;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

std::vector<std::string> Keys(TBSONDocument& doc) {
  std::vector<std::string> keys;
  for (auto& p : doc.ToPairs()) keys.push_back(p.first);
  return keys;
}

TEST(BSONDocumentTest, RowsKeepFirstInsertionOrderAcrossLoads) {
  auto source = BuildBSON({"c", int32_t{3}, "a", int32_t{1}});
  std::string bytes = source->SaveToBytes();

  TBSONDocument reused;
  reused.Set_Item("b", TBSONValue(int32_t{2}));
  reused.Set_Item("a", TBSONValue(int32_t{0}));
  reused.Set_Item("c", TBSONValue(int32_t{0}));
  EXPECT_EQ(Keys(reused), (std::vector<std::string>{"b", "a", "c"}));
  reused.LoadFromBytes(bytes.data(), bytes.size());
  EXPECT_EQ(Keys(reused), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(reused.Get_Item("b").IsNull()) << "a key only an earlier load had is absent";
  EXPECT_EQ(reused.Get_Item("c").AsInt32(), 3);

  TBSONDocument fresh;
  fresh.LoadFromBytes(bytes.data(), bytes.size());
  EXPECT_EQ(Keys(fresh), (std::vector<std::string>{"c", "a"}));
  EXPECT_FALSE(fresh.IsDirty());
}

TEST(BSONDocumentTest, EmbeddedDocumentObjectsAreReusedByLoad) {
  auto source = BuildBSON({"sub", "[", "x", int32_t{1}, "]"});
  std::string bytes = source->SaveToBytes();
  TBSONDocument doc;
  doc.LoadFromBytes(bytes.data(), bytes.size());
  TBSONDocumentRef first = doc.Get_Item("sub").AsDocument();
  doc.LoadFromBytes(bytes.data(), bytes.size());
  EXPECT_EQ(doc.Get_Item("sub").AsDocument().get(), first.get());
  EXPECT_EQ(first->Get_Item("x").AsInt32(), 1);
}

TEST(BSONDocumentTest, NullsAreOmittedAtDocumentLevelAndKeptInArrays) {
  TBSONDocument doc;
  doc.Set_Item("gone", TBSONValue::Null());
  doc.Set_Item("list", TBSONValue(TBSONArray{TBSONValue::Null(), TBSONValue(TBSONDocumentRef())}));
  EXPECT_EQ(Hex(doc.SaveToBytes()),
            "16 00 00 00 04 6C 69 73 74 00 0B 00 00 00 0A 30 00 0A 31 00 00 00");
}

TEST(BSONDocumentTest, ClearEmptiesValuesAndSaveNamesTheKey) {
  TBSONDocument doc;
  doc.Set_Item("a", TBSONValue(int32_t{1}));
  doc.Clear();
  EXPECT_TRUE(doc.Get_Item("a").IsEmpty());
  try {
    doc.SaveToBytes();
    FAIL() << "saving an empty value must fail";
  } catch (const EBSONException& e) {
    EXPECT_STREQ(e.what(), "Unsupported variant type 0000 \"a\"");
  }
  doc.Set_Item("a", TBSONValue(int32_t{2}));
  EXPECT_NO_THROW(doc.SaveToBytes());
}

struct TextShapeCase {
  std::string text;
  std::string hex;  // the whole saved document {"k": text}
};

class BSONTextShapeTest : public ::testing::TestWithParam<TextShapeCase> {};

TEST_P(BSONTextShapeTest, SavesAsItsKindAndLoadsBack) {
  TBSONDocument doc;
  doc.Set_Item("k", TBSONValue(GetParam().text));
  std::string bytes = doc.SaveToBytes();
  EXPECT_EQ(Hex(bytes), GetParam().hex);
  TBSONDocument back;
  back.LoadFromBytes(bytes.data(), bytes.size());
  std::string expect = GetParam().text;
  if (IsObjectIdText(expect))
    for (size_t i = 10; i < 34; ++i) expect[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(expect[i])));
  EXPECT_EQ(back.Get_Item("k").AsText(), expect);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, BSONTextShapeTest,
    ::testing::Values(
        TextShapeCase{"ObjectID(\"5f0c6b3e2a1b4c5d6e7f8091\")",
                      "14 00 00 00 07 6B 00 5F 0C 6B 3E 2A 1B 4C 5D 6E 7F 80 91 00"},
        TextShapeCase{"ObjectID(\"5F0C6B3E2A1B4C5D6E7F8091\")",
                      "14 00 00 00 07 6B 00 5F 0C 6B 3E 2A 1B 4C 5D 6E 7F 80 91 00"},
        // Not an ObjectId: one character too many, or a digit that is not hexadecimal.
        TextShapeCase{"ObjectID(\"5f0c6b3e2a1b4c5d6e7f8091\"))",
                      "32 00 00 00 02 6B 00 26 00 00 00 4F 62 6A 65 63 74 49 44 28 22 35 66 30 63 36 62 33 65 32 61 31 "
                      "62 34 63 35 64 36 65 37 66 38 30 39 31 22 29 29 00 00"},
        TextShapeCase{"ObjectID(\"5f0c6b3e2a1b4c5d6e7f809g\")",
                      "31 00 00 00 02 6B 00 25 00 00 00 4F 62 6A 65 63 74 49 44 28 22 35 66 30 63 36 62 33 65 32 61 31 "
                      "62 34 63 35 64 36 65 37 66 38 30 39 67 22 29 00 00"},
        TextShapeCase{"{00112233-4455-6677-8899-AABBCCDDEEFF}",
                      "1D 00 00 00 05 6B 00 10 00 00 00 04 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00"},
        TextShapeCase{RegExPrefix + "/ab+c/i", "0F 00 00 00 0B 6B 00 61 62 2B 63 00 69 00 00"},
        TextShapeCase{RegExPrefix + "/a/b/", "0D 00 00 00 0B 6B 00 61 2F 62 00 00 00"},
        TextShapeCase{JavaScriptCodePrefix + "x=1", "10 00 00 00 0D 6B 00 04 00 00 00 78 3D 31 00 00"},
        TextShapeCase{"", "0D 00 00 00 02 6B 00 01 00 00 00 00 00"}));

TEST(BSONDocumentTest, EmptyDocumentAndMinimalLength) {
  TBSONDocument doc;
  EXPECT_EQ(Hex(doc.SaveToBytes()), "05 00 00 00 00");
  std::string four = Unhex("04 00 00 00 FF FF");
  TMemoryStream s(four.data(), four.size());
  doc.Set_Item("x", TBSONValue(int32_t{1}));
  doc.Load(s);
  EXPECT_EQ(doc.Count(), 0u);
  EXPECT_EQ(s.Position(), 4u) << "nothing past the declared length is read";
}

TEST(BSONDocumentTest, ValuesRoundTrip) {
  auto inner = BuildBSON({"z", "zz"});
  TBSONDocument doc;
  doc.Set_Item("i32", TBSONValue(int32_t{-7}));
  doc.Set_Item("i64", TBSONValue(int64_t{3000000000}));
  doc.Set_Item("dbl", TBSONValue(2.5));
  doc.Set_Item("bool", TBSONValue(true));
  doc.Set_Item("date", TBSONValue::DateTime(43861.5729166667));
  doc.Set_Item("text", TBSONValue("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"));
  doc.Set_Item("doc", TBSONValue(inner));
  doc.Set_Item("arr", TBSONValue(TBSONArray{TBSONValue(int32_t{1}), TBSONValue(TBSONArray{TBSONValue("n")}),
                                            TBSONValue(inner)}));
  doc.Set_Item("bin", TBSONValue::Binary(std::string("\x00\xFF", 2)));
  std::string bytes = doc.SaveToBytes();
  EXPECT_TRUE(ValidateBSON(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).ok);
  TBSONDocument back;
  back.LoadFromBytes(bytes.data(), bytes.size());
  EXPECT_EQ(back.SaveToBytes(), bytes);
  EXPECT_EQ(back.Get_Item("i64").Kind(), TBSONKind::Int64);
  EXPECT_EQ(DateTimeToUnixMs(back.Get_Item("date").AsDateTime()), DateTimeToUnixMs(43861.5729166667));
  EXPECT_EQ(back.Get_Item("arr").AsArray()[1].AsArray()[0].AsText(), "n");
}

// Elements a current server may return, which have no kind of their own: each loads
// and saves back unchanged.
TEST(BSONDocumentTest, ServerElementTypesLoadAndSaveUnchanged) {
  const char* elements[] = {
      "13 64 00 0F 00 00 00 00 00 00 00 00 00 00 00 00 00 3E 30",  // Decimal128 1.5
      "FF 6D 00",                                                   // MinKey
      "7F 6D 00",                                                   // MaxKey
      "06 75 00",                                                   // undefined
      "0C 70 00 02 00 00 00 61 00 5F 0C 6B 3E 2A 1B 4C 5D 6E 7F 80 91",  // DBPointer
      "0F 63 00 16 00 00 00 02 00 00 00 78 00 0C 00 00 00 10 79 00 01 00 00 00 00",  // code w/ scope
      "05 62 00 02 00 00 00 01 AB CD",  // binary, function
      "05 62 00 02 00 00 00 05 AB CD",  // binary, MD5
      "05 62 00 02 00 00 00 80 AB CD",  // binary, user defined
      "05 62 00 06 00 00 00 02 02 00 00 00 AB CD",  // binary, old
      "05 62 00 10 00 00 00 03 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF",  // legacy UUID
  };
  for (const char* e : elements) {
    std::string body = Unhex(e);
    std::string doc_bytes(4, '\0');
    doc_bytes += body;
    doc_bytes.push_back('\0');
    uint32_t n = static_cast<uint32_t>(doc_bytes.size());
    for (int i = 0; i < 4; ++i) doc_bytes[i] = static_cast<char>(n >> (8 * i));
    TBSONDocument doc;
    doc.LoadFromBytes(doc_bytes.data(), doc_bytes.size());
    EXPECT_EQ(Hex(doc.SaveToBytes()), Hex(doc_bytes)) << e;
  }
}

TEST(BSONDocumentTest, SymbolAndTimestampLoadAsTextAndInteger) {
  std::string bytes = Unhex("19 00 00 00 0E 73 00 02 00 00 00 78 00 11 74 00 01 00 00 00 02 00 00 00 00");
  TBSONDocument doc;
  doc.LoadFromBytes(bytes.data(), bytes.size());
  EXPECT_EQ(doc.Get_Item("s").AsText(), "x");
  EXPECT_EQ(doc.Get_Item("t").AsInt64(), (int64_t{2} << 32) | 1);
}

struct LoadFailureCase {
  const char* name;
  std::string hex;
  std::string message;
};

class BSONLoadFailureTest : public ::testing::TestWithParam<LoadFailureCase> {};

TEST_P(BSONLoadFailureTest, FailsWithItsMessage) {
  std::string bytes = Unhex(GetParam().hex);
  TBSONDocument doc;
  try {
    doc.LoadFromBytes(bytes.data(), bytes.size());
    FAIL() << "no failure";
  } catch (const EBSONException& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, BSONLoadFailureTest,
    ::testing::Values(
        LoadFailureCase{"ShortStream", "0C 00 00 00 10 61 00 01", "Unexpected end of stream"},
        LoadFailureCase{"NoLength", "05 00", "Unexpected end of stream"},
        LoadFailureCase{"PastDeclared", "08 00 00 00 10 61 00 01 00 00 00 00", "More BSON data than declared"},
        LoadFailureCase{"HugeString", "0E 00 00 00 02 61 00 FF FF FF 7F 78 00 00", "More BSON data than declared"},
        LoadFailureCase{"StringLongerThanStream", "F0 FF FF 7F 02 61 00 00 00 00 40 78 00 00",
                        "Unexpected end of stream"},
        LoadFailureCase{"CodeWithScopeGarbage",
                        "1E 00 00 00 0F 63 00 16 00 00 00 02 00 00 00 78 00 00 00 00 00 00 00 3E 30 FF 6D 00 00",
                        "Invalid BSON code with scope at offset 00000004"},
        LoadFailureCase{"NegativeLength", "FF FF FF FF 00", "More BSON data than declared"},
        LoadFailureCase{"EarlyEnd", "0A 00 00 00 00 00 00 00 00 00", "Less BSON data than declared"},
        LoadFailureCase{"ArrayOverrun", "14 00 00 00 04 61 00 05 00 00 00 10 30 00 01 00 00 00 00 00",
                        "More BSON array data than declared at offset 00000012"},
        LoadFailureCase{"StringTerminator", "0F 00 00 00 02 61 00 02 00 00 00 78 79 00 00",
                        "BSON string incorrectly terminated at offset 00000004"},
        LoadFailureCase{"BinarySubtype", "0F 00 00 00 05 61 00 01 00 00 00 10 00 00 00",
                        "Unknown BSON binary type 10 at offset 00000004"},
        LoadFailureCase{"UuidLength", "0F 00 00 00 05 61 00 01 00 00 00 04 00 00 00",
                        "Unexpected UUID length (1) at offset 00000004"},
        LoadFailureCase{"LegacyUuidLength", "0F 00 00 00 05 61 00 01 00 00 00 03 00 00 00",
                        "Unexpected UUID length (1) at offset 00000004"},
        LoadFailureCase{"ElementType", "08 00 00 00 14 61 00 00", "Unknown BSON element type 14 at offset 00000004"},
        LoadFailureCase{"ArrayKey", "14 00 00 00 04 61 00 0C 00 00 00 10 31 00 01 00 00 00 00 00",
                        "Unexpected BSON array index key: \"1\"<>\"0\" at offset 0000000B"}),
    [](const ::testing::TestParamInfo<LoadFailureCase>& i) { return std::string(i.param.name); });

TEST(BSONDocumentTest, DeepNestingFailsInsteadOfExhaustingTheStack) {
  // 200 nested documents {"a": {"a": ...}}.
  std::string bytes;
  std::string inner = Unhex("05 00 00 00 00");
  for (int i = 0; i < 200; ++i) {
    std::string doc(4, '\0');
    doc += std::string("\x03" "a\0", 3) + inner;
    doc.push_back('\0');
    uint32_t n = static_cast<uint32_t>(doc.size());
    for (int k = 0; k < 4; ++k) doc[k] = static_cast<char>(n >> (8 * k));
    inner = doc;
  }
  TBSONDocument doc;
  EXPECT_THROW(doc.LoadFromBytes(inner.data(), inner.size()), EBSONException);
  EXPECT_FALSE(ValidateBSON(reinterpret_cast<const uint8_t*>(inner.data()), inner.size()).ok);
}

class RefusingStream : public TStream {
 public:
  size_t Read(void*, size_t) override { return 0; }
  size_t Write(const void*, size_t count) override { return count > 2 ? 2 : count; }
  size_t Position() const override { return 0; }
  void Seek(size_t) override {}
  size_t Size() const override { return 0; }
};

TEST(BSONDocumentTest, SaveReportsAStreamThatRefusesBytes) {
  auto doc = BuildBSON({"a", int32_t{1}});
  RefusingStream s;
  try {
    doc->Save(s);
    FAIL();
  } catch (const EBSONException& e) {
    EXPECT_STREQ(e.what(), "Failed to write data to stream");
  }
}

TEST(BSONDocumentTest, UuidBinaryOfTheWrongLengthIsNotWritten) {
  auto doc = BuildBSON({"u", TBSONValue::Binary("abc", 4)});
  try {
    doc->SaveToBytes();
    FAIL();
  } catch (const EBSONException& e) {
    EXPECT_STREQ(e.what(), "Unexpected UUID length (3) \"u\"");
  }
}

TEST(BSONDocumentTest, KeysWithZeroBytesAreRefused) {
  TBSONDocument doc;
  doc.Set_Item(std::string("a\0b", 3), TBSONValue(int32_t{1}));
  EXPECT_THROW(doc.SaveToBytes(), EBSONException);
}

TEST(BSONDocumentTest, SelfContainingDocumentFailsToSave) {
  auto doc = TBSONDocument::Create();
  doc->Set_Item("self", TBSONValue(doc));
  EXPECT_THROW(doc->SaveToBytes(), EBSONException);
  doc->Set_Item("self", TBSONValue::Null());  // break the cycle for the leak checker
}

TEST(BuildBSONTest, BuildsNestedDocumentsAndReportsBadLists) {
  auto doc = BuildBSON({"insert", "c", "writeConcern", "[", "w", int32_t{1}, "]", "n", int32_t{2}});
  EXPECT_EQ(Keys(*doc), (std::vector<std::string>{"insert", "writeConcern", "n"}));
  EXPECT_EQ(doc->Get_Item("writeConcern").AsDocument()->Get_Item("w").AsInt32(), 1);
  try {
    BuildBSON({"a", int32_t{1}, "["});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "BSON builder: embedded document needs key at index 2");
  }
  try {
    BuildBSON({"a"});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "BSON builder: last key is missing value");
  }
  EXPECT_THROW(BuildBSON({"a", "[", "b", int32_t{1}}), std::runtime_error);
}

TEST(Decimal128Test, FormatsLikeTheDecimalString) {
  struct Case {
    uint64_t high, low;
    const char* text;
  } cases[] = {
      {0x3040000000000000ull, 0, "0"},          {0x303E000000000000ull, 15, "1.5"},
      {0xB03E000000000000ull, 15, "-1.5"},      {0x3046000000000000ull, 1, "1E+3"},
      {0x3034000000000000ull, 1234, "0.001234"}, {0x7C00000000000000ull, 0, "NaN"},
      {0xF800000000000000ull, 0, "-Infinity"},  {0x301E000000000000ull, 1, "1E-17"},
  };
  for (const Case& c : cases) {
    uint8_t b[16];
    for (int i = 0; i < 8; ++i) {
      b[i] = static_cast<uint8_t>(c.low >> (8 * i));
      b[8 + i] = static_cast<uint8_t>(c.high >> (8 * i));
    }
    EXPECT_EQ(Decimal128ToString(b), c.text);
  }
}

TEST(Decimal128Test, ReadsTheDecimalStringBack) {
  for (const char* text : {"0", "1.5", "-1.5", "1E+3", "0.001234", "NaN", "-Infinity", "Infinity", "1E-17",
                           "1234567890123456789012345678901234", "-0.0", "9.999999999999999999999999999999999E+6144",
                           "1E-6176"}) {
    uint8_t b[16];
    ASSERT_TRUE(Decimal128FromString(text, b)) << text;
    EXPECT_EQ(Decimal128ToString(b), text);
  }
  uint8_t b[16];
  ASSERT_TRUE(Decimal128FromString("1.50", b));
  EXPECT_EQ(Decimal128ToString(b), "1.50") << "trailing zeros are significant";
  EXPECT_FALSE(Decimal128FromString("12345678901234567890123456789012345", b)) << "35 digits";
  EXPECT_FALSE(Decimal128FromString("1E+7000", b));
  EXPECT_FALSE(Decimal128FromString("1.2.3", b));
  EXPECT_FALSE(Decimal128FromString("", b));
}

TEST(BSONValidateTest, ReportsTheFirstFault) {
  struct Case {
    const char* hex;
    bool ok;
    const char* fragment;
  } cases[] = {
      {"0C 00 00 00 10 61 00 01 00 00 00 00", true, ""},
      {"0C 00 00 00 10 61 00 01 00 00 00", false, "does not fit"},
      {"0D 00 00 00 02 61 00 01 00 00 00 78 00", false, "not terminated"},
      {"0E 00 00 00 02 61 00 02 00 00 00 FF 00 00", false, "UTF-8"},
      {"09 00 00 00 08 61 00 02 00", false, "boolean"},
      {"14 00 00 00 04 61 00 0C 00 00 00 10 31 00 01 00 00 00 00 00", false, "array key"},
      {"08 00 00 00 14 61 00 00", false, "unknown element type"},
  };
  for (const Case& c : cases) {
    std::string b = Unhex(c.hex);
    TBSONValidation v = ValidateBSON(reinterpret_cast<const uint8_t*>(b.data()), b.size());
    EXPECT_EQ(v.ok, c.ok) << c.hex;
    if (!c.ok) {
      EXPECT_NE(v.message.find(c.fragment), std::string::npos) << v.message;
    }
  }
  std::string dotted = Unhex("0E 00 00 00 10 61 2E 62 00 01 00 00 00 00");
  TBSONValidateOptions storage;
  storage.keys_for_storage = true;
  EXPECT_TRUE(ValidateBSON(reinterpret_cast<const uint8_t*>(dotted.data()), dotted.size()).ok);
  EXPECT_FALSE(ValidateBSON(reinterpret_cast<const uint8_t*>(dotted.data()), dotted.size(), storage).ok);
}

// The same documents encoded by Debian's python3-bson give the same bytes.
TEST(BSONDocumentTest, AgreesByteForByteWithPythonBson) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 not installed";
  testing::TempDir dir;
  std::string script = (dir / "encode.py").string();
  std::ofstream(script) << R"(
import datetime, sys, uuid
from bson import BSON, SON, Binary, Code, Int64, ObjectId, Regex
from bson.codec_options import CodecOptions
from bson.binary import UuidRepresentation
opts = CodecOptions(uuid_representation=UuidRepresentation.STANDARD)
docs = [
  SON([("i32", -7), ("i64", Int64(3000000000)), ("dbl", 2.5), ("t", True), ("f", False)]),
  SON([("text", "Gr\u00fc\u00dfe \u20ac \U0001D11E"), ("empty", "")]),
  SON([("when", datetime.datetime(2020, 1, 31, 13, 45, 10, 250000)),
       ("before1970", datetime.datetime(1899, 12, 30, 0, 0, 0))]),
  SON([("oid", ObjectId("5f0c6b3e2a1b4c5d6e7f8091")), ("re", Regex("ab+c", "i")), ("js", Code("x=1"))]),
  SON([("bin", Binary(b"\x00\x01\xff", 0)), ("uuid", uuid.UUID("00112233-4455-6677-8899-aabbccddeeff"))]),
  SON([("sub", SON([("a", 1), ("arr", [1, "two", None, 2.5, SON([("x", [])])])]))]),
]
with open(sys.argv[1], "w") as out:
  for d in docs:
    out.write(BSON.encode(d, codec_options=opts).hex() + "\n")
)";
  std::string out = (dir / "out.txt").string();
  ASSERT_EQ(testing::RunProgram({"/usr/bin/python3", script, out}), 0) << "python3-bson missing?";
  std::ifstream in(out);
  std::vector<std::string> expected;
  for (std::string line; std::getline(in, line);) expected.push_back(line);
  ASSERT_EQ(expected.size(), 6u);

  auto when = [](int y, int m, int d, int hh, int mi, int ss, int ms) {
    // Days since 1899-12-30 computed from a known anchor (2020-01-31 = 43861).
    (void)y;
    (void)m;
    (void)d;
    return 43861.0 + (hh * 3600000.0 + mi * 60000.0 + ss * 1000.0 + ms) / 86400000.0;
  };
  std::vector<TBSONDocumentRef> docs;
  docs.push_back(BuildBSON({"i32", int32_t{-7}, "i64", int64_t{3000000000}, "dbl", 2.5, "t", true, "f", false}));
  docs.push_back(BuildBSON({"text", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9D\x84\x9E", "empty", ""}));
  docs.push_back(BuildBSON({"when", TBSONValue::DateTime(when(2020, 1, 31, 13, 45, 10, 250)), "before1970",
                            TBSONValue::DateTime(0.0)}));
  docs.push_back(BuildBSON({"oid", "ObjectID(\"5f0c6b3e2a1b4c5d6e7f8091\")", "re", RegExPrefix + "/ab+c/i", "js",
                            JavaScriptCodePrefix + "x=1"}));
  docs.push_back(BuildBSON({"bin", TBSONValue::Binary(std::string("\x00\x01\xff", 3)), "uuid",
                            "{00112233-4455-6677-8899-AABBCCDDEEFF}"}));
  docs.push_back(BuildBSON({"sub", "[", "a", int32_t{1}, "arr",
                            TBSONValue(TBSONArray{TBSONValue(int32_t{1}), TBSONValue("two"), TBSONValue::Null(),
                                                  TBSONValue(2.5),
                                                  TBSONValue(BuildBSON({"x", TBSONValue(TBSONArray{})}))}),
                            "]"}));
  for (size_t i = 0; i < docs.size(); ++i) {
    std::string bytes = docs[i]->SaveToBytes();
    std::string hex;
    static const char d[] = "0123456789abcdef";
    for (unsigned char c : bytes) {
      hex.push_back(d[c >> 4]);
      hex.push_back(d[c & 15]);
    }
    EXPECT_EQ(hex, expected[i]) << "document " << i;
  }
}

}  // namespace
}  // namespace velmora
