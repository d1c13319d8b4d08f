/*
 * Decides from environment variables whether windows can be opened and, if so, installs
 * RunMainWindow as TSourceToMongo's window runner. RunMainWindow creates, in order, the Qt
 * application, the error report, the wizard and query hooks, the main form and its tree commands.
 * It then either runs a screenshot tour or the event loop, and maps the exit code.
 */
#include "ui/window_runner.h"

#include <QIcon>
#include <cstdlib>
#include <string>

#include "app/source_to_mongo.h"
#include "ui/background_work.h"
#include "ui/convert_wizard.h"
#include "ui/main_form.h"
#include "ui/object_tree_commands.h"
#include "ui/query_window_hooks.h"
#include "ui/screenshot_tour.h"
#include "ui/velmora_application.h"

namespace velmora {

namespace {

bool EnvSet(const char* name) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return value != nullptr && *value != '\0';
}

}  // namespace

bool WindowSystemAvailable() {
  return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY") || EnvSet("QT_QPA_PLATFORM");
}

void InstallWindowRunner() {
  if (!WindowSystemAvailable()) return;
  TSourceToMongo::SetWindowRunner([](TSourceToMongo& app) { return RunMainWindow(app); });
}

TExitCode RunMainWindow(TSourceToMongo& app) {
  // Static because QApplication keeps references to argc and argv for its whole life; argv[0] is
  // the application name.
  static int argc = 1;
  static std::string program = app.AppName();
  static char* argv[] = {program.data(), nullptr};
  TVelmoraApplication application(argc, argv);
  // Declared after the application, so it is destroyed first: background work is waited for while
  // the QApplication still exists, on both return paths.
  struct WaitAtEnd {
    ~WaitAtEnd() { WaitForBackgroundWork(); }
  } waitAtEnd;
  InstallErrorReport();
  // The conversion wizards behind the main window's wizard and session actions.
  InstallConvertWizardHooks(app.SessionManager());
  const std::string screenshots = EnvSet("VELMORA_SCREENSHOTS") ? std::getenv("VELMORA_SCREENSHOTS") : "";
  InstallQueryWindowHooks(app);
  TMainForm form(app);
  InstallObjectTreeCommands([&app] { return app.DBObjectFactory(); }, [&app] { return app.MongoObjectFactory(); },
                            *form.SourceTree(), *form.TargetTree());
  if (!screenshots.empty()) return RunScreenshotTour(form, app, screenshots);
  form.show();
  const int code = application.exec();
  // Any nonzero code from the event loop becomes Failure.
  return code == 0 ? TExitCode::Success : TExitCode::Failure;
}

}  // namespace velmora
