#include "ui/velmora_application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTest>
#include <QThread>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/source_to_mongo.h"
#include "log/debug_log.h"
#include "log/log.h"
#include "platform/process_values.h"
#include "ui_test_support.h"

namespace velmora {
namespace {

class ThrowingObject : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("broken handler in a test");
    return QObject::event(e);
  }
};

TEST(VelmoraApplicationTest, AnErrorInAnEventHandlerIsLoggedAndReportedAndStopsThere) {
  std::vector<std::string> shown;
  SetErrorBoxFunction([&](const std::string& message) { shown.push_back(message); });
  ThrowingObject target;
  QEvent event(QEvent::User);
  EXPECT_NO_THROW(QApplication::sendEvent(&target, &event));
  SetErrorBoxFunction(nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "broken handler in a test");
  EXPECT_NE(TDebugHelper::GetText().find("broken handler in a test"), std::string::npos);
}

TEST(VelmoraApplicationTest, InWindowModeTheErrorGoesThroughTheApplicationsHandlingAndItsReport) {
  testing::UiTestEnvironment env;
  env.App();  // the application object handles the error
  std::vector<std::string> shown;
  SetErrorBoxFunction([&](const std::string& message) { shown.push_back(message); });
  InstallErrorReport();
  SetWindowMode(true);
  TExceptionStat::Create();
  ThrowingObject target;
  QEvent event(QEvent::User);
  EXPECT_NO_THROW(QApplication::sendEvent(&target, &event));
  // The report was shown and the error statistics are cleared for the next error.
  EXPECT_FALSE(TExceptionStat::HasErrors());
  TExceptionStat::Destroy();
  SetWindowMode(false);
  SetErrorBoxFunction(nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "broken handler in a test");
}

// A conversion run reports its errors from its worker thread: the report is
// shown on the window thread and the worker does not wait for an answer.
TEST(VelmoraApplicationTest, AReportFromAWorkerThreadIsShownOnTheWindowThread) {
  std::vector<std::string> shown;
  std::vector<bool> onWindowThread;
  SetErrorBoxFunction([&](const std::string& message) {
    shown.push_back(message);
    onWindowThread.push_back(QThread::currentThread() == qApp->thread());
  });
  InstallErrorReport();
  TExceptionStat::Create();
  std::thread worker([] {
    TLog::GetLogger("Global").Error("a row failed in a test");
    TExceptionStat::ReportIfErrors("Convert Has Exception.");
  });
  worker.join();  // returns although nobody has answered yet
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, 5000));
  TExceptionStat::Destroy();
  TExceptionStat::SetReportHandler(nullptr);
  SetErrorBoxFunction(nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Convert Has Exception.");
  EXPECT_TRUE(onWindowThread[0]);
}

}  // namespace
}  // namespace velmora
