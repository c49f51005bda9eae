#include "platform/time.h"

#include <windows.h>

namespace qds::plat {

uint32_t TickMs() {
    return GetTickCount();
}

void SleepMs(uint32_t ms) {
    Sleep(ms);
}

uint64_t TickUs() {
    static const LONGLONG freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart > 0 ? f.QuadPart : 1;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const auto ticks = static_cast<unsigned long long>(now.QuadPart);
    const auto f = static_cast<unsigned long long>(freq);
    return ticks / f * 1000000u + ticks % f * 1000000u / f;
}

// Windows waits take their precision from the timer they wait on (a high-resolution
// waitable timer, see the serial port), not from a setting of the thread.
void PreciseTimersForThisThread() {}

LocalTimeMs LocalTimeNow() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return LocalTimeMs{st.wYear,   st.wMonth,  st.wDay,         st.wHour,
                       st.wMinute, st.wSecond, st.wMilliseconds};
}

uint32_t CurrentThreadId() {
    return GetCurrentThreadId();
}

}  // namespace qds::plat
