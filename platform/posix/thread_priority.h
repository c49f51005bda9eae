// RaiseThreadPriority's decisions on Linux over the system calls it makes, so that a test can
// show each outcome (a kernel without sched_setattr, one that ignores the slice) on any kernel.
#pragma once

#include <cstdint>
#include <string>

namespace qds::plat::posix {

// The kernel's struct sched_attr (its first version, 48 bytes; glibc before 2.41 lacks it).
struct SchedAttr {
    uint32_t size;
    uint32_t sched_policy;
    uint64_t sched_flags;
    int32_t sched_nice;
    uint32_t sched_priority;
    uint64_t sched_runtime;
    uint64_t sched_deadline;
    uint64_t sched_period;
};

// The calls on the calling thread; each answers 0 or -1 with errno set, as the OS does.
struct SchedOps {
    int (*rtprioLimit)(uint64_t* current);  // RLIMIT_RTPRIO's soft limit
    int (*setFifo1)();                      // SCHED_FIFO priority 1, reset on fork
    int (*getAttr)(SchedAttr* attr);
    int (*setAttr)(const SchedAttr* attr);
};

// The slice asked for: the shortest the kernel takes (it clamps to 0.1 ms .. 100 ms).
constexpr uint64_t kShortSliceNs = 100000;

const SchedOps& SystemSchedOps();
std::string RaiseThreadPriority(const SchedOps& ops);

}  // namespace qds::plat::posix
