#pragma once

// The product's session object factory: four convert types, all with a
// MongoDB destination.
//
//   ConvertType                   extension  recent-list sub-key
//   TableToMongoCollection        .uld       TableToCollectionSessions
//   QueryToMongoCollection        .ulq       QueryToCollectionSessions
//   TableSetToMongoCollection     .uls       SimilarTablesToCollectionSessions
//   TableSetToMongoCollectionSet  .ula       TablesToCollectionsSessions

#include <string>
#include <vector>

#include "session/session_object_factory.h"

namespace velmora {

class TSourceToMongoSessionObjectFactory : public TConvertSessionObjectFactory {
 public:
  // Fills the tables and registers the session classes in the class registry.
  TSourceToMongoSessionObjectFactory();

  std::string NewWizardDialog(const std::string& itemType, const std::string& dialogType) const override;
  // TMongoCollectionFieldMapController for one-to-one and many-to-one
  // sessions; the base's choice for many-to-many.
  TKindChoice NewFieldMapController(const TConvertTypeOptions& options) const override;
  bool FieldMapShowsExtraColumn() const override { return false; }
  std::vector<std::string> ItemMapColumnClasses() const override;

 protected:
  void RegisterExtensions() override;
  void RegisterSessionFileSettings() override;
  void RegisterFormClasses() override {}
  void RegisterClassNames() override;
};

}  // namespace velmora
