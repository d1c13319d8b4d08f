#include "log/deferred_log.h"

#include <utility>

namespace velmora {

namespace {
thread_local DeferredLog* t_current = nullptr;
}  // namespace

void DeferredLog::Add(std::function<void()> write) {
  std::lock_guard<std::mutex> guard(mutex_);
  lines_.push_back(std::move(write));
  progress_ = nullptr;
}

void DeferredLog::SetProgress(std::function<void()> show) {
  std::lock_guard<std::mutex> guard(mutex_);
  progress_ = std::move(show);
}

void DeferredLog::Replay() {
  std::vector<std::function<void()>> lines;
  std::function<void()> progress;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    lines.swap(lines_);
    progress.swap(progress_);
  }
  for (auto& write : lines) write();
  if (progress) progress();
}

bool DeferredLog::Empty() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return lines_.empty() && !progress_;
}

DeferredLog* DeferredLog::Current() { return t_current; }

ScopedDeferredLog::ScopedDeferredLog(DeferredLog* log) : previous_(t_current) { t_current = log; }

ScopedDeferredLog::~ScopedDeferredLog() { t_current = previous_; }

}  // namespace velmora
