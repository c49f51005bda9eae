// Three scanners of different kinds in one process, through the real framework and plug-in:
// a device type 2 on a serial line (a pseudo-terminal), a device type 3 over HID (a stand-in
// HID node through Vantrel) and a device type 1 over UDP (loopback), each played by a
// simulated scanner in this process. The serial one is the default device, the others come
// from the device table; all are driven through the KolvexDevice natives (compiled in). They
// stream at once: each label reaches its own device only, whole, once and in order. One is
// closed while the others stream; they lose nothing.
#include <gtest/gtest.h>
#include <jni.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Simulator.h"
#include "platform/process.h"
#include "platform/udp.h"
#include "service/Devices.h"
#include "service/ScannerCtrl.h"
#include "tests/support/DeviceNatives.h"

using namespace qds::OPOS;
namespace fs = std::filesystem;

namespace {

constexpr int kComPort = 7;
constexpr int kLabels = 40;                        // per device
constexpr auto kBound = std::chrono::seconds(30);  // generous: a scan takes milliseconds

uint16_t FreeUdpPort() {
    qds::plat::CUdpSocket s;
    if (!s.Open("127.0.0.1:0", "127.0.0.1:9")) return 0;
    return s.LocalPort();
}

// One scanner: its simulator, its device handle, and what the Java-like thread took.
struct Lane {
    Lane(const char* n, int type, int commu) : name(n), devType(type), commuType(commu) {}
    const char* name;  // label prefix, 3 letters
    int devType;
    int commuType;
    jlong handle = 0;
    std::unique_ptr<sim::CSimulator> sim;
    std::mutex cs;
    std::condition_variable cv;
    std::vector<std::string> taken;  // label of each delivered scan, or the odd ScanData
    std::atomic<bool> stop{false};
    int sent = 0;
};

std::string Label(const Lane& lane, int seq) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%04d", lane.name, seq);
    return text;
}

// Every label of any lane in the text: SER, HID, HIA, HIB or UDP and four digits.
std::vector<std::string> LabelsIn(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0; at + 7 <= text.size(); ++at) {
        const std::string prefix = text.substr(at, 3);
        if (prefix != "SER" && prefix != "HID" && prefix != "HIA" && prefix != "HIB" &&
            prefix != "UDP")
            continue;
        bool digits = true;
        for (size_t i = at + 3; i < at + 7; ++i)
            digits = digits && text[i] >= '0' && text[i] <= '9';
        if (digits) out.push_back(text.substr(at, 7));
    }
    return out;
}

// Pulls the lane's scans as the Java side does: wait for data, enable data events, read the
// scan when the natives reset DataEventEnabled.
void TakeScans(Lane& lane) {
    std::string text;
    while (!lane.stop.load()) {
        const jlong h = lane.handle;
        if (Java_com_jpos_scanner_KolvexDevice_getPropertyNumber(nullptr, nullptr, h,
                                                                 PIDX_DataCount) == 0)
            Java_com_jpos_scanner_KolvexDevice_waitEvent(nullptr, nullptr, h, 100);
        Java_com_jpos_scanner_KolvexDevice_setPropertyNumber(nullptr, nullptr, h,
                                                             PIDX_DataEventEnabled, 1);
        if (Java_com_jpos_scanner_KolvexDevice_getPropertyNumber(nullptr, nullptr, h,
                                                                 PIDX_DataEventEnabled) != 0)
            continue;
        const std::shared_ptr<CScannerCtrl> ctrl = devices::Find(h);
        if (ctrl == nullptr) return;
        ctrl->GetPropertyString(PIDXScan_ScanData, text);
        const std::vector<std::string> labels = LabelsIn(text);
        std::lock_guard<std::mutex> lock(lane.cs);
        lane.taken.push_back(labels.size() == 1 ? labels[0] : "odd: " + text);
        lane.cv.notify_all();
    }
}

// Sends the lane's next label once the previous one was taken (a scanner does not send the
// next label glued to the previous one on a serial line).
bool SendNext(Lane& lane) {
    const int seq = lane.sent;
    const std::string answer = lane.sim->Execute("scan code128 " + Label(lane, seq));
    if (answer.rfind("OK", 0) != 0) {
        ADD_FAILURE() << lane.name << ": " << answer;
        return false;
    }
    ++lane.sent;
    std::unique_lock<std::mutex> lock(lane.cs);
    return lane.cv.wait_for(lock, kBound,
                            [&] { return lane.taken.size() > static_cast<size_t>(seq); });
}

class MultiDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("kolvex_multi_" + std::to_string(qds::plat::CurrentProcessId()));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        setenv("VANTREL_SYSFS_ROOT", (m_root / "hid/sys").c_str(), 1);
        setenv("VANTREL_DEV_DIR", (m_root / "hid/dev").c_str(), 1);
    }
    void TearDown() override {
        for (Lane* l : {&m_serial, &m_hid, &m_udp, &m_hidA, &m_hidB})
            if (l->sim) l->sim->Stop();
        fs::remove_all(m_root);
    }

    bool StartScanners() {
        m_events = std::tmpfile();
        sim::SimOptions serial;
        serial.devType = DEV_TYPE2;
        serial.mode = sim::Mode::Pty;
        serial.reply = sim::ReplyMode::None;  // replies would glue to labels on a serial line
        serial.events = m_events;
        m_serial.sim = std::make_unique<sim::CSimulator>(serial);
        sim::SimOptions hid;
        hid.devType = DEV_TYPE3;
        hid.mode = sim::Mode::Hid;
        hid.hidRoot = (m_root / "hid").string();
        hid.events = m_events;
        m_hid.sim = std::make_unique<sim::CSimulator>(hid);
        const uint16_t scannerPort = FreeUdpPort();
        const uint16_t hostPort = FreeUdpPort();
        sim::SimOptions udp;
        udp.devType = DEV_TYPE1;
        udp.mode = sim::Mode::Udp;
        udp.local = "127.0.0.1:" + std::to_string(scannerPort);
        udp.remote = "127.0.0.1:" + std::to_string(hostPort);
        udp.events = m_events;
        m_udp.sim = std::make_unique<sim::CSimulator>(udp);
        for (Lane* l : {&m_serial, &m_hid, &m_udp}) {
            if (!l->sim->Start()) {
                ADD_FAILURE() << l->name << ": the simulated scanner did not start";
                return false;
            }
        }

        const fs::path reg = m_root / "kolvex.reg";
        std::ofstream(reg) << "Windows Registry Editor Version 5.00\r\n\r\n"
                           << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrix\\COM]\r\n"
                           << "\"COM" << kComPort << "\"=\"" << m_serial.sim->SlavePath()
                           << "\"\r\n\r\n"
                           << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrix\\udp]\r\n"
                           << "\"Local\"=\"127.0.0.1:" << hostPort << "\"\r\n"
                           << "\"Remote\"=\"127.0.0.1:" << scannerPort << "\"\r\n\r\n"
                           << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrix\\HID]\r\n\r\n";
        setenv("KOLVEX_REGISTRY", reg.c_str(), 1);
        return true;
    }

    // Two HID scanners on one stand-in root, serial numbers A and B, each selected by its
    // own registry value: HID port 1 takes Params1, port 2 Params2.
    bool StartHidPair() {
        m_events = std::tmpfile();
        int node = 0;
        for (Lane* l : {&m_hidA, &m_hidB}) {
            sim::SimOptions hid;
            hid.devType = DEV_TYPE3;
            hid.mode = sim::Mode::Hid;
            hid.hidRoot = (m_root / "hid").string();
            hid.hidNode = node++;
            hid.hidSerial = l == &m_hidA ? "A" : "B";
            hid.events = m_events;
            l->sim = std::make_unique<sim::CSimulator>(hid);
            if (!l->sim->Start()) {
                ADD_FAILURE() << l->name << ": the simulated scanner did not start";
                return false;
            }
        }
        const fs::path reg = m_root / "kolvex.reg";
        std::ofstream(reg) << "Windows Registry Editor Version 5.00\r\n\r\n"
                           << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrix\\HID]\r\n"
                           << "\"Params1\"=\"serial=A\"\r\n"
                           << "\"Params2\"=\"serial=B\"\r\n\r\n";
        setenv("KOLVEX_REGISTRY", reg.c_str(), 1);
        return true;
    }

    static void OpenLane(Lane& lane, int comPort) {
        lane.handle = lane.devType == DEV_TYPE2
                          ? devices::kDefaultHandle
                          : Java_com_jpos_scanner_KolvexDevice_create(nullptr, nullptr);
        ASSERT_EQ(OPOS_SUCCESS,
                  Java_com_jpos_scanner_KolvexDevice_open(nullptr, nullptr, lane.handle,
                                                          lane.devType, lane.commuType, comPort, 0))
            << lane.name;
        ASSERT_EQ(OPOS_SUCCESS, Java_com_jpos_scanner_KolvexDevice_claimDevice(nullptr, nullptr,
                                                                               lane.handle, 1000))
            << lane.name << ": " << devices::Find(lane.handle)->m_Events.Reason();
        Java_com_jpos_scanner_KolvexDevice_setPropertyNumber(nullptr, nullptr, lane.handle,
                                                             PIDX_DeviceEnabled, 1);
    }

    fs::path m_root;
    FILE* m_events = nullptr;
    Lane m_serial{"SER", DEV_TYPE2, COMM_SERIAL};
    Lane m_hid{"HID", DEV_TYPE3, COMM_HID};
    Lane m_udp{"UDP", DEV_TYPE1, COMM_UDP};
    Lane m_hidA{"HIA", DEV_TYPE3, COMM_HID};
    Lane m_hidB{"HIB", DEV_TYPE3, COMM_HID};
};

TEST_F(MultiDevice, ThreeKindsStreamAtOnceAndAClosedOneTakesNothingFromTheOthers) {
    ASSERT_TRUE(StartScanners());
    OpenLane(m_serial, kComPort);
    OpenLane(m_hid, 0);
    OpenLane(m_udp, 0);
    ASSERT_FALSE(HasFatalFailure());

    std::vector<std::thread> takers;
    for (Lane* l : {&m_serial, &m_hid, &m_udp}) takers.emplace_back([l] { TakeScans(*l); });
    // All three stream at once; half-way the UDP device is closed (and freed) while the other
    // two go on.
    std::vector<std::thread> senders;
    for (Lane* l : {&m_serial, &m_hid}) {
        senders.emplace_back([l] {
            for (int i = 0; i < kLabels; ++i)
                if (!SendNext(*l)) return;
        });
    }
    for (int i = 0; i < kLabels / 2; ++i) ASSERT_TRUE(SendNext(m_udp));
    m_udp.stop = true;
    EXPECT_EQ(0, Java_com_jpos_scanner_KolvexDevice_close(nullptr, nullptr, m_udp.handle));
    // Its scanner goes on sending: nobody takes it, and no other device sees it.
    for (int i = 0; i < 5; ++i) m_udp.sim->Execute("scan code128 " + Label(m_udp, kLabels + i));
    for (auto& s : senders) s.join();
    m_serial.stop = true;
    m_hid.stop = true;
    for (auto& t : takers) t.join();

    for (Lane* l : {&m_serial, &m_hid, &m_udp}) {
        SCOPED_TRACE(l->name);
        std::vector<std::string> expected;
        for (int i = 0; i < l->sent; ++i) expected.push_back(Label(*l, i));
        std::lock_guard<std::mutex> lock(l->cs);
        EXPECT_EQ(expected, l->taken);
    }
    EXPECT_EQ(kLabels, m_serial.sent);
    EXPECT_EQ(kLabels, m_hid.sent);
    EXPECT_EQ(0, Java_com_jpos_scanner_KolvexDevice_close(nullptr, nullptr, m_hid.handle));
    EXPECT_EQ(0, Java_com_jpos_scanner_KolvexDevice_close(nullptr, nullptr, m_serial.handle));
}

// Two HID scanners at once, each device with its own HID port: every label reaches the
// device of its own scanner only. The same HID port twice is refused.
TEST_F(MultiDevice, TwoHidScannersEachReachOnlyTheirOwnDevice) {
    ASSERT_TRUE(StartHidPair());
    OpenLane(m_hidA, 1);
    OpenLane(m_hidB, 2);
    ASSERT_FALSE(HasFatalFailure());
    const jlong again = Java_com_jpos_scanner_KolvexDevice_create(nullptr, nullptr);
    EXPECT_EQ(OPOS_E_ILLEGAL, Java_com_jpos_scanner_KolvexDevice_open(nullptr, nullptr, again,
                                                                      DEV_TYPE3, COMM_HID, 2, 0));
    Java_com_jpos_scanner_KolvexDevice_close(nullptr, nullptr, again);

    std::vector<std::thread> takers;
    std::vector<std::thread> senders;
    for (Lane* l : {&m_hidA, &m_hidB}) {
        takers.emplace_back([l] { TakeScans(*l); });
        senders.emplace_back([l] {
            for (int i = 0; i < kLabels / 2; ++i)
                if (!SendNext(*l)) return;
        });
    }
    for (auto& s : senders) s.join();
    for (Lane* l : {&m_hidA, &m_hidB}) l->stop = true;
    for (auto& t : takers) t.join();
    for (Lane* l : {&m_hidA, &m_hidB}) {
        SCOPED_TRACE(l->name);
        std::vector<std::string> expected;
        for (int i = 0; i < kLabels / 2; ++i) expected.push_back(Label(*l, i));
        std::lock_guard<std::mutex> lock(l->cs);
        EXPECT_EQ(expected, l->taken);
        EXPECT_EQ(0, Java_com_jpos_scanner_KolvexDevice_close(nullptr, nullptr, l->handle));
    }
}

}  // namespace
