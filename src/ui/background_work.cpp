#include "ui/background_work.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>

#include "mongo/mongo_auth.h"

namespace velmora {

void RunInBackground(QObject* context, std::function<void()> work, std::function<void(const QString& error)> done) {
  auto error = std::make_shared<QString>();
  QFuture<void> future = QtConcurrent::run([work = std::move(work), error]() {
    try {
      work();
    } catch (const std::exception& e) {
      *error = QString::fromStdString(e.what());
      if (error->isEmpty()) *error = QStringLiteral("Unknown error");
    } catch (...) {
      *error = QStringLiteral("Unknown error");
    }
    ReleaseThreadCryptoState();
  });
  // The watcher belongs to the application, so that the cursor comes back even
  // when the window that asked is gone.
  auto* watcher = new QFutureWatcher<void>(QCoreApplication::instance());
  QPointer<QObject> receiver(context);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher,
                   [watcher, receiver, error, done = std::move(done)]() {
                     QApplication::restoreOverrideCursor();
                     watcher->deleteLater();
                     if (receiver && done) done(*error);
                   });
  watcher->setFuture(future);
}

void WaitForBackgroundWork() { QThreadPool::globalInstance()->waitForDone(); }

}  // namespace velmora
