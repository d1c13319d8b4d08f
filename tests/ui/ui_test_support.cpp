/*
 * Gives each window test its own environment. The constructor points the XDG config and data
 * folders and the settings store into a temporary folder, and replaces the Inform, Warn, Confirm,
 * AskYesNoCancel and OpenTextFile prompts with recorders that append the shown text to a shared
 * list. The recorders capture the shared_ptr to that list, not this. The destructor logs both
 * sides off, restores the prompts and clears the settings store's default folder.
 */
#include "ui_test_support.h"

#include <QTest>
#include <cstdlib>

#include "app/source_to_mongo.h"
#include "mongo/mongo_logon.h"
#include "platform/settings_store.h"
#include "source/db_logon.h"
#include "source/db_object_factory.h"
#include "ui/background_work.h"
#include "ui/dialog_prompts.h"

namespace velmora::testing {

UiTestEnvironment::UiTestEnvironment() : messages_(std::make_shared<QStringList>()) {
  std::filesystem::create_directories(dir_.path() / "config");
  std::filesystem::create_directories(dir_.path() / "data");
  setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
  SettingsStore::SetDefaultFolder(dir_.path() / "config" / "velmora");
  auto messages = messages_;
  auto record = [messages](QWidget*, const QString&, const QString& text) { messages->push_back(text); };
  Prompts().Inform = record;
  Prompts().Warn = record;
  // Records the question and always answers yes, so confirmations never block a test.
  Prompts().Confirm = [messages](QWidget*, const QString&, const QString& text) {
    messages->push_back(text);
    return true;
  };
  // Changed text is dropped unless a test answers otherwise.
  Prompts().AskYesNoCancel = [messages](QWidget*, const QString&, const QString& text) {
    messages->push_back(text);
    return PromptAnswer::No;
  };
  Prompts().OpenTextFile = [messages](const QString& file) { messages->push_back("open " + file); };
}

UiTestEnvironment::~UiTestEnvironment() {
  LogoffAll();
  ResetPrompts();
  // Clears the default folder so later settings don't point into this environment's temporary
  // folder.
  SettingsStore::SetDefaultFolder({});
}

TSourceToMongo& UiTestEnvironment::App() { return TSourceToMongo::GetInstance(); }

void UiTestEnvironment::LogoffAll() {
  TSourceToMongo* app = TSourceToMongo::Instance();
  // Instance gives null when no test has made the application object, and then there is nothing to
  // log off.
  if (app == nullptr) return;
  // Work that closed windows handed over (closing a cursor) ends first.
  WaitForBackgroundWork();
  // Failures while logging off are swallowed so that destruction always goes on to restore the
  // prompts.
  try {
    app->DBObjectFactory()->Logon().Logoff();
    app->MongoObjectFactory()->Logon().Logoff();
  } catch (const std::exception&) {
  }
}

bool WaitUntil(const std::function<bool()>& condition, int milliseconds) {
  return QTest::qWaitFor(condition, milliseconds);
}

std::string DbfFixtureFolder() { return std::string(VELMORA_TEST_DATA_DIR) + "/dbf"; }

}  // namespace velmora::testing
