#pragma once

// Work that talks to a server or reads many files runs on a worker thread so
// that the window stays responsive: RunInBackground starts it, shows the busy
// cursor meanwhile and afterwards calls `done` on the GUI thread with the
// error text (empty on success). When `context` is gone by then, `done` is
// dropped. The objects the work uses must outlive it and must not be touched
// by the GUI thread meanwhile; the callers disable their controls for that.

#include <QObject>
#include <QWidget>
#include <QString>
#include <functional>

namespace velmora {

void RunInBackground(QObject* context, std::function<void()> work, std::function<void(const QString& error)> done);

// As RunInBackground, with the busy cursor over `busy` alone (the control that
// waits for the work) instead of over the whole application; `busy` may be
// null (no cursor at all). The work runs on threads of its own, so that work
// that waits long never holds the threads Qt draws the windows with.
void RunInBackgroundFor(QWidget* busy, QObject* context, std::function<void()> work,
                        std::function<void(const QString& error)> done);

// Waits until every background work has ended (before window mode ends).
void WaitForBackgroundWork();

}  // namespace velmora
