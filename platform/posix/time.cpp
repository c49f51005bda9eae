/*
 * Reads the monotonic and wall clocks, sleeps, and sets timer precision and thread identity for
 * the calling thread on Linux.
 */
#include "platform/time.h"

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace qds::plat {

uint32_t TickMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, which wrap about every 49.7 days; differences taken by unsigned
    // subtraction, as Write does, stay right across the wrap.
    return static_cast<uint32_t>(ms);  // wraps like GetTickCount
}

void SleepMs(uint32_t ms) {
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the remaining time back into req, so an interrupted sleep resumes for only
    // what is left.
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

uint64_t TickUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void PreciseTimersForThisThread() {
    // A slack of 1 ns makes this thread's sleeps and timeouts expire close to when they were asked
    // for, instead of being grouped under the default slack.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

LocalTimeMs LocalTimeNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    localtime_r(&ts.tv_sec, &parts);
    LocalTimeMs t{};
    t.year = static_cast<uint16_t>(parts.tm_year + 1900);
    t.month = static_cast<uint16_t>(parts.tm_mon + 1);
    t.day = static_cast<uint16_t>(parts.tm_mday);
    t.hour = static_cast<uint16_t>(parts.tm_hour);
    t.minute = static_cast<uint16_t>(parts.tm_min);
    t.second = static_cast<uint16_t>(parts.tm_sec);
    // Milliseconds come from the same reading as the seconds, so the two always agree.
    t.milliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000L);
    return t;
}

uint32_t CurrentThreadId() {
    // The kernel's thread id from gettid, narrowed to 32 bits, not a pthread_t.
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

}  // namespace qds::plat
