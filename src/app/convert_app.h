#pragma once

// TConvertApp: the application with conversion sessions. Construction is in
// two steps: the C++ constructor makes the object the singleton, Create()
// (called by TVelmora::GetInstance) makes the factories in order:
//   session object factory, object factories, publication of the process-wide
//   references, logon batch-file creator, session manager.
// Destroy() (called before the object is deleted) frees them in the order
//   session object factory, object factories, session manager, batch-file
//   creator.

#include <memory>

#include "app/app.h"

namespace velmora {

class TConvertSessionObjectFactory;
class TSessionManager;
class TLogonBatchFileCreator;
class TLogonOption;

class TConvertApp : public TDataApp {
 public:
  ~TConvertApp() override;

  void Create();
  void Destroy();

  TConvertSessionObjectFactory* SessionObjectFactory() const { return sessionObjectFactory_.get(); }
  TSessionManager* SessionManager() const { return sessionManager_.get(); }
  TLogonBatchFileCreator* LogonBatchFileCreator() const { return logonBatchFileCreator_.get(); }

  virtual void CreateObjectFactories() = 0;
  virtual void FreeObjectFactories() = 0;
  virtual std::unique_ptr<TConvertSessionObjectFactory> CreateSessionObjectFactory() = 0;
  // Copied into the process-wide DateTimeAsIsoText; false in this product.
  virtual bool ReadDateTimeAsIsoText() const { return false; }
  // The logon options of the source and of the destination (nullptr while the
  // factory that holds them does not exist).
  virtual TLogonOption* GetSourceLogonOption() const = 0;
  virtual TLogonOption* GetDestLogonOption() const = 0;

 protected:
  TConvertApp();
  // The logon batch-file creator, given both logon options; nullptr while
  // this build has none.
  virtual std::shared_ptr<TLogonBatchFileCreator> CreateLogonBatchFileCreator() { return nullptr; }

 private:
  std::unique_ptr<TConvertSessionObjectFactory> sessionObjectFactory_;
  std::unique_ptr<TSessionManager> sessionManager_;
  std::shared_ptr<TLogonBatchFileCreator> logonBatchFileCreator_;
};

}  // namespace velmora
