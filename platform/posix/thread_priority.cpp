#include "platform/thread_priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posix/thread_priority.h"

namespace qds::plat::posix {

namespace {

constexpr uint64_t kFlagResetOnFork = 0x01;  // SCHED_FLAG_RESET_ON_FORK

int SysRtprioLimit(uint64_t* current) {
    rlimit lim{};
    if (getrlimit(RLIMIT_RTPRIO, &lim) != 0) return -1;
    *current = static_cast<uint64_t>(lim.rlim_cur);
    return 0;
}

int SysSetFifo1() {
    sched_param p{};
    p.sched_priority = 1;
    return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &p);
}

int SysGetAttr(SchedAttr* attr) {
#ifdef SYS_sched_getattr
    return static_cast<int>(syscall(SYS_sched_getattr, 0, attr, sizeof(SchedAttr), 0));
#else
    (void)attr;
    errno = ENOSYS;
    return -1;
#endif
}

int SysSetAttr(const SchedAttr* attr) {
#ifdef SYS_sched_setattr
    return static_cast<int>(syscall(SYS_sched_setattr, 0, attr, 0));
#else
    (void)attr;
    errno = ENOSYS;
    return -1;
#endif
}

std::string Errno(int e) {
    return std::strerror(e);
}

// The short slice; "" when it took, else why not.
std::string ShortSlice(const SchedOps& ops) {
    SchedAttr a{};
    a.size = sizeof(SchedAttr);
    if (ops.getAttr(&a) != 0) return "sched_getattr failed: " + Errno(errno);
    if (a.sched_policy != SCHED_OTHER) {
        return "the thread's policy is " + std::to_string(a.sched_policy) + ", not SCHED_OTHER";
    }
    // Policy and nice as they are (sched_setattr sets both); only the slice changes.
    SchedAttr want = a;
    want.size = sizeof(SchedAttr);
    want.sched_flags = (a.sched_flags & kFlagResetOnFork) | kFlagResetOnFork;
    want.sched_runtime = kShortSliceNs;
    want.sched_deadline = 0;
    want.sched_period = 0;
    if (ops.setAttr(&want) != 0) return "sched_setattr refused a slice: " + Errno(errno);
    // Kernels before the slice request accept sched_runtime for SCHED_OTHER and ignore it;
    // only the read-back tells.
    SchedAttr now{};
    now.size = sizeof(SchedAttr);
    if (ops.getAttr(&now) != 0) return "sched_getattr failed after the slice: " + Errno(errno);
    if (now.sched_runtime != kShortSliceNs) {
        return "the kernel ignores a slice request (sched_runtime reads back " +
               std::to_string(now.sched_runtime) + " ns)";
    }
    return "";
}

}  // namespace

const SchedOps& SystemSchedOps() {
    static const SchedOps ops{SysRtprioLimit, SysSetFifo1, SysGetAttr, SysSetAttr};
    return ops;
}

std::string RaiseThreadPriority(const SchedOps& ops) {
    uint64_t limit = 0;
    std::string noRealTime;
    if (ops.rtprioLimit(&limit) != 0) {
        noRealTime = "RLIMIT_RTPRIO unreadable: " + Errno(errno);
    } else if (limit < 1) {
        noRealTime =
            "RLIMIT_RTPRIO is 0, so no real-time policy without privileges "
            "(raise it with ulimit -r or limits.conf rtprio)";
    } else if (ops.setFifo1() != 0) {
        noRealTime = "SCHED_FIFO refused: " + Errno(errno);
    } else {
        // Priority 1 is above every ordinary thread and below every other real-time one; the
        // thread blocks on the OS between bursts, and the kernel's real-time throttling bounds
        // what a flood of input could take.
        return "real-time (SCHED_FIFO, priority 1; RLIMIT_RTPRIO " + std::to_string(limit) + ")";
    }
    const std::string noSlice = ShortSlice(ops);
    if (noSlice.empty()) {
        return "short time slice (SCHED_OTHER, sched_runtime 0.1 ms; " + noRealTime + ")";
    }
    return "left as it was: " + noRealTime + "; " + noSlice;
}

}  // namespace qds::plat::posix

namespace qds::plat {

std::string RaiseThreadPriority() {
    return posix::RaiseThreadPriority(posix::SystemSchedOps());
}

}  // namespace qds::plat
