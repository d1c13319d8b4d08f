#pragma once

// The world of the wizard tests: the sample tables as the source, a local
// test server as MongoDB, the process-wide factories published as the
// application publishes them, and the message boxes answered by the test.

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/db_convert_object_factory.h"
#include "engine/mongo_convert_object_factory.h"
#include "mongo/mongo_logon.h"
#include "session/session_manager.h"
#include "session/session_object_factory.h"
#include "source/db_object_factory.h"
#include "support/env_guard.h"
#include "support/ferretdb_server.h"
#include "support/temp_dir.h"
#include "ui/dialog_prompts.h"

namespace velmora {
class TConvertWizard;
}

class QTableWidget;
class QWidget;

namespace velmora::testing {

// The control of that name on a page (a test failure when it is missing).
template <class T>
T* Find(QWidget& page, const char* name) {
  T* widget = page.template findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name << " on " << page.objectName().toStdString();
  return widget;
}

// The page of the wizard that is shown (-1: none); two shown is a failure.
int VisiblePage(const TConvertWizard& wizard);
// Clicks Next on the page shown.
void Next(TConvertWizard& wizard);
void SetCheck(QTableWidget& grid, int row, bool on);
// The row whose cell in `column` reads `text`; -1 when none.
int RowOf(QTableWidget& grid, const std::string& text, int column = 1);
// Waits for the run that the summary page's Next started.
bool WaitForRun(TConvertWizard& wizard);
// Runs `inspect` on the modal window that `open` shows (at once, or once what
// it waits for has come), then closes that window; false when none was shown
// within `waitMs`.
bool OnModal(const std::function<void()>& open, const std::function<void(QWidget&)>& inspect, int waitMs = 0);
// The run page's log.
std::string Memo(TConvertWizard& wizard);

class WizardWorld : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_.Start(); }
  static void TearDownTestSuite() { server_.Stop(); }

  void SetUp() override;
  void TearDown() override;

  // Logs the source on to another folder.
  void LogonSource(const std::filesystem::path& folder);
  static std::string Db();
  int Port() const { return server_->Port(); }
  long long Count(const std::string& collection);
  // `velmora-dbf rows` of a table of the source folder into a jsonl file.
  std::filesystem::path Rows(const std::string& table);
  // Compares a collection with rows files (see tests/session/mongo_compare_collection.py).
  void ExpectCollectionMatches(const std::string& collection, const std::string& sources);
  // The program replays a saved session with the test logons; its exit code.
  int Replay(const std::filesystem::path& session);

  static SharedFerretDbServer server_;
  TempDir dir_;
  std::filesystem::path folder_;
  EnvGuard documents_{"XDG_DOCUMENTS_DIR", (dir_ / "documents").string()};
  EnvGuard config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  EnvGuard data_{"XDG_DATA_HOME", (dir_ / "data").string()};
  TDBObjectFactory dbFactory_{"Dbf"};
  TDBConvertObjectFactory dbConvert_;
  TMongoObjectFactory mongo_;
  TMongoConvertObjectFactory mongoConvert_;
  TConvertSessionObjectFactory sessionFactory_;
  TSessionManager manager_;
  // What the message boxes were asked, and how the test answers.
  std::vector<std::string> warnings_;
  std::vector<std::string> informs_;
  std::vector<std::string> questions_;
  bool confirmAnswer_ = false;
  // "Save changed session now?": Yes when askToSave_, else this answer (No or Cancel).
  bool askToSave_ = false;
  PromptAnswer saveAnswer_ = PromptAnswer::No;
  // Files the window asked the desktop to open.
  std::vector<std::string> opened_;
  std::filesystem::path saveAs_;
};

}  // namespace velmora::testing
