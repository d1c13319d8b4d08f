#pragma once

// Places outside the program that the window opens: the user guide and the
// file of errors of window mode.

#include <QString>

class QWidget;

namespace velmora {

// The user guide: README.md installed beside the program
// (<prefix>/share/doc/velmora/README.md) or in the source tree it was built
// from; empty when neither is there.
QString UserGuideFile();
// Opens the user guide with the desktop's program (xdg-open); a message when
// there is none.
void OpenUserGuide(QWidget* parent);

}  // namespace velmora
