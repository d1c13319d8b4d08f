#include "ui/background_work.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>

#include "mongo/mongo_auth.h"

namespace velmora {

namespace {

// How many works of each owner are running.
class OwnerCounts {
 public:
  void Add(const std::vector<const void*>& owners) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const void* owner : owners) ++counts_[owner];
  }
  void Remove(const std::vector<const void*>& owners) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const void* owner : owners) {
        auto it = counts_.find(owner);
        if (it != counts_.end() && --it->second == 0) counts_.erase(it);
      }
    }
    ended_.notify_all();
  }
  bool Running(const void* owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_.count(owner) > 0;
  }
  void Wait(const void* owner) {
    std::unique_lock<std::mutex> lock(mutex_);
    ended_.wait(lock, [&] { return counts_.count(owner) == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::map<const void*, int> counts_;
};

// The threads of the window's work. Not the application's global pool: work
// that waits on a server for long would hold threads that the window's own
// painting borrows from that pool (and it has only as many as there are
// cores), so a silent server would freeze the window.
QThreadPool& WorkPool() {
  static QThreadPool pool;
  static const bool sized = [] {
    pool.setMaxThreadCount(64);
    return true;
  }();
  (void)sized;
  return pool;
}

OwnerCounts& Counts() {
  static OwnerCounts counts;
  return counts;
}

// The busy cursor over one control, for as many works as wait there.
const char* const kBusyCount = "velmoraBusyCount";
const char* const kBusyHadCursor = "velmoraBusyHadCursor";
const char* const kBusyCursor = "velmoraBusyCursor";

void ShowBusy(QWidget* widget) {
  const int count = widget->property(kBusyCount).toInt();
  if (count == 0) {
    widget->setProperty(kBusyHadCursor, widget->testAttribute(Qt::WA_SetCursor));
    widget->setProperty(kBusyCursor, QVariant::fromValue(widget->cursor()));
    widget->setCursor(Qt::BusyCursor);
  }
  widget->setProperty(kBusyCount, count + 1);
}

void EndBusy(QWidget* widget) {
  const int count = widget->property(kBusyCount).toInt() - 1;
  widget->setProperty(kBusyCount, count > 0 ? count : QVariant());
  if (count > 0) return;
  if (widget->property(kBusyHadCursor).toBool())
    widget->setCursor(widget->property(kBusyCursor).value<QCursor>());
  else
    widget->unsetCursor();
}

}  // namespace

void RunInBackground(QObject* context, std::function<void()> work, std::function<void(const QString& error)> done) {
  RunInBackground(context, std::move(work), std::move(done), BackgroundWorkOptions{});
}

void RunInBackground(QObject* context, std::function<void()> work, std::function<void(const QString& error)> done,
                     const BackgroundWorkOptions& options) {
  std::vector<const void*> owners = options.Owners;
  if (context != nullptr) owners.push_back(context);
  Counts().Add(owners);
  auto error = std::make_shared<QString>();
  QFuture<void> future = QtConcurrent::run(&WorkPool(), [work = std::move(work), error, owners]() mutable {
    try {
      work();
    } catch (const std::exception& e) {
      *error = QString::fromStdString(e.what());
      if (error->isEmpty()) *error = QStringLiteral("Unknown error");
    } catch (...) {
      *error = QStringLiteral("Unknown error");
    }
    // What the work holds goes before its owners hear that it ended.
    work = nullptr;
    ReleaseThreadCryptoState();
    Counts().Remove(owners);
  });
  QWidget* busyWidget = options.Busy != nullptr ? options.Busy : qobject_cast<QWidget*>(context);
  QPointer<QWidget> busy(busyWidget);
  // Work for nobody in particular (clean-up after a closed window) shows nothing.
  const bool overrideCursor = busyWidget == nullptr && context != nullptr;
  if (busyWidget != nullptr)
    ShowBusy(busyWidget);
  else if (overrideCursor)
    QApplication::setOverrideCursor(Qt::BusyCursor);
  // The watcher belongs to the application, so that the cursor comes back even
  // when the window that asked is gone.
  auto* watcher = new QFutureWatcher<void>(QCoreApplication::instance());
  QPointer<QObject> receiver(context);
  QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher,
                   [watcher, receiver, busy, overrideCursor, error, done = std::move(done)]() {
                     if (overrideCursor)
                       QApplication::restoreOverrideCursor();
                     else if (busy)
                       EndBusy(busy);
                     watcher->deleteLater();
                     if (receiver && done) done(*error);
                   });
  watcher->setFuture(future);
}

std::recursive_mutex& ResourceLock(const void* resource) {
  static std::mutex mutex;
  static std::map<const void*, std::unique_ptr<std::recursive_mutex>> locks;
  std::lock_guard<std::mutex> guard(mutex);
  std::unique_ptr<std::recursive_mutex>& lock = locks[resource];
  if (!lock) lock = std::make_unique<std::recursive_mutex>();
  return *lock;
}

void WaitForBackgroundWork() {
  WorkPool().waitForDone();
  QThreadPool::globalInstance()->waitForDone();
}

void WaitForBackgroundWork(const void* owner) { Counts().Wait(owner); }

bool BackgroundWorkRunning(const void* owner) { return Counts().Running(owner); }

void WhenBackgroundWorkDone(const void* owner, QObject* context, std::function<void()> then) {
  if (!BackgroundWorkRunning(owner)) {
    then();
    return;
  }
  // Asked again every few milliseconds: the works end on their threads, and
  // the window keeps turning meanwhile.
  auto* timer = new QTimer(context);
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, owner, then = std::move(then)]() {
    if (BackgroundWorkRunning(owner)) return;
    timer->stop();
    timer->deleteLater();
    then();
  });
  timer->start();
}

}  // namespace velmora
