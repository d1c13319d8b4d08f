#pragma once

// Work that talks to a server or reads many files runs on a worker thread (of
// a pool of its own, never the application's) so that the window stays
// responsive: RunInBackground starts it, shows the busy
// cursor meanwhile and afterwards calls `done` on the GUI thread with the
// error text (empty on success). When `context` is gone by then, `done` is
// dropped. The objects the work uses must outlive it and must not be touched
// by the GUI thread meanwhile; the callers disable their controls for that.
//
// The busy cursor shows over the control that waits: the `busy` widget when
// one is given, else `context` when it is a widget; only work whose context
// is no widget shows the application's busy cursor, and work without a
// context (clean-up after a closed window) none.
//
// Every work belongs to its context and, optionally, to further owners (any
// address that names what the work uses, such as a connection), so that a
// window waits for its own work only and a logoff for the work on the
// connection it closes.

#include <QObject>
#include <QString>
#include <functional>
#include <mutex>
#include <vector>

class QWidget;

namespace velmora {

struct BackgroundWorkOptions {
  // The control that shows the busy cursor while the work runs.
  QWidget* Busy = nullptr;
  // Further owners the work is counted for (see BackgroundWorkRunning).
  std::vector<const void*> Owners;
};

void RunInBackground(QObject* context, std::function<void()> work, std::function<void(const QString& error)> done);
void RunInBackground(QObject* context, std::function<void()> work, std::function<void(const QString& error)> done,
                     const BackgroundWorkOptions& options);

// Waits until every background work has ended (before window mode ends).
void WaitForBackgroundWork();
// Waits until the work of that owner (a context or one of the Owners) has
// ended. Only for work that ends promptly (asked to stop before): it blocks.
void WaitForBackgroundWork(const void* owner);
// Whether work of that owner is still running.
bool BackgroundWorkRunning(const void* owner);
// Calls `then` on the GUI thread as soon as no work of that owner runs (at
// once when none does), without blocking the window meanwhile; dropped when
// `context` is gone by then.
void WhenBackgroundWorkDone(const void* owner, QObject* context, std::function<void()> then);

// One lock per resource (any address naming it, such as the source
// connection), taken by the work of several threads that must not use the
// resource at the same time. Never freed.
std::recursive_mutex& ResourceLock(const void* resource);

}  // namespace velmora
