// A program that claims a scanner through the process's default service object and exits
// without Close while another thread is still busy with it, as a JVM's System.exit leaves its
// threads running while the exit handlers run. Run by ExitTest, with a mode:
//   receive  the framework's receive thread keeps calling back (under ASan any late touch of
//            freed memory fails the run)
//   status   the framework's thread keeps reporting lost and back (the status path looks the
//            framework's extras up and takes their lock)
//   wait     a listener thread sleeps in the event wait with no limit (an exit that waits for
//            it hangs)
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/time.h"
#include "service/ScannerCtrl.h"
#include "tests/support/FakeTavrix.h"
#include "trace/TraceLog.h"

using namespace qds::OPOS;

namespace {

int32_t KX_STDCALL Reason(char* buffer, int32_t size) {
    static const char kReason[] = "read failed: device gone";
    if (size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", kReason);
    return static_cast<int32_t>(sizeof kReason - 1);
}

// Whether the thread sleeps in the kernel (its state in /proc is S).
bool Sleeping(long tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'S';
}

}  // namespace

int main(int argc, char** argv) {
    // The trace log is written as well: it is destroyed at exit too.
    if (argc > 1) qds::CTraceLog::Instance().ConfigureForTests(qds::level::debug, argv[1]);
    const std::string mode = argc > 2 ? argv[2] : "receive";
    if (mode == "status") {
        FrameworkExtraFns fns;
        fns.lastError = &Reason;
        SetFrameworkExtras(&fns);
    }
    CScannerCtrl& ctrl = CScannerCtrl::Instance();
    if (ctrl.Open(DEV_TYPE1, COMM_HID, 0, false) != 0 || ctrl.ClaimDevice() != 0) return 2;
    ctrl.SetDeviceEnabled(1);
    TVX_NOTIFY callback = nullptr;
    void* context = nullptr;
    if (!fake::FakeTavrix::Get().Registered(callback, context)) return 3;

    if (mode == "receive") {
        // The framework's receive thread: never stopped, never joined.
        std::thread([callback, context] {
            const std::string label = "c4006381333931";
            for (;;)
                callback(reinterpret_cast<const uint8_t*>(label.data()),
                         static_cast<int32_t>(label.size()), context);
        }).detach();
        while (ctrl.GetDataCount() < 50) qds::plat::SleepMs(1);
    } else if (mode == "status") {
        // Static: the thread goes on counting while main's frame is gone.
        static std::atomic<int> reports{0};
        std::thread([context] {
            for (int32_t status = TVX_STATUS_LOST;; status ^= 1) {
                StatusNotify(status, context);
                ++reports;
            }
        }).detach();
        while (reports.load() < 200) qds::plat::SleepMs(1);
    } else if (mode == "wait") {
        static std::atomic<long> tid{0};
        std::thread([&ctrl] {
            tid = static_cast<long>(syscall(SYS_gettid));
            ctrl.m_Events.Wait(-1);
        }).detach();
        // Exits once the listener sleeps in its wait (or after 10 s, which only weakens the run).
        for (int i = 0; i < 10000 && (tid.load() == 0 || !Sleeping(tid.load())); ++i)
            qds::plat::SleepMs(1);
    } else {
        return 4;
    }
    std::printf("exiting without Close (%s)\n", mode.c_str());
    return 0;
}
