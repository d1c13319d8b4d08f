#include "app/convert_app.h"

#include "platform/process_values.h"
#include "session/session_manager.h"
#include "session/session_object_factory.h"

namespace velmora {

TConvertApp::TConvertApp() = default;

TConvertApp::~TConvertApp() {
  // Destroy() has normally run; this only covers an object that was never
  // fully created.
  if (sessionObjectFactory_ && velmora::SessionObjectFactory() == sessionObjectFactory_.get())
    velmora::SetSessionObjectFactory(nullptr);
}

void TConvertApp::Create() {
  sessionObjectFactory_ = CreateSessionObjectFactory();
  CreateObjectFactories();
  velmora::SetSessionObjectFactory(sessionObjectFactory_.get());
  SetDateTimeAsIsoText(ReadDateTimeAsIsoText());
  logonBatchFileCreator_ = CreateLogonBatchFileCreator();
  sessionManager_ = std::make_unique<TSessionManager>();
}

void TConvertApp::Destroy() {
  if (velmora::SessionObjectFactory() == sessionObjectFactory_.get()) velmora::SetSessionObjectFactory(nullptr);
  sessionObjectFactory_.reset();
  FreeObjectFactories();
  sessionManager_.reset();
  logonBatchFileCreator_.reset();
}

}  // namespace velmora
