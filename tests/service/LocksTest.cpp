// The service object's own locks carry the ranks and names of service/Locks.h: where the build
// checks the lock order, taking them out of that order is reported with both names.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/lock_order.h"
#include "service/ReceiveGate.h"
#include "service/ScannerCtrl.h"
#include "tests/support/CtrlState.h"
#include "tests/support/LockReports.h"
#include "trace/TraceLog.h"

namespace {

using qds::OPOS::CScanFifo;
using qds::OPOS::CScannerCtrl;
using qds::OPOS::CScannerCtrlTestAccess;
using qds::plat::LockOrderFault;

using test_support::LockReports;

struct Case {
    const char* what;
    std::function<void(CScannerCtrl&)> run;
    bool reported;
    LockOrderFault fault;
    const char* taking;
    const char* held;
};

TEST(LocksTest, TheServiceObjectsLocksAreTakenInTheListedOrder) {
    // The checks need the lock-order reporting compiled in; without it no case could ever be
    // reported, so the whole test is skipped rather than failing.
    if (!qds::plat::LockOrderCheckEnabled()) GTEST_SKIP() << "built without the lock-order check";
    const auto gate = [](CScannerCtrl& c) -> qds::plat::CCriticalSection& { return c.m_Gate->cs; };
    const auto fifo = [](CScannerCtrl& c) -> CScanFifo& { return CScannerCtrlTestAccess::Fifo(c); };
    const Case cases[] = {
        {"a receive call that queues a scan",
         [&](CScannerCtrl& c) {
             // Queuing a scan and writing a trace line while the gate is held must not be
             // reported, so the FIFO and trace locks rank after the gate.
             qds::plat::CLock g(gate(c));
             c.PushFifoData("c1");
             qds::CTraceLog::Instance().Write(qds::level::debug, "under the gate");
         },
         false,
         {},
         "",
         ""},
        {"the gate entered again on its own thread",
         [&](CScannerCtrl& c) {
             qds::plat::CLock g(gate(c));
             qds::plat::CLock again(gate(c));
         },
         false,
         {},
         "",
         ""},
        {"a delivery that takes the gate",
         [&](CScannerCtrl& c) {
             // A Delivery holds m_csFifo; taking the gate afterwards reverses the ranks and is
             // reported as OutOfOrder.
             CScanFifo::Delivery d(fifo(c));
             qds::plat::CLock g(gate(c));
         },
         true, LockOrderFault::OutOfOrder, "receive gate entry", "m_csFifo"},
        {"EmptyFifo inside a delivery",
         [&](CScannerCtrl& c) {
             // EmptyFifo takes m_csFifo again while the Delivery holds it, which is reported as
             // ReEntry, unlike the gate, which its own thread may enter again.
             CScanFifo::Delivery d(fifo(c));
             c.EmptyFifo();
         },
         true, LockOrderFault::ReEntry, "m_csFifo", "m_csFifo"},
    };
    // The recording hook replaces the report hook for the loop, and the previous hook is restored
    // after it.
    const qds::plat::LockOrderReport previous =
        qds::plat::SetLockOrderReport(&test_support::RecordLockReport);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LockReports().clear();
        CScannerCtrl ctrl;
        ASSERT_EQ(0, ctrl.Open(qds::OPOS::DEV_TYPE2, qds::OPOS::COMM_HID, 0, false));
        c.run(ctrl);
        if (!c.reported) {
            EXPECT_TRUE(LockReports().empty());
            continue;
        }
        // ASSERT, so the reads of element 0 below never index an empty list.
        ASSERT_EQ(1u, LockReports().size());
        EXPECT_EQ(c.fault, LockReports()[0].fault);
        EXPECT_EQ(c.taking, LockReports()[0].taking);
        EXPECT_EQ(c.held, LockReports()[0].held);
    }
    qds::plat::SetLockOrderReport(previous);
}

}  // namespace
