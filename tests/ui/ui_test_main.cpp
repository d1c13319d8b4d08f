// The window tests run in one QApplication on the offscreen platform (unless
// QT_QPA_PLATFORM names another one).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "ui/background_work.h"
#include "ui/velmora_application.h"

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  velmora::TVelmoraApplication app(argc, argv);
  const int result = RUN_ALL_TESTS();
  // As the program does before it ends: work still going on a worker thread
  // ends, and the pool's threads with it (a thread parked in the pool at exit
  // would still hold its per-thread state, such as OpenSSL's).
  velmora::WaitForBackgroundWork();
  return result;
}
