// Help > "Content": the installed guide, shown in a window of its own when the
// desktop has no program for it.
#include "ui/desktop_links.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTextBrowser>
#include <QWidget>

#include "support/env_guard.h"
#include "support/temp_dir.h"
#include "ui_test_support.h"

namespace velmora {
namespace {

TEST(UserGuideTest, WithoutAViewerTheGuideShowsInAWindowOfItsOwn) {
  testing::UiTestEnvironment env;
  const QString guide = UserGuideFile();
  ASSERT_FALSE(guide.isEmpty()) << "the build's README.md is the guide of last resort";
  testing::TempDir empty;
  testing::EnvGuard path("PATH", empty.path().string());
  QWidget parent;
  OpenUserGuide(&parent);
  auto* window = parent.findChild<QDialog*>(QStringLiteral("HelpViewer"));
  ASSERT_NE(window, nullptr) << env.Messages().join("; ").toStdString();
  EXPECT_TRUE(window->isVisible());
  auto* text = window->findChild<QTextBrowser*>(QStringLiteral("txtGuide"));
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isReadOnly());
  EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("Velmora"))) << text->toPlainText().left(200).toStdString();
  window->close();
}

TEST(UserGuideTest, AnUnreadableGuideIsNamedInAMessage) {
  testing::UiTestEnvironment env;
  EXPECT_EQ(ShowUserGuideWindow(nullptr, QStringLiteral("/no/such/README.md")), nullptr);
  ASSERT_EQ(env.Messages().size(), 1);
  EXPECT_TRUE(env.Messages().first().startsWith(QStringLiteral("Cannot read the user guide /no/such/README.md")));
}

}  // namespace
}  // namespace velmora
