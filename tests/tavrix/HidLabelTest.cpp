// Labels over HID through the whole service path: a stand-in scanner sends each label as
// input reports about 1 ms apart, as a full-speed device does; the real framework channel with
// the built Vantrel hands the bytes to the service object's receive path. Every label must come
// out as one scan, whole, whatever its length and the device type.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/hid_standin.h"
#include "platform/process.h"
#include "platform/registry_testing.h"
#include "service/ScannerCtrl.h"
#include "service/ScannerTypes.h"

namespace fs = std::filesystem;
using namespace qds::OPOS;
using qds::plat::CHidStandIn;
using qds::plat::RegView;
using qds::plat::testing::CScopedRegistry;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

const RegView kView = sizeof(void*) == 8 ? RegView::View64 : RegView::View32;
const char* const kHidKey = "SOFTWARE\\Tavrix\\HID";

// Device type 3's version 2 packet: 04 FE, the payload's length, the payload: a code
// identifier, one byte the scan keeps, three it does not, the label.
constexpr char kKept = 'K';
std::string PacketV2(const std::string& label) {
    const std::string payload = std::string("\x21") + kKept + "xyz" + label;
    std::string p = {'\x04', '\xFE', static_cast<char>(payload.size() >> 8),
                     static_cast<char>(payload.size() & 0xFF)};
    return p + payload;
}
// What ScanData holds for a label delivered whole.
std::string ScanDataOf(int32_t devType, const std::string& label) {
    return devType == qds::OPOS::DEV_TYPE3 ? kKept + label : label;
}

// A label of `length` printable characters that differs from its neighbours in every place.
std::string Label(size_t length, char first) {
    std::string s;
    for (size_t i = 0; i < length; ++i) s.push_back(static_cast<char>('0' + (first + i) % 43));
    return s;
}

// The scanner: its fixture sysfs entry and node, a thread that answers every command of a
// device type that waits for one (1 and 3) with an acknowledgement, and the sending of bytes
// cut into input reports `gapMs` apart.
class Scanner {
  public:
    Scanner(const fs::path& root, int32_t devType) : m_devType(devType) {
        const fs::path dir = root / "sys/class/hidraw/hidraw0/device";
        fs::create_directories(dir);
        fs::create_directories(root / "dev");
        std::ofstream(dir / "uevent") << "DRIVER=hid-generic\nHID_ID=0003:00006A2F:00000A10\n";
        m_node = CHidStandIn::Create((root / "dev/hidraw0").string(), 0);
    }
    ~Scanner() { Stop(); }
    bool Valid() const { return m_node != nullptr; }
    bool Start() {
        if (!m_node->Accept(10000)) return false;
        m_thread = std::thread([this] { Answer(); });
        return true;
    }
    void Stop() {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
    }
    bool Send(const std::string& bytes, int gapMs) {
        for (size_t off = 0; off < bytes.size(); off += 56) {
            if (off > 0) std::this_thread::sleep_for(milliseconds(gapMs));
            const size_t n = std::min<size_t>(56, bytes.size() - off);
            std::vector<uint8_t> report(64, 0);
            report[0] = 2;
            report[1] = static_cast<uint8_t>(n);
            std::copy(bytes.begin() + static_cast<long>(off),
                      bytes.begin() + static_cast<long>(off + n), report.begin() + 2);
            std::lock_guard<std::mutex> lock(m_m);
            if (!m_node->SendReport(report.data(), 64)) return false;
        }
        return true;
    }

  private:
    void Answer() {
        while (!m_stop.load()) {
            uint8_t report[64];
            int32_t n;
            {
                std::lock_guard<std::mutex> lock(m_m);
                n = m_node->ReceiveReport(report, sizeof report, 0);
            }
            if (n <= 0) {
                std::this_thread::sleep_for(milliseconds(2));
                continue;
            }
            // The last report of a command (no "more follows" mark) gets the answer.
            if ((m_devType == DEV_TYPE1 || m_devType == DEV_TYPE3) && report[63] == 0)
                Send("\x06", 0);
        }
    }

    const int32_t m_devType;
    std::unique_ptr<CHidStandIn> m_node;
    std::mutex m_m;  // the stand-in serves one thread at a time
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class HidLabels : public ::testing::Test {
  protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("tavrix_hid_labels_" + std::to_string(qds::plat::CurrentProcessId()));
        fs::remove_all(m_root);
        setenv("VANTREL_SYSFS_ROOT", (m_root / "sys").c_str(), 1);
        setenv("VANTREL_DEV_DIR", (m_root / "dev").c_str(), 1);
        ASSERT_TRUE(m_reg.SetString(kView, kHidKey, "PlugIn", VANTREL_LIBRARY_FILE));
        ASSERT_TRUE(m_reg.SetString(kView, kHidKey, "Params", "id=0"));
    }
    void TearDown() override {
        unsetenv("VANTREL_SYSFS_ROOT");
        unsetenv("VANTREL_DEV_DIR");
        fs::remove_all(m_root);
    }

    fs::path m_root;
    CScopedRegistry m_reg{{{kView, kHidKey}}};
};

// Waits until DataCount reaches n (or the generous bound passes).
bool WaitDataCount(CScannerCtrl& ctrl, int32_t n) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (ctrl.GetPropertyNumber(PIDX_DataCount) < n) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

TEST_F(HidLabels, EachLabelIsOneWholeScanWhateverItsLengthAndTheDeviceType) {
    const int32_t devTypes[] = {DEV_TYPE1, DEV_TYPE2, DEV_TYPE3, DEV_TYPE4};
    const size_t lengths[] = {1, 55, 56, 57, 100, 200, 500};
    for (const int32_t devType : devTypes) {
        SCOPED_TRACE("device type " + std::to_string(devType));
        Scanner scanner(m_root, devType);
        ASSERT_TRUE(scanner.Valid());
        CScannerCtrl ctrl;
        ASSERT_EQ(ctrl.Open(devType, COMM_HID, 0, false), 0);
        // The claim opens the channel, which connects to the stand-in; the scanner answers
        // from then on.
        std::thread accept([&] { EXPECT_TRUE(scanner.Start()); });
        const int32_t claimed = ctrl.ClaimDevice();
        accept.join();
        ASSERT_EQ(claimed, 0);
        ctrl.SetDeviceEnabled(1);
        ASSERT_EQ(ctrl.GetPropertyNumber(PIDX_DeviceEnabled), 1);
        // Text labels start with their Code ID ('a'), which the service keeps out of ScanData.
        const bool prefix = ctrl.GetPropertyNumber(PIDXScan_DecodeData) != 0;
        for (const size_t length : lengths) {
            SCOPED_TRACE("label of " + std::to_string(length) + " bytes");
            const std::string label = Label(length, static_cast<char>(length));
            std::string wire;
            if (devType == DEV_TYPE3)
                wire = PacketV2(label);
            else
                wire = (prefix ? "a" : "") + label;
            ASSERT_TRUE(scanner.Send(wire, 1));
            // A last, short label well after it: once it is there, every scan of the long
            // one is too.
            std::this_thread::sleep_for(milliseconds(300));
            const std::string marker = "END";
            ASSERT_TRUE(
                scanner.Send(devType == DEV_TYPE3 ? PacketV2(marker) : (prefix ? "a" : "") + marker,
                             1));
            ASSERT_TRUE(WaitDataCount(ctrl, 2));
            std::this_thread::sleep_for(milliseconds(100));
            EXPECT_EQ(ctrl.GetPropertyNumber(PIDX_DataCount), 2);
            std::vector<std::string> scans;
            for (int i = 0; i < 10 && ctrl.GetPropertyNumber(PIDX_DataCount) > 0; ++i) {
                ctrl.SetDataEventEnabled(1);
                std::string data;
                ctrl.GetPropertyString(PIDXScan_ScanData, data);
                scans.push_back(data);
            }
            EXPECT_EQ(scans.size(), 2u);
            if (scans.size() == 2) {
                EXPECT_EQ(scans[0], ScanDataOf(devType, label));
                EXPECT_EQ(scans[1], ScanDataOf(devType, marker));
            }
            if (ctrl.GetPropertyNumber(PIDX_DataCount) > 0) ctrl.ClearInput();
        }
        ctrl.Close();
    }
}

}  // namespace
