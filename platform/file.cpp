#include "platform/file.h"

#include <chrono>
#include <thread>

#include "platform/time.h"

namespace qds::plat {

// The wait is measured on the monotonic clock, so a sleep that oversleeps on a busy machine
// does not stretch the bound.
bool CFileLock::Lock(const char* path, uint32_t waitMs) {
    Unlock();
    if (path == nullptr || *path == '\0') return false;
    const uint64_t start = TickUs();
    for (;;) {
        if (TryOnce(path)) return true;
        if (TickUs() - start >= static_cast<uint64_t>(waitMs) * 1000) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace qds::plat
