#include "platform/interrupt.h"

#include <time.h>

#include <atomic>

namespace velmora {

namespace {

// Lock-free, so they may be set from a signal handler and read by any thread.
std::atomic<bool> g_interrupt{false};
std::atomic<long long> g_interruptAtMs{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<long long>::is_always_lock_free);

// clock_gettime is safe in a signal handler.
long long MonotonicMs() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

void RequestInterrupt() noexcept {
  // The first request's time counts; a second one does not start the clock again.
  if (!g_interrupt.load(std::memory_order_relaxed)) g_interruptAtMs.store(MonotonicMs(), std::memory_order_relaxed);
  g_interrupt.store(true, std::memory_order_release);
}
bool InterruptRequested() noexcept { return g_interrupt.load(std::memory_order_acquire); }
void ClearInterrupt() noexcept { g_interrupt.store(false, std::memory_order_release); }

long long InterruptAgeMs() noexcept {
  if (!InterruptRequested()) return -1;
  return MonotonicMs() - g_interruptAtMs.load(std::memory_order_relaxed);
}

}  // namespace velmora
