/*
 * Sends error reports to the window thread and to a replaceable box function, and catches
 * exceptions that escape Qt event handlers. CallErrorBox re-posts itself to the application's
 * thread when called from another thread. There it copies the box function under a mutex, calls it
 * outside the lock, and falls back to ShowErrorBox when none is set. InstallErrorReport makes
 * CallErrorBox the report handler of TExceptionStat, and ReportUnhandledError passes the error to
 * the application object's HandleException in window mode.
 */
#include "ui/velmora_application.h"

#include <QMessageBox>
#include <QThread>
#include <exception>
#include <mutex>

#include "app/source_to_mongo.h"
#include "log/debug_log.h"
#include "log/log.h"
#include "platform/process_values.h"

namespace velmora {

namespace {

// A function-local static is built on first use, so the mutex exists whenever the first report or
// setter runs.
std::mutex& BoxMutex() {
  static std::mutex m;
  return m;
}
TErrorBoxFunction& BoxFunction() {
  static TErrorBoxFunction function;
  return function;
}

void CallErrorBox(const std::string& message) {
  // A worker thread (a conversion run) must neither make windows nor wait for
  // an answer: the report goes to the window thread, and the worker goes on.
  if (QCoreApplication* app = QCoreApplication::instance(); app != nullptr && QThread::currentThread() != app->thread()) {
    // The same message is queued to the application object; when it runs there, the thread check
    // passes and the box is shown on the window thread.
    QMetaObject::invokeMethod(app, [message] { CallErrorBox(message); }, Qt::QueuedConnection);
    return;
  }
  // The function is copied under the lock and called outside it, so a modal box that is waiting
  // does not block SetErrorBoxFunction.
  TErrorBoxFunction function;
  {
    std::lock_guard<std::mutex> guard(BoxMutex());
    function = BoxFunction();
  }
  if (function)
    function(message);
  else
    ShowErrorBox(message);
}

}  // namespace

void SetErrorBoxFunction(TErrorBoxFunction function) {
  std::lock_guard<std::mutex> guard(BoxMutex());
  BoxFunction() = std::move(function);
}

void ShowErrorBox(const std::string& message) {
  // Without a QApplication, as in command-line mode, nothing is shown.
  if (QApplication::instance() == nullptr) return;
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Velmora"), QString::fromStdString(message), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setObjectName(QStringLiteral("ErrorReport"));
  box.setInformativeText(QStringLiteral("The error was written to exception.log (Help | Open Exception File)."));
  box.exec();
}

void InstallErrorReport() {
  TExceptionStat::SetReportHandler([](const std::string& context) { CallErrorBox(context); });
}

void ReportUnhandledError(const std::string& message) {
  if (TSourceToMongo* app = TSourceToMongo::Instance(); app != nullptr && WindowMode()) {
    app->HandleException(message);
    return;
  }
  TLog::GetLogger("Global").Error(message);
  CallErrorBox(message);
}

TVelmoraApplication::TVelmoraApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Velmora"));
  setApplicationDisplayName(QStringLiteral("Velmora"));
  setOrganizationName(QStringLiteral("Velmora"));
  setDesktopFileName(QStringLiteral("velmora"));
}

bool TVelmoraApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ReportUnhandledError(e.what());
  } catch (...) {
    ReportUnhandledError("Unknown error");
  }
  // Reached only after an exception was caught and reported; the event counts as not handled.
  return false;
}

}  // namespace velmora
