// Clocks, sleeping and thread identity.
#pragma once

#include <cstdint>

namespace qds::plat {

// Milliseconds since an arbitrary start, wrapping at 2^32 like GetTickCount.
uint32_t TickMs();
void SleepMs(uint32_t ms);
// Microseconds since an arbitrary start, monotonic.
uint64_t TickUs();
// A wait of the calling thread with a time-out ends as close to it as the OS can (Linux: a
// timer slack of 1 ns instead of the default 50 us); waits with microsecond time-outs rely
// on it. No privilege needed; other threads are not affected.
void PreciseTimersForThisThread();
// "No limit" for time-outs in microseconds.
constexpr uint64_t kInfiniteUs = ~uint64_t{0};

struct LocalTimeMs {
    uint16_t year, month, day, hour, minute, second, milliseconds;
};
LocalTimeMs LocalTimeNow();

// GetCurrentThreadId on Win32, the kernel thread id (gettid) on Linux.
uint32_t CurrentThreadId();

}  // namespace qds::plat
