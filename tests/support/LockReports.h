// Lock-order reports caught for a test instead of aborting: SetLockOrderReport(&RecordLockReport)
// and read LockReports().
#pragma once

#include <string>
#include <vector>

#include "platform/lock_order.h"

namespace test_support {

struct LockReport {
    qds::plat::LockOrderFault fault;
    std::string taking;
    std::string held;
    std::string text;  // as the default report words it
};

inline std::vector<LockReport>& LockReports() {
    static std::vector<LockReport> s_reports;
    return s_reports;
}

inline void RecordLockReport(const qds::plat::LockOrderViolation& v) {
    char text[256];
    qds::plat::FormatLockOrderViolation(v, text, sizeof text);
    LockReports().push_back(
        {v.fault, v.taking != nullptr ? v.taking : "", v.held != nullptr ? v.held : "", text});
}

}  // namespace test_support
