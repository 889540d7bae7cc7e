#pragma once
// The event loop and the clock, as every wait in the suite sees them.
#include <cstdint>
#include <functional>

namespace platform {

// One pump of the application's event queue: timers, port notifiers and user
// input run here, which is how long exchanges keep the windows alive.
void ProcessMessages();

// Milliseconds on a monotonic clock, truncated to 32 bits. Compare two
// readings only through the unsigned difference (TicksSince), which stays
// right across the wrap after 49 days.
uint32_t GetTickCount();
inline uint32_t TicksSince(uint32_t start) { return GetTickCount() - start; }

// The clock seam: tests replace the tick source to step time by hand; an
// empty function restores the real clock.
void SetTickSource(std::function<uint32_t()> source);

// Waits the given milliseconds with the event loop running, blocked in it
// rather than spinning a core.
void WaitWithEvents(uint32_t ms);

// Blocks the thread without pumping events.
void Sleep(uint32_t ms);

}  // namespace platform
