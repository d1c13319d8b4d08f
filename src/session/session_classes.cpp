#include "session/session_classes.h"

#include "platform/rtti_util.h"
#include "session/convert_session.h"
#include "session/db_source_options.h"
#include "session/mongo_collection_options.h"

namespace velmora {

void RegisterSessionClasses() {
  // Each class created through the session object factory is listed here as
  //   TRttiUtil::RegisterClass<TClassName>();
  // (its header included above), so that linking this function links the
  // class. The factory's tables name these classes:
  //   TConvertSession
  //   TTableSourceOptions, TQuerySourceOptions, TSchemaChoiceOptions
  //   TMongoCollectionDestOptions, TMongoCollectionsContainOptions
  //   and the controllers and packages of the window.
  RegisterConvertSessionClasses();
  RegisterDBSourceOptionsClasses();
  RegisterMongoCollectionOptionsClasses();
}

}  // namespace velmora
