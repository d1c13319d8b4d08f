#include "app/startup.h"

#include <mutex>

#include "log/log.h"
#include "platform/app_config.h"

namespace velmora {

void RegisterStartupClasses() {
  // Classes the class registry must know before the application object
  // exists are registered here, each as TRttiUtil::RegisterClass<TName>():
  // TDBFProvider, TDBFLogonForm, TDBFDBLogonOption, TDBFTableCreator,
  // TDBFDBHelper, TDBFDBDictionary, TDBFWriter, TDBFDateFormatParser.
}

void RunStaticStartup() {
  static std::once_flag once;
  std::call_once(once, [] {
    TLog::GetLogger("Global");  // creates the registry and attaches the debug log
    GetAppConfig();
    RegisterStartupClasses();
  });
}

}  // namespace velmora
