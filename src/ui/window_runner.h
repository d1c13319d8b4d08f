#pragma once

// The entry into window mode. `velmora` without arguments calls
// InstallWindowRunner() before the application object runs; when a display is
// there, TSourceToMongo::RunWindow then makes the Qt application, shows the
// main window and runs the event loop until it closes. Without a display the
// runner is not installed and the program keeps its command-line message.

#include "app/exit_codes.h"

namespace velmora {

class TSourceToMongo;

// True when Qt can open windows: DISPLAY or WAYLAND_DISPLAY is set, or
// QT_QPA_PLATFORM names a platform (offscreen, xcb ...).
bool WindowSystemAvailable();

// Sets the window runner of TSourceToMongo when WindowSystemAvailable().
void InstallWindowRunner();

// Window mode: the Qt application (TVelmoraApplication), the error report,
// the main window; returns when the main window closes.
TExitCode RunMainWindow(TSourceToMongo& app);

}  // namespace velmora
