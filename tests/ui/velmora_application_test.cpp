#include "ui/velmora_application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <stdexcept>
#include <string>
#include <vector>

#include "log/debug_log.h"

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

}  // namespace
}  // namespace velmora
