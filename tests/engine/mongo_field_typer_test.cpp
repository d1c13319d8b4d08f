/*
 * Tests the Mongo field typer, which turns a record's column values into BSON fields. It detects
 * the types of text values, honours declared column kinds, and stores binary, typed and shaped
 * text values. It also renames fields, skips earlier columns whose name comes again, and counts
 * stored types in a dry run. The Typer helper runs the typer's store calls inside a BsonBuilder
 * document and loads the bytes into a TBSONDocument. Kind renders each item as text such as
 * "int64:12" for comparison.
 */
#include "engine/mongo_field_typer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "engine/bson_kind_text.h"
#include "engine/engine_error.h"
#include "mongo/bson_builder.h"
#include "mongo/bson_document.h"
#include "parsing/typed_value.h"

namespace velmora {
namespace {

using TColumnKind = TMongoFieldTyper::TColumnKind;

// A typer and the documents it types, one record at a time.
struct Typer {
  // settings is declared first so it exists when the typer is built from it. Changes made to it
  // later are seen by the typer's later calls, as the UseSourceTypes case shows.
  TMongoWriteSettings settings;
  TMongoFieldTyper typer{settings};

  explicit Typer(const std::vector<std::string>& fields) { typer.SetFieldNames(fields); }

  // Wraps the store calls between document begin and end, then loads the bytes so fields can be
  // read back by name.
  template <typename Store>
  TBSONDocumentRef Document(Store store) {
    BsonBuilder out;
    out.BeginDocument();
    store(out);
    out.EndDocument();
    auto doc = TBSONDocument::Create();
    doc->LoadFromBytes(out.Data(), out.Size());
    return doc;
  }
  // One record of text values (columns of a field named again later are left out).
  TBSONDocumentRef Text(const std::vector<std::string>& values) {
    return Document([&](BsonBuilder& out) {
      for (size_t i = 0; i < values.size(); ++i) {
        if (!typer.Skips(static_cast<int>(i))) typer.StoreText(out, static_cast<int>(i), values[i]);
      }
    });
  }
  // Each call builds a new document through the same typer, so detection state carries from one
  // value to the next; the sequence cases depend on this.
  std::string TextKind(const std::string& value) { return Kind(Text({value})->Get_Item(typer.Fields()[0])); }
};

// One field fed a sequence of values: what each becomes.
struct SequenceCase {
  const char* name;
  std::vector<std::string> values;
  std::vector<std::string> stored;
  int ownType;
};

class MongoFieldTyperDetectionTest : public ::testing::TestWithParam<SequenceCase> {};

// The first non-empty plain value fixes the field's kind. In IntegerMeetsFraction, "12" fixes
// int64; "12.5" and "x" keep their own types, counting 2; and "-3" is int64 again. After "12.5"
// fixes double, "12" becomes double 12. Wrapped values set their type themselves and add nothing
// to the count.
TEST_P(MongoFieldTyperDetectionTest, FirstPlainValueFixesTheField) {
  const SequenceCase& c = GetParam();
  Typer t({"f"});
  for (size_t k = 0; k < c.values.size(); ++k) {
    EXPECT_EQ(t.TextKind(c.values[k]), c.stored[k]) << "value " << k << " \"" << c.values[k] << "\"";
  }
  const auto counts = t.typer.OwnTypeCounts();
  EXPECT_EQ(counts.count("f") ? counts.at("f") : 0, c.ownType);
}

// Dates are milliseconds since the Unix epoch in UTC: 2020-01-31T10:00:00 gives 1580464800000.
// NumberLong keeps 9007199254740993 exact, a value past what a double holds exactly.
INSTANTIATE_TEST_SUITE_P(
    Values, MongoFieldTyperDetectionTest,
    ::testing::Values(
        SequenceCase{"IntegerMeetsFraction", {"12", "12.5", "x", "-3"}, {"int64:12", "double:12.5", "text:x", "int64:-3"}, 2},
        SequenceCase{"DoubleTakesIntegers", {"12.5", "12", "abc"}, {"double:12.5", "double:12", "text:abc"}, 1},
        SequenceCase{"Booleans", {"true", "TRUE", "False", "yes"}, {"bool:true", "bool:true", "bool:false", "text:yes"}, 1},
        SequenceCase{"IsoDateWithT", {"2020-01-31T10:00:00", "2020-02-01T00:00:00", "soon"},
                     {"date:1580464800000", "date:1580515200000", "text:soon"}, 1},
        SequenceCase{"DateWithoutTIsText", {"2020-01-31", "12"}, {"text:2020-01-31", "text:12"}, 0},
        SequenceCase{"EmptyLeavesKeyOut", {"", "7", ""}, {"absent", "int64:7", "absent"}, 0},
        SequenceCase{"BlankIsPlainText", {" ", "x"}, {"text: ", "text:x"}, 0},
        SequenceCase{"Wrappers", {"NumberInt(5)", "NumberLong(9007199254740993)", "NumberLong(2.5)", "[1,2]", "{\"a\":1}"},
                     {"int32:5", "int64:9007199254740993", "double:2.5", "array:2", "document"}, 0},
        SequenceCase{"IsoDateWrapper", {"ISODate(\"2020-01-31T10:00:00Z\")"}, {"date:1580464800000"}, 0},
        SequenceCase{"OtherNumberTextIsPlain", {"Number 9"}, {"text:Number 9"}, 0}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

// NumberInt refuses a fraction and 99999999999, which is outside the 32-bit range. NumberLong
// accepts fractions (2.5 became a double), so a non-number there is named as a floating point
// error. Malformed JSON and unreadable ISODate text only have to raise some exception.
TEST(MongoFieldTyperTest, RefusedValuesRaise) {
  struct Case {
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {"NumberInt(5.5)", "'5.5' is not a valid integer value"},
      {"NumberInt(99999999999)", "'99999999999' is not a valid integer value"},
      {"NumberLong(abc)", "'abc' is not a valid floating point value"},
  };
  for (const Case& c : cases) {
    Typer t({"f"});
    try {
      t.Text({c.value});
      ADD_FAILURE() << c.value << " was accepted";
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  Typer t({"f"});
  EXPECT_ANY_THROW(t.Text({"{not json}"}));
  EXPECT_ANY_THROW(t.Text({"ISODate(\"yesterday\")"}));
}

// '/' in a name becomes '_' and case is kept, so "a_b" and "A_B" stay distinct. With "x", "_id",
// "x", the _id column is noticed and column 0 is skipped for the later "x", whose "3" is stored.
TEST(MongoFieldTyperTest, FieldNamesAndLaterColumnsOfTheSameName) {
  Typer t({"a/b", "c", "A/B"});
  EXPECT_EQ(t.typer.Fields(), (std::vector<std::string>{"a_b", "c", "A_B"}));
  EXPECT_FALSE(t.typer.IdFromColumn());
  t.typer.SetFieldNames({"x", "_id", "x"});
  EXPECT_TRUE(t.typer.IdFromColumn());
  EXPECT_TRUE(t.typer.Skips(0));
  EXPECT_FALSE(t.typer.Skips(2));
  EXPECT_EQ(Kind(t.Text({"1", "2", "3"})->Get_Item("x")), "int64:3");
}

// Bytes are stored as binary whatever the column's declared type.
TEST(MongoFieldTyperTest, BinaryValuesInAnyColumn) {
  // StoreBinary reads hex text: "00FF41" becomes three bytes, and an empty value leaves the key
  // out, for a Text column and a Detect column alike.
  Typer t({"note", "expr"});
  t.typer.SetColumnKinds({TColumnKind::Text, TColumnKind::Detect});
  const TBSONDocumentRef doc = t.Document([&](BsonBuilder& out) {
    t.typer.StoreBinary(out, 0, "00FF41");
    t.typer.StoreBinary(out, 1, "");
  });
  EXPECT_EQ(Kind(doc->Get_Item("note")), "binary:3");
  EXPECT_EQ(doc->Get_Item("note").Bytes(), std::string("\x00\xFF\x41", 3));
  EXPECT_EQ(Kind(doc->Get_Item("expr")), "absent");
  // The same text as a text value stays text.
  EXPECT_EQ(t.TextKind("00FF41"), "text:00FF41");
  // Hex digits that are none: text, in the shapes of typed text.
  const TBSONDocumentRef guid = t.Document([&](BsonBuilder& out) {
    t.typer.StoreBinary(out, 0, "{00112233-4455-6677-8899-AABBCCDDEEFF}");
    t.typer.StoreBinary(out, 1, "xyz");
  });
  EXPECT_EQ(Kind(guid->Get_Item("note")), "text:{00112233-4455-6677-8899-AABBCCDDEEFF}");  // as the model reads a UUID
  EXPECT_EQ(guid->Get_Item("note").Kind(), TBSONKind::Text);
  EXPECT_EQ(Kind(guid->Get_Item("expr")), "text:xyz");
}

// The one place a source's declared type becomes the kind of its column.
TEST(MongoFieldTyperTest, KindOfDeclaredType) {
  // Int32 widens to Int64, Numeric and Currency become Double, Date and DateTime become Date, byte
  // types become Binary, and Unknown falls back to detection.
  struct Case {
    TColumnType type;
    TColumnKind kind;
  };
  const Case cases[] = {
      {TColumnType::VarText, TColumnKind::Text},     {TColumnType::TextBlob, TColumnKind::Text},
      {TColumnType::Int32, TColumnKind::Int64},      {TColumnType::Int64, TColumnKind::Int64},
      {TColumnType::Numeric, TColumnKind::Double},   {TColumnType::Double, TColumnKind::Double},
      {TColumnType::Currency, TColumnKind::Double},  {TColumnType::Boolean, TColumnKind::Boolean},
      {TColumnType::Date, TColumnKind::Date},        {TColumnType::DateTime, TColumnKind::Date},
      {TColumnType::VarBytes, TColumnKind::Binary},  {TColumnType::Blob, TColumnKind::Binary},
      {TColumnType::Unknown, TColumnKind::Detect},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TMongoFieldTyper::KindOfDeclaredType(c.type), c.kind) << static_cast<int>(c.type);
  }
}

// Text values of a declared column: stored as its kind when they read as it, else with
// their own type (counted, and named with the declared kind).
TEST(MongoFieldTyperTest, DeclaredKindsOfTextValues) {
  // Traced: in an Int64 column "1e3" is a number but not an integer, so it is stored as double
  // 1000. A Date column accepts a bare date as UTC midnight (1580428800000), milliseconds (.250)
  // and day.month.year. "2020-13-45" is no date and stays text, and Binary needs hex.
  struct Case {
    TColumnKind kind;
    const char* value;
    const char* stored;
  };
  const Case cases[] = {
      {TColumnKind::Text, "00123", "text:00123"},
      {TColumnKind::Int64, "42", "int64:42"},
      {TColumnKind::Int64, "1e3", "double:1000"},
      {TColumnKind::Int64, "x", "text:x"},
      {TColumnKind::Double, "3.5", "double:3.5"},
      {TColumnKind::Double, "-inf", "double:-inf"},
      {TColumnKind::Boolean, "Y", "bool:true"},
      {TColumnKind::Boolean, "0", "bool:false"},
      {TColumnKind::Date, "2020-01-31", "date:1580428800000"},
      {TColumnKind::Date, "2020-01-31 10:00:00.250", "date:1580464800250"},
      {TColumnKind::Date, "31.01.2020", "date:1580428800000"},
      {TColumnKind::Date, "2020-13-45", "text:2020-13-45"},
      {TColumnKind::Binary, "0AFF", "binary:2"},
      {TColumnKind::Binary, "zz", "text:zz"},
  };
  for (const Case& c : cases) {
    Typer t({"f"});
    t.typer.SetColumnKinds({c.kind});
    EXPECT_EQ(t.TextKind(c.value), c.stored) << c.value;
  }
  // With UseSourceTypes off the declared kind is ignored: ColumnKind reports Detect, and "00123"
  // is detected as int64 123, losing the zeros a Text column keeps.
  Typer off({"f"});
  off.settings.UseSourceTypes = false;
  off.typer.SetColumnKinds({TColumnKind::Text});
  EXPECT_EQ(off.typer.ColumnKind(0), TColumnKind::Detect);
  EXPECT_EQ(off.TextKind("00123"), "int64:123");
}

// Typed values: of their column's kind as they are, of another kind as their text.
TEST(MongoFieldTyperTest, TypedValues) {
  // Typed values matching their column's kind are stored as they are, with the Int64 exact past
  // double precision and Currency as a double. Only the Int64 in the Text column goes through the
  // text callback, so it runs once and gives "#7".
  Typer t({"n", "d", "ok", "day", "code"});
  t.typer.SetColumnKinds({TColumnKind::Int64, TColumnKind::Double, TColumnKind::Boolean, TColumnKind::Date,
                          TColumnKind::Text});
  TypedValue big;
  big.kind = TypedValue::Kind::Int64;
  big.integer = 9007199254740993;
  TypedValue price;
  price.kind = TypedValue::Kind::Currency;
  price.number = 12.25;
  TypedValue yes;
  yes.kind = TypedValue::Kind::Boolean;
  yes.boolean = true;
  TypedValue at;
  at.kind = TypedValue::Kind::DateTime;
  at.integer = 1580464800250;
  TypedValue seven;
  seven.kind = TypedValue::Kind::Int64;
  seven.integer = 7;
  int texts = 0;
  const TDataWriter::ValueTextFunction text = [&](int, const TypedValue& value, std::string& out) {
    ++texts;
    out = "#" + std::to_string(value.integer);
  };
  const TBSONDocumentRef doc = t.Document([&](BsonBuilder& out) {
    t.typer.StoreTyped(out, 0, big, text);
    t.typer.StoreTyped(out, 1, price, text);
    t.typer.StoreTyped(out, 2, yes, text);
    t.typer.StoreTyped(out, 3, at, text);
    t.typer.StoreTyped(out, 4, seven, text);
  });
  EXPECT_EQ(Kind(doc->Get_Item("n")), "int64:9007199254740993");
  EXPECT_EQ(Kind(doc->Get_Item("d")), "double:12.25");
  EXPECT_EQ(Kind(doc->Get_Item("ok")), "bool:true");
  EXPECT_EQ(Kind(doc->Get_Item("day")), "date:1580464800250");
  EXPECT_EQ(Kind(doc->Get_Item("code")), "text:#7");
  EXPECT_EQ(texts, 1);
}

// Text kept as text keeps the shapes the document model reads other types back in (a
// "{...}" value is read as JSON first: a GUID reaches this only as bytes that are no hex).
TEST(MongoFieldTyperTest, TypedTextShapes) {
  // BSON starts a document with a 4-byte length, so byte 4 is the first element's type: 0x05
  // binary, 0x07 ObjectId, 0x0D JavaScript code, 0x0B regex, 0x02 string. The full bytes must also
  // equal what the document model saves for the same text.
  struct Case {
    const char* name;
    std::string value;
    uint8_t type;
  };
  const Case cases[] = {
      {"Guid", "{00112233-4455-6677-8899-AABBCCDDEEFF}", 0x05},
      {"ObjectId", "ObjectID(\"651f0001aabbccddeeff0010\")", 0x07},
      {"Code", JavaScriptCodePrefix + "return 1;", 0x0D},
      {"Regex", RegExPrefix + "/^a/i", 0x0B},
      {"GuidWithoutBraces", "00112233-4455-6677-8899-AABBCCDDEEFF", 0x02},
      {"Plain", "ObjectID(1)", 0x02},
  };
  for (const Case& c : cases) {
    BsonBuilder out;
    out.BeginDocument();
    TMongoFieldTyper::AppendText(out, "f", c.value);
    out.EndDocument();
    EXPECT_EQ(out.Data()[4], c.type) << c.name;
    // As the document model saves the same text.
    auto model = TBSONDocument::Create();
    model->Set_Item("f", c.value);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), out.Size()), model->SaveToBytes()) << c.name;
  }
}

// A dry run keeps nulls (to count them) and counts the types each field would store.
TEST(MongoFieldTyperTest, DryRunCountsStoredTypes) {
  // In a dry run an empty value is stored as null so it can be counted: field a holds two int64
  // and one null, field b one null and two text. ClearStoredTypes empties every count.
  Typer t({"a", "b"});
  t.settings.DryRun = true;
  for (const auto& values : std::vector<std::vector<std::string>>{{"1", ""}, {"2", "x"}, {"", "y"}}) {
    t.typer.CountStoredTypes(*t.Text(values));
  }
  const std::map<std::string, std::map<std::string, long long>> expected = {
      {"a", {{BsonKindName(TBSONKind::Int64), 2}, {BsonKindName(TBSONKind::Null), 1}}},
      {"b", {{BsonKindName(TBSONKind::Null), 1}, {BsonKindName(TBSONKind::Text), 2}}}};
  EXPECT_EQ(t.typer.StoredTypes(), expected);
  t.typer.ClearStoredTypes();
  EXPECT_TRUE(t.typer.StoredTypes().empty());
}

}  // namespace
}  // namespace velmora
