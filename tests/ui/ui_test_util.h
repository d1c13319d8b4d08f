#pragma once

// Helpers of the window tests.

#include <QApplication>
#include <QString>
#include <QWidget>
#include <cstdlib>
#include <ostream>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace velmora::testing {

// With VELMORA_SCREENSHOTS naming a folder, saves a picture of the window there.
inline void SaveShot(QWidget& window, const char* name) {
  const char* folder = std::getenv("VELMORA_SCREENSHOTS");
  if (folder == nullptr || *folder == '\0') return;
  QApplication::processEvents();
  window.grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QString::fromLatin1(name) + ".png");
}

}  // namespace velmora::testing
