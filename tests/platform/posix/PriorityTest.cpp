// RaiseThreadPriority on Linux: the real-time policy only where RLIMIT_RTPRIO allows it, else
// a short time slice where the kernel takes one, else nothing.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/posix/thread_priority.h"
#include "platform/thread_priority.h"

namespace {

using qds::plat::posix::SchedAttr;
using qds::plat::posix::SchedOps;

// Outcome holds what one RaiseThreadPriority call returned and what the kernel reported for the
// thread afterwards. Policy starts at -1 so that a value the thread never wrote can't pass for
// SCHED_OTHER, which is 0.
struct Outcome {
    std::string text;
    int policy = -1;
    uint64_t runtime = 0;
    int nice = 0;
};

// Reads the calling thread's attributes, since pid 0 means the caller. The size is filled in first
// so that the kernel knows which layout to write. The result of the call is ignored, so on failure
// the zeroed struct comes back and runtime and nice read 0.
SchedAttr ReadAttr() {
    SchedAttr a{};
    a.size = sizeof a;
    syscall(SYS_sched_getattr, 0, &a, sizeof a, 0);
    return a;
}

// On a thread of its own, so that the test's threads keep their scheduling.
Outcome RaiseOnAThread(int nice = 0) {
    Outcome o;
    std::thread t([&] {
        // On Linux, PRIO_PROCESS with a thread id sets that one thread's nice value. It is set
        // before raising, so the test can check that the raise keeps it.
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
        o.text = qds::plat::RaiseThreadPriority();
        // sched_getscheduler ORs SCHED_RESET_ON_FORK into the policy when that flag is set.
        // Masking it lets the result compare equal to plain SCHED_FIFO or SCHED_OTHER.
        o.policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
        const SchedAttr a = ReadAttr();
        o.runtime = a.sched_runtime;
        o.nice = a.sched_nice;
    });
    // The lambda writes o by reference, so the join must come before o is returned.
    t.join();
    return o;
}

TEST(ThreadPriority, RealTimeOnlyWhereTheLimitAllows) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_RTPRIO, &saved), 0);
    struct Case {
        rlim_t limit;
        int policy;
        const char* mention;
    };
    const Case cases[] = {
        {0, SCHED_OTHER, "RLIMIT_RTPRIO is 0"},
        {1, SCHED_FIFO, "real-time (SCHED_FIFO, priority 1; RLIMIT_RTPRIO 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        // The hard limit is kept at the saved one unless the case needs more. Example: with a
        // saved hard limit of 0, case 1 asks for {1, 1}, which only a privileged process may set,
        // so that case is skipped.
        rlimit lim{c.limit, saved.rlim_max > c.limit ? saved.rlim_max : c.limit};
        if (setrlimit(RLIMIT_RTPRIO, &lim) != 0) {
            std::printf("[  SKIPPED ] RLIMIT_RTPRIO %lu cannot be set here\n",
                        static_cast<unsigned long>(c.limit));
            continue;
        }
        const Outcome o = RaiseOnAThread();
        EXPECT_NE(o.text.find(c.mention), std::string::npos) << o.text;
        EXPECT_EQ(o.policy, c.policy) << o.text;
    }
    // Restores the caller's limit so that later tests see it unchanged.
    setrlimit(RLIMIT_RTPRIO, &saved);
}

// Without the real-time policy, the text says what the kernel really did: a short slice that
// reads back, with the thread's nice value kept, or nothing.
TEST(ThreadPriority, WithoutRealTimeTheTextMatchesTheKernel) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_RTPRIO, &saved), 0);
    // A soft limit may always be lowered, so this assertion holds without privileges.
    if (saved.rlim_cur != 0) {
        rlimit zero{0, saved.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_RTPRIO, &zero), 0);
    }
    // Starting at nice 5 shows whether the raise resets the nice value.
    const Outcome o = RaiseOnAThread(5);
    // Restored before the expectations, so that any outcome leaves the limit as it was.
    setrlimit(RLIMIT_RTPRIO, &saved);
    EXPECT_EQ(o.policy, SCHED_OTHER) << o.text;
    EXPECT_EQ(o.nice, 5) << o.text;
    if (o.runtime == qds::plat::posix::kShortSliceNs) {
        EXPECT_EQ(o.text,
                  "short time slice (SCHED_OTHER, sched_runtime 0.1 ms; RLIMIT_RTPRIO is 0, "
                  "so no real-time policy without privileges (raise it with ulimit -r or "
                  "limits.conf rtprio))");
    } else {
        // rfind with position 0 matches only at the start, so this is a prefix test.
        EXPECT_EQ(o.text.rfind("left as it was: RLIMIT_RTPRIO is 0", 0), 0u) << o.text;
    }
}

// A scripted kernel: what each call answers, and what sched_setattr was asked.
struct Fake {
    // A nonzero errno field makes the matching fake return -1 with that errno, as the real calls
    // do.
    uint64_t limit = 0;
    int limitErrno = 0;
    int fifoErrno = 0;
    int getErrno = 0;
    int setErrno = 0;
    // The policy FakeGet reports. FakeFifo switches it to SCHED_FIFO when it succeeds.
    uint32_t policy = SCHED_OTHER;
    bool keepsSlice = true;  // a kernel that honours the request reads it back
    // The nice value the thread starts with. The test expects it to be passed back unchanged in
    // the sched_setattr request.
    int nice = 3;
    // what happened
    int fifoCalls = 0;
    int setCalls = 0;
    SchedAttr asked{};
    uint64_t runtime = 0;
};
// The SchedOps entries are plain function pointers with no context, so the fakes reach each case's
// script through this pointer. It is set for one case and cleared after it.
Fake* g_fake = nullptr;

int FakeLimit(uint64_t* cur) {
    if (g_fake->limitErrno != 0) {
        errno = g_fake->limitErrno;
        return -1;
    }
    *cur = g_fake->limit;
    return 0;
}
int FakeFifo() {
    ++g_fake->fifoCalls;
    if (g_fake->fifoErrno != 0) {
        errno = g_fake->fifoErrno;
        return -1;
    }
    g_fake->policy = SCHED_FIFO;
    return 0;
}
int FakeGet(SchedAttr* a) {
    if (g_fake->getErrno != 0) {
        errno = g_fake->getErrno;
        return -1;
    }
    a->sched_policy = g_fake->policy;
    a->sched_nice = g_fake->nice;
    a->sched_runtime = g_fake->runtime;
    a->sched_flags = 0;
    return 0;
}
int FakeSet(const SchedAttr* a) {
    ++g_fake->setCalls;
    g_fake->asked = *a;
    if (g_fake->setErrno != 0) {
        errno = g_fake->setErrno;
        return -1;
    }
    // Runtime is stored only when keepsSlice is set. With it cleared, a later read gives back 0
    // ns, as in the "slice ignored" case.
    g_fake->nice = a->sched_nice;
    if (g_fake->keepsSlice) g_fake->runtime = a->sched_runtime;
    return 0;
}

TEST(ThreadPriority, EachKernelAnswerHasItsOutcome) {
    struct Case {
        const char* name;
        Fake fake;
        std::string want;
    };
    // All defaults: limit 0 and every call succeeding, so the only route is the short slice.
    Fake slice;
    Fake fifo;
    fifo.limit = 2;
    Fake fifoRefused;
    // A limit of 1 allows the SCHED_FIFO attempt, and EPERM then forces the fallback. The text
    // names the refusal instead of the limit.
    fifoRefused.limit = 1;
    fifoRefused.fifoErrno = EPERM;
    Fake noSyscall;
    noSyscall.getErrno = ENOSYS;
    Fake refused;
    refused.setErrno = EINVAL;
    Fake ignores;
    ignores.keepsSlice = false;
    Fake notOther;
    // The expected text prints the policy as its number, 3.
    notOther.policy = SCHED_BATCH;
    Fake unreadable;
    // An unreadable limit leaves the limit field at 0, so no SCHED_FIFO call is expected, and the
    // slice is still tried.
    unreadable.limitErrno = EFAULT;
    const std::string limit0 =
        "RLIMIT_RTPRIO is 0, so no real-time policy without privileges (raise it with ulimit -r "
        "or limits.conf rtprio)";
    const Case cases[] = {
        {"slice", slice, "short time slice (SCHED_OTHER, sched_runtime 0.1 ms; " + limit0 + ")"},
        {"fifo", fifo, "real-time (SCHED_FIFO, priority 1; RLIMIT_RTPRIO 2)"},
        {"fifo refused, slice", fifoRefused,
         "short time slice (SCHED_OTHER, sched_runtime 0.1 ms; SCHED_FIFO refused: " +
             std::string(strerror(EPERM)) + ")"},
        {"no sched_getattr", noSyscall,
         "left as it was: " + limit0 + "; sched_getattr failed: " + strerror(ENOSYS)},
        {"slice refused", refused,
         "left as it was: " + limit0 + "; sched_setattr refused a slice: " + strerror(EINVAL)},
        {"slice ignored", ignores,
         "left as it was: " + limit0 +
             "; the kernel ignores a slice request (sched_runtime reads back 0 ns)"},
        {"batch", notOther,
         "left as it was: " + limit0 + "; the thread's policy is 3, not SCHED_OTHER"},
        {"limit unreadable", unreadable,
         "short time slice (SCHED_OTHER, sched_runtime 0.1 ms; RLIMIT_RTPRIO unreadable: " +
             std::string(strerror(EFAULT)) + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on a copy, so the table's counters stay at zero.
        Fake f = c.fake;
        g_fake = &f;
        // Aggregate initialisation follows the member order of SchedOps: limit, FIFO, get, set.
        const SchedOps ops{FakeLimit, FakeFifo, FakeGet, FakeSet};
        EXPECT_EQ(qds::plat::posix::RaiseThreadPriority(ops), c.want);
        g_fake = nullptr;
        // SCHED_FIFO is tried exactly once when the scripted limit is at least 1, and never
        // otherwise.
        EXPECT_EQ(f.fifoCalls, c.fake.limit >= 1 ? 1 : 0);
        if (f.policy == SCHED_FIFO) {
            EXPECT_EQ(f.setCalls, 0);
        }
        if (f.setCalls > 0) {
            // Only the slice changes: the policy and nice value are what the thread had, and
            // children forked later start with the ordinary slice.
            EXPECT_EQ(f.asked.sched_policy, static_cast<uint32_t>(SCHED_OTHER));
            EXPECT_EQ(f.asked.sched_nice, 3);
            EXPECT_EQ(f.asked.sched_runtime, qds::plat::posix::kShortSliceNs);
            EXPECT_EQ(f.asked.sched_flags & 1u, 1u);
            // The size field must match the struct so that the kernel reads the intended layout.
            EXPECT_EQ(f.asked.size, sizeof(SchedAttr));
        }
    }
}

}  // namespace
