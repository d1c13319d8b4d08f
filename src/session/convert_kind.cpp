#include "session/convert_kind.h"

#include "platform/string_util.h"

namespace velmora {

namespace {

constexpr WizardStep kSource{"Source", "Config Source"};
constexpr WizardStep kSourceSet{"Open Source", "Open Source Set"};
constexpr WizardStep kTarget{"Target", "Set Target"};
constexpr WizardStep kTargetSet{"Target", "Set Target Set"};
constexpr WizardStep kMap{"Map", "Map Items"};
constexpr WizardStep kSummary{"Summary", "Summary"};
constexpr WizardStep kConvert{"Convert", "Convert Data"};
constexpr WizardStep kNone{"", ""};

}  // namespace

const std::array<ConvertKindTraits, 4> kConvertKinds = {{
    {ConvertKind::Table, "TableToMongoCollection", "Table", "MongoCollection", ".uld", "TableToCollectionSessions",
     "Table To Collection Session(*.uld)|*.uld", "Convert", {kSource, kTarget, kSummary, kConvert, kNone}, 4,
     "actTableToCollection", "Table To Collection", "actTableToCollectionSession", "Table To Collection Session",
     "Convert Table To Collection Session File (*.uld)|*.uld", "Convert From Table"},
    {ConvertKind::Query, "QueryToMongoCollection", "Query", "MongoCollection", ".ulq", "QueryToCollectionSessions",
     "Query To Collection Session(*.ulq)|*.ulq", "Convert", {kSource, kTarget, kSummary, kConvert, kNone}, 4,
     "actQueryToCollection", "Query To Collection", "actQueryToCollectionSession", "Query To Collection Session",
     "Convert Qeury To Collection Session File (*.ulq)|*.ulq", "Convert From Query"},
    {ConvertKind::TablesToOne, "TableSetToMongoCollection", "TableSet", "MongoCollection", ".uls",
     "SimilarTablesToCollectionSessions", "Similar Tables To 1 Collection Session(*.uls)|*.uls", "Convert",
     {kSourceSet, kTarget, kSummary, kConvert, kNone}, 4, "actTablesToCollection", "Tables To 1 Collection",
     "actTablesToCollectionSession", "Similar Tables To 1 Collection Session",
     "Convert Similar Tables To 1 Collection Session File (*.uls)|*.uls", "Convert Similar Tables"},
    {ConvertKind::TablesToMany, "TableSetToMongoCollectionSet", "TableSet", "MongoCollectionSet", ".ula",
     "TablesToCollectionsSessions", "Tables To Collections Session(*.ula)|*.ula", "Convert",
     {kSourceSet, kTargetSet, kMap, kSummary, kConvert}, 5, "actTablesToCollections", "Tables To Collections",
     "actTablesToCollectionsSession", "Tables To Collections Session",
     "Convert Tables To Collections Session File (*.ula)|*.ula", "Convert All Tables"},
}};

const ConvertKindTraits& TraitsOf(ConvertKind kind) {
  for (const ConvertKindTraits& traits : kConvertKinds)
    if (traits.Kind == kind) return traits;
  return kConvertKinds.front();  // not reached: the table holds every kind
}

std::optional<ConvertKind> KindOfConvertType(std::string_view convertType) {
  for (const ConvertKindTraits& traits : kConvertKinds)
    if (convertType == traits.ConvertType) return traits.Kind;
  return std::nullopt;
}

std::optional<ConvertKind> KindOfExtension(std::string_view extension) {
  for (const ConvertKindTraits& traits : kConvertKinds)
    if (EqualsIgnoreCase(extension, traits.Extension)) return traits.Kind;
  return std::nullopt;
}

}  // namespace velmora
