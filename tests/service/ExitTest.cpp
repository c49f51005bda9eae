// A process that exits without Close while another thread is still busy with the service
// (ExitWithoutCloseChild): it exits cleanly and within a generous limit, every time. Under
// ASan a late callback that touched the destroyed service object, its FIFO, the framework
// extras or the trace log would fail the child; an exit that waited for a sleeping listener
// would run into the limit.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process.h"

namespace {

TEST(ExitWithoutClose, NeitherTouchesAnythingDestroyedNorWaitsForAThread) {
    const char* const modes[] = {"receive", "status", "wait"};
    const std::string log =
        "/tmp/kolvex_exit_child_" + std::to_string(qds::plat::CurrentProcessId()) + ".log";
    for (const char* mode : modes) {
        for (int run = 0; run < 5; ++run) {
            SCOPED_TRACE(std::string(mode) + " run " + std::to_string(run));
            // timeout(1) ends a child that hangs (status 124) and then kills it.
            const std::string command = std::string("timeout -k 5 30 \"") + EXIT_CHILD_FILE +
                                        "\" \"" + log + "\" " + mode + " >/dev/null";
            const int status = std::system(command.c_str());
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(0, WEXITSTATUS(status));
            if (WEXITSTATUS(status) != 0) break;  // one failed run tells; no need to wait more
        }
    }
    std::remove(log.c_str());
}

}  // namespace
