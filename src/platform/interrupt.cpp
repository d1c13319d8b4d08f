#include "platform/interrupt.h"

#include <atomic>

namespace velmora {

namespace {

// Lock-free, so it may be set from a signal handler and read by any thread.
std::atomic<bool> g_interrupt{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void RequestInterrupt() noexcept { g_interrupt.store(true, std::memory_order_relaxed); }
bool InterruptRequested() noexcept { return g_interrupt.load(std::memory_order_relaxed); }
void ClearInterrupt() noexcept { g_interrupt.store(false, std::memory_order_relaxed); }

}  // namespace velmora
