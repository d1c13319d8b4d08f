#pragma once

// DeferredLog: the log lines and report lines of one piece of work that runs
// beside others (an item of a session whose items run side by side), kept in
// the order they were made and written when the work's turn comes, so that the
// log of a parallel run reads like the log of a run one item after another.
//
// While a ScopedDeferredLog is alive on a thread, every logger line made on
// that thread is kept by the DeferredLog instead of being handed to the
// appenders; other report lines (the outputers') join the same sequence through
// Add. Replay hands everything on, in order, on the calling thread.

#include <functional>
#include <mutex>
#include <vector>

namespace velmora {

class DeferredLog {
 public:
  DeferredLog() = default;
  DeferredLog(const DeferredLog&) = delete;
  DeferredLog& operator=(const DeferredLog&) = delete;

  // Keeps an action that writes one line.
  void Add(std::function<void()> write);
  // Keeps the latest state of a progress display, replacing the one kept before; a
  // line kept afterwards makes it stale, so it is dropped then.
  void SetProgress(std::function<void()> show);
  // Writes the lines kept so far, in order, then shows the progress kept after them,
  // and forgets both. Must not run on a thread that keeps its lines here. May run
  // while that thread goes on keeping lines: the work's lines then appear as it goes.
  void Replay();
  bool Empty() const;

  // The deferred log of the calling thread; nullptr when its lines go out at once.
  static DeferredLog* Current();

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void()>> lines_;
  std::function<void()> progress_;
};

// Keeps the calling thread's lines in `log` for its lifetime (nullptr: the
// lines go out at once again); the previous setting comes back afterwards.
class ScopedDeferredLog {
 public:
  explicit ScopedDeferredLog(DeferredLog* log);
  ~ScopedDeferredLog();
  ScopedDeferredLog(const ScopedDeferredLog&) = delete;
  ScopedDeferredLog& operator=(const ScopedDeferredLog&) = delete;

 private:
  DeferredLog* previous_;
};

}  // namespace velmora
