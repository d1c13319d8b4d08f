#include "log/deferred_log.h"

#include <utility>

namespace velmora {

namespace {
thread_local DeferredLog* t_current = nullptr;
}  // namespace

void DeferredLog::Add(std::function<void()> write) {
  std::lock_guard<std::mutex> guard(mutex_);
  lines_.push_back(std::move(write));
}

void DeferredLog::Replay() {
  std::vector<std::function<void()>> lines;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    lines.swap(lines_);
  }
  for (auto& write : lines) write();
}

bool DeferredLog::Empty() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return lines_.empty();
}

DeferredLog* DeferredLog::Current() { return t_current; }

ScopedDeferredLog::ScopedDeferredLog(DeferredLog* log) : previous_(t_current) { t_current = log; }

ScopedDeferredLog::~ScopedDeferredLog() { t_current = previous_; }

}  // namespace velmora
