// The status callback (tvx_register_status) on a serial channel over a real pseudo-terminal,
// and the export as a host finds it in the built library.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Receiver.h"
#include "framework/TavrixExt.h"
#include "platform/dynlib.h"
#include "platform/process.h"
#include "platform/pty.h"
#include "tavrix/Api.h"
#include "tavrix/LastError.h"
#include "tavrix/Transport.h"

namespace {

using tvxtest::StatusLog;

TEST(SerialStatus, LostAndBackInOrderAndNothingAfterClose) {
    qds::plat::CPtyMaster pty;
    if (!pty.Open()) GTEST_SKIP() << "no pseudo-terminals on this system";
    const std::string link =
        "tavrix-status-" + std::to_string(qds::plat::CurrentProcessId()) + ".tty";
    ASSERT_TRUE(qds::plat::ReplaceSymlink(pty.SlavePath(), link));
    TVX_HANDLE h = qds::tvx::OpenTransport(qds::tvx::MakeSerialTransportAt(link, 9600));
    ASSERT_NE(h, nullptr);
    StatusLog status;
    ASSERT_EQ(qds::tvx::RegisterStatus(h, &StatusLog::Notify, &status), 0);
    for (int round = 0; round < 2; ++round) {
        pty.Close();  // the device goes away
        qds::plat::RemoveFile(link);
        ASSERT_TRUE(status.WaitCount(2 * round + 1));
        ASSERT_TRUE(pty.Open());  // and comes back under the same name
        ASSERT_TRUE(qds::plat::ReplaceSymlink(pty.SlavePath(), link));
        ASSERT_TRUE(status.WaitCount(2 * round + 2));
    }
    EXPECT_EQ(status.Events(), (std::vector<int32_t>{TVX_STATUS_LOST, TVX_STATUS_BACK,
                                                     TVX_STATUS_LOST, TVX_STATUS_BACK}));
    EXPECT_EQ(qds::tvx::Close(h), 0);
    status.MarkClosed();
    pty.Close();
    qds::plat::RemoveFile(link);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(status.CalledAfterClose());
    EXPECT_EQ(status.Events().size(), 4u);
}

// A device that fails on its first read, and is away until the test lets it back.
class FlakyTransport : public qds::tvx::ITransport {
  public:
    struct Control {
        std::atomic<bool> available{true};
        std::atomic<bool> failFirstRead{true};  // the first read after each open
        std::mutex m;
        std::condition_variable cv;
        int opens = 0;  // attempts, under m
        bool WaitOpens(int n) {
            std::unique_lock<std::mutex> lock(m);
            return cv.wait_for(lock, std::chrono::seconds(20), [&] { return opens >= n; });
        }
    };
    explicit FlakyTransport(Control* c) : m_c(c) {}
    bool Open() override {
        const bool ok = m_c->available.exchange(false);
        if (!ok) qds::tvx::SetLastReason("flaky: still away");
        m_failNext = m_c->failFirstRead.load();
        {
            std::lock_guard<std::mutex> lock(m_c->m);
            ++m_c->opens;
        }
        m_c->cv.notify_all();
        return ok;
    }
    void Close() override {}
    int32_t Read(uint8_t*, uint32_t) override {
        if (m_failNext) {
            m_failNext = false;
            qds::tvx::SetLastReason("flaky: unplugged");
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 0;
    }
    int32_t Write(const uint8_t*, uint32_t length, uint32_t) override {
        return static_cast<int32_t>(length);
    }
    void Clear() override {}
    void Interrupt() override {}
    uint32_t OsWord() const override { return 0; }

  private:
    Control* m_c;
    bool m_failNext = false;  // the receive thread's only
};

// What the callback saw: the statuses, and the framework's reason on its thread at each.
struct StatusWithReason {
    StatusLog log;
    std::mutex m;
    std::vector<std::string> reasons;
    static void KX_STDCALL Notify(int32_t status, void* context) {
        auto* self = static_cast<StatusWithReason*>(context);
        {
            std::lock_guard<std::mutex> lock(self->m);
            self->reasons.push_back(qds::tvx::LastReason());
        }
        StatusLog::Notify(status, &self->log);
    }
};

// A device lost between the open and the registration: the callback hears of it at once, with
// the loss's reason, and later of the return, each once.
TEST(ChannelStatus, LossBeforeTheRegistrationIsReportedToIt) {
    FlakyTransport::Control control;
    TVX_HANDLE h = qds::tvx::OpenTransport(std::make_unique<FlakyTransport>(&control));
    ASSERT_NE(h, nullptr);
    // The first reopen attempt comes only after the loss has been handled.
    ASSERT_TRUE(control.WaitOpens(2));
    StatusWithReason status;
    qds::tvx::SetLastReason("the registering thread's own");
    ASSERT_EQ(qds::tvx::RegisterStatus(h, &StatusWithReason::Notify, &status), 0);
    EXPECT_EQ(status.log.Events(), std::vector<int32_t>{TVX_STATUS_LOST});
    {
        std::lock_guard<std::mutex> lock(status.m);
        EXPECT_EQ(status.reasons, std::vector<std::string>{"flaky: unplugged"});
    }
    control.failFirstRead.store(false);  // back, and this time it stays
    control.available.store(true);
    ASSERT_TRUE(status.log.WaitCount(2));
    EXPECT_EQ(qds::tvx::Close(h), 0);
    EXPECT_EQ(status.log.Events(), (std::vector<int32_t>{TVX_STATUS_LOST, TVX_STATUS_BACK}));
}

// Registered while the device is there: no status from the registration.
TEST(ChannelStatus, RegistrationWhileOpenReportsNothing) {
    FlakyTransport::Control control;
    control.failFirstRead.store(false);
    TVX_HANDLE h = qds::tvx::OpenTransport(std::make_unique<FlakyTransport>(&control));
    ASSERT_NE(h, nullptr);
    StatusLog status;
    ASSERT_EQ(qds::tvx::RegisterStatus(h, &StatusLog::Notify, &status), 0);
    EXPECT_EQ(status.Events(), std::vector<int32_t>{});
    EXPECT_EQ(qds::tvx::Close(h), 0);
    EXPECT_EQ(status.Events(), std::vector<int32_t>{});
}

#ifdef TAVRIX_LIBRARY_FILE
// A host looks the export up by name in the loaded framework; a null or unknown handle is
// refused with -1.
TEST(StatusExport, TheBuiltLibraryOffersIt) {
    qds::plat::LibHandle lib = qds::plat::LoadLib(TAVRIX_LIBRARY_FILE);
    ASSERT_NE(lib, nullptr);
    using Fn = int32_t(KX_STDCALL*)(TVX_HANDLE, TVX_STATUS_NOTIFY, void*);
    auto reg = reinterpret_cast<Fn>(qds::plat::GetSymbol(lib, TVX_REGISTER_STATUS_NAME));
    ASSERT_NE(reg, nullptr);
    int dummy = 0;
    EXPECT_EQ(reg(nullptr, &StatusLog::Notify, nullptr), -1);
    EXPECT_EQ(reg(&dummy, &StatusLog::Notify, nullptr), -1);
    qds::plat::FreeLib(lib);
}
#endif

}  // namespace
