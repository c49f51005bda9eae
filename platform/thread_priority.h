// The scheduling of latency-sensitive threads (a receive thread, an event listener).
// Implemented in win32/ and posix/.
#pragma once

#include <string>

namespace qds::plat {

// Raises the calling thread above the process's ordinary threads as far as the OS allows
// without privileges, so that its wake-ups do not queue behind a busy machine's other work:
// on Windows THREAD_PRIORITY_HIGHEST; on Linux the real-time policy SCHED_FIFO at priority 1,
// only where RLIMIT_RTPRIO allows it (nothing is changed otherwise, also for root, whose
// privilege is not taken as permission). Returns what was done, in words for a trace line.
std::string RaiseThreadPriority();

}  // namespace qds::plat
