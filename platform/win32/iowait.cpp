/*
 * Implements the wake event and waits declared in iowait.h. WaitFor and WaitForTimer put the I/O
 * event first in their handle list, so when it and a wake-up or timer are signalled together,
 * Ready is reported. If the wake event could not be made, both waits leave it out and end only by
 * I/O, timer or time-out. CreatePreciseTimer and ArmTimer make and set the timer that WaitForTimer
 * waits on, and OsErrorText turns error codes into text.
 */
#include "platform/win32/iowait.h"

namespace qds::plat::win32 {

// The handle is null when CreateEventW failed, so only a handle that was really made is closed.
CWakeEvent::~CWakeEvent() {
    if (m_handle) CloseHandle(m_handle);
}

void CWakeEvent::Set() const {
    if (m_handle) SetEvent(m_handle);
}

IoWait CWakeEvent::WaitFor(HANDLE io, uint32_t timeoutMs) const {
    // The wake event is auto-reset, so a Woken return uses up the Set. A Set made while nobody
    // waits stays pending until the next wait. Without a wake event the count drops to 1, so the
    // null handle is never passed.
    HANDLE waits[2] = {io, m_handle};
    switch (WaitForMultipleObjects(m_handle ? 2 : 1, waits, FALSE, timeoutMs)) {
        case WAIT_OBJECT_0:
            return IoWait::Ready;
        case WAIT_OBJECT_0 + 1:
            return IoWait::Woken;
        case WAIT_TIMEOUT:
            return IoWait::Timeout;
        // Anything else, such as WAIT_FAILED, counts as Failed.
        default:
            return IoWait::Failed;
    }
}

IoWait CWakeEvent::WaitForTimer(HANDLE io, HANDLE timer) const {
    // When several are signalled, the order here makes Ready win over Timeout and Timeout over
    // Woken. The wait is INFINITE because the armed timer is what bounds it.
    HANDLE waits[3] = {io, timer, m_handle};
    switch (WaitForMultipleObjects(m_handle ? 3 : 2, waits, FALSE, INFINITE)) {
        case WAIT_OBJECT_0:
            return IoWait::Ready;
        case WAIT_OBJECT_0 + 1:
            return IoWait::Timeout;
        case WAIT_OBJECT_0 + 2:
            return IoWait::Woken;
        default:
            return IoWait::Failed;
    }
}

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// Supplies the flag where the headers lack it, so the high-resolution request still compiles.
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

HANDLE CreatePreciseTimer() {
    // Both attempts make manual-reset timers, so a fired timer stays signalled until ArmTimer sets
    // it again. The caller owns the handle and must close it.
    HANDLE h = CreateWaitableTimerExW(
        nullptr, nullptr,
        CREATE_WAITABLE_TIMER_MANUAL_RESET | CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
        TIMER_ALL_ACCESS);
    // Older systems refuse the flag: an ordinary timer, with the system's timer resolution.
    if (h == nullptr) h = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    return h;
}

bool ArmTimer(HANDLE timer, uint64_t timeoutUs) {
    LARGE_INTEGER due;
    // Relative, in 100 ns units.
    const uint64_t limit = static_cast<uint64_t>(INT64_MAX / 10);
    // A negative due time means relative. For example, 1500 us becomes -15000 units of 100 ns. The
    // clamp keeps the multiplication by 10 inside LONGLONG, and a period of 0 fires once.
    due.QuadPart = -static_cast<LONGLONG>((timeoutUs > limit ? limit : timeoutUs) * 10);
    return SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) != FALSE;
}

std::string OsErrorText(DWORD code) {
    char buf[512] = {};
    // The text goes into a fixed 512-byte buffer in a language the system picks. A failure, or
    // text that does not fit, returns 0, so an unknown code such as 123456 comes back as "error
    // 123456".
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, buf, sizeof buf, nullptr);
    std::string text(buf, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace qds::plat::win32
