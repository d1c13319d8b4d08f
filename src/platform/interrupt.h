#pragma once

// The process's request to stop what runs (Ctrl-C, SIGTERM), set from a signal
// handler and read by the loops that must notice it: the record loop between
// rows, the MongoDB client while it waits for a reply.

namespace velmora {

// Safe to call from a signal handler.
void RequestInterrupt() noexcept;
bool InterruptRequested() noexcept;
void ClearInterrupt() noexcept;
// Milliseconds since the stop was requested (monotonic clock); -1 when none is.
long long InterruptAgeMs() noexcept;

}  // namespace velmora
