// Points both trace logs of the process, Kolvex's and the framework's own, at one fresh file
// for the lifetime of a test.
#pragma once

#include "tavrix/Trace.h"
#include "tests/support/TraceCapture.h"

namespace tvxtest {

class TavrixTraceCapture : public testing_support::TraceCapture {
  public:
    explicit TavrixTraceCapture(int32_t level = qds::level::debug) : TraceCapture(level) {
        qds::tvx::TraceLog().ConfigureForTests(level, Path());
    }
    ~TavrixTraceCapture() { qds::tvx::TraceLog().ConfigureForTests(qds::level::off, Path()); }
};

}  // namespace tvxtest
