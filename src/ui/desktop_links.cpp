#include "ui/desktop_links.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <exception>

#include "platform/task_scheduler.h"
#include "ui/dialog_prompts.h"

namespace velmora {

QString UserGuideFile() {
  const QDir programDir(QCoreApplication::applicationDirPath());
  const QString candidates[] = {
      programDir.absoluteFilePath(QStringLiteral("../share/doc/velmora/README.md")),
      programDir.absoluteFilePath(QStringLiteral("README.md")),
      QStringLiteral(VELMORA_SOURCE_DIR "/README.md"),
  };
  for (const QString& candidate : candidates) {
    if (QFileInfo(candidate).isFile()) return QFileInfo(candidate).canonicalFilePath();
  }
  return {};
}

void OpenUserGuide(QWidget* parent) {
  const QString guide = UserGuideFile();
  if (guide.isEmpty()) {
    Prompts().Warn(parent, QStringLiteral("Velmora"), QStringLiteral("The user guide (README.md) is not installed."));
    return;
  }
  try {
    StartDetached("xdg-open", {guide.toStdString()});
  } catch (const std::exception& e) {
    Prompts().Warn(parent, QStringLiteral("Velmora"),
                   QStringLiteral("Cannot open %1: %2").arg(guide, QString::fromStdString(e.what())));
  }
}

}  // namespace velmora
