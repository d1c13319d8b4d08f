#include "session/source_to_mongo_session_object_factory.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/outputers.h"
#include "engine/session_executor.h"
#include "platform/settings_store.h"
#include "session/session_classes.h"
#include "support/temp_dir.h"
#include "test_session.h"

namespace velmora {
namespace {

class FactoryTest : public ::testing::Test {
 protected:
  TSourceToMongoSessionObjectFactory factory_;
};

template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

TEST_F(FactoryTest, ExtensionsAreRecognisedCaseSensitivelyButMappedWithoutCase) {
  const std::pair<const char*, bool> cases[] = {{"a.uld", true},  {"a.ulq", true},  {"/x/a.uls", true},
                                                {"a.ula", true},  {"a.ULD", false}, {"a.txt", false},
                                                {"uld", false},   {"a.uld.bak", false}};
  for (const auto& [name, expected] : cases) EXPECT_EQ(factory_.IsSessionFile(name), expected) << name;
  EXPECT_EQ(factory_.ConvertTypeOfExtension(".ULD"), "TableToMongoCollection");
  EXPECT_EQ(factory_.ConvertTypeOfExtension(".ula"), "TableSetToMongoCollectionSet");
  EXPECT_EQ(factory_.ConvertTypeOfExtension(".txt"), "");
}

TEST_F(FactoryTest, FileSettingsOfTheFourTypes) {
  struct Row {
    const char* type;
    const char* key;
    const char* filter;
    const char* ext;
  };
  const Row rows[] = {
      {"TableToMongoCollection", "TableToCollectionSessions", "Table To Collection Session(*.uld)|*.uld", "uld"},
      {"QueryToMongoCollection", "QueryToCollectionSessions", "Query To Collection Session(*.ulq)|*.ulq", "ulq"},
      {"TableSetToMongoCollection", "SimilarTablesToCollectionSessions",
       "Similar Tables To 1 Collection Session(*.uls)|*.uls", "uls"},
      {"TableSetToMongoCollectionSet", "TablesToCollectionsSessions", "Tables To Collections Session(*.ula)|*.ula",
       "ula"},
  };
  for (const auto& row : rows) {
    const TSessionFileSetting s = factory_.GetFileSetting(row.type);
    EXPECT_EQ(s.RecentListKey, row.key);
    EXPECT_EQ(s.FileFilter, row.filter);
    EXPECT_EQ(s.DefaultExt, row.ext);
    EXPECT_EQ(s.SectionName, "Convert");
  }
  EXPECT_TRUE(factory_.GetFileSetting("tabletomongocollection").Empty());  // convert types compare exactly
}

struct ClassCase {
  bool source;
  const char* type;
  const char* role;
  const char* expected;  // class name or the error message
};

class ClassLookupTest : public ::testing::TestWithParam<ClassCase> {
 protected:
  TSourceToMongoSessionObjectFactory factory_;
};

TEST_P(ClassLookupTest, ClassNameOrExactError) {
  const ClassCase c = GetParam();
  std::string result;
  try {
    result = c.source ? factory_.GetSourceTypeClass(c.type, c.role) : factory_.GetDestTypeClass(c.type, c.role);
  } catch (const ESessionFactoryError& e) {
    result = e.what();
  }
  EXPECT_EQ(result, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lookups, ClassLookupTest,
    ::testing::Values(
        ClassCase{true, "Table", "SourceOptions", "TableSourceOptions"},
        ClassCase{true, "table", "SourceOptions", "TableSourceOptions"},
        ClassCase{true, "Query", "SourceUIPackage", "ShowDataSourceUIPackage"},
        ClassCase{true, "Table_Origin", "SourceController", "TableSourceController"},
        ClassCase{true, "Table", "SourceSetChoiceOptions", "SchemaChoiceOptions"},
        ClassCase{true, "Query", "SourceSetChoiceOptions",
                  "TConvertSessionObjectFactory.GetSourceTypeClass Result Empty Error SourceType/ClassType: "
                  "Query/SourceSetChoiceOptions"},
        ClassCase{true, "Csv", "SourceOptions",
                  "TConvertSessionObjectFactory.GetSourceTypeClass Result Empty Error SourceType/ClassType: "
                  "Csv/SourceOptions"},
        ClassCase{true, "Table", "NoSuchRole",
                  "TConvertSessionObjectFactory.GetSourceTypeClass TryGetValue False Error SourceType/ClassType: "
                  "Table/NoSuchRole"},
        ClassCase{false, "MongoCollection", "DestOptions", "MongoCollectionDestOptions"},
        ClassCase{false, "MONGOCOLLECTION", "DestSetContainOptions", "MongoCollectionsContainOptions"},
        ClassCase{false, "Table", "DestOptions",
                  "TConvertSessionObjectFactory.GetDestTypeClass Result Empty Error DestType/ClassType: "
                  "Table/DestOptions"},
        ClassCase{false, "MongoCollection", "FileExportOptions",
                  "TConvertSessionObjectFactory.GetDestTypeClass TryGetValue False Error DestType/ClassType: "
                  "MongoCollection/FileExportOptions"}));

// A factory with a "Txt" entry shows that Csv and Tsv are looked up as Txt.
class TxtFactory : public TSourceToMongoSessionObjectFactory {
 public:
  TxtFactory() { AddSourceClassName("SourceOptions", "Txt", "TxtSourceOptions"); }
};

TEST(TxtLookupTest, CsvAndTsvAreLookedUpAsTxt) {
  TxtFactory factory;
  EXPECT_EQ(factory.GetSourceTypeClass("Csv", "SourceOptions"), "TxtSourceOptions");
  EXPECT_EQ(factory.GetSourceTypeClass("Tsv", "SourceOptions"), "TxtSourceOptions");
}

TEST_F(FactoryTest, WrapperAndRegisteredClassChoices) {
  const TClassChoice show = factory_.SourceClassChoice("Table", "SourceUIPackage");
  EXPECT_TRUE(show.Wrapper);
  EXPECT_EQ(show.ClassName, "TShowDataSourceUIPackage");
  EXPECT_EQ(show.ForType, "Table_Origin");
  const TClassChoice options = factory_.SourceClassChoice("Query", "SourceOptions");
  EXPECT_FALSE(options.Wrapper);
  EXPECT_EQ(options.QualifiedName, "UQuerySourceOptions.TQuerySourceOptions");
  EXPECT_EQ(factory_.DestClassChoice("MongoCollection", "DestOptions").QualifiedName,
            "UMongoCollectionDestOptions.TMongoCollectionDestOptions");
}

TEST(UnregisteredClassTest, FailsWithTheRegistryMessage) {
  TxtFactory factory;  // names TTxtSourceOptions, which no module registers
  EXPECT_EQ(ErrorOf([&] { factory.NewSourceObject<TObject>("Csv", "SourceOptions"); }),
            "Can not find class type: UTxtSourceOptions.TTxtSourceOptions");
}

struct KindCase {
  const char* operation;
  const char* convertType;
  const char* className;
  const char* itemType;
  const char* setType;
};

class KindChoiceTest : public ::testing::TestWithParam<KindCase> {
 protected:
  TSourceToMongoSessionObjectFactory factory_;
};

TEST_P(KindChoiceTest, ChoosesByKind) {
  const KindCase c = GetParam();
  const auto options = TConvertTypeOptions::FromConvertType(c.convertType);
  const TKindChoice choice = factory_.ChooseByKind(c.operation, *options);
  EXPECT_EQ(choice.ClassName, c.className) << c.operation << " " << c.convertType;
  EXPECT_EQ(choice.ItemType, c.itemType) << c.operation << " " << c.convertType;
  EXPECT_EQ(choice.SetType, c.setType) << c.operation << " " << c.convertType;
}

constexpr const char* k11 = "TableToMongoCollection";
constexpr const char* kN1 = "TableSetToMongoCollection";
constexpr const char* kNN = "TableSetToMongoCollectionSet";

INSTANTIATE_TEST_SUITE_P(
    Table, KindChoiceTest,
    ::testing::Values(
        KindCase{"NewSourceAreaUIPackage", k11, "TShowDataSourceUIPackage", "Table_Origin", ""},
        KindCase{"NewSourceAreaUIPackage", kN1, "TNItemSourceSetUIPackage", "Table", "SetTypeNTo1"},
        KindCase{"NewSourceAreaUIPackage", kNN, "TNItemSourceSetUIPackage", "Table", "SetTypeNToN"},
        KindCase{"NewDestAreaUIPackage", k11, "TMongoCollectionDestUIPackage", "MongoCollection", ""},
        KindCase{"NewDestAreaUIPackage", kN1, "TMongoCollectionDestUIPackage", "MongoCollection", ""},
        KindCase{"NewDestAreaUIPackage", kNN, "TNItemDestSetUIPackage", "MongoCollection", ""},
        KindCase{"NewSourceSetOptions", k11, "T1ItemSourceSetOptions", "Table", ""},
        KindCase{"NewSourceSetOptions", kN1, "TNItemSourceSetOptions", "Table", "SetTypeNTo1"},
        KindCase{"NewSourceSetOptions", kNN, "TNItemSourceSetOptions", "Table", "SetTypeNToN"},
        KindCase{"NewDestSetOptions", k11, "T1ItemDestSetOptions", "MongoCollection", ""},
        KindCase{"NewDestSetOptions", kN1, "T1ItemDestSetOptions", "MongoCollection", ""},
        KindCase{"NewDestSetOptions", kNN, "TNItemDestSetOptions", "MongoCollection", ""},
        KindCase{"NewSourceSetController", k11, "T1ItemSourceSetController", "Table", ""},
        KindCase{"NewSourceSetController", kNN, "TNItemSourceSetController", "Table", "SetTypeNToN"},
        KindCase{"NewDestSetController", kN1, "T1ItemDestSetController", "MongoCollection", ""},
        KindCase{"NewDestSetController", kNN, "TNItemDestSetController", "MongoCollection", ""},
        KindCase{"NewExecuteUIPackage", k11, "TConvertExecuteUIPackage", "", ""},
        KindCase{"NewExecuteUIPackage", kN1, "TNItemConvertExecuteUIPackage", "", ""},
        KindCase{"NewExcuteController", k11, "TConvertSessionExecuteController", "", ""},
        KindCase{"NewExcuteController", kNN, "TNItemConvertSessionExecuteController", "", ""},
        KindCase{"NewItemMapUIPackage", kN1, "TNullItemMapUIPackage", "", ""},
        KindCase{"NewItemMapUIPackage", kNN, "TItemMapUIPackage", "", ""},
        KindCase{"NewItemMapController", k11, "TNullItemMapController", "", ""},
        KindCase{"NewItemMapController", kNN, "TNToNItemMapController", "", ""},
        KindCase{"NewItemMapController", "TableToMongoCollectionSet", "", "", ""},
        KindCase{"NewItemMapOptions", k11, "T1To1ItemMapOptions", "", ""},
        KindCase{"NewItemMapOptions", kN1, "TNTo1ItemMapOptions", "", ""},
        KindCase{"NewItemMapOptions", kNN, "TNToNItemMapOptions", "", ""},
        KindCase{"NewFieldMapController", k11, "TMongoCollectionFieldMapController", "", ""},
        KindCase{"NewFieldMapController", kN1, "TMongoCollectionFieldMapController", "", ""},
        KindCase{"NewFieldMapController", kNN, "TNullFieldMapController", "", ""},
        KindCase{"NewConvertUIPackage", k11, "TConvertUIPackage", "", ""},
        KindCase{"NewConvertUIPackage", kNN, "TBatchConvertUIPackage", "", ""}));

class NoKindTest : public ::testing::TestWithParam<const char*> {
 protected:
  TSourceToMongoSessionObjectFactory factory_;
};

TEST_P(NoKindTest, OperationsRejectAConvertTypeOfNoKind) {
  const auto options = TConvertTypeOptions::FromConvertType("TableToMongoCollectionSet");
  EXPECT_EQ(ErrorOf([&] { factory_.ChooseByKind(GetParam(), *options); }),
            std::string("TConvertSessionObjectFactory.") + GetParam() +
                " Error ConvertTypeOptions: ConvertType: TableToMongoCollectionSet, SourceType: Table, DestType: "
                "MongoCollectionSet, SourceStoreType: ");
}

INSTANTIATE_TEST_SUITE_P(Operations, NoKindTest,
                         ::testing::Values("NewSourceAreaUIPackage", "NewDestAreaUIPackage", "NewSourceSetOptions",
                                           "NewDestSetOptions", "NewSourceSetController", "NewDestSetController",
                                           "NewExecuteUIPackage", "NewExcuteController", "NewItemMapUIPackage",
                                           "NewItemMapOptions", "NewFieldMapController"));

TEST_F(FactoryTest, EmptyConvertTypeFailsAtTheFirstByTypeOperation) {
  const auto options = TConvertTypeOptions::FromConvertType("");
  EXPECT_EQ(ErrorOf([&] { factory_.ChooseByKind("NewSourceAreaUIPackage", *options); }),
            "TConvertSessionObjectFactory.GetSourceTypeClass Result Empty Error SourceType/ClassType: "
            "/SourceUIPackage");
}

TEST_F(FactoryTest, WizardDialogsByItemAndDialogType) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"Table", "Source", "TOpenTableDlg"},
      {"Query", "Source", "TOpenQueryDlg"},
      {"TableSet", "SourceSet", "TSelectSourceDBSchemaDlg"},
      {"MongoCollection", "Dest", "TSetMongoCollectionDlg"},
      {"MongoCollectionSet", "DestSet", "TDestMongoCollectionListDlg"},
      {"Table", "Summary", "TPreviewSummaryDlg"},
      {"Query", "Summary", "TSimpleSummaryDlg"},
      {"TableSet", "Convert", "TOutputAllDlg"},
      {"Table", "Convert", "TOutputDlg"},
  };
  for (const auto& [item, dialog, expected] : cases) EXPECT_EQ(factory_.NewWizardDialog(item, dialog), expected);
  EXPECT_EQ(ErrorOf([&] { factory_.NewWizardDialog("Query", "Dest"); }), "Error ItemType/DlgType: Query/Dest");
}

TEST_F(FactoryTest, ExecutorAndLogOutputer) {
  const auto executor = factory_.CreateSessionExecutor();
  EXPECT_NE(dynamic_cast<TConvertSessionExecutor*>(executor.get()), nullptr);
  const auto outputer = factory_.CreateOutputer("a.uld", "/tmp/run.log");
  EXPECT_NE(dynamic_cast<TLogConvertOutputer*>(outputer.get()), nullptr);
  EXPECT_EQ(outputer->LogFile(), "/tmp/run.log");
}

TEST_F(FactoryTest, ByDestinationTypeAndHelpers) {
  EXPECT_EQ(factory_.PreviewUIPackageClass("MongoCollection"), "TPartUIPackage");
  EXPECT_EQ(factory_.PreviewUIPackageClass("Table"), "TGridPreviewUIPackage");
  EXPECT_EQ(factory_.PreviewControllerClass("MongoCollection"), "TNullPreviewController");
  EXPECT_EQ(factory_.FieldMapUIPackageClass("MongoCollectionSet"), "TPartUIPackage");
  EXPECT_EQ(factory_.FieldMapUIPackageClass("MongoCollection"), "TFieldMapUIPackage");
  EXPECT_FALSE(factory_.FieldMapShowsExtraColumn());
  EXPECT_EQ(factory_.ItemSetNoun("TableSet"), "tables");
  EXPECT_EQ(factory_.ItemSetNoun("MongoCollectionSet"), "collections");
  EXPECT_EQ(factory_.ItemSetNoun("Table"), "files");
  for (const char* t : {"Txt", "Csv", "Tsv", "Ini", "Excel", "Xml", "Json", "Rdf"}) EXPECT_TRUE(factory_.IsFileType(t));
  for (const char* t : {"Table", "Query", "TableSet", "MongoCollection"}) EXPECT_FALSE(factory_.IsFileType(t));
  EXPECT_EQ(factory_.ItemMapColumnClasses().size(), 5u);
}

// Sessions made by the factory, with the test session standing in for the
// registered session class.
class CreateSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SettingsStore::SetDefaultFolder(dir_ / "config");
    SetSessionObjectFactory(&factory_);
    TRttiUtil::RegisterClass("TConvertSession", [] { return std::make_unique<testing::TTestSession>(); });
  }
  void TearDown() override {
    TRttiUtil::UnregisterClass("TConvertSession");
    RegisterSessionClasses();
    SetSessionObjectFactory(nullptr);
    SettingsStore::SetDefaultFolder({});
  }
  testing::TempDir dir_;
  TSourceToMongoSessionObjectFactory factory_;
};

TEST_F(CreateSessionTest, TypesInTheFileWinOverTheExtension) {
  const auto file = dir_ / "a.uls";
  std::ofstream(file) << "[Convert]\r\nSourceType=Table\r\nDestType=MongoCollection\r\nLogFile=x.log\r\n";
  const auto session = factory_.CreateSession(file);
  EXPECT_TRUE(session->TypeOptions().Is1To1());
  EXPECT_EQ(session->FileName(), file.string());
  // The file names no ConvertType: after loading it is taken from the
  // extension, while the kind follows the types of the file.
  EXPECT_EQ(session->TypeOptions().ConvertType, "TableSetToMongoCollection");
  EXPECT_EQ(session->TypeOptions().SourceType, "Table");
}

TEST_F(CreateSessionTest, WithoutTypesTheExtensionDecides) {
  const auto file = dir_ / "b.ula";
  std::ofstream(file) << "[Convert]\r\nLogFile=x.log\r\n";
  const auto session = factory_.CreateSession(file);
  EXPECT_EQ(session->TypeOptions().ConvertType, "TableSetToMongoCollectionSet");
  EXPECT_TRUE(session->TypeOptions().IsNToN());
  EXPECT_EQ(session->DefaultExt(), "ula");
  EXPECT_EQ(session->RecentList().Key(), "Software\\Brenholt\\Velmora\\TablesToCollectionsSessions");
}

TEST(CreateSessionUnregisteredTest, FailsUntilTheSessionClassIsRegistered) {
  TSourceToMongoSessionObjectFactory factory;
  TRttiUtil::UnregisterClass("TConvertSession");
  EXPECT_EQ(ErrorOf([&] { factory.NewSession(TConvertTypeOptions::FromConvertType("TableToMongoCollection")); }),
            "Can not find class type: UConvertSession.TConvertSession");
  RegisterSessionClasses();
}

}  // namespace
}  // namespace velmora
