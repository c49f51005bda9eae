// The scheduling of latency-sensitive threads (a receive thread, an event listener).
// Implemented in win32/ and posix/.
#pragma once

#include <string>

namespace qds::plat {

// Raises the calling thread as far as the OS allows without privileges, so that its wake-ups
// do not queue behind a busy machine's other work:
// - Windows: THREAD_PRIORITY_HIGHEST;
// - Linux: the real-time policy SCHED_FIFO at priority 1 where RLIMIT_RTPRIO allows it (root's
//   privilege is not taken as permission); otherwise, on kernels whose scheduler takes a
//   time-slice request from an ordinary thread (EEVDF, Linux 6.12 and later), a short slice of
//   0.1 ms with the policy and nice value kept: a thread that wakes with a short slice gets
//   an early deadline and preempts a running batch job instead of waiting for a free core;
//   otherwise nothing is changed.
// Returns what was done, in words for a trace line ("left as it was: WHY" when nothing was).
// Never fails otherwise; children forked later start ordinary.
std::string RaiseThreadPriority();

}  // namespace qds::plat
