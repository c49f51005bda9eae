#include "platform/thread_priority.h"

#include <sched.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qds::plat {

std::string RaiseThreadPriority() {
    rlimit lim{};
    if (getrlimit(RLIMIT_RTPRIO, &lim) != 0) {
        return std::string("left as it was: RLIMIT_RTPRIO unreadable: ") + std::strerror(errno);
    }
    if (lim.rlim_cur < 1) {
        return "left as it was: RLIMIT_RTPRIO is 0, so no real-time policy without privileges "
               "(raise it with ulimit -r or limits.conf rtprio)";
    }
    // Priority 1 is above every ordinary thread and below every other real-time one; the
    // thread blocks on the OS between bursts, and the kernel's real-time throttling bounds
    // what a flood of input could take. Children forked from it start ordinary.
    sched_param p{};
    p.sched_priority = 1;
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &p) != 0) {
        return std::string("left as it was: SCHED_FIFO refused: ") + std::strerror(errno);
    }
    return "real-time (SCHED_FIFO, priority 1; RLIMIT_RTPRIO " +
           std::to_string(static_cast<unsigned long long>(lim.rlim_cur)) + ")";
}

}  // namespace qds::plat
