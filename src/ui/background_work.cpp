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

namespace {
// Threads of their own for works that wait (on a server that may have gone
// silent): Qt draws with the shared pool's threads too, and a window whose
// painting waits for them would stand still as long as the works wait.
QThreadPool& WaitingPool() {
  static QThreadPool* pool = [] {
    auto* made = new QThreadPool(QCoreApplication::instance());
    made->setMaxThreadCount(8);
    return made;
  }();
  return *pool;
}
}  // namespace

void RunInBackgroundFor(QWidget* busy, QObject* context, std::function<void()> work,
                        std::function<void(const QString& error)> done) {
  auto error = std::make_shared<QString>();
  QFuture<void> future = QtConcurrent::run(&WaitingPool(), [work = std::move(work), error]() {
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
  auto* watcher = new QFutureWatcher<void>(QCoreApplication::instance());
  QPointer<QObject> receiver(context);
  // Several works may wait on one control: the cursor comes back after the last.
  QPointer<QWidget> control(busy);
  static const char* const kBusyCount = "velmoraBusyCount";
  if (control) {
    const int count = control->property(kBusyCount).toInt();
    if (count == 0) control->setCursor(Qt::BusyCursor);
    control->setProperty(kBusyCount, count + 1);
  }
  QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher,
                   [watcher, receiver, control, error, done = std::move(done)]() {
                     if (control) {
                       const int count = control->property(kBusyCount).toInt() - 1;
                       control->setProperty(kBusyCount, count);
                       if (count <= 0) control->unsetCursor();
                     }
                     watcher->deleteLater();
                     if (receiver && done) done(*error);
                   });
  watcher->setFuture(future);
}

void WaitForBackgroundWork() {
  QThreadPool::globalInstance()->waitForDone();
  WaitingPool().waitForDone();
}

}  // namespace velmora
