// "HID" channels end to end below the service: the framework drives the built Vantrel library,
// which talks to stand-in scanners (SOCK_SEQPACKET nodes in a fixture device folder, listed by
// a fixture sysfs tree). Unplugging removes a scanner's node and its sysfs entry.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "OtherUser.h"
#include "Receiver.h"
#include "framework/TavrixExt.h"
#include "hid_plugin/HidDiscovery.h"
#include "platform/hid_standin.h"
#include "platform/process.h"
#include "tavrix/Api.h"
#include "tavrix/LastError.h"

namespace fs = std::filesystem;
using qds::plat::CHidStandIn;
using tvxtest::Receiver;
using tvxtest::StatusLog;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// The upper limit that every timed close, clear and write in this file is checked against, two
// seconds in all.
constexpr auto kBound = std::chrono::seconds(2);  // generous: the figures are far below

// Builds one 64-byte input report: byte 0 is 2, byte 1 is the payload length, the payload starts
// at byte 2 and the rest stays zero. For example, "moved" gives 5 in byte 1 and its five
// characters in bytes 2 to 6. Callers here pass at most 56 bytes.
std::vector<uint8_t> InputReport(const std::string& payload) {
    std::vector<uint8_t> r(64, 0);
    r[0] = 2;
    r[1] = static_cast<uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), r.begin() + 2);
    return r;
}

// Truncates to whole milliseconds for the printed figures, so 1999 µs prints as 1.
long long Ms(Clock::duration d) {
    return std::chrono::duration_cast<milliseconds>(d).count();
}

// Sends reports from a thread of its own at a fixed pace until stopped.
class Sender {
  public:
    // The thread starts from the member initializer and sends its first report at once, then
    // sleeps `every` between reports. The payload and interval are captured by value and the
    // scanner by reference, so the scanner must outlive the Sender. The report is built once and
    // resent unchanged.
    Sender(CHidStandIn& scanner, std::string payload, milliseconds every)
        : m_thread([this, &scanner, payload, every] {
              const std::vector<uint8_t> report = InputReport(payload);
              while (!m_stop.load()) {
                  scanner.SendReport(report.data(), 64);
                  std::this_thread::sleep_for(every);
              }
          }) {}
    // The thread sees the flag only after its current sleep ends, so destruction can take up to
    // one interval.
    ~Sender() {
        m_stop.store(true);
        m_thread.join();
    }

  private:
    // Declared above m_thread so it is initialised first: members initialise in declaration order,
    // and the thread reads this flag as soon as it starts.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Each test gets its own tree, named by process id and test name, so concurrent processes or tests
// never share nodes. The two environment variables point the library at the fixture's sysfs and
// device folders.
class HidStandIn : public ::testing::Test {
  protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("tavrix_hid_" + std::to_string(qds::plat::CurrentProcessId()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run with the same process id and test name.
        fs::remove_all(m_root);
        fs::create_directories(m_root / "sys/class/hidraw");
        fs::create_directories(m_root / "dev");
        setenv("VANTREL_SYSFS_ROOT", (m_root / "sys").c_str(), 1);
        setenv("VANTREL_DEV_DIR", (m_root / "dev").c_str(), 1);
    }
    void TearDown() override {
        m_scanners.clear();
        unsetenv("VANTREL_SYSFS_ROOT");
        unsetenv("VANTREL_DEV_DIR");
        fs::remove_all(m_root);
    }
    // Plugs in a scanner: its sysfs entry and its node.
    CHidStandIn& Plug(const std::string& node, uint32_t inBuffer = 0,
                      const std::string& serial = "") {
        // The sysfs entry the library lists. HID_UNIQ carries the serial number; with no serial,
        // an empty HID_UNIQ line is still written.
        const fs::path dir = m_root / "sys/class/hidraw" / node / "device";
        fs::create_directories(dir);
        std::ofstream(dir / "uevent") << "DRIVER=hid-generic\nHID_ID=0003:00006A2F:00000A10\n"
                                      << "HID_UNIQ=" << serial << "\n";
        // inBuffer is passed through unchanged; the stalled-write test sets it with no reader on
        // the other side.
        auto s = CHidStandIn::Create((m_root / "dev" / node).string(), inBuffer);
        EXPECT_NE(s, nullptr);
        // The reference stays valid after the move below, since only ownership of the object
        // moves.
        CHidStandIn& ref = *s;
        m_scanners[node] = std::move(s);
        return ref;
    }
    void Unplug(const std::string& node) {
        m_scanners.erase(node);
        fs::remove_all(m_root / "sys/class/hidraw" / node);
    }
    // A null params becomes an empty string with the last argument true. The no-id test relies on
    // this to get the last listed scanner.
    TVX_HANDLE Open(const wchar_t* params) {
        return qds::tvx::OpenTransport(qds::tvx::MakeHidTransportFrom(
            VANTREL_LIBRARY_FILE, params ? params : L"", params == nullptr));
    }

    fs::path m_root;
    std::map<std::string, std::unique_ptr<CHidStandIn>> m_scanners;
};

// For each case: a fresh scanner, an open channel and a receiver, then an optional Sender. Close
// is timed while the device is still sending, because the Sender is destroyed only at the end of
// the inner block.
TEST_F(HidStandIn, CloseReturnsWithinTheBoundWhateverTheDeviceSends) {
    const struct {
        const char* what;
        std::string payload;
        // With 0, no Sender is created at all.
        int everyMs;  // 0: the device sends nothing
    } cases[] = {
        {"idle", "", 0},
        {"an empty report every 50 ms", "", 50},
        {"an empty report every 2 ms", "", 2},
        {"a scan every 20 ms", "12345678", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CHidStandIn& scanner = Plug("hidraw0");
        TVX_HANDLE h = Open(L"id=0");
        ASSERT_NE(h, nullptr);
        // The channel connects on its own after Open; the test waits for that connection before
        // going on.
        ASSERT_TRUE(scanner.Accept(10000));
        Receiver rx;
        ASSERT_EQ(qds::tvx::RegisterNotify(h, 0, &Receiver::Notify, &rx), 0);
        Clock::duration took{};
        {
            std::unique_ptr<Sender> sender;
            if (c.everyMs > 0)
                sender = std::make_unique<Sender>(scanner, c.payload, milliseconds(c.everyMs));
            // Lets the channel settle into receiving before Close is timed.
            std::this_thread::sleep_for(milliseconds(300));
            const auto start = Clock::now();
            EXPECT_EQ(qds::tvx::Close(h), 0);
            took = Clock::now() - start;
            // Marks the receiver right after Close returns, so any later notification counts as a
            // call after close.
            rx.MarkClosed();
        }
        EXPECT_LT(took, kBound);
        EXPECT_FALSE(rx.CalledAfterClose());
        std::cout << "[ figure ] tvx_close with " << c.what << ": " << Ms(took) << " ms\n";
        // Removes the scanner so the next case plugs a fresh one on the same node.
        Unplug("hidraw0");
    }
}

// While a 56-byte report streams in every millisecond, three rounds each run Clear on another
// thread and a Write on this one. Both must finish within the bound.
TEST_F(HidStandIn, ClearDuringAStreamIsBoundedAndAWriteAnswersMeanwhile) {
    CHidStandIn& scanner = Plug("hidraw0");
    TVX_HANDLE h = Open(L"id=0");
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(scanner.Accept(10000));
    Receiver rx;
    ASSERT_EQ(qds::tvx::RegisterNotify(h, 0, &Receiver::Notify, &rx), 0);
    {
        Sender stream(scanner, std::string(56, 'x'), milliseconds(1));
        // Waiting for the first full report ensures the stream is flowing before any Clear starts.
        ASSERT_TRUE(rx.WaitBytes(56));
        for (int round = 0; round < 3; ++round) {
            auto clear = std::async(std::launch::async, [&] {
                const auto start = Clock::now();
                EXPECT_EQ(qds::tvx::Clear(h), 0);
                return Clock::now() - start;
            });
            const uint8_t frame[4] = {0x7E, 0, 0, 1};
            const auto start = Clock::now();
            EXPECT_EQ(qds::tvx::Write(h, frame, 4, 100), 4);
            const auto wrote = Clock::now() - start;
            // get() waits for the Clear thread and returns how long its Clear took.
            const auto cleared = clear.get();
            EXPECT_LT(wrote, kBound);
            EXPECT_LT(cleared, kBound);
            std::cout << "[ figure ] clear during a stream: " << Ms(cleared)
                      << " ms; write beside it: " << Ms(wrote) << " ms\n";
        }
        // Close runs while the stream is still going, since the Sender outlives it within this
        // block.
        const auto start = Clock::now();
        EXPECT_EQ(qds::tvx::Close(h), 0);
        EXPECT_LT(Clock::now() - start, kBound);
    }
}

// Five rounds each send 20 reports of 56 bytes, 1120 in all, then unplug at once. Bytes queued
// before the unplug must still all arrive, in order.
TEST_F(HidStandIn, TwentyFullReportsThenAnUnplugDeliverEveryByteInOrder) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        CHidStandIn& scanner = Plug("hidraw0");
        TVX_HANDLE h = Open(L"id=0");
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(scanner.Accept(10000));
        Receiver rx;
        ASSERT_EQ(qds::tvx::RegisterNotify(h, 0, &Receiver::Notify, &rx), 0);
        std::string sent;
        for (int r = 0; r < 20; ++r) {
            std::string payload;
            for (int i = 0; i < 56; ++i)
                payload.push_back(static_cast<char>((round * 7 + r * 56 + i) % 251));
            const std::vector<uint8_t> report = InputReport(payload);
            ASSERT_TRUE(scanner.SendReport(report.data(), 64));
            sent += payload;
        }
        Unplug("hidraw0");
        EXPECT_TRUE(rx.WaitBytes(sent.size()));
        EXPECT_EQ(rx.Bytes().size(), 1120u);
        EXPECT_TRUE(rx.Bytes() == sent);
        EXPECT_EQ(qds::tvx::Close(h), 0);
    }
}

// Two scanners are listed, and the channel is opened without an id. After its scanner is
// unplugged, it must wait for that same node and never connect to the other.
TEST_F(HidStandIn, TheChannelWaitsForItsOwnScannerAndNeverTakesAnother) {
    CHidStandIn& other = Plug("hidraw0");
    CHidStandIn& mine = Plug("hidraw1");
    TVX_HANDLE h = Open(nullptr);  // no "id": the last one listed, hidraw1
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(mine.Accept(10000));
    // Accept(0) returns at once; false means the channel never connected to this scanner.
    EXPECT_FALSE(other.Accept(0));
    Receiver rx;
    StatusLog status;
    ASSERT_EQ(qds::tvx::RegisterNotify(h, 0, &Receiver::Notify, &rx), 0);
    ASSERT_EQ(qds::tvx::RegisterStatus(h, &StatusLog::Notify, &status), 0);

    Unplug("hidraw1");
    ASSERT_TRUE(status.WaitCount(1));
    // Several reopen attempts pass; the other scanner stays untouched.
    std::this_thread::sleep_for(milliseconds(2500));
    EXPECT_FALSE(other.Accept(0));
    // Only one LOST: no BACK may come while hidraw1 is absent.
    EXPECT_EQ(status.Events(), std::vector<int32_t>{TVX_STATUS_LOST});
    const uint8_t b = 1;
    // A write while the scanner is lost fails with -1.
    EXPECT_EQ(qds::tvx::Write(h, &b, 1, 100), -1);

    // The same node comes back, so the channel reconnects and reports BACK.
    CHidStandIn& back = Plug("hidraw1");
    ASSERT_TRUE(back.Accept(10000));
    ASSERT_TRUE(status.WaitCount(2));
    EXPECT_EQ(status.Events(), (std::vector<int32_t>{TVX_STATUS_LOST, TVX_STATUS_BACK}));
    const std::vector<uint8_t> report = InputReport("after replug");
    ASSERT_TRUE(back.SendReport(report.data(), 64));
    // 12 is the length of "after replug".
    ASSERT_TRUE(rx.WaitBytes(12));
    EXPECT_EQ(rx.Bytes(), "after replug");
    EXPECT_FALSE(other.Accept(0));
    EXPECT_EQ(qds::tvx::Close(h), 0);
}

// Every connection is dropped as soon as it is made. Over five seconds, the test counts how often
// the channel reconnects, polling Accept up to 50 at a time.
TEST_F(HidStandIn, AFlappingScannerIsReopenedAtMostAboutOnceASecond) {
    CHidStandIn& scanner = Plug("hidraw0");
    TVX_HANDLE h = Open(L"id=0");
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(scanner.Accept(10000));
    // From now on every connection is dropped as soon as it is made.
    scanner.Unplug();
    int opens = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(5)) {
        if (scanner.Accept(50)) {
            ++opens;
            scanner.Unplug();
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(qds::tvx::Close(h), 0);
    std::cout << "[ figure ] flapping scanner: " << opens << " reopens in " << seconds << " s\n";
    EXPECT_GE(opens, 1);
    // At most one reopen per whole second, plus one. For example, 5.03 s allows 6.
    EXPECT_LE(opens, static_cast<int>(seconds) + 1);
}

TEST_F(HidStandIn, AStalledWriteAnswersWithinItsTimeOutAndTheDeviceIsReopened) {
    CHidStandIn& scanner = Plug("hidraw0", 1024);  // nobody reads it: writes stall
    TVX_HANDLE h = Open(L"id=0");
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(scanner.Accept(10000));
    StatusLog status;
    ASSERT_EQ(qds::tvx::RegisterStatus(h, &StatusLog::Notify, &status), 0);
    const std::vector<uint8_t> data(56, 0x33);
    Clock::duration longest{};
    int32_t r = 0;
    for (int i = 0; i < 2000 && r != -1; ++i) {
        const auto start = Clock::now();
        r = qds::tvx::Write(h, data.data(), 56, 100);
        longest = std::max(longest, Clock::now() - start);
    }
    EXPECT_EQ(r, -1);
    EXPECT_LT(longest, kBound);
    std::cout << "[ figure ] longest write with a 100 ms time-out: " << Ms(longest) << " ms\n";
    // The write that cannot complete shuts the device down; the channel opens it again.
    ASSERT_TRUE(status.WaitCount(2));
    EXPECT_EQ(status.Events(), (std::vector<int32_t>{TVX_STATUS_LOST, TVX_STATUS_BACK}));
    EXPECT_EQ(qds::tvx::Close(h), 0);
}

// No Accept is needed here, since only status events are checked. Two unplug and replug rounds
// must give LOST, BACK, LOST, BACK.
TEST_F(HidStandIn, StatusComesInOrderAndNeverAfterClose) {
    Plug("hidraw0");
    TVX_HANDLE h = Open(L"id=0");
    ASSERT_NE(h, nullptr);
    StatusLog status;
    ASSERT_EQ(qds::tvx::RegisterStatus(h, &StatusLog::Notify, &status), 0);
    for (int round = 0; round < 2; ++round) {
        Unplug("hidraw0");
        // Round 0 waits for counts 1 then 2; round 1 waits for 3 then 4.
        ASSERT_TRUE(status.WaitCount(2 * round + 1));
        Plug("hidraw0");
        ASSERT_TRUE(status.WaitCount(2 * round + 2));
    }
    EXPECT_EQ(status.Events(), (std::vector<int32_t>{TVX_STATUS_LOST, TVX_STATUS_BACK,
                                                     TVX_STATUS_LOST, TVX_STATUS_BACK}));
    EXPECT_EQ(qds::tvx::Close(h), 0);
    // After Close, an unplug, a replug and 1.5 s of waiting give any stray status callback the
    // chance to show up.
    status.MarkClosed();
    Unplug("hidraw0");
    Plug("hidraw0");
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_FALSE(status.CalledAfterClose());
}

// With a serial number the channel follows its scanner to another node (as Linux may number
// a replugged device anew), and takes no other scanner, even on its old node.
TEST_F(HidStandIn, AScannerWithASerialNumberIsFollowedToItsNewNode) {
    // hidraw0 and hidraw1 have distinct serial numbers; id=1 selects hidraw1, the second listed.
    CHidStandIn& other = Plug("hidraw0", 0, "OTHER-1");
    CHidStandIn& mine = Plug("hidraw1", 0, "MINE-7");
    TVX_HANDLE h = Open(L"id=1");
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(mine.Accept(10000));
    Receiver rx;
    StatusLog status;
    ASSERT_EQ(qds::tvx::RegisterNotify(h, 0, &Receiver::Notify, &rx), 0);
    ASSERT_EQ(qds::tvx::RegisterStatus(h, &StatusLog::Notify, &status), 0);

    Unplug("hidraw1");
    ASSERT_TRUE(status.WaitCount(1));
    // A scanner with another serial number takes the channel's old node; the channel must not
    // connect to it.
    CHidStandIn& stranger = Plug("hidraw1", 0, "STRANGER-3");  // another scanner, my old node
    // Long enough for several reopen attempts, as in the test without an id.
    std::this_thread::sleep_for(milliseconds(2500));
    EXPECT_FALSE(stranger.Accept(0));
    EXPECT_FALSE(other.Accept(0));
    EXPECT_EQ(status.Events(), std::vector<int32_t>{TVX_STATUS_LOST});

    // The channel's own serial number appears on a new node, which the channel must follow.
    CHidStandIn& moved = Plug("hidraw2", 0, "MINE-7");
    ASSERT_TRUE(moved.Accept(10000));
    ASSERT_TRUE(status.WaitCount(2));
    const std::vector<uint8_t> report = InputReport("moved");
    ASSERT_TRUE(moved.SendReport(report.data(), 64));
    ASSERT_TRUE(rx.WaitBytes(5));
    EXPECT_EQ(rx.Bytes(), "moved");
    EXPECT_FALSE(stranger.Accept(0));
    EXPECT_FALSE(other.Accept(0));
    EXPECT_EQ(qds::tvx::Close(h), 0);
}

// A scanner that is listed but cannot be opened: the reason names its node and what the
// system said, not a guess that nothing matched. One that is not there says what was looked
// for and what was listed.
TEST_F(HidStandIn, AnOpenThatFailsSaysWhichNodeAndWhatTheSystemSaid) {
    // Declared outside the cases because the arrange functions capture it by reference and set it.
    std::unique_ptr<tvxtest::CAsUnprivileged> unprivileged;
    const std::string node = (m_root / "dev/hidraw0").string();
    // Each case arranges the fixture and opens with its params. The last reason must contain every
    // mention and must not contain absent.
    const struct {
        const char* what;
        std::function<void()> arrange;
        const wchar_t* params;
        std::vector<std::string> mention;
        std::string absent;
    } cases[] = {
        {"the node is a folder",
         [&] {
             Plug("hidraw0");
             m_scanners.clear();
             fs::create_directory(node);
         },
         L"id=0",
         {"HID device not opened: " + node + ": Is a directory", "\"id=0\""},
         "no matching HID device"},
        {"listed, but no node",
         [&] {
             Plug("hidraw0");
             m_scanners.clear();
         },
         L"id=0",
         {node + ": No such file or directory"},
         "no matching HID device"},
        {"a node the user may not open",
         [&] {
             Plug("hidraw0");
             // Takes every permission off the node, then runs the open as an unprivileged user.
             fs::permissions(node, fs::perms::none);
             unprivileged = std::make_unique<tvxtest::CAsUnprivileged>();
         },
         L"id=0",
         {"HID device not opened: " + node + ": Permission denied"},
         "no matching HID device"},
        {"nothing listed",
         [] {},
         L"id=0",
         {"no matching HID device", "no HID-POS scanner listed"},
         "not opened"},
        {"an id out of range",
         [&] { Plug("hidraw0"); },
         L"id=3",
         {"no matching HID device", "id=3: out of range, 1 HID-POS scanner listed"},
         "not opened"},
        {"a serial number nobody has",
         [&] { Plug("hidraw0", 0, "A-1"); },
         L"serial=B-2",
         {"no matching HID device", "serial=B-2: no such scanner among the 1 HID-POS scanner"},
         "not opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        // When the unprivileged switch is not active, the case is reported as skipped along with
        // the reason.
        if (unprivileged && !unprivileged->Active()) {
            std::cout << "[ skipped ] " << c.what << ": " << unprivileged->Why() << "\n";
        } else {
            EXPECT_EQ(Open(c.params), nullptr);
            const std::string reason = qds::tvx::LastReason();
            for (const std::string& m : c.mention)
                EXPECT_NE(reason.find(m), std::string::npos) << reason;
            EXPECT_EQ(reason.find(c.absent), std::string::npos) << reason;
        }
        // Ends the unprivileged scope before each case's cleanup.
        unprivileged.reset();
        Unplug("hidraw0");
        // Removes whatever is left at the node path, such as the folder made by the first case.
        fs::remove_all(node);
    }
}

// Two scanners of one model: each channel takes its own by serial number or by path,
// whatever order the system lists them in, and after an unplug reopens only its own.
TEST_F(HidStandIn, TwoScannersAreEachSelectedBySerialNumberOrPath) {
    // A path may be given either in the long form or as the bare node name.
    const struct {
        const char* what;
        const wchar_t* paramsA;
        const wchar_t* paramsB;
    } cases[] = {
        {"by serial number", L"serial=COUNTER-1", L"serial=HANDHELD-2"},
        {"by path", L"path=\\\\?\\hid#vid_6a2f&pid_0a10#hidraw5", L"path=hidraw2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // B is listed first, so "id" would hand A's place to B.
        CHidStandIn& b = Plug("hidraw2", 0, "HANDHELD-2");
        CHidStandIn& a = Plug("hidraw5", 0, "COUNTER-1");
        TVX_HANDLE ha = Open(c.paramsA);
        ASSERT_NE(ha, nullptr) << qds::tvx::LastReason();
        ASSERT_TRUE(a.Accept(10000));
        // Opening A's channel must not connect to B.
        EXPECT_FALSE(b.Accept(0));
        TVX_HANDLE hb = Open(c.paramsB);
        ASSERT_NE(hb, nullptr) << qds::tvx::LastReason();
        ASSERT_TRUE(b.Accept(10000));
        Receiver rxA, rxB;
        StatusLog statusA;
        ASSERT_EQ(qds::tvx::RegisterNotify(ha, 0, &Receiver::Notify, &rxA), 0);
        ASSERT_EQ(qds::tvx::RegisterNotify(hb, 0, &Receiver::Notify, &rxB), 0);
        ASSERT_EQ(qds::tvx::RegisterStatus(ha, &StatusLog::Notify, &statusA), 0);
        // The temporary report lives until the end of the full expression, so data() stays valid
        // during SendReport.
        ASSERT_TRUE(a.SendReport(InputReport("from A").data(), 64));
        ASSERT_TRUE(b.SendReport(InputReport("from B").data(), 64));
        ASSERT_TRUE(rxA.WaitBytes(6));
        ASSERT_TRUE(rxB.WaitBytes(6));
        EXPECT_EQ(rxA.Bytes(), "from A");
        EXPECT_EQ(rxB.Bytes(), "from B");

        // A goes away and comes back at the same node: A's channel reopens it, B's is
        // untouched.
        Unplug("hidraw5");
        ASSERT_TRUE(statusA.WaitCount(1));
        CHidStandIn& back = Plug("hidraw5", 0, "COUNTER-1");
        ASSERT_TRUE(back.Accept(10000));
        ASSERT_TRUE(statusA.WaitCount(2));
        ASSERT_TRUE(back.SendReport(InputReport("A again").data(), 64));
        ASSERT_TRUE(rxA.WaitBytes(13));
        // Bytes accumulate across the replug: "from A" + "A again" is 6 + 7 = 13 bytes, giving
        // "from AA again".
        EXPECT_EQ(rxA.Bytes(), "from AA again");
        ASSERT_TRUE(b.SendReport(InputReport("B still").data(), 64));
        ASSERT_TRUE(rxB.WaitBytes(13));
        EXPECT_EQ(rxB.Bytes(), "from BB still");
        EXPECT_EQ(qds::tvx::Close(ha), 0);
        EXPECT_EQ(qds::tvx::Close(hb), 0);
        // Both go, so the next case plugs them afresh in the same order.
        Unplug("hidraw2");
        Unplug("hidraw5");
    }
}

// What the doctor shows: each scanner with its serial number, and the entry that selects it
// whatever the order of the list (the path where the serial number is missing or shared).
TEST_F(HidStandIn, EachListedScannerComesWithTheEntryThatSelectsIt) {
    // Two scanners share a serial number, one has none, and one has a unique one.
    Plug("hidraw0", 0, "SAME");
    Plug("hidraw1", 0, "");
    Plug("hidraw2", 0, "SAME");
    Plug("hidraw3", 0, "ONLY-3");
    const std::vector<qds::hid::HidPosScanner> listed = qds::hid::ListHidPosScanners();
    ASSERT_EQ(listed.size(), 4u);
    const std::wstring base = L"\\\\?\\hid#vid_6a2f&pid_0a10#hidraw";
    const std::wstring serials[] = {L"SAME", L"", L"SAME", L"ONLY-3"};
    const std::wstring selecting[] = {L"path=" + base + L"0", L"path=" + base + L"1",
                                      L"path=" + base + L"2", L"serial=ONLY-3"};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(listed[i].path, base + std::to_wstring(i));
        EXPECT_EQ(listed[i].serial, serials[i]);
        // The expected entries select by path where the serial number is missing or shared, and by
        // serial number only where it is unique.
        const std::wstring param = qds::hid::SelectingParam(listed, i);
        EXPECT_EQ(param, selecting[i]);
        // The entry chooses that scanner and no other.
        EXPECT_EQ(qds::hid::ChooseScanner(param.c_str(), listed), static_cast<int>(i));
    }
}

}  // namespace
