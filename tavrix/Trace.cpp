#include "tavrix/Trace.h"

namespace qds::tvx {

CTraceLog& TraceLog() {
    // Channels left open at exit keep their threads; the log outlives every static.
    static CTraceLog* const log = new CTraceLog;
    return *log;
}

}  // namespace qds::tvx
