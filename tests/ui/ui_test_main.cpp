// The window tests run in one QApplication on the offscreen platform (unless
// QT_QPA_PLATFORM names another one).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "ui/velmora_application.h"

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  velmora::TVelmoraApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
