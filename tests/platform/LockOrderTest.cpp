// The lock-order checker: its rules over the ranks of service/Locks.h (in every build), and the
// platform locks calling it (in builds with the check on).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/lock_order.h"
#include "platform/sync.h"
#include "service/Locks.h"
#include "tests/support/LockReports.h"

namespace {

using qds::plat::LockOrderFault;

using Recorded = test_support::LockReport;
using test_support::LockReports;

// The fixture sends every checker report into LockReports() in place of the normal report, and
// puts the previous report back afterwards. It also records the checker's depth so TearDown can
// see that the test left no lock entered.
class LockOrderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LockReports().clear();
        // SetLockOrderReport returns the report it replaces. Keeping it in m_previous lets
        // TearDown restore it, so later tests do not keep reporting into this list.
        m_previous = qds::plat::SetLockOrderReport(&test_support::RecordLockReport);
        m_depth = qds::plat::LockOrderDepth();
    }
    void TearDown() override {
        qds::plat::SetLockOrderReport(m_previous);
        // A difference here means a LockOrderEnter had no matching LockOrderLeave, and that held
        // lock would carry into the next test's checks.
        EXPECT_EQ(qds::plat::LockOrderDepth(), m_depth) << "every lock taken was released";
    }

  private:
    qds::plat::LockOrderReport m_previous = nullptr;
    int m_depth = 0;
};

// A lock as the checker sees it.
struct Lock {
    // The checker identifies a lock by the address of its Lock constant, not by its name. The name
    // is what a report shows as taking or held.
    const char* name;
    int rank;
    bool recursive;
};

// Only kNotify and kGate are recursive. That is why the gate taken again on its own thread passes,
// while kData taken twice is a ReEntry.
const Lock kNotify{"framework notify", qds::kRankFrameworkNotify, true};
const Lock kGate{"receive gate entry", qds::kRankReceiveGateEntry, true};
const Lock kDelivery{"fifo delivery", qds::kRankFifoDelivery, false};
const Lock kData{"fifo data", qds::kRankFifoData, false};
const Lock kIo{"framework io", qds::kRankFrameworkIo, false};
// kChannel and kEvents share kRankLeaf. The table shows that one leaf taken under another is
// OutOfOrder, so equal ranks do not nest.
const Lock kChannel{"channel", qds::kRankLeaf, false};
const Lock kEvents{"service events", qds::kRankLeaf, false};
const Lock kTrace{"trace log", qds::kRankTrace, false};
// The table shows an unranked lock may be taken even under the trace lock without a report.
const Lock kUnranked{"unranked", qds::plat::kLockUnranked, false};

// When reported is false the row expects no report at all; fault, taking and held are checked only
// when it is true.
struct Case {
    const char* what;
    std::vector<const Lock*> sequence;  // taken in this order, released in reverse
    bool reported;
    LockOrderFault fault;
    const char* taking;
    const char* held;
};

TEST_F(LockOrderTest, TableOfOrders) {
    const Case cases[] = {
        {"the receive path in order", {&kNotify, &kGate, &kData, &kTrace}, false, {}, "", ""},
        {"a delivery in order", {&kDelivery, &kData, &kTrace}, false, {}, "", ""},
        {"AutoDisable's write under the gate",
         {&kNotify, &kGate, &kIo, &kTrace},
         false,
         {},
         "",
         ""},
        {"the gate entered again on its own thread", {&kGate, &kData, &kGate}, false, {}, "", ""},
        {"an unranked lock under the trace lock", {&kTrace, &kUnranked}, false, {}, "", ""},
        {"delivery lock under the data lock",
         {&kDelivery, &kData, &kDelivery},
         true,
         LockOrderFault::ReEntry,
         "fifo delivery",
         "fifo data"},
        {"delivery lock taken under data",
         {&kData, &kDelivery},
         true,
         LockOrderFault::OutOfOrder,
         "fifo delivery",
         "fifo data"},
        {"the gate under the framework's I/O lock",
         {&kIo, &kGate},
         true,
         LockOrderFault::OutOfOrder,
         "receive gate entry",
         "framework io"},
        {"one leaf under another",
         {&kChannel, &kEvents},
         true,
         LockOrderFault::OutOfOrder,
         "service events",
         "channel"},
        {"a lock taken under the trace lock",
         {&kGate, &kTrace, &kEvents},
         true,
         LockOrderFault::OutOfOrder,
         "service events",
         "trace log"},
        {"a non-recursive lock taken again",
         {&kData, &kData},
         true,
         LockOrderFault::ReEntry,
         "fifo data",
         "fifo data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LockReports().clear();
        std::vector<bool> taken;
        // A false result means the checker refused to take the lock; the loop below checks that
        // the refusal carries through to the release.
        for (const Lock* l : c.sequence)
            taken.push_back(qds::plat::LockOrderEnter(l, l->rank, l->name, l->recursive));
        // Leaving must return what the matching enter returned. Example {&kData, &kData}: the
        // enters give true and then false (ReEntry). The reverse leaves must give false for index
        // 1 and then true for index 0.
        for (size_t i = c.sequence.size(); i-- > 0;)
            EXPECT_EQ(qds::plat::LockOrderLeave(c.sequence[i]), taken[i]);
        if (!c.reported) {
            // googletest evaluates the streamed message only when the check fails, so front() is
            // read only when the list is non-empty.
            EXPECT_TRUE(LockReports().empty()) << LockReports().front().text;
            continue;
        }
        // Each faulty row has exactly one bad step, and it is the row's last, so one report is
        // expected.
        ASSERT_EQ(LockReports().size(), 1u);
        const Recorded& r = LockReports().front();
        EXPECT_EQ(r.fault, c.fault);
        EXPECT_EQ(r.taking, c.taking);
        EXPECT_EQ(r.held, c.held);
        EXPECT_NE(r.text.find(c.taking), std::string::npos) << r.text;
        EXPECT_NE(r.text.find(c.held), std::string::npos) << r.text;
        // A re-entered non-recursive lock is not taken: taking it would never return.
        EXPECT_EQ(taken.back(), c.fault != LockOrderFault::ReEntry);
    }
}

// After kData is left, kDelivery, which the table forbids under kData, is taken with no report.
// Only locks still held constrain the next one.
TEST_F(LockOrderTest, ReleaseLetsALowerRankBeTakenAgain) {
    ASSERT_TRUE(qds::plat::LockOrderEnter(&kData, kData.rank, kData.name, false));
    qds::plat::LockOrderLeave(&kData);
    ASSERT_TRUE(qds::plat::LockOrderEnter(&kDelivery, kDelivery.rank, kDelivery.name, false));
    qds::plat::LockOrderLeave(&kDelivery);
    EXPECT_TRUE(LockReports().empty());
}

// The expected text pins the ranks the report prints: 70 for kRankLeaf and 90 for kRankTrace.
TEST_F(LockOrderTest, TheDefaultReportNamesBothLocksAndAborts) {
    qds::plat::SetLockOrderReport(nullptr);
    // EXPECT_DEATH runs the block in a child process. The locks entered there therefore leave this
    // process's depth unchanged for TearDown.
    EXPECT_DEATH(
        {
            qds::plat::LockOrderEnter(&kTrace, kTrace.rank, kTrace.name, false);
            qds::plat::LockOrderEnter(&kChannel, kChannel.rank, kChannel.name, false);
        },
        "taking channel \\(rank 70\\) while holding trace log \\(rank 90\\)");
}

// The platform's locks report through the checker where the build has it on.
TEST_F(LockOrderTest, PlatformLocksAreChecked) {
    if (!qds::plat::LockOrderCheckEnabled()) GTEST_SKIP() << "built without the lock-order check";
    qds::plat::CMutex data(qds::kRankFifoData, "data");
    qds::plat::CMutex delivery(qds::kRankFifoDelivery, "delivery");
    qds::plat::CCriticalSection gate(qds::kRankReceiveGateEntry, "gate");
    {
        qds::plat::CLock g(gate);
        qds::plat::CLock d(data);
        qds::plat::CLock again(gate);  // recursive: allowed
        EXPECT_TRUE(LockReports().empty());
        // Delivery under data is out of order, which is the single report expected below. The
        // CLocks are released at the closing brace.
        qds::plat::CLock late(delivery);
    }
    ASSERT_EQ(LockReports().size(), 1u);
    EXPECT_EQ(LockReports()[0].fault, LockOrderFault::OutOfOrder);
    EXPECT_EQ(LockReports()[0].taking, "delivery");
    EXPECT_EQ(LockReports()[0].held, "data");

    LockReports().clear();
    {
        qds::plat::CLock once(data);
        qds::plat::CLock twice(data);  // reported, and not taken: no deadlock
    }
    ASSERT_EQ(LockReports().size(), 1u);
    EXPECT_EQ(LockReports()[0].fault, LockOrderFault::ReEntry);
    EXPECT_EQ(LockReports()[0].taking, "data");

    // Released once for each real enter: another thread can take it now.
    struct Probe {
        qds::plat::CMutex* lock;
        bool took = false;
        // Run takes data on another thread. If the refused second CLock had left data held, this
        // would block and t.Join would never return.
        static uint32_t Run(void* p) {
            auto* self = static_cast<Probe*>(p);
            qds::plat::CLock l(*self->lock);
            self->took = true;
            return 0;
        }
    } probe{&data};
    qds::plat::CThread t;
    ASSERT_TRUE(t.Start(&Probe::Run, &probe));
    t.Join();
    EXPECT_TRUE(probe.took);
}

}  // namespace
