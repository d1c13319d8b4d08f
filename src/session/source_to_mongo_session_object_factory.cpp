#include "session/source_to_mongo_session_object_factory.h"

#include "session/session_classes.h"

namespace velmora {

TSourceToMongoSessionObjectFactory::TSourceToMongoSessionObjectFactory() { RegisterAll(); }

void TSourceToMongoSessionObjectFactory::RegisterExtensions() {
  AddExtension(".uld", "TableToMongoCollection");
  AddExtension(".ulq", "QueryToMongoCollection");
  AddExtension(".uls", "TableSetToMongoCollection");
  AddExtension(".ula", "TableSetToMongoCollectionSet");
}

void TSourceToMongoSessionObjectFactory::RegisterSessionFileSettings() {
  AddFileSetting("TableToMongoCollection",
                 {"TableToCollectionSessions", "Table To Collection Session(*.uld)|*.uld", "uld", "Convert"});
  AddFileSetting("QueryToMongoCollection",
                 {"QueryToCollectionSessions", "Query To Collection Session(*.ulq)|*.ulq", "ulq", "Convert"});
  AddFileSetting("TableSetToMongoCollectionSet",
                 {"TablesToCollectionsSessions", "Tables To Collections Session(*.ula)|*.ula", "ula", "Convert"});
  AddFileSetting("TableSetToMongoCollection", {"SimilarTablesToCollectionSessions",
                                               "Similar Tables To 1 Collection Session(*.uls)|*.uls", "uls", "Convert"});
}

void TSourceToMongoSessionObjectFactory::RegisterClassNames() {
  struct SourceRow {
    const char* type;
    const char* uiPackage;
    const char* options;
    const char* controller;
  };
  static const SourceRow kSource[] = {
      {"Table_Origin", "TableSourceUIPackage", "TableSourceOptions", "TableSourceController"},
      {"Query_Origin", "QuerySourceUIPackage", "QuerySourceOptions", "QuerySourceController"},
      {"Table", "ShowDataSourceUIPackage", "TableSourceOptions", "ShowDataSourceController"},
      {"Query", "ShowDataSourceUIPackage", "QuerySourceOptions", "ShowDataSourceController"},
  };
  for (const auto& row : kSource) {
    AddSourceClassName("SourceUIPackage", row.type, row.uiPackage);
    AddSourceClassName("SourceOptions", row.type, row.options);
    AddSourceClassName("SourceController", row.type, row.controller);
  }
  AddSourceClassName("SourceSetChoiceUIPackage", "Table", "SchemaChoiceUIPackage");
  AddSourceClassName("SourceSetChoiceOptions", "Table", "SchemaChoiceOptions");
  AddSourceClassName("SourceSetChoiceController", "Table", "SchemaChoiceController");

  AddDestClassName("DestUIPackage", "MongoCollection", "MongoCollectionDestUIPackage");
  AddDestClassName("DestOptions", "MongoCollection", "MongoCollectionDestOptions");
  AddDestClassName("DestController", "MongoCollection", "MongoCollectionDestController");
  AddDestClassName("DestSetContainUIPackage", "MongoCollection", "MongoCollectionsContainUIPackage");
  AddDestClassName("DestSetContainOptions", "MongoCollection", "MongoCollectionsContainOptions");
  AddDestClassName("DestSetContainController", "MongoCollection", "MongoCollectionsContainController");

  // The classes of these names register themselves in the class registry.
  RegisterSessionClasses();
}

std::string TSourceToMongoSessionObjectFactory::NewWizardDialog(const std::string& itemType,
                                                                const std::string& dialogType) const {
  if (dialogType == "Source" && itemType == "Table") return "TOpenTableDlg";
  if (dialogType == "Source" && itemType == "Query") return "TOpenQueryDlg";
  if (dialogType == "SourceSet" && itemType == "TableSet") return "TSelectSourceDBSchemaDlg";
  if (dialogType == "Dest" && itemType == "MongoCollection") return "TSetMongoCollectionDlg";
  if (dialogType == "DestSet" && itemType == "MongoCollectionSet") return "TDestMongoCollectionListDlg";
  return TConvertSessionObjectFactory::NewWizardDialog(itemType, dialogType);
}

TKindChoice TSourceToMongoSessionObjectFactory::NewFieldMapController(const TConvertTypeOptions& options) const {
  const TConvertKind kind = options.Kind();
  if (kind == TConvertKind::OneToOne || kind == TConvertKind::ManyToOne)
    return {"TMongoCollectionFieldMapController", "", "", false};
  if (kind == TConvertKind::None)
    throw ESessionFactoryError("TConvertSessionObjectFactory.NewFieldMapController Error ConvertTypeOptions: " +
                               options.ToText());
  return TConvertSessionObjectFactory::NewFieldMapController(options);
}

std::vector<std::string> TSourceToMongoSessionObjectFactory::ItemMapColumnClasses() const {
  return {"TTableItemMapSourceColumnOptions", "TMongoCollectionItemMapDestColumnOptions",
          "TTableItemMapSourceColumnController", "TMongoCollectionItemMapDestColumnController",
          "TMongoCollectionItemMapFiledsConfigColumnController"};
}

}  // namespace velmora
