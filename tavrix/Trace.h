// The trace log Tavrix writes its few lines to: the same file and level as Kolvex's (an object
// of its own that reads the same registry values), never destroyed, so that a receive thread
// still running while the process exits never writes through a destroyed object.
#pragma once

#include "trace/TraceLog.h"

namespace qds::tvx {

CTraceLog& TraceLog();

}  // namespace qds::tvx
