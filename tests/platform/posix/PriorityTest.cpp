// RaiseThreadPriority on Linux: the real-time policy only where RLIMIT_RTPRIO allows it.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <string>
#include <thread>

#include "platform/thread_priority.h"

namespace {

struct Outcome {
    std::string text;
    int policy = -1;
};

// On a thread of its own, so that the test's threads keep their scheduling.
Outcome RaiseOnAThread() {
    Outcome o;
    std::thread t([&] {
        o.text = qds::plat::RaiseThreadPriority();
        o.policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    });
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
        {0, SCHED_OTHER, "left as it was: RLIMIT_RTPRIO is 0"},
        {1, SCHED_FIFO, "real-time (SCHED_FIFO, priority 1; RLIMIT_RTPRIO 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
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
    setrlimit(RLIMIT_RTPRIO, &saved);
}

}  // namespace
