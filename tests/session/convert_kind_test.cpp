#include "session/convert_kind.h"

#include <gtest/gtest.h>

#include <fstream>

#include "convert_session_test_doubles.h"
#include "platform/ini_file.h"
#include "platform/settings_store.h"
#include "session/convert_session.h"
#include "session/session_object_factory.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

// What a kind is in files and in the session made of it.
struct KindCase {
  ConvertKind kind;
  const char* convertType;
  const char* extension;
  const char* recentKey;
  ConvertShape shape;
  const char* sourceSet;  // class of the session's source set options
  const char* destSet;
  const char* itemMap;
  const char* keys;  // what a session file of the kind names besides its log file
};

std::string KindName(const ::testing::TestParamInfo<KindCase>& info) {
  std::string name = info.param.convertType;
  return name;
}

class ConvertKindTest : public ::testing::TestWithParam<KindCase> {
 protected:
  void SetUp() override {
    SettingsStore::SetDefaultFolder(dir_ / "config");
    testing::UseFakeSessionParts(factory_);
    testing::MemoryTables()["orders"] = {{"id", "item"}, {{"1", "pen"}}};
  }
  void TearDown() override { SettingsStore::SetDefaultFolder({}); }

  testing::TempDir dir_;
  TConvertSessionObjectFactory factory_;
};

TEST_P(ConvertKindTest, TraitsAndLookups) {
  const KindCase& c = GetParam();
  const ConvertKindTraits& traits = TraitsOf(c.kind);
  EXPECT_EQ(traits.Kind, c.kind);
  EXPECT_STREQ(traits.ConvertType, c.convertType);
  EXPECT_EQ(std::string(traits.SourceType) + "To" + traits.DestType, c.convertType);
  EXPECT_STREQ(traits.Extension, c.extension);
  EXPECT_EQ(traits.DefaultExt(), std::string(c.extension + 1));
  EXPECT_STREQ(traits.SectionName, "Convert");
  EXPECT_EQ(KindOfConvertType(c.convertType), c.kind);
  EXPECT_EQ(KindOfExtension(c.extension), c.kind);
  std::string upper = c.extension;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(KindOfExtension(upper), c.kind);  // extensions map without regard to case
  EXPECT_EQ(factory_.ConvertTypeOfExtension(c.extension), c.convertType);
  EXPECT_TRUE(factory_.IsSessionFile(dir_ / (std::string("a") + c.extension)));
  EXPECT_EQ(factory_.GetFileSetting(c.convertType).RecentListKey, c.recentKey);
  EXPECT_EQ(traits.OneItem(), c.shape == ConvertShape::OneToOne);
  EXPECT_EQ(traits.StepCount, c.shape == ConvertShape::ManyToMany ? 5 : 4);
}

TEST_P(ConvertKindTest, SessionMadeFromAFileOfTheKind) {
  const KindCase& c = GetParam();
  const auto file = dir_ / (std::string("s") + c.extension);
  std::ofstream(file) << "[Convert]\r\nLogFile=x.log\r\n" << c.keys;
  std::unique_ptr<TTaskSession> made = factory_.CreateSession(file);
  auto* session = dynamic_cast<TConvertSession*>(made.get());
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->TypeOptions().ConvertType, c.convertType);
  EXPECT_EQ(session->TypeOptions().Shape(), c.shape);
  EXPECT_EQ(session->SourceSetOptions().ClassName(), c.sourceSet);
  EXPECT_EQ(session->DestSetOptions().ClassName(), c.destSet);
  EXPECT_EQ(session->ItemMapOptions().ClassName(), c.itemMap);
  EXPECT_EQ(session->DefaultExt(), std::string(c.extension + 1));
  EXPECT_EQ(session->SectionName(), "Convert");
  EXPECT_EQ(session->RecentList().Key(), std::string("Software\\Brenholt\\Velmora\\") + c.recentKey);
  // The session writes its convert type first into its section.
  IniFile ini;
  session->WriteToIni(ini);
  ASSERT_FALSE(ini.Keys("Convert").empty());
  EXPECT_EQ(ini.Keys("Convert").front(), "ConvertType");
  EXPECT_EQ(ini.ReadString("Convert", "ConvertType"), c.convertType);

  // A new session of the kind is the same session, without a file.
  std::unique_ptr<TTaskSession> fresh = factory_.NewSession(c.kind);
  EXPECT_EQ(fresh->TypeOptions().ConvertType, c.convertType);
  EXPECT_EQ(fresh->DefaultExt(), session->DefaultExt());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ConvertKindTest,
    ::testing::Values(
        KindCase{ConvertKind::Table, "TableToMongoCollection", ".uld", "TableToCollectionSessions",
                 ConvertShape::OneToOne, "T1ItemSourceSetOptions", "T1ItemDestSetOptions", "T1To1ItemMapOptions",
                 "SourceTable=orders\r\n"},
        KindCase{ConvertKind::Query, "QueryToMongoCollection", ".ulq", "QueryToCollectionSessions",
                 ConvertShape::OneToOne, "T1ItemSourceSetOptions", "T1ItemDestSetOptions", "T1To1ItemMapOptions",
                 "Sql=select * from orders\r\n"},
        KindCase{ConvertKind::TablesToOne, "TableSetToMongoCollection", ".uls", "SimilarTablesToCollectionSessions",
                 ConvertShape::ManyToOne, "TNItemSourceSetOptions", "T1ItemDestSetOptions", "TNTo1ItemMapOptions",
                 "SelectedItems=orders\r\n"},
        KindCase{ConvertKind::TablesToMany, "TableSetToMongoCollectionSet", ".ula", "TablesToCollectionsSessions",
                 ConvertShape::ManyToMany, "TNItemSourceSetOptions", "TNItemDestSetOptions", "TNToNItemMapOptions",
                 "SelectedItems=orders\r\n"}),
    KindName);

TEST(ConvertKindLookupTest, OtherNamesAreNoKind) {
  EXPECT_FALSE(KindOfConvertType("tabletomongocollection"));  // convert types compare exactly
  EXPECT_FALSE(KindOfConvertType("TableToMongoCollectionSet"));
  EXPECT_FALSE(KindOfConvertType(""));
  EXPECT_FALSE(KindOfExtension(".txt"));
  EXPECT_FALSE(KindOfExtension("uld"));
}

// Session files whose types this program has no options for fail with the
// factory's messages, as they always did.
TEST(ConvertKindLookupTest, SessionFilesOfUnknownTypesFailWithTheirMessage) {
  testing::TempDir dir;
  SettingsStore::SetDefaultFolder(dir / "config");
  TConvertSessionObjectFactory factory;
  testing::UseFakeSessionParts(factory);
  const std::pair<const char*, const char*> cases[] = {
      {"[Convert]\r\nSourceType=Txt\r\nDestType=MongoCollection\r\n",
       "TConvertSessionObjectFactory.GetSourceTypeClass Result Empty Error SourceType/ClassType: Txt/SourceOptions"},
      {"[Convert]\r\nSourceType=Table\r\nDestType=Table\r\n",
       "TConvertSessionObjectFactory.GetDestTypeClass Result Empty Error DestType/ClassType: Table/DestOptions"},
      {"[Convert]\r\nSourceType=QuerySet\r\nDestType=MongoCollection\r\n",
       "TConvertSessionObjectFactory.GetSourceTypeClass Result Empty Error SourceType/ClassType: "
       "Query/SourceSetChoiceOptions"},
      // Of a set of an unknown type, the choice of items is made first.
      {"[Convert]\r\nSourceType=FooSet\r\nDestType=MongoCollection\r\n",
       "TConvertSessionObjectFactory.GetSourceTypeClass Result Empty Error SourceType/ClassType: "
       "Foo/SourceSetChoiceOptions"},
      {"[Convert]\r\nSourceType=TableSet\r\nDestType=FooSet\r\n",
       "TConvertSessionObjectFactory.GetDestTypeClass Result Empty Error DestType/ClassType: "
       "Foo/DestSetContainOptions"},
      {"[Convert]\r\nSourceType=Table\r\nDestType=MongoCollectionSet\r\n",
       "TConvertSessionObjectFactory.NewSourceSetOptions Error ConvertTypeOptions: ConvertType: , SourceType: Table, "
       "DestType: MongoCollectionSet, SourceStoreType: "},
  };
  for (const auto& [text, message] : cases) {
    const auto file = dir / "odd.uld";
    std::ofstream(file, std::ios::trunc) << text;
    try {
      factory.CreateSession(file);
      ADD_FAILURE() << "no error for " << text;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), message) << text;
    }
  }
  SettingsStore::SetDefaultFolder({});
}

}  // namespace
}  // namespace velmora
