#pragma once

// TVelmoraApplication: the Qt application of window mode. No exception crosses
// Qt's event loop: an error that escapes an event handler is caught in
// notify() and handed to ReportUnhandledError, which writes it to the
// "Global" logger at error level (exception.log while window mode runs) and
// shows the error report.

#include <QApplication>
#include <functional>
#include <string>

namespace velmora {

// An error that reached the event loop: TSourceToMongo::HandleException when an
// application object exists (log line, report, cleared error statistics),
// else a Global error line and the report handler.
void ReportUnhandledError(const std::string& message);

// The error report of window mode: a message box with the error and the
// error statistics of the run. Tests replace it to see what would be shown.
// A report from a worker thread is shown by the window thread, later; the
// worker does not wait for it.
using TErrorBoxFunction = std::function<void(const std::string& message)>;
void SetErrorBoxFunction(TErrorBoxFunction function);
// The message box of the report (the default error box function).
void ShowErrorBox(const std::string& message);
// Installs the error box as the report handler of the error statistics.
void InstallErrorReport();

class TVelmoraApplication : public QApplication {
  Q_OBJECT
 public:
  TVelmoraApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace velmora
