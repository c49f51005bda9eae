#include "platform/thread_priority.h"

#include <windows.h>

#include <string>

namespace qds::plat {

std::string RaiseThreadPriority() {
    // HIGHEST needs no privilege; TIME_CRITICAL would put the thread above the system's own
    // work that a busy till also needs.
    if (SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST)) {
        return "raised (THREAD_PRIORITY_HIGHEST)";
    }
    return "left as it was: SetThreadPriority failed, error " + std::to_string(GetLastError());
}

}  // namespace qds::plat
