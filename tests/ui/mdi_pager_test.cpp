/*
 * Drives a TMDIPager through its tab strip. The fixture shows a 600x400 pager and adds three
 * plain-text children captioned one, two and three. It keeps the returned subwindows in windows_
 * in that same order. The tests check that each child gets a tab, close subwindows and wait until
 * the pager settles on the next active one, and rename a child.
 */
#include "ui/mdi_pager.h"

#include <gtest/gtest.h>

#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>

namespace velmora {
namespace {

class MDIPagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pager_.resize(600, 400);
    pager_.show();
    // windows_[i] follows the caption order, so it lines up with tab i, and the tests index both
    // by that.
    for (const char* caption : {"one", "two", "three"}) windows_.push_back(pager_.AddChild(new QPlainTextEdit(), caption));
  }
  QString ActiveTitle() const {
    // Gives an empty string when no subwindow is active, so the polling lambdas can compare titles
    // without dereferencing null.
    return pager_.activeSubWindow() != nullptr ? pager_.activeSubWindow()->windowTitle() : QString();
  }
  TMDIPager pager_;
  QList<QMdiSubWindow*> windows_;
};

TEST_F(MDIPagerTest, EachChildGetsATabWithItsCaptionAndOpensMaximized) {
  ASSERT_NE(pager_.TabBar(), nullptr);
  EXPECT_EQ(pager_.TabBar()->count(), 3);
  EXPECT_EQ(pager_.TabBar()->tabText(1), "two");
  EXPECT_TRUE(windows_[2]->isMaximized());
  EXPECT_EQ(pager_.objectName(), "pgcChild");
}

TEST_F(MDIPagerTest, ClosingATabActivatesTheOneBeforeItOrTheLastAfterTheFirst) {
  pager_.setActiveSubWindow(windows_[1]);
  windows_[1]->close();
  // The middle tab was closed, so the one before it, one, must become active. qWaitFor polls for
  // up to 2000 ms because the change goes through the event loop.
  ASSERT_TRUE(QTest::qWaitFor([&]() { return pager_.Count() == 2 && ActiveTitle() == "one"; }, 2000))
      << ActiveTitle().toStdString();
  pager_.setActiveSubWindow(windows_[0]);
  windows_[0]->close();
  // The first tab has no tab before it, so closing it must activate the last one left, three.
  ASSERT_TRUE(QTest::qWaitFor([&]() { return pager_.Count() == 1 && ActiveTitle() == "three"; }, 2000))
      << ActiveTitle().toStdString();
  windows_[2]->close();
  ASSERT_TRUE(QTest::qWaitFor([&]() { return pager_.Count() == 0; }, 2000));
  // Gives the tab bar's visibility a moment to follow the count reaching zero before it is
  // checked.
  QTest::qWait(50);
  EXPECT_FALSE(pager_.TabBar()->isVisible()) << "no tab left, no tab strip";
}

TEST_F(MDIPagerTest, RenameChangesTabAndWindowButNotToABlankName) {
  // A name of only blanks is refused and the title stays as it was. A padded name is trimmed, so "
  // orders  " becomes "orders" on the subwindow, on its widget and on tab 0.
  EXPECT_FALSE(pager_.RenameChild(windows_[0], "   "));
  EXPECT_EQ(windows_[0]->windowTitle(), "one");
  EXPECT_TRUE(pager_.RenameChild(windows_[0], "  orders  "));
  EXPECT_EQ(windows_[0]->windowTitle(), "orders");
  EXPECT_EQ(windows_[0]->widget()->windowTitle(), "orders");
  ASSERT_TRUE(QTest::qWaitFor([&]() { return pager_.TabBar()->tabText(0) == "orders"; }, 2000));
}

}  // namespace
}  // namespace velmora
