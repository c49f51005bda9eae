// The property model: setter guards, DeviceEnabled commands and State, DecodeData and the
// Code ID prefix, and the dispatch of property indexes.
#include <atomic>
#include <mutex>
#include <thread>

#include "service/Commands.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/CtrlState.h"

using namespace qds::OPOS;

namespace {

// Returns at once, so an acknowledgement wait that gets no ACK ends without delay.
void NoSleep(uint32_t) {}

class PropertiesTest : public core_test::CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
        SetCommandSleep(&NoSleep);  // acknowledgement waits end at once
    }
    void TearDown() override {
        // Restores the default sleep, so later tests that wait for real are not left with NoSleep.
        SetCommandSleep(nullptr);
        CoreTest::TearDown();
    }
};

using Member = std::atomic<int32_t> CScannerCtrl::*;

// Pairs a settable number index with the atomic member that backs it, so a test can read the
// member directly instead of going through GetPropertyNumber.
struct SetterCase {
    int32_t index;
    Member member;
};

const SetterCase kSetters[] = {
    {PIDX_DataEventEnabled, &CScannerCtrl::m_DataEventEnabled},
    {PIDX_DeviceEnabled, &CScannerCtrl::m_DeviceEnabled},
    {PIDX_FreezeEvents, &CScannerCtrl::m_FreezeEvents},
    {PIDX_AutoDisable, &CScannerCtrl::m_AutoDisable},
    {PIDX_BinaryConversion, &CScannerCtrl::m_BinaryConversion},
    {PIDXScan_DecodeData, &CScannerCtrl::m_DecodeData},
};

TEST_F(PropertiesTest, EverySetterBeforeOpenGives101AndChangesNothing) {
    for (const SetterCase& c : kSetters) {
        SCOPED_TRACE(c.index);
        CScannerCtrl ctrl;
        // Marked claimed but never opened, so the OPOS_E_CLOSED result comes from the open check
        // and not from a claim check.
        test_support::MarkClaimed(ctrl, nullptr, false);
        // 7 is planted so that any store by the setter would show in the member.
        ASSERT_TRUE(test_support::StoreProperty(ctrl, c.index, 7));
        ctrl.SetPropertyNumber(c.index, 1);
        EXPECT_EQ(OPOS_E_CLOSED, ctrl.m_ResultCode.load());
        EXPECT_EQ(7, (ctrl.*(c.member)).load());
        // While closed, reading ResultCode gives OPOS_E_CLOSED as well as the stored value being
        // OPOS_E_CLOSED.
        EXPECT_EQ(OPOS_E_CLOSED, ctrl.GetPropertyNumber(PIDX_ResultCode));
    }
    // Across all six setters, not one command reached the framework.
    EXPECT_EQ(0u, fake::FakeTavrix::Get().CountOf("write"));
}

TEST_F(PropertiesTest, EverySetterStoresItsValueWhenOpened) {
    for (const SetterCase& c : kSetters) {
        SCOPED_TRACE(c.index);
        auto ctrl = Claimed(DEV_TYPE4, COMM_HID);
        // 55 is planted so the check below proves the setter itself writes OPOS_SUCCESS.
        test_support::StoreProperty(*ctrl, PIDX_ResultCode, 55);
        ctrl->SetPropertyNumber(c.index, 2);
        EXPECT_EQ(OPOS_SUCCESS, ctrl->GetPropertyNumber(PIDX_ResultCode));
        // 2 is read back unchanged: the setters keep values outside 0 and 1.
        EXPECT_EQ(2, ctrl->GetPropertyNumber(c.index));
    }
}

TEST_F(PropertiesTest, SetDeviceEnabledBeforeClaimGives103) {
    auto ctrl = Opened(DEV_TYPE2, COMM_SERIAL);
    // The object has a channel but no claim, so the 103 comes from the claim check and not from a
    // missing channel.
    test_support::AttachChannel(*ctrl, tvx_open(L"COM", nullptr, 1));  // a channel, but no claim
    ctrl->SetDeviceEnabled(1);
    EXPECT_EQ(OPOS_E_NOTCLAIMED, ctrl->GetPropertyNumber(PIDX_ResultCode));
    EXPECT_EQ(0, ctrl->GetPropertyNumber(PIDX_DeviceEnabled));
    EXPECT_EQ(OPOS_S_IDLE, ctrl->GetPropertyNumber(PIDX_State));
    EXPECT_EQ(0u, fake::FakeTavrix::Get().CountOf("write"));
}

TEST_F(PropertiesTest, StateIsBusyWhileSetDeviceEnabledWorks) {
    auto ctrl = Claimed(DEV_TYPE3, COMM_HID);
    CScannerCtrl* raw = ctrl.get();
    std::vector<int32_t> statesSeen;
    fake::FakeTavrix::Get().SetWriteHook(
        [&statesSeen, raw](const std::string&) { statesSeen.push_back(raw->m_State.load()); });
    ctrl->SetDeviceEnabled(1);
    // Device type 3 writes exactly one frame for the enable, and State is BUSY while it goes out;
    // afterwards State is back to IDLE.
    EXPECT_EQ(std::vector<int32_t>{OPOS_S_BUSY}, statesSeen);
    EXPECT_EQ(OPOS_S_IDLE, ctrl->GetPropertyNumber(PIDX_State));
    EXPECT_EQ(1, ctrl->GetPropertyNumber(PIDX_DeviceEnabled));
    EXPECT_EQ(OPOS_SUCCESS, ctrl->GetPropertyNumber(PIDX_ResultCode));  // no ack came
}

const std::string kEnableFrame(reinterpret_cast<const char*>(kFrameScanEnable), kFrameSize);
const std::string kDisableFrame(reinterpret_cast<const char*>(kFrameScanDisable), kFrameSize);

struct DeviceEnabledCase {
    const char* name;
    int32_t devType;
    int32_t commuType;
    int32_t value;
    std::vector<std::string> writes;
};

TEST_F(PropertiesTest, DeviceEnabledCommandsByDeviceTypeAndTransport) {
    // Type 2 wraps its command in "$$$$" and "%%%%" only over serial, and its enable sends no
    // command; type 3 sends its fixed frame, and any nonzero value such as 5 counts as enable;
    // types 1 and 4 and the unknown type 6 write nothing.
    const DeviceEnabledCase cases[] = {
        {"type2 COM disable", DEV_TYPE2, COMM_SERIAL, 0, {"$$$$", "#99900102;", "%%%%"}},
        {"type2 COM enable", DEV_TYPE2, COMM_SERIAL, 1, {"$$$$", "%%%%"}},
        {"type2 udp disable", DEV_TYPE2, COMM_UDP, 0, {"#99900102;"}},
        {"type2 udp enable", DEV_TYPE2, COMM_UDP, 1, {}},
        {"type2 HID disable", DEV_TYPE2, COMM_HID, 0, {"#99900102;"}},
        {"type2 HID enable", DEV_TYPE2, COMM_HID, 1, {}},
        {"type3 HID enable", DEV_TYPE3, COMM_HID, 1, {kEnableFrame}},
        {"type3 HID disable", DEV_TYPE3, COMM_HID, 0, {kDisableFrame}},
        {"type3 COM enable", DEV_TYPE3, COMM_SERIAL, 5, {kEnableFrame}},
        {"type1 COM enable", DEV_TYPE1, COMM_SERIAL, 1, {}},
        {"type1 COM disable", DEV_TYPE1, COMM_SERIAL, 0, {}},
        {"type4 COM enable", DEV_TYPE4, COMM_SERIAL, 1, {}},
        {"type4 COM disable", DEV_TYPE4, COMM_SERIAL, 0, {}},
        {"other type", 6, COMM_SERIAL, 1, {}},
    };
    for (const DeviceEnabledCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake::FakeTavrix::Get().Reset();
        auto ctrl = Claimed(c.devType, c.commuType);
        ctrl->SetPropertyNumber(PIDX_DeviceEnabled, c.value);
        EXPECT_EQ(c.writes, Writes());
        // The value is stored as given, so the case with 5 reads 5 back, not 1.
        EXPECT_EQ(c.value, ctrl->GetPropertyNumber(PIDX_DeviceEnabled));
        EXPECT_EQ(OPOS_SUCCESS, ctrl->GetPropertyNumber(PIDX_ResultCode));
        // State returns to IDLE after each command, including the serial ones wrapped in markers.
        EXPECT_EQ(OPOS_S_IDLE, ctrl->GetPropertyNumber(PIDX_State));
    }
}

// Device type 3: a label the scanner sends with the enable command's ACK or right behind it
// is a scan of an enabled device (the scanner beeped), whenever the ACK wait ends. The bytes
// come on the test double's own thread while SetDeviceEnabled waits for real.
TEST_F(PropertiesTest, ALabelRightBehindTheEnableAckIsQueued) {
    struct AckCase {
        const char* name;
        uint32_t labelAfterMs;  // after the ACK
        // True: the test waits for idle inside the write hook, so the ACK and the label are both
        // applied before SetDeviceEnabled begins its wait.
        bool beforeTheWait;     // both applied before the wait's first look
    };
    const AckCase cases[] = {
        {"label in the ACK's chunk, before the wait looks", 0, true},
        {"label 0 ms after the ACK", 0, false},
        {"label 20 ms after the ACK", 20, false},
        {"label 100 ms after the ACK", 100, false},
    };
    const std::string packet = core_test::Bytes({0x04, 0xFE, 0x00, 0x05}) + "LABEL";
    for (const AckCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake::FakeTavrix::Get().Reset();
        SetCommandSleep(nullptr);  // the acknowledgement wait takes its real time
        auto ctrl = Claimed(DEV_TYPE3, COMM_HID);
        // Registers the receive callback directly, so bytes that the test double delivers reach
        // this object's receive path.
        tvx_register_notify(ctrl->Channel().Handle(), 0, &ReceiveNotify, ctrl.get());
        fake::FakeTavrix::Get().SetWriteHook([&](const std::string& bytes) {
            if (bytes != kEnableFrame) return;
            fake::FakeTavrix::Get().Deliver(core_test::Bytes({0x06}));
            fake::FakeTavrix::Get().Deliver(packet, c.labelAfterMs);
            if (c.beforeTheWait) fake::FakeTavrix::Get().WaitIdle();
        });
        ctrl->SetDeviceEnabled(1);
        // Waits out the delayed delivery, up to 100 ms after the ACK, so DataCount is read only
        // once the label has been handled.
        fake::FakeTavrix::Get().WaitIdle();
        fake::FakeTavrix::Get().SetWriteHook(nullptr);
        EXPECT_EQ(1, ctrl->GetPropertyNumber(PIDX_DeviceEnabled));
        EXPECT_EQ(1, ctrl->GetPropertyNumber(PIDX_DataCount));
        // The label must not be counted as dropped for a disabled device, whatever the time
        // between it and the ACK.
        EXPECT_EQ(0, ctrl->Fifo().ScansDroppedDisabled());
    }
}

struct DecodeDataCase {
    const char* name;
    int32_t devType;
    int32_t commuType;
    bool claimed;
    int32_t value;
    std::vector<std::string> writes;
};

TEST_F(PropertiesTest, DecodeDataSwitchesTheCodeIdPrefix) {
    // Type 1 sends its bare command even over serial; type 2 over serial wraps its command in
    // markers; type 3 sends nothing. Without a claim no command goes out, yet the value is still
    // stored with OPOS_SUCCESS.
    const DecodeDataCase cases[] = {
        {"type1 on", DEV_TYPE1, COMM_SERIAL, true, 1, {"QDS0307010"}},
        {"type1 off", DEV_TYPE1, COMM_SERIAL, true, 0, {"QDS0307000"}},
        {"type2 on over COM", DEV_TYPE2, COMM_SERIAL, true, 1, {"$$$$", "#99904041;", "%%%%"}},
        {"type4 off over HID", DEV_TYPE4, COMM_HID, true, 0, {"#99904040;"}},
        {"type3 sends nothing", DEV_TYPE3, COMM_HID, true, 1, {}},
        {"not claimed: dropped", DEV_TYPE1, COMM_SERIAL, false, 1, {}},
    };
    for (const DecodeDataCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake::FakeTavrix::Get().Reset();
        auto ctrl = c.claimed ? Claimed(c.devType, c.commuType) : Opened(c.devType, c.commuType);
        ctrl->SetPropertyNumber(PIDXScan_DecodeData, c.value);
        EXPECT_EQ(c.writes, Writes());
        EXPECT_EQ(c.value, ctrl->GetPropertyNumber(PIDXScan_DecodeData));
        EXPECT_EQ(OPOS_SUCCESS, ctrl->GetPropertyNumber(PIDX_ResultCode));
    }
}

// Values that live in the FIFO part are stored through it, as the receive path would.
void StoreDataCount(CScannerCtrl& ctrl, int32_t count) {
    // Pushes labels c0, c1 and so on as separate scans, so count 9 makes DataCount read 9.
    for (int32_t i = 0; i < count; ++i) ctrl.PushFifoData("c" + std::to_string(i));
}
void StoreScanDataType(CScannerCtrl& ctrl, int32_t type) {
    // Empty ScanData and label texts with the given type; only the type matters to the read test.
    test_support::SetScanTexts(ctrl, "", "", type);
}

struct NumberReadCase {
    int32_t index;
    Member member;   // null: a fixed or unknown index, or one stored by store
    int32_t stored;  // stored before reading (when member is set)
    int32_t closed;  // read while not opened
    int32_t opened;  // read after Open
    void (*store)(CScannerCtrl& ctrl, int32_t value) = nullptr;
};

TEST_F(PropertiesTest, NumberPropertiesReadByTheirRules) {
    // While closed, DataCount, PowerNotify, CapPowerReporting and ScanDataType read 0 though 9 is
    // stored, ResultCode reads OPOS_E_CLOSED and State CLOSED; ServiceObjectVersion is always
    // 1013005, and the indexes 0, 15, 10003 and -1 read 0 in both states.
    const NumberReadCase cases[] = {
        {PIDX_Claimed, &CScannerCtrl::m_Claimed, 9, 9, 9},
        {PIDX_DataEventEnabled, &CScannerCtrl::m_DataEventEnabled, 9, 9, 9},
        {PIDX_DeviceEnabled, &CScannerCtrl::m_DeviceEnabled, 9, 9, 9},
        {PIDX_FreezeEvents, &CScannerCtrl::m_FreezeEvents, 9, 9, 9},
        {PIDX_OutputID, &CScannerCtrl::m_OutputID, 9, 9, 9},
        {PIDX_ResultCodeExtended, &CScannerCtrl::m_ResultCodeExtended, 9, 9, 9},
        {PIDX_ServiceObjectVersion, nullptr, 0, 1013005, 1013005},
        {PIDX_AutoDisable, &CScannerCtrl::m_AutoDisable, 9, 9, 9},
        {PIDX_BinaryConversion, &CScannerCtrl::m_BinaryConversion, 9, 9, 9},
        {PIDX_DataCount, nullptr, 9, 0, 9, &StoreDataCount},
        {PIDX_PowerNotify, &CScannerCtrl::m_PowerNotify, 9, 0, 9},
        {PIDX_PowerState, nullptr, 0, 0, OPOS_PS_UNKNOWN},
        {PIDX_CapPowerReporting, &CScannerCtrl::m_CapPowerReporting, 9, 0, 9},
        {PIDXScan_DecodeData, &CScannerCtrl::m_DecodeData, 9, 9, 9},
        {PIDXScan_ScanDataType, nullptr, 9, 0, 9, &StoreScanDataType},
        {PIDX_ResultCode, &CScannerCtrl::m_ResultCode, 9, OPOS_E_CLOSED,
         OPOS_SUCCESS},  // Open stores 0
        {PIDX_State, nullptr, 0, OPOS_S_CLOSED, OPOS_S_IDLE},
        {0, nullptr, 0, 0, 0},
        {15, nullptr, 0, 0, 0},
        {10003, nullptr, 0, 0, 0},
        {-1, nullptr, 0, 0, 0},
    };
    for (const NumberReadCase& c : cases) {
        SCOPED_TRACE(c.index);
        CScannerCtrl ctrl;
        if (c.member != nullptr) {
            // StoreProperty reports whether it knows the index, so a mistyped case fails here
            // instead of reading an unset member.
            ASSERT_TRUE(test_support::StoreProperty(ctrl, c.index, c.stored));
        }
        if (c.store != nullptr) c.store(ctrl, c.stored);
        EXPECT_EQ(c.closed, ctrl.GetPropertyNumber(c.index));
        // Open stores ResultCode 0, which is why that case reads OPOS_SUCCESS after it though 9
        // was planted.
        ASSERT_EQ(0, ctrl.Open(2, COMM_HID, 0, false));
        EXPECT_EQ(c.opened, ctrl.GetPropertyNumber(c.index));
    }
}

TEST_F(PropertiesTest, ReadOnlyAndUnknownIndexesAreNotSet) {
    for (int32_t index : std::initializer_list<int32_t>{
             PIDX_Claimed, PIDX_OutputID, PIDX_ResultCode, PIDX_State, PIDX_DataCount,
             PIDX_PowerState, PIDXScan_ScanDataType, 0, 15, 99999}) {
        SCOPED_TRACE(index);
        auto ctrl = Opened(DEV_TYPE2, COMM_HID);
        test_support::StoreProperty(*ctrl, PIDX_ResultCode, 55);
        // Read after 55 is planted, so the check below shows both that the value is unchanged and
        // that ResultCode is left alone by the ignored setter.
        const int32_t before = ctrl->GetPropertyNumber(index);
        ctrl->SetPropertyNumber(index, 1234);
        EXPECT_EQ(before, ctrl->GetPropertyNumber(index));
        EXPECT_EQ(55, ctrl->m_ResultCode.load());
    }
}

struct TextReadCase {
    int32_t index;
    std::string closed;
    std::string opened;
};

TEST_F(PropertiesTest, TextPropertiesReadByTheirRules) {
    // DeviceDescription reads "Scanner" only while closed, DeviceName reads only after Open, and
    // the scan texts stay hidden until the object is opened.
    const TextReadCase cases[] = {
        {PIDX_CheckHealthText, "Service Not connected", "Check Complete"},
        {PIDX_DeviceDescription, "Scanner", ""},
        {PIDX_DeviceName, "", "name"},
        {PIDX_ServiceObjectDescription, "Opos Scanner Service Object",
         "Opos Scanner Service Object"},
        {PIDXScan_ScanData, "", "data"},
        {PIDXScan_ScanDataLabel, "", "label"},
        {0, "", ""},
        {1010003, "", ""},
    };
    for (const TextReadCase& c : cases) {
        SCOPED_TRACE(c.index);
        CScannerCtrl ctrl;
        test_support::SetScanTexts(ctrl, "data", "label");
        // "junk" shows that every read overwrites the output, including unknown indexes, which
        // give an empty text.
        std::string out = "junk";
        ctrl.GetPropertyString(c.index, out);
        EXPECT_EQ(c.closed, out);
        ASSERT_EQ(0, ctrl.Open(2, COMM_HID, 0, false));
        test_support::SetDeviceTexts(ctrl, "", "name");
        ctrl.GetPropertyString(c.index, out);
        EXPECT_EQ(c.opened, out);
    }
}

// DeviceName and DeviceDescription are read while Open (on another Java thread) empties them:
// each read sees a whole text, never a torn or freed one.
TEST_F(PropertiesTest, DeviceTextsReadWhileOpenEmptiesThem) {
    const std::string longText(200, 'D');  // beyond any in-place buffer: reassigning frees
    CScannerCtrl ctrl;
    ASSERT_EQ(0, ctrl.Open(DEV_TYPE2, COMM_HID, 0, false));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        std::string out;
        while (!stop.load()) {
            for (int32_t index : {PIDX_DeviceDescription, PIDX_DeviceName}) {
                ctrl.GetPropertyString(index, out);
                // A read may see the empty text after Open or the whole long text; anything else
                // counts as bad.
                if (!out.empty() && out != longText) ++bad;
            }
        }
    });
    // Each round fills both texts, then Close and Open empty them, while the reader thread reads
    // without pause.
    for (int i = 0; i < 2000; ++i) {
        test_support::SetDeviceTexts(ctrl, longText, longText);
        ctrl.Close();
        ctrl.Open(DEV_TYPE2, COMM_HID, 0, false);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(0, bad.load());
}

TEST_F(PropertiesTest, ValuesSurviveAsStoredIncludingOddOnes) {
    auto ctrl = Opened(DEV_TYPE2, COMM_HID);
    // 2 and -4 are kept exactly as stored, with no clamping to 0 or 1.
    ctrl->SetAutoDisable(2);
    ctrl->SetBinaryConversion(-4);
    EXPECT_EQ(2, ctrl->GetPropertyNumber(PIDX_AutoDisable));
    EXPECT_EQ(-4, ctrl->GetPropertyNumber(PIDX_BinaryConversion));
}

}  // namespace
