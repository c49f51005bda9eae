// The add-on output hook with our recording add-on library loaded for real.
#include <atomic>
#include <thread>

#include "platform/dynlib.h"
#include "service/Commands.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/CtrlState.h"

using namespace qds::OPOS;

namespace {

constexpr const char* kAddOnFile = TEST_ADDON_FILE;
constexpr const char* kAddOnFunction = "TestAddOnOutput";

// One recorded call of the add-on output function. operator== lets EXPECT_EQ compare whole
// vectors, and operator<< prints a differing call in hex.
struct OutputCall {
    uint32_t word, channel, level;
    bool operator==(const OutputCall& o) const {
        return word == o.word && channel == o.channel && level == o.level;
    }
};
std::ostream& operator<<(std::ostream& os, const OutputCall& c) {
    return os << "(" << std::hex << c.word << "," << c.channel << "," << c.level << ")";
}

// Reads the add-on's record of calls through its own exports.
class AddOnRecord {
  public:
    // Loads the add-on file a second time and resolves its three record exports. If any is
    // missing, Loaded() is false and SetUp fails before any of them is called.
    AddOnRecord() {
        m_lib = qds::plat::LoadLib(kAddOnFile);
        m_reset =
            reinterpret_cast<void(KX_CDECL*)()>(qds::plat::GetSymbol(m_lib, "TestAddOnReset"));
        m_count = reinterpret_cast<int32_t(KX_CDECL*)()>(
            qds::plat::GetSymbol(m_lib, "TestAddOnCallCount"));
        m_get = reinterpret_cast<int32_t(KX_CDECL*)(int32_t, uint32_t*, uint32_t*, uint32_t*)>(
            qds::plat::GetSymbol(m_lib, "TestAddOnGetCall"));
    }
    ~AddOnRecord() {
        if (m_lib != nullptr) qds::plat::FreeLib(m_lib);
    }
    bool Loaded() const { return m_reset && m_count && m_get; }
    void Reset() { m_reset(); }
    // The count is asked for again on every pass, and each call is fetched by its index.
    std::vector<OutputCall> Calls() {
        std::vector<OutputCall> out;
        for (int32_t i = 0; i < m_count(); ++i) {
            OutputCall c{};
            m_get(i, &c.word, &c.channel, &c.level);
            out.push_back(c);
        }
        return out;
    }

  private:
    qds::plat::LibHandle m_lib = nullptr;
    void(KX_CDECL* m_reset)() = nullptr;
    int32_t(KX_CDECL* m_count)() = nullptr;
    int32_t(KX_CDECL* m_get)(int32_t, uint32_t*, uint32_t*, uint32_t*) = nullptr;
};

void NoSleep(uint32_t) {}

class AddOnTest : public core_test::CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
        ASSERT_TRUE(m_record.Loaded()) << kAddOnFile;
        m_record.Reset();
        // Without this no-op sleep, device type 3 would wait in real time for an acknowledgement.
        SetCommandSleep(&NoSleep);  // device type 3 waits for an acknowledgement
    }
    void TearDown() override {
        // The default sleep is restored before the base teardown runs.
        SetCommandSleep(nullptr);
        CoreTest::TearDown();
    }
    AddOnRecord m_record;
};

// Only the low bytes of the settings reach the add-on: 0x1FF gives channel 0xFF and 0x102 gives
// level 0x02. A pulse records the level and then 0; a set records the level once.
TEST_F(AddOnTest, PulseSetsThenClearsWithTheLowBytes) {
    CScannerCtrl ctrl;
    ctrl.LoadAddOn(kAddOnFile, kAddOnFunction, 0x1FF, 0x102, 0, 1, 0);
    EXPECT_TRUE(ctrl.AddOnPulse(0xCAFE0001u));
    EXPECT_TRUE(ctrl.AddOnSet(0x77u));
    const std::vector<OutputCall> expected = {
        {0xCAFE0001u, 0xFF, 0x02}, {0xCAFE0001u, 0xFF, 0x00}, {0x77u, 0xFF, 0x02}};
    EXPECT_EQ(expected, m_record.Calls());
}

TEST_F(AddOnTest, PulseTimeDefaultsTo50) {
    // Each pair is (pulse setting, expected PulseMs): zero and negative settings fall back to 50,
    // and positive ones are kept as given.
    const std::pair<int32_t, int32_t> cases[] = {{0, 50}, {-5, 50}, {1, 1}, {80, 80}};
    for (const auto& c : cases) {
        CScannerCtrl ctrl;
        ctrl.LoadAddOn(kAddOnFile, kAddOnFunction, 1, 1, 0, c.first, 0);
        EXPECT_EQ(c.second, ctrl.AddOnRecord().PulseMs) << c.first;
    }
}

TEST_F(AddOnTest, MissingLibraryOrFunctionLeavesTheHookInactive) {
    CScannerCtrl ctrl;
    // The library loads but the function is missing, so hModule is set while pulse and set both
    // refuse.
    ctrl.LoadAddOn(kAddOnFile, "NoSuchFunction", 1, 1, 1, 1, 0);
    EXPECT_NE(nullptr, ctrl.AddOnRecord().hModule);
    EXPECT_FALSE(ctrl.AddOnPulse(1));
    EXPECT_FALSE(ctrl.AddOnSet(1));

    ctrl.LoadAddOn(kAddOnFile, kAddOnFunction, 3, 4, 1, 1, 0);
    EXPECT_TRUE(ctrl.AddOnSet(1));
    // A failed library load clears hModule but keeps channel 3 from the earlier load. Only the one
    // AddOnSet call made in between is recorded.
    ctrl.LoadAddOn("no_such_addon_library_xyz", kAddOnFunction, 9, 9, 9, 9, 0);
    EXPECT_EQ(nullptr, ctrl.AddOnRecord().hModule);
    EXPECT_EQ(3, ctrl.AddOnRecord().Channel);  // settings of the earlier load are kept
    EXPECT_FALSE(ctrl.AddOnPulse(1));
    EXPECT_EQ(1u, m_record.Calls().size());
}

TEST_F(AddOnTest, SuffixFlagIsSetWhateverBecomesOfTheLibrary) {
    CScannerCtrl ctrl;
    // The last argument sets m_bSuffix even with no library: 5 gives 1, 0 gives 0 and 1 gives 1,
    // so any non-zero value becomes 1. A null function name leaves hModule null even for the real
    // file.
    ctrl.LoadAddOn(nullptr, nullptr, 0, 0, 0, 0, 5);
    EXPECT_EQ(1, ctrl.m_bSuffix.load());
    ctrl.LoadAddOn("no_such_addon_library_xyz", kAddOnFunction, 0, 0, 0, 0, 0);
    EXPECT_EQ(0, ctrl.m_bSuffix.load());
    ctrl.LoadAddOn(kAddOnFile, nullptr, 0, 0, 0, 0, 1);
    EXPECT_EQ(1, ctrl.m_bSuffix.load());
    EXPECT_EQ(nullptr, ctrl.AddOnRecord().hModule);
}

TEST_F(AddOnTest, ChannelWordIsReadThroughTheHandle) {
    CScannerCtrl ctrl;
    // With no channel attached the word reads as 0; after AttachChannel it is the fake's value.
    EXPECT_EQ(0u, ctrl.ChannelWord());
    fake::FakeTavrix::Get().SetChannelWord(0xA1B2C3D4u);
    test_support::AttachChannel(ctrl, tvx_open(L"HID", nullptr, 1));
    EXPECT_EQ(0xA1B2C3D4u, ctrl.ChannelWord());
}

// One table row: the device type, the value given to SetDeviceEnabled, the pulse-on-scan setting
// and the add-on calls expected.
struct EnableCase {
    const char* name;
    int32_t devType;
    int32_t value;
    int32_t pulseOnScan;
    std::vector<OutputCall> calls;
};

TEST_F(AddOnTest, SetDeviceEnabledDrivesTheOutputOnlyForDeviceType1) {
    constexpr uint32_t kWord = 0x00C0FFEEu;
    // LoadAddOn below passes 0x105 and 0x301, whose low bytes give channel 0x05 and level 0x01.
    const std::vector<OutputCall> pulse = {{kWord, 0x05, 0x01}, {kWord, 0x05, 0x00}};
    const std::vector<OutputCall> set = {{kWord, 0x05, 0x01}};
    const EnableCase cases[] = {
        {"type1 enable pulses", DEV_TYPE1, 1, 0, pulse},
        {"type1 disable sets", DEV_TYPE1, 0, 0, set},
        {"type1 enable with pulse-on-scan", DEV_TYPE1, 1, 1, pulse},
        {"type1 disable with pulse-on-scan", DEV_TYPE1, 0, 1, set},
        {"type1 any non-zero value enables", DEV_TYPE1, -3, 0, pulse},
        {"type2 enable", DEV_TYPE2, 1, 1, {}},
        {"type2 disable", DEV_TYPE2, 0, 1, {}},
        {"type3 enable", DEV_TYPE3, 1, 1, {}},
        {"type3 disable", DEV_TYPE3, 0, 1, {}},
        {"type4 enable", DEV_TYPE4, 1, 1, {}},
        {"type4 disable", DEV_TYPE4, 0, 1, {}},
    };
    // For example, type 1 with value -3 pulses like 1, and m_DeviceEnabled keeps -3 as given.
    // Types 2 to 4 make no add-on call either way.
    for (const EnableCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_record.Reset();
        fake::FakeTavrix::Get().SetChannelWord(kWord);
        // Each case claims a fresh control, so no state carries over between rows.
        auto ctrl = Claimed(c.devType, COMM_SERIAL);
        ctrl->LoadAddOn(kAddOnFile, kAddOnFunction, 0x105, 0x301, c.pulseOnScan, 1, 0);
        ctrl->SetDeviceEnabled(c.value);
        EXPECT_EQ(c.calls, m_record.Calls());
        EXPECT_EQ(c.value, ctrl->m_DeviceEnabled.load());
    }
}

// One Java thread disables a device type 1 (the add-on gets the channel word) while another
// closes and claims again: the handle is never followed after tvx_close returned, and the
// add-on is never called with a word read from no channel (0) or from a closed one.
TEST_F(AddOnTest, CloseOnAnotherThreadNeverHandsTheAddOnAStaleWord) {
    constexpr uint32_t kWord = 0x00C0FFEEu;
    fake::FakeTavrix::Get().SetChannelWord(kWord);
    // The poisoned close is there so that a word read through a closed handle would fail the final
    // loop, which requires every word to be kWord.
    fake::FakeTavrix::Get().SetPoisonOnClose(true);
    CScannerCtrl ctrl;
    ASSERT_EQ(0, ctrl.Open(DEV_TYPE1, COMM_HID, 0, false));
    ctrl.LoadAddOn(kAddOnFile, kAddOnFunction, 1, 1, 0, 1, 0);
    ASSERT_EQ(0, ctrl.ClaimDevice());
    constexpr int kRounds = 400;
    std::atomic<bool> stop{false};
    std::thread setter([&] {
        while (!stop.load()) ctrl.SetDeviceEnabled(0);
    });
    // 400 close and claim rounds race the setter thread, which disables the device without pause.
    for (int i = 0; i < kRounds; ++i) {
        ctrl.Close();
        ctrl.Open(DEV_TYPE1, COMM_HID, 0, false);
        ctrl.ClaimDevice();
    }
    stop = true;
    setter.join();
    ctrl.Close();
    const std::vector<OutputCall> calls = m_record.Calls();
    // A non-empty record shows that the setter reached the add-on at least once while a channel
    // was open.
    EXPECT_FALSE(calls.empty());
    for (const OutputCall& c : calls) ASSERT_EQ(kWord, c.word);
}

TEST_F(AddOnTest, NoCallWithoutAChannel) {
    auto ctrl = Opened(DEV_TYPE1, COMM_HID);
    ctrl->LoadAddOn(kAddOnFile, kAddOnFunction, 1, 1, 1, 1, 0);
    ctrl->SetDeviceEnabled(1);  // not claimed: refused
    EXPECT_EQ(OPOS_E_NOTCLAIMED, ctrl->m_ResultCode.load());
    // Claimed without a channel handle: neither enabling nor disabling may call the add-on.
    test_support::MarkClaimed(*ctrl, nullptr, false);  // claimed but without a channel handle
    ctrl->SetDeviceEnabled(1);
    ctrl->SetDeviceEnabled(0);
    EXPECT_TRUE(m_record.Calls().empty());
}

}  // namespace
