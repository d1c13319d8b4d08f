#pragma once

// The screenshot tour (scripts/screenshots.sh): when VELMORA_SCREENSHOTS names
// a folder, `velmora` shows its windows one after the other, saves a PNG of
// each there (QWidget::grab) and exits. The logon dialog is filled from
// VELMORA_SCREENSHOTS_DBF (a folder of tables) and
// VELMORA_SCREENSHOTS_MONGO_PORT (a server on 127.0.0.1) when they are set.
//
// Dialogs that the tour does not know by itself join it through
// RegisterScreenshotDialog: a name (the PNG's name) and a function that makes
// the dialog over the main window; the tour shows it, saves it and deletes it.
// A file of the window layer can register its dialogs from a static object:
//   static const bool registered = RegisterScreenshotDialog("my_dialog", ...);

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/exit_codes.h"

namespace velmora {

class TMainForm;
class TSourceToMongo;

using ScreenshotDialogFactory = std::function<QWidget*(TMainForm& form, TSourceToMongo& app)>;

bool RegisterScreenshotDialog(const std::string& name, ScreenshotDialogFactory factory);
// The names the tour knows, in the order it shows them.
std::vector<std::string> ScreenshotDialogNames();
// Registers the pages of the four conversion wizards (convert_wizard_tour.cpp);
// the tour and the list of names call it first.
void RegisterWizardScreenshots();

TExitCode RunScreenshotTour(TMainForm& form, TSourceToMongo& app, const std::string& folder);

}  // namespace velmora
