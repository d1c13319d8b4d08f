/*
 * Finds the installed user guide (README.md) and shows it, either through the desktop's opener or
 * in a Markdown viewer window built here. OpenUserGuide starts with UserGuideFile and warns
 * through Prompts when nothing is found. Otherwise it launches xdg-open without waiting. Only when
 * xdg-open is absent, fails to start, or ends with a non-zero code or a crash does
 * ShowUserGuideWindow read the file and open a dialog that deletes itself.
 */
#include "ui/desktop_links.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "ui/dialog_prompts.h"

namespace velmora {

QString UserGuideFile() {
  const QDir programDir(QCoreApplication::applicationDirPath());
  // Checked in this order and the first existing file wins, so an installed copy is preferred over
  // one beside the program or in the source tree.
  const QString candidates[] = {
      QStringLiteral("/usr/share/doc/velmora/README.md"),
      programDir.absoluteFilePath(QStringLiteral("../share/doc/velmora/README.md")),
      programDir.absoluteFilePath(QStringLiteral("README.md")),
      QStringLiteral(VELMORA_SOURCE_DIR "/README.md"),
  };
  for (const QString& candidate : candidates) {
    // A directory of that name is skipped; canonicalFilePath resolves the "../" and any symlinks.
    if (QFileInfo(candidate).isFile()) return QFileInfo(candidate).canonicalFilePath();
  }
  return {};
}

QDialog* ShowUserGuideWindow(QWidget* parent, const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    Prompts().Warn(parent, QStringLiteral("Velmora"),
                   QStringLiteral("Cannot read the user guide %1: %2").arg(fileName, file.errorString()));
    return nullptr;
  }
  auto* window = new QDialog(parent);
  window->setObjectName(QStringLiteral("HelpViewer"));
  window->setWindowTitle(QStringLiteral("Velmora Help"));
  // The returned pointer dangles once the user closes the window, so callers must not keep it.
  window->setAttribute(Qt::WA_DeleteOnClose);
  auto* text = new QTextBrowser(window);
  text->setObjectName(QStringLiteral("txtGuide"));
  text->setOpenExternalLinks(true);
  text->setMarkdown(QString::fromUtf8(file.readAll()));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
  QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
  auto* layout = new QVBoxLayout(window);
  layout->addWidget(text, 1);
  layout->addWidget(buttons);
  const QFontMetrics metrics(window->font());
  // Sized from the font: about 100 average characters wide and 36 lines tall, e.g. 7 px characters
  // and 17 px lines give 700 by 612.
  window->resize(metrics.averageCharWidth() * 100, metrics.lineSpacing() * 36);
  window->show();
  return window;
}

void OpenUserGuide(QWidget* parent) {
  const QString guide = UserGuideFile();
  if (guide.isEmpty()) {
    Prompts().Warn(parent, QStringLiteral("Velmora"), QStringLiteral("The user guide (README.md) is not installed."));
    return;
  }
  const QString viewer = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (viewer.isEmpty()) {
    ShowUserGuideWindow(parent, guide);
    return;
  }
  // The desktop's program; when it has none for the file (or fails), the
  // guide shows here. Nothing waits for it.
  // The process belongs to the application: a window closed meanwhile does not end it.
  auto* process = new QProcess(QCoreApplication::instance());
  // If the parent is destroyed before xdg-open ends, this becomes null and the fallback window
  // opens as a top-level window.
  QPointer<QWidget> owner(parent);
  auto fallBack = [process, owner, guide](bool failed) {
    // deleteLater, because the process is the sender of the signal being handled.
    process->deleteLater();
    if (failed) ShowUserGuideWindow(owner, guide);
  };
  QObject::connect(process, &QProcess::finished, process, [fallBack](int code, QProcess::ExitStatus status) {
    fallBack(code != 0 || status != QProcess::NormalExit);
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [fallBack](QProcess::ProcessError error) {
    // Only FailedToStart is handled here, since it emits no finished; a crash also arrives through
    // finished as CrashExit, so handling it here too would open two windows.
    if (error == QProcess::FailedToStart) fallBack(true);
  });
  process->start(viewer, {guide});
}

}  // namespace velmora
