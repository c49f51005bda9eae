// Serial frames cut at a configured terminator, on real pseudo-terminals; the receive
// thread's priority, traced once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Receiver.h"
#include "TavrixTrace.h"
#include "platform/pty.h"
#include "platform/registry_testing.h"
#include "tavrix/Api.h"
#include "tavrix/LastError.h"
#include "tavrix/Settings.h"
#include "tavrix/Transport.h"

namespace {

using qds::plat::RegView;
using qds::plat::testing::CScopedRegistry;
using tvxtest::Receiver;

const RegView kView = sizeof(void*) == 8 ? RegView::View64 : RegView::View32;
const char* const kCom = "SOFTWARE\\Tavrix\\COM";

const uint8_t* U(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

std::string LastError() {
    char buf[1024] = {};
    qds::tvx::CopyLastReason(buf, sizeof buf);
    return buf;
}

// A gap no test waits out: a chunk that comes was cut by its terminator.
constexpr uint32_t kEndlessGapMs = 600000;

TEST(SerialTerminator, CutsWhereTheBytesSoFarEndWithIt) {
    struct Step {
        std::string bytes;
        size_t chunksAfter;  // wait until this many chunks have come (0: go on at once)
    };
    struct Case {
        const char* what;
        const char* terminator;
        uint32_t gapMs;
        std::vector<Step> steps;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"CR", "0D", kEndlessGapMs, {{"AB1\r", 1}, {"CD2\r", 2}}, {"AB1\r", "CD2\r"}},
        // The CR alone does not end it; the LF that comes in a later read does.
        {"CR LF split across reads",
         "0d0a",
         kEndlessGapMs,
         {{"AB1\r", 0}, {"\n", 1}, {"CD2\r\n", 2}},
         {"AB1\r\n", "CD2\r\n"}},
        {"TAB", "09", kEndlessGapMs, {{"AB1\t", 1}, {"X\t", 2}}, {"AB1\t", "X\t"}},
        // Bytes after a terminator in the same read keep the chunk open.
        {"terminator in the middle", "0D", kEndlessGapMs, {{"AB\rCD", 0}, {"\r", 1}}, {"AB\rCD\r"}},
        // A label without the terminator still ends by the gap.
        {"terminator set, label without it",
         "0D",
         150,
         {{"AB1", 1}, {"CD2\r", 2}},
         {"AB1", "CD2\r"}},
        {"no terminator: the gap alone", "", 150, {{"AB\r", 0}, {"CD\r", 1}}, {"AB\rCD\r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qds::plat::CPtyMaster pty;
        if (!pty.Open()) GTEST_SKIP() << "no pseudo-terminals on this system";
        qds::tvx::SerialOptions o;
        o.path = pty.SlavePath();
        o.frameGapMs = c.gapMs;
        ASSERT_TRUE(qds::tvx::ParseTerminator(c.terminator, &o.terminator));
        TVX_HANDLE h = qds::tvx::OpenTransport(qds::tvx::MakeSerialTransportWith(o));
        ASSERT_NE(h, nullptr) << LastError();
        Receiver rx;
        ASSERT_EQ(qds::tvx::RegisterNotify(h, 0, &Receiver::Notify, &rx), 0);
        for (const Step& s : c.steps) {
            ASSERT_EQ(pty.Write(U(s.bytes), static_cast<uint32_t>(s.bytes.size())),
                      static_cast<int32_t>(s.bytes.size()));
            if (s.chunksAfter > 0) {
                ASSERT_TRUE(rx.WaitChunks(s.chunksAfter)) << rx.Bytes();
            } else {
                // Let the reader take these bytes in a read of their own.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
        }
        EXPECT_EQ(rx.Chunks(), c.want);
        EXPECT_EQ(qds::tvx::Close(h), 0);
    }
}

// Through tvx_open: the parameter, the port's registry value and the one for all ports; a
// malformed setting is refused with a reason naming it and where it came from.
TEST(SerialTerminator, ComesFromTheParameterOrTheRegistry) {
    qds::plat::CPtyMaster pty;
    if (!pty.Open()) GTEST_SKIP() << "no pseudo-terminals on this system";
    CScopedRegistry reg({{kView, kCom}});
    ASSERT_TRUE(reg.SetString(kView, kCom, "COM9", pty.SlavePath()));
    ASSERT_TRUE(reg.SetDword(kView, kCom, "FrameGapMs", 1000));
    struct Case {
        const char* what;
        const char* all;   // value Terminator ("" : none)
        const char* port;  // value COM9Terminator
        const wchar_t* params;
        const char* label;    // written; one chunk must come ("" : the open must fail)
        const char* mention;  // in the reason when the open fails
    };
    const Case cases[] = {
        {"for all ports", "0D", "", L"com=9;baud=9600", "A1\r", ""},
        {"the port's own first", "0D", "09", L"com=9;baud=9600", "A1\r\t", ""},
        {"the parameter first", "0D", "09", L"com=9;baud=9600;terminator=0A", "A1\r\t\n", ""},
        {"malformed in the registry", "0D0", "", L"com=9;baud=9600", "",
         "malformed terminator \"0D0\" from registry HKLM\\SOFTWARE\\Tavrix\\COM\\Terminator"},
        {"malformed parameter", "", "", L"com=9;baud=9600;terminator=CR", "",
         "malformed terminator \"CR\" from parameter"},
        {"too long", "", "", L"com=9;baud=9600;terminator=0D0A0D0A0D0A0D0A0D", "",
         "malformed terminator"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(reg.DeleteValue(kView, kCom, "Terminator"));
        ASSERT_TRUE(reg.DeleteValue(kView, kCom, "COM9Terminator"));
        if (*c.all) {
            ASSERT_TRUE(reg.SetString(kView, kCom, "Terminator", c.all));
        }
        if (*c.port) {
            ASSERT_TRUE(reg.SetString(kView, kCom, "COM9Terminator", c.port));
        }
        TVX_HANDLE h = qds::tvx::Open(L"COM", c.params, 1);
        if (*c.label == '\0') {
            EXPECT_EQ(h, nullptr);
            EXPECT_NE(LastError().find(c.mention), std::string::npos) << LastError();
            if (h) qds::tvx::Close(h);
            continue;
        }
        ASSERT_NE(h, nullptr) << LastError();
        Receiver rx;
        ASSERT_EQ(qds::tvx::RegisterNotify(h, 0, &Receiver::Notify, &rx), 0);
        const std::string label = c.label;
        ASSERT_EQ(pty.Write(U(label), static_cast<uint32_t>(label.size())),
                  static_cast<int32_t>(label.size()));
        // Within the 1 s gap the chunk can only have been cut by the terminator; the wait is
        // for the chunk, the check is that it is the whole label.
        ASSERT_TRUE(rx.WaitChunks(1));
        EXPECT_EQ(rx.Chunks().front(), label);
        EXPECT_EQ(qds::tvx::Close(h), 0);
    }
}

TEST(SerialReceivePriority, TracedOnceAtLevelDebug) {
    qds::plat::CPtyMaster pty;
    if (!pty.Open()) GTEST_SKIP() << "no pseudo-terminals on this system";
    CScopedRegistry reg({{kView, kCom}});
    ASSERT_TRUE(reg.SetString(kView, kCom, "COM9", pty.SlavePath()));
    struct Case {
        const wchar_t* params;
        const char* mention;
    };
    const Case cases[] = {
        {L"com=9;baud=9600", "Tavrix: COM9 receive thread priority: "},
        {L"com=9;baud=9600;priority=normal",
         "Tavrix: COM9 receive thread priority: left as it was (ReceivePriority normal)"},
    };
    for (const Case& c : cases) {
        tvxtest::TavrixTraceCapture trace;
        TVX_HANDLE h = qds::tvx::Open(L"COM", c.params, 1);
        ASSERT_NE(h, nullptr) << LastError();
        Receiver rx;
        ASSERT_EQ(qds::tvx::RegisterNotify(h, 0, &Receiver::Notify, &rx), 0);
        // Two bursts: the line is the thread's, not a read's.
        for (const char* s : {"one", "two"}) {
            ASSERT_EQ(pty.Write(U(s), 3), 3);
            ASSERT_TRUE(rx.WaitBytes(rx.Bytes().size() + 3));
        }
        EXPECT_EQ(qds::tvx::Close(h), 0);
        size_t found = 0;
        for (const std::string& line : trace.Lines()) {
            if (line.find("receive thread priority") == std::string::npos) continue;
            ++found;
            EXPECT_NE(line.find("[DEBUG]"), std::string::npos) << line;
            EXPECT_NE(line.find(c.mention), std::string::npos) << line;
            // Raised: one of the three outcomes, in the words the platform gives.
            const size_t said = line.find("receive thread priority: ") + 25;
            const std::string how = line.substr(said);
            EXPECT_TRUE(how.rfind("real-time (SCHED_FIFO", 0) == 0 ||
                        how.rfind("short time slice (SCHED_OTHER", 0) == 0 ||
                        how.rfind("raised (THREAD_PRIORITY_HIGHEST)", 0) == 0 ||
                        how.rfind("left as it was", 0) == 0)
                << line;
        }
        EXPECT_EQ(found, 1u);
    }
}

}  // namespace
