/*
 * Tests for TConvertTypeOptions. They cover splitting a convert type into source and destination
 * types at the first "To", the shape that follows from which side names a set, ItemTypeOf, and the
 * text, equality and copy behaviour. They also cover saving and loading the four keys, and
 * FromSessionFile, which picks a section in a session file and reads the types from it, or returns
 * null when it cannot.
 */
#include "session/convert_type_options.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace velmora {
namespace {

struct SplitCase {
  const char* convertType;
  const char* source;
  const char* dest;
  ConvertShape kind;
};

class ConvertTypeSplitTest : public ::testing::TestWithParam<SplitCase> {};

// Built from the convert type alone, which leaves SourceStoreType empty.
TEST_P(ConvertTypeSplitTest, SplitAtFirstToAndKindFromSet) {
  const auto options = TConvertTypeOptions::FromConvertType(GetParam().convertType);
  EXPECT_EQ(options->ConvertType, GetParam().convertType);
  EXPECT_EQ(options->SourceType, GetParam().source);
  EXPECT_EQ(options->DestType, GetParam().dest);
  EXPECT_EQ(options->SourceStoreType, "");
  EXPECT_EQ(options->Shape(), GetParam().kind);
}

// "TableToTotal" splits at its first "To" into "Table" and "Total". A single source into a
// collection set has shape None, and a text with no "To" gives empty parts and OneToOne.
INSTANTIATE_TEST_SUITE_P(
    Types, ConvertTypeSplitTest,
    ::testing::Values(SplitCase{"TableToMongoCollection", "Table", "MongoCollection", ConvertShape::OneToOne},
                      SplitCase{"QueryToMongoCollection", "Query", "MongoCollection", ConvertShape::OneToOne},
                      SplitCase{"TableSetToMongoCollection", "TableSet", "MongoCollection", ConvertShape::ManyToOne},
                      SplitCase{"TableSetToMongoCollectionSet", "TableSet", "MongoCollectionSet",
                                ConvertShape::ManyToMany},
                      SplitCase{"TableToMongoCollectionSet", "Table", "MongoCollectionSet", ConvertShape::None},
                      SplitCase{"TableToTotal", "Table", "Total", ConvertShape::OneToOne},
                      SplitCase{"Nothing", "", "", ConvertShape::OneToOne}));

// A trailing "Set" is removed; a name without one is returned unchanged.
TEST(ConvertTypeOptionsTest, ItemTypeIsTheTextBeforeSet) {
  EXPECT_EQ(ItemTypeOf("TableSet"), "Table");
  EXPECT_EQ(ItemTypeOf("MongoCollectionSet"), "MongoCollection");
  EXPECT_EQ(ItemTypeOf("Query"), "Query");
}

// ToText shows the fields exactly as constructed, while Copy derives SourceType and DestType from
// ConvertType. The copy therefore differs from a but equals b.
TEST(ConvertTypeOptionsTest, ToTextEqualsAndCopy) {
  TConvertTypeOptions a("TableToMongoCollection", "", "", "");
  EXPECT_EQ(a.ToText(), "ConvertType: TableToMongoCollection, SourceType: , DestType: , SourceStoreType: ");
  const auto copy = a.Copy();
  EXPECT_EQ(copy->SourceType, "Table");
  EXPECT_EQ(copy->DestType, "MongoCollection");
  EXPECT_FALSE(a.Equals(*copy));
  TConvertTypeOptions b("TableToMongoCollection", "Table", "MongoCollection", "");
  EXPECT_TRUE(b.Equals(*copy));
  TConvertTypeOptions c("tabletomongocollection", "Table", "MongoCollection", "");
  EXPECT_FALSE(b.Equals(c));  // case-sensitive
}

// The section is read as "convert" in lower case and still finds "[Convert]", so section lookup
// ignores case.
TEST(ConvertTypeOptionsTest, SavesFourKeysInOrderAndReadsThemBack) {
  IniFile ini;
  TConvertTypeOptions a("QueryToMongoCollection", "Query", "MongoCollection", "store");
  a.SaveToIni(ini, "Convert");
  EXPECT_EQ(ini.Text(),
            "[Convert]\r\nConvertType=QueryToMongoCollection\r\nSourceType=Query\r\nDestType=MongoCollection\r\n"
            "SourceStoreType=store\r\n");
  TConvertTypeOptions b;
  b.LoadFromIni(ini, "convert");
  EXPECT_TRUE(a.Equals(b));
}

// found says whether FromSessionFile should return options at all; the type fields are checked
// only then.
struct SessionFileCase {
  const char* text;
  bool found;
  const char* convertType;
  const char* source;
  const char* dest;
};

class FromSessionFileTest : public ::testing::TestWithParam<SessionFileCase> {};

// Binary mode writes the case text byte for byte.
TEST_P(FromSessionFileTest, SectionAndTypesFromTheText) {
  testing::TempDir dir;
  const auto file = dir / "a.uls";
  std::ofstream(file, std::ios::binary) << GetParam().text;
  const auto options = TConvertTypeOptions::FromSessionFile(file);
  ASSERT_EQ(options != nullptr, GetParam().found) << GetParam().text;
  if (!options) return;
  EXPECT_EQ(options->ConvertType, GetParam().convertType);
  EXPECT_EQ(options->SourceType, GetParam().source);
  EXPECT_EQ(options->DestType, GetParam().dest);
}

// A file needs SourceType and DestType to count as found; ConvertType alone is not enough. Section
// names match in any case. In the file holding both, [Load] is read rather than [Convert].
INSTANTIATE_TEST_SUITE_P(
    Files, FromSessionFileTest,
    ::testing::Values(
        SessionFileCase{"[Convert]\r\nSourceType=Table\r\nDestType=MongoCollection\r\n", true, "", "Table",
                        "MongoCollection"},
        SessionFileCase{"[CONVERT]\r\nConvertType=X\r\nSourceType=TableSet\r\nDestType=MongoCollectionSet\r\n", true,
                        "X", "TableSet", "MongoCollectionSet"},
        // [unload] anywhere, even inside a value, makes Unload the section.
        SessionFileCase{"[Convert]\r\nSourceType=Table\r\nDestType=MongoCollection\r\nLogFile=[UnLoad].log\r\n"
                        "[Unload]\r\nSourceType=Query\r\nDestType=MongoCollection\r\n",
                        true, "", "Query", "MongoCollection"},
        SessionFileCase{"[Load]\r\nSourceType=A\r\nDestType=B\r\n[Convert]\r\nSourceType=C\r\nDestType=D\r\n", true,
                        "", "A", "B"},
        SessionFileCase{"[Convert]\r\nConvertType=TableToMongoCollection\r\n", false, "", "", ""},
        SessionFileCase{"[Other]\r\nSourceType=Table\r\nDestType=MongoCollection\r\n", false, "", "", ""},
        SessionFileCase{"", false, "", "", ""}));

// A missing file gives null rather than an exception.
TEST(FromSessionFileMissingTest, MissingFileGivesNothing) {
  testing::TempDir dir;
  EXPECT_EQ(TConvertTypeOptions::FromSessionFile(dir / "none.uld"), nullptr);
}

}  // namespace
}  // namespace velmora
