#pragma once

// What the window tests share: a settings store and data folder of their own,
// the application object, message boxes replaced by a record of what would
// have been shown, and waiting for a state.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "support/temp_dir.h"

namespace velmora {

class TSourceToMongo;

namespace testing {

// Settings and data folders in a temporary folder; the prompts record.
class UiTestEnvironment {
 public:
  UiTestEnvironment();
  ~UiTestEnvironment();

  // The application object of the process (made on first use).
  TSourceToMongo& App();
  // Logs both sides off, after the window work still running has ended.
  void LogoffAll();

  const QStringList& Messages() const { return *messages_; }
  void ClearMessages() { messages_->clear(); }
  const std::filesystem::path& Folder() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::shared_ptr<QStringList> messages_;
};

// Processes events until the condition holds (true) or the time is up (false).
bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 20000);

// The fixture folder of DBF tables made by the project's generator.
std::string DbfFixtureFolder();

}  // namespace testing
}  // namespace velmora
