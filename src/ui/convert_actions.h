#pragma once

// The four convert types as the main window and the launch dialog offer them:
// the wizard action, the open-session action with its file filter and default
// extension, and the launch dialog's link texts.

#include <array>

namespace velmora {

struct ConvertAction {
  const char* ConvertType;       // "TableToMongoCollection" ...
  const char* WizardName;        // objectName of the wizard action
  const char* WizardCaption;
  const char* SessionName;       // objectName of the open-session action
  const char* SessionCaption;
  const char* SessionFilter;     // open dialog filter ("Text (*.x)|*.x")
  const char* SessionExt;        // default extension without the point
  const char* LaunchCaption;     // the launch dialog's wizard link
};

inline constexpr std::array<ConvertAction, 4> kConvertActions = {{
    {"TableToMongoCollection", "actTableToCollection", "Table To Collection", "actTableToCollectionSession",
     "Table To Collection Session", "Convert Table To Collection Session File (*.uld)|*.uld", "uld",
     "Convert From Table"},
    {"QueryToMongoCollection", "actQueryToCollection", "Query To Collection", "actQueryToCollectionSession",
     "Query To Collection Session", "Convert Qeury To Collection Session File (*.ulq)|*.ulq", "ulq",
     "Convert From Query"},
    {"TableSetToMongoCollection", "actTablesToCollection", "Tables To 1 Collection", "actTablesToCollectionSession",
     "Similar Tables To 1 Collection Session",
     "Convert Similar Tables To 1 Collection Session File (*.uls)|*.uls", "uls", "Convert Similar Tables"},
    {"TableSetToMongoCollectionSet", "actTablesToCollections", "Tables To Collections",
     "actTablesToCollectionsSession", "Tables To Collections Session",
     "Convert Tables To Collections Session File (*.ula)|*.ula", "ula", "Convert All Tables"},
}};

}  // namespace velmora
