// The event wait, connection state and failure reasons of the service object, against the
// framework test double with and without its extra exports (tvx_last_error,
// tvx_register_status) handed to the service as the run-time lookup would find them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/sync.h"
#include "service/Commands.h"
#include "service/FrameworkExtras.h"
#include "service/ScannerCtrl.h"
#include "tests/support/FakeTavrix.h"
#include "tests/support/TraceCapture.h"

using namespace qds::OPOS;

namespace {

// An upper limit for waits that must end; a passing test returns long before it.
constexpr uint32_t kBoundMs = 20000;  // generous bound for a wake that must come

class FrameworkExtrasTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::FakeTavrix::Get().Reset();
        // Every test starts with both extra exports offered; a test that needs fewer calls Offer
        // again.
        Offer(true, true);
    }
    void TearDown() override {
        // Waits for the double's pending work before resetting it. Then the extras are withdrawn,
        // so the next test starts from none.
        fake::FakeTavrix::Get().WaitIdle();
        fake::FakeTavrix::Get().Reset();
        SetFrameworkExtras(nullptr);
    }
    // An export that is not chosen stays as FrameworkExtraFns initialises it, which matches a
    // framework lacking that export.
    static void Offer(bool lastError, bool status) {
        FrameworkExtraFns fns;
        if (lastError) fns.lastError = &tvx_last_error;
        if (status) fns.registerStatus = &tvx_register_status;
        SetFrameworkExtras(&fns);
    }
    // Device type 2 over "HID": a claim needs no acknowledgement.
    static std::unique_ptr<CScannerCtrl> Opened() {
        // A fresh controller per test rather than the process-wide Instance, so no state leaks
        // between tests.
        auto ctrl = std::make_unique<CScannerCtrl>();
        EXPECT_EQ(OPOS_SUCCESS, ctrl->Open(DEV_TYPE2, COMM_HID, 0, false));
        return ctrl;
    }
};

// A thread that waits on the service's events without a limit.
struct Waiter {
    explicit Waiter(CScannerCtrl& c) : ctrl(c) { thread.Start(&Run, this); }
    static uint32_t Run(void* p) {
        auto* self = static_cast<Waiter*>(p);
        // Set just before the wait, not inside it. A scan pushed in between is still taken,
        // because a queued scan stays pending until a wait takes it.
        self->started.Set();
        self->bits = self->ctrl.m_Events.Wait(-1);
        self->done.Set();
        return 0;
    }
    CScannerCtrl& ctrl;
    // Starts at -100 so a value never written by Wait is visible.
    std::atomic<int32_t> bits{-100};
    qds::plat::CEvent started{true, false};
    qds::plat::CEvent done{true, false};
    qds::plat::CThread thread;
};

// A controller that was never opened answers an unbounded wait at once instead of blocking.
TEST_F(FrameworkExtrasTest, WaitAnswersClosedAtOnceWhileNotOpen) {
    CScannerCtrl ctrl;
    EXPECT_EQ(EVENT_CLOSED, ctrl.m_Events.Wait(-1));
    EXPECT_EQ(CONN_UNKNOWN, ctrl.m_Events.State());
}

// Two pushes produce one EVENT_DATA, and the next wait finds nothing. The event is a flag, not a
// count, and taking it leaves both scans in the FIFO.
TEST_F(FrameworkExtrasTest, QueuedScanIsKeptUntilAWaitTakesIt) {
    auto ctrl = Opened();
    EXPECT_EQ(EVENT_NONE, ctrl->m_Events.Wait(0));
    EXPECT_EQ(EVENT_NONE, ctrl->m_Events.Wait(10));
    ctrl->PushFifoData("A");
    ctrl->PushFifoData("B");
    EXPECT_EQ(EVENT_DATA, ctrl->m_Events.Wait(0));
    EXPECT_EQ(EVENT_NONE, ctrl->m_Events.Wait(0));
    EXPECT_EQ(2, ctrl->GetDataCount());
    ctrl->Close();
}

TEST_F(FrameworkExtrasTest, ScanOnAnotherThreadWakesAWaiter) {
    auto ctrl = Opened();
    Waiter w(*ctrl);
    ASSERT_EQ(qds::plat::WaitResult::Signaled, w.started.Wait(kBoundMs));
    ctrl->PushFifoData("A");
    ASSERT_EQ(qds::plat::WaitResult::Signaled, w.done.Wait(kBoundMs));
    EXPECT_EQ(EVENT_DATA, w.bits.load());
    w.thread.Join();
    ctrl->Close();
}

TEST_F(FrameworkExtrasTest, CloseWakesAWaiterAndLaterWaitsAnswerAtOnce) {
    auto ctrl = Opened();
    ASSERT_EQ(OPOS_SUCCESS, ctrl->ClaimDevice());
    // Taken here so the waiter below blocks until Close instead of returning for the claim's
    // status change.
    EXPECT_EQ(EVENT_STATUS, ctrl->m_Events.Wait(0));  // offline to online
    Waiter w(*ctrl);
    ASSERT_EQ(qds::plat::WaitResult::Signaled, w.started.Wait(kBoundMs));
    EXPECT_EQ(OPOS_SUCCESS, ctrl->Close());
    ASSERT_EQ(qds::plat::WaitResult::Signaled, w.done.Wait(kBoundMs));
    // Tested as a bit, since other event bits may come with it.
    EXPECT_NE(0, w.bits.load() & EVENT_CLOSED);
    w.thread.Join();
    // After Close even an unbounded wait returns at once.
    EXPECT_NE(0, ctrl->m_Events.Wait(-1) & EVENT_CLOSED);
    // A new Open forgets what was pending.
    ASSERT_EQ(OPOS_SUCCESS, ctrl->Open(DEV_TYPE2, COMM_HID, 0, false));
    EXPECT_EQ(EVENT_NONE, ctrl->m_Events.Wait(0));
    ctrl->Close();
}

TEST_F(FrameworkExtrasTest, LostAndBackAreTracedAndChangeTheState) {
    testing_support::TraceCapture trace(qds::level::err);
    auto ctrl = Opened();
    EXPECT_EQ(CONN_OFFLINE, ctrl->m_Events.State());
    ASSERT_EQ(OPOS_SUCCESS, ctrl->ClaimDevice());
    // The claim registers for status exactly once.
    EXPECT_EQ(1u, fake::FakeTavrix::Get().CountOf("status"));
    EXPECT_EQ(CONN_ONLINE, ctrl->m_Events.State());
    EXPECT_EQ(EVENT_STATUS, ctrl->m_Events.Wait(0));

    fake::FakeTavrix& fw = fake::FakeTavrix::Get();
    fw.SendStatus(TVX_STATUS_LOST);
    EXPECT_EQ(EVENT_STATUS, ctrl->m_Events.Wait(static_cast<int32_t>(kBoundMs)));
    EXPECT_EQ(CONN_OFFLINE, ctrl->m_Events.State());
    EXPECT_EQ("device lost", ctrl->m_Events.Reason());
    fw.SendStatus(TVX_STATUS_BACK);
    EXPECT_EQ(EVENT_STATUS, ctrl->m_Events.Wait(static_cast<int32_t>(kBoundMs)));
    EXPECT_EQ(CONN_ONLINE, ctrl->m_Events.State());

    ctrl->Close();
    EXPECT_EQ(CONN_OFFLINE, ctrl->m_Events.State());
    // The channel is closed: a status now reaches nobody.
    fw.SendStatus(TVX_STATUS_LOST);
    fw.WaitIdle();
    const std::vector<std::string> lines = trace.Messages();
    // The loss sent after Close produced no line, so only the two reports before it were traced.
    EXPECT_EQ((std::vector<std::string>{"device lost", "device back"}), lines);
}

// The framework reports a device lost between its open and the registration from inside the
// registration: the claim leaves the device offline, not online.
int32_t KX_STDCALL RegisterReportingALoss(TVX_HANDLE h, TVX_STATUS_NOTIFY cb, void* ctx) {
    // The real registration runs first; on success the loss is reported synchronously, before the
    // claim sees the registration return.
    const int32_t rc = tvx_register_status(h, cb, ctx);
    if (rc == 0) cb(TVX_STATUS_LOST, ctx);
    return rc;
}

// The claim's own move to online must not overwrite a loss reported during the registration.
TEST_F(FrameworkExtrasTest, ALossReportedAtTheRegistrationStands) {
    FrameworkExtraFns fns;
    fns.lastError = &tvx_last_error;
    fns.registerStatus = &RegisterReportingALoss;
    SetFrameworkExtras(&fns);
    auto ctrl = Opened();
    ASSERT_EQ(OPOS_SUCCESS, ctrl->ClaimDevice());
    EXPECT_EQ(CONN_OFFLINE, ctrl->m_Events.State());
    EXPECT_EQ("device lost", ctrl->m_Events.Reason());
    fake::FakeTavrix::Get().SendStatus(TVX_STATUS_BACK);
    fake::FakeTavrix::Get().WaitIdle();
    EXPECT_EQ(CONN_ONLINE, ctrl->m_Events.State());
    ctrl->Close();
}

// Without registerStatus the claim registers nothing, raises no status event, and the state stays
// unknown through claim and close.
TEST_F(FrameworkExtrasTest, WithoutStatusTheStateStaysUnknown) {
    Offer(true, false);
    auto ctrl = Opened();
    EXPECT_EQ(CONN_UNKNOWN, ctrl->m_Events.State());
    ASSERT_EQ(OPOS_SUCCESS, ctrl->ClaimDevice());
    EXPECT_EQ(CONN_UNKNOWN, ctrl->m_Events.State());
    EXPECT_EQ(0u, fake::FakeTavrix::Get().CountOf("status"));
    EXPECT_EQ(EVENT_NONE, ctrl->m_Events.Wait(0));
    ctrl->Close();
    EXPECT_EQ(CONN_UNKNOWN, ctrl->m_Events.State());
}

struct ReasonCase {
    bool offersLastError;
    std::string frameworkReason;
    std::string reason;                   // what the service keeps
    std::vector<std::string> traceLines;  // at level 2
};

class FailedOpenTest : public FrameworkExtrasTest,
                       public ::testing::WithParamInterface<ReasonCase> {};

// Open succeeds because the framework is opened only at claim. The framework's reason is kept
// verbatim when offered and non-empty; otherwise the service's own text is used. A reason trace
// line follows the error line only when the framework gave a reason.
TEST_P(FailedOpenTest, ReasonIsKeptAndTracedAfterTheErrorLine) {
    const ReasonCase& c = GetParam();
    Offer(c.offersLastError, true);
    testing_support::TraceCapture trace(qds::level::err);
    fake::FakeTavrix::Get().SetOpenFails(true);
    fake::FakeTavrix::Get().SetOpenReason(c.frameworkReason);
    auto ctrl = std::make_unique<CScannerCtrl>();
    ASSERT_EQ(OPOS_SUCCESS, ctrl->Open(DEV_TYPE2, COMM_SERIAL, 41, false));
    EXPECT_EQ(OPOS_E_ILLEGAL, ctrl->ClaimDevice());
    EXPECT_EQ(c.reason, ctrl->m_Events.Reason());
    EXPECT_EQ(CONN_OFFLINE, ctrl->m_Events.State());
    EXPECT_EQ(c.traceLines, trace.Messages());
    ctrl->Close();
}

// In the last case the framework's reason is never read, because the lastError export is not
// offered.
INSTANTIATE_TEST_SUITE_P(
    Reasons, FailedOpenTest,
    ::testing::Values(
        ReasonCase{true,
                   "/dev/ttyS41: No such file or directory",
                   "/dev/ttyS41: No such file or directory",
                   {"tvx_open error!CommuTpye:1",
                    "tvx_open reason: /dev/ttyS41: No such file or directory"}},
        // The framework offers the export but gives no reason: the service's words.
        ReasonCase{true,
                   "",
                   "ClaimDevice failed: the framework could not open COM com=41;baud=9600",
                   {"tvx_open error!CommuTpye:1"}},
        // A framework with only the five functions of the contract.
        ReasonCase{false,
                   "ignored",
                   "ClaimDevice failed: the framework could not open COM com=41;baud=9600",
                   {"tvx_open error!CommuTpye:1"}}));

// Each failure sets the reason and each success clears it to empty. The steps share one
// controller, so their order matters: the open-twice and claim steps depend on the COMM_COM1 open
// before them.
TEST_F(FrameworkExtrasTest, ServiceFailuresSayWhyAndSuccessesClearIt) {
    CScannerCtrl ctrl;
    struct Step {
        const char* what;
        std::function<int32_t()> op;
        int32_t result;
        std::string reason;
    };
    const std::vector<Step> steps = {
        {"claim while closed", [&] { return ctrl.ClaimDevice(); }, OPOS_E_CLOSED,
         "ClaimDevice failed: not opened"},
        {"release while closed", [&] { return ctrl.Release(); }, OPOS_E_CLOSED,
         "ReleaseDevice failed: not opened"},
        {"clear while closed", [&] { return ctrl.ClearInput(); }, OPOS_E_CLOSED,
         "ClearInput failed: not opened"},
        {"serial port 0", [&] { return ctrl.Open(DEV_TYPE2, COMM_SERIAL, 0, false); },
         OPOS_E_NOEXIST, "Open failed: serial port 0 does not exist"},
        {"open", [&] { return ctrl.Open(DEV_TYPE2, COMM_COM1, 0, false); }, OPOS_SUCCESS, ""},
        {"open twice", [&] { return ctrl.Open(DEV_TYPE2, COMM_HID, 0, false); }, OPOS_E_ILLEGAL,
         "Open failed: already open"},
        {"release unclaimed", [&] { return ctrl.Release(); }, OPOS_E_NOTCLAIMED,
         "ReleaseDevice failed: not claimed"},
        {"claim without transport", [&] { return ctrl.ClaimDevice(); }, OPOS_E_NOEXIST,
         "ClaimDevice failed: communication type 0 has no transport"},
        {"clear input", [&] { return ctrl.ClearInput(); }, OPOS_SUCCESS, ""},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.result, s.op()) << s.what;
        EXPECT_EQ(s.reason, ctrl.m_Events.Reason()) << s.what;
    }
    ctrl.Close();
}

}  // namespace

namespace {

// Set by the test before each status report; ThreadReason hands it out.
std::string g_threadReason;  // what the framework's thread carries as its last reason
int32_t KX_STDCALL ThreadReason(char* buffer, int32_t size) {
    // snprintf cuts the text to size - 1 bytes and terminates it, while the full length is
    // returned, so a caller can detect truncation.
    if (size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", g_threadReason.c_str());
    return static_cast<int32_t>(g_threadReason.size());
}

// The framework's thread keeps its last reason until another failure replaces it, also
// across a successful reopen: a loss shows a reason only when a new one came with it.
TEST_F(FrameworkExtrasTest, ALossShowsOnlyAReasonThatCameWithIt) {
    struct LossCase {
        const char* name;
        std::string atBack;  // the thread's reason when the device came back
        std::string atLoss;  // and when it went away again
        std::string shown;
    };
    const std::string stale = "HID: no matching HID device: plug-in libVantrel.so";
    // A reason equal to the one present at the return is treated as left over and not shown. A
    // different one is appended, and an empty one adds nothing.
    const LossCase cases[] = {
        {"leftover of the failed reopens", stale, stale, "device lost"},
        {"a new reason", stale, "read /dev/hidraw3: Input/output error",
         "device lost: read /dev/hidraw3: Input/output error"},
        {"no reason at all", "", "", "device lost"},
    };
    FrameworkExtraFns fns;
    fns.lastError = &ThreadReason;
    fns.registerStatus = &tvx_register_status;
    SetFrameworkExtras(&fns);
    fake::FakeTavrix& fw = fake::FakeTavrix::Get();
    for (const LossCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctrl = Opened();
        ASSERT_EQ(OPOS_SUCCESS, ctrl->ClaimDevice());
        // A reason never seen before, so it is shown with the first loss.
        g_threadReason = "first loss";
        fw.SendStatus(TVX_STATUS_LOST);
        fw.WaitIdle();
        EXPECT_EQ("device lost: first loss", ctrl->m_Events.Reason());
        g_threadReason = c.atBack;
        fw.SendStatus(TVX_STATUS_BACK);
        fw.WaitIdle();
        g_threadReason = c.atLoss;
        fw.SendStatus(TVX_STATUS_LOST);
        fw.WaitIdle();
        EXPECT_EQ(c.shown, ctrl->m_Events.Reason());
        ctrl->Close();
    }
}

// A scanner that comes back (power cycle, replug) is in its own defaults: the service sends
// what its state needs (claim frame, scan enable or disable, Code ID setting) and only then
// reports the return.
TEST_F(FrameworkExtrasTest, ADeviceThatComesBackIsSetUpAgainBeforeItsReturnIsReported) {
    const std::string claim(reinterpret_cast<const char*>(kFrameClaim), kFrameSize);
    const std::string enable(reinterpret_cast<const char*>(kFrameScanEnable), kFrameSize);
    const std::string disable(reinterpret_cast<const char*>(kFrameScanDisable), kFrameSize);
    struct BackCase {
        const char* name;
        int32_t devType;
        int32_t deviceEnabled;
        int32_t decodeData;
        std::vector<std::string> writes;  // after "device back"
    };
    // Type 3 sends the claim frame and then the scan enable or disable frame. Types 1, 2 and 4
    // send only their text commands, and type 2 also sends #99900102; when disabled. Over HID no
    // serial markers appear.
    const BackCase cases[] = {
        {"type 3 enabled", DEV_TYPE3, 1, 0, {claim, enable}},
        {"type 3 disabled", DEV_TYPE3, 0, 1, {claim, disable}},
        {"type 2 enabled, DecodeData on", DEV_TYPE2, 1, 1, {"#99904041;"}},
        {"type 2 disabled, DecodeData off", DEV_TYPE2, 0, 0, {"#99900102;", "#99904040;"}},
        {"type 4 enabled, DecodeData off", DEV_TYPE4, 1, 0, {"#99904040;"}},
        {"type 1 DecodeData on", DEV_TYPE1, 1, 1, {"QDS0307010"}},
    };
    fake::FakeTavrix& fw = fake::FakeTavrix::Get();
    for (const BackCase& c : cases) {
        SCOPED_TRACE(c.name);
        fw.Reset();
        auto ctrl = std::make_unique<CScannerCtrl>();
        ASSERT_EQ(OPOS_SUCCESS, ctrl->Open(c.devType, COMM_HID, 0, false));
        // A raw pointer, because the hook below is a lambda that outlives no one but must reach
        // the controller.
        CScannerCtrl* raw = ctrl.get();
        // Device type 3 acknowledges every frame (only before the loss: a frame written from
        // the framework's thread waits for nothing).
        fw.SetWriteHook([](const std::string& bytes) {
            // Only 9-byte writes, the frames, get the 0x06 reply; text commands get none.
            if (bytes.size() == kFrameSize) fake::FakeTavrix::Get().Deliver(std::string(1, '\x06'));
        });
        ASSERT_EQ(OPOS_SUCCESS, ctrl->ClaimDevice());
        ctrl->SetDecodeData(c.decodeData);
        ctrl->SetDeviceEnabled(c.deviceEnabled);
        fw.SendStatus(TVX_STATUS_LOST);
        fw.WaitIdle();
        ASSERT_EQ(CONN_OFFLINE, ctrl->m_Events.State());
        // Marks where the return's writes start, so the claim's and the settings' writes are
        // excluded.
        const size_t before = fw.Writes().size();
        std::vector<int32_t> statesAtWrite;
        // Records the connection state at each write. Every entry must be offline, showing the
        // set-up runs before the return is reported.
        fw.SetWriteHook(
            [&](const std::string&) { statesAtWrite.push_back(raw->m_Events.State()); });
        fw.SendStatus(TVX_STATUS_BACK);
        fw.WaitIdle();
        // Removed before the locals the hook captures by reference go out of scope.
        fw.SetWriteHook(nullptr);
        const std::vector<std::string> all = fw.Writes();
        EXPECT_EQ(c.writes,
                  std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()));
        EXPECT_EQ(std::vector<int32_t>(c.writes.size(), CONN_OFFLINE), statesAtWrite);
        EXPECT_EQ(CONN_ONLINE, ctrl->m_Events.State());
        // The properties are as they were.
        EXPECT_EQ(c.deviceEnabled, ctrl->GetPropertyNumber(PIDX_DeviceEnabled));
        EXPECT_EQ(c.decodeData, ctrl->GetPropertyNumber(PIDXScan_DecodeData));
        EXPECT_EQ(1, ctrl->GetPropertyNumber(PIDX_Claimed));
    }
}

}  // namespace
