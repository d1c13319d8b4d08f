#pragma once

// Places outside the program that the window opens: the user guide and the
// file of errors of window mode.

#include <QString>

class QDialog;
class QWidget;

namespace velmora {

// The user guide: README.md installed with the program
// (/usr/share/doc/velmora/README.md, or <prefix>/share/doc/velmora/README.md
// beside the program), beside the program itself, or in the source tree it
// was built from; empty when none is there.
QString UserGuideFile();
// Opens the user guide with the desktop's program (xdg-open); when there is
// none, or it cannot show the file, the guide shows in a window of its own.
// A message when no guide is installed.
void OpenUserGuide(QWidget* parent);
// The guide in a window of its own ("HelpViewer", read-only, links open
// outside); it deletes itself when closed. nullptr (and a message) when the
// file cannot be read.
QDialog* ShowUserGuideWindow(QWidget* parent, const QString& fileName);

}  // namespace velmora
