// The service object: its initial data model, Open with its result codes and messages, the
// "Suffix" setting read at every Open, and destruction. Each test builds its own object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jni/JNIEvents.h"
#include "platform/registry_testing.h"
#include "service/ScannerCtrl.h"
#include "tests/support/CtrlState.h"
#include "tests/support/TraceCapture.h"

namespace {

using namespace qds::OPOS;
using qds::plat::RegView;
using qds::plat::testing::CScopedRegistry;
using testing_support::TraceCapture;

// Registry key whose "Suffix" value Open reads. Each test gets its own fixture, and so its own
// registry holding this key in the 64-bit view.
const char* const kSuffixKey = "SOFTWARE\\OLEForRetail\\ServiceOPOS\\Scanner";
// Exact trace lines Open writes on entry and on exit (note the two spaces after "[Exit]"). Every
// Open writes both, even one that is refused.
const char* const kOpenEnter = "qds::OPOS::CScannerCtrl::Open [Enter] {";
const char* const kOpenExit = "qds::OPOS::CScannerCtrl::Open [Exit]  }";

class ScannerCtrlTest : public ::testing::Test {
  protected:
    // Built fresh for each test, so a "Suffix" value set by one test is never seen by another.
    CScopedRegistry m_reg{{{RegView::View64, kSuffixKey}}};
};

TEST_F(ScannerCtrlTest, InitialDataModel) {
    CScannerCtrl c;
    EXPECT_EQ(c.m_bSuffix.load(), 0);
    EXPECT_EQ(c.m_bKeepDataEventEnabled.load(), 0);
    EXPECT_EQ(c.m_Claimed.load(), 0);
    EXPECT_EQ(c.m_State.load(), OPOS_S_CLOSED);
    EXPECT_EQ(c.m_ServiceObjectVersion.load(), 1013005);
    EXPECT_EQ(c.m_PowerState.load(), OPOS_PS_UNKNOWN);
    EXPECT_EQ(c.m_ResultCode.load(), 0);
    EXPECT_EQ(c.Fifo().DataCount(), 0);
    EXPECT_EQ(c.m_pJniEvents.load(), nullptr);
    EXPECT_EQ(c.Channel().Handle(), nullptr);
    EXPECT_EQ(c.m_bOpened.load(), 0);
    // The add-on record starts with no module and no output function, and with PulseOnScan off and
    // PulseMs at 50.
    EXPECT_EQ(c.AddOnRecord().hModule, nullptr);
    EXPECT_EQ(c.AddOnRecord().pfnOutput, nullptr);
    EXPECT_EQ(c.AddOnRecord().PulseOnScan, 0);
    EXPECT_EQ(c.AddOnRecord().PulseMs, 50);
    EXPECT_EQ(c.m_ServiceObjectDescription, "Opos Scanner Service Object");
    EXPECT_EQ(c.DeviceDescription(), "Scanner");
    EXPECT_EQ(c.DeviceName(), "");
    EXPECT_EQ(c.CheckHealthText(), "Service Not connected");
}

// One Open call and its expected outcome. comPort is what m_ComPort holds afterwards, which need
// not be the port passed in.
struct OpenCase {
    int32_t commuType;
    int32_t port;
    int32_t result;
    int32_t opened;
    int32_t comPort;
    std::vector<std::string> messages;  // between the enter and exit lines
};

// COM1 ignores the port and stores 1. SERIAL stores the port as given, even -2 (giving "COM-2"),
// but port 0 fails with OPOS_E_NOEXIST and no message. UDP and HID store 0 whatever the port.
// Unknown types 4 and -1 succeed silently with port 0.
TEST_F(ScannerCtrlTest, OpenByCommunicationType) {
    const OpenCase cases[] = {
        {COMM_COM1, 0, OPOS_SUCCESS, 1, 1, {"COM1"}},
        {COMM_COM1, 7, OPOS_SUCCESS, 1, 1, {"COM1"}},
        {COMM_SERIAL, 5, OPOS_SUCCESS, 1, 5, {"COM5"}},
        {COMM_SERIAL, -2, OPOS_SUCCESS, 1, -2, {"COM-2"}},
        {COMM_SERIAL, 0, OPOS_E_NOEXIST, 0, 0, {}},
        {COMM_UDP, 0, OPOS_SUCCESS, 1, 0, {"USB"}},
        // An object of no handle, as the default device: udp and HID take no port.
        {COMM_HID, 9, OPOS_SUCCESS, 1, 0, {"HID"}},
        {COMM_HID, -3, OPOS_SUCCESS, 1, 0, {"HID"}},
        {COMM_UDP, 255, OPOS_SUCCESS, 1, 0, {"USB"}},
        {COMM_UDP, 256, OPOS_SUCCESS, 1, 0, {"USB"}},
        {4, 0, OPOS_SUCCESS, 1, 0, {}},
        {-1, 0, OPOS_SUCCESS, 1, 0, {}},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE("communication type " + std::to_string(c.commuType) + ", port " +
                     std::to_string(c.port));
        CScannerCtrl ctrl;
        // Preset to 77 so the check below shows Open resets ResultCode to 0 on every path, the
        // failing one included.
        test_support::StoreProperty(ctrl, PIDX_ResultCode, 77);
        // Started after construction, so only the trace lines of this Open are collected.
        TraceCapture cap;
        // The last argument is what m_bKeepDataEventEnabled becomes.
        EXPECT_EQ(ctrl.Open(DEV_TYPE3, c.commuType, c.port, true), c.result);
        // Expected trace: the enter line, then the case's messages, then the exit line.
        std::vector<std::string> want = {kOpenEnter};
        want.insert(want.end(), c.messages.begin(), c.messages.end());
        want.push_back(kOpenExit);
        EXPECT_EQ(cap.Messages(), want);
        EXPECT_EQ(ctrl.m_bOpened.load(), c.opened);
        EXPECT_EQ(ctrl.m_State.load(), c.opened ? OPOS_S_IDLE : OPOS_S_CLOSED);
        EXPECT_EQ(ctrl.m_ComPort.load(), c.comPort);
        EXPECT_EQ(ctrl.m_ResultCode.load(), 0);
        // Stored before the port test, so they hold also when Open fails.
        EXPECT_EQ(ctrl.m_DevType.load(), DEV_TYPE3);
        EXPECT_EQ(ctrl.m_CommuType.load(), c.commuType);
        EXPECT_EQ(ctrl.m_bKeepDataEventEnabled.load(), 1);
        // Emptied by every Open here, including the one that fails with OPOS_E_NOEXIST.
        EXPECT_EQ(ctrl.DeviceDescription(), "");
        EXPECT_EQ(ctrl.CheckHealthText(), c.opened ? "Check Complete" : "Service Not connected");
    }
}

// A second Open on an open object returns before it touches anything. ResultCode keeps 55 instead
// of being reset, the new arguments are not stored, and only the enter and exit lines are traced.
TEST_F(ScannerCtrlTest, OpenTwiceIsIllegalAndChangesNothing) {
    CScannerCtrl c;
    ASSERT_EQ(c.Open(DEV_TYPE1, COMM_SERIAL, 4, false), OPOS_SUCCESS);
    test_support::StoreProperty(c, PIDX_ResultCode, 55);
    // A non-empty description, to show the refused Open does not empty it as a first Open does.
    test_support::SetDeviceTexts(c, "kept", "");
    // Suffix set to 1 so that a read of the registry would show up in m_bSuffix.
    ASSERT_TRUE(m_reg.SetDword(RegView::View64, kSuffixKey, "Suffix", 1));
    TraceCapture cap;
    EXPECT_EQ(c.Open(DEV_TYPE2, COMM_HID, 0, true), OPOS_E_ILLEGAL);
    EXPECT_EQ(c.m_ResultCode.load(), 55);
    EXPECT_EQ(c.m_DevType.load(), DEV_TYPE1);
    EXPECT_EQ(c.m_CommuType.load(), COMM_SERIAL);
    EXPECT_EQ(c.m_ComPort.load(), 4);
    EXPECT_EQ(c.m_bKeepDataEventEnabled.load(), 0);
    EXPECT_EQ(c.m_bSuffix.load(), 0);  // the registry is not read
    EXPECT_EQ(c.DeviceDescription(), "kept");
    EXPECT_EQ(c.m_State.load(), OPOS_S_IDLE);
    const std::vector<std::string> want = {kOpenEnter, kOpenExit};
    EXPECT_EQ(cap.Messages(), want);
}

// A failed Open leaves the object closed, so a later Open with a valid port is not refused as
// illegal.
TEST_F(ScannerCtrlTest, OpenAfterAFailedOpenSucceeds) {
    CScannerCtrl c;
    ASSERT_EQ(c.Open(DEV_TYPE1, COMM_SERIAL, 0, false), OPOS_E_NOEXIST);
    EXPECT_EQ(c.Open(DEV_TYPE1, COMM_SERIAL, 2, false), OPOS_SUCCESS);
    EXPECT_EQ(c.m_ComPort.load(), 2);
}

TEST_F(ScannerCtrlTest, DeviceDescriptionIsEmptiedByOpenAndDeviceNameStaysEmpty) {
    CScannerCtrl c;
    EXPECT_EQ(c.DeviceDescription(), "Scanner");
    EXPECT_EQ(c.DeviceName(), "");
    ASSERT_EQ(c.Open(DEV_TYPE3, COMM_HID, 0, false), OPOS_SUCCESS);
    EXPECT_EQ(c.DeviceDescription(), "");
    EXPECT_EQ(c.DeviceName(), "");
}

// Open leaves these properties and Claimed as they were and keeps the record text. It grows the
// record text and the fifo's delivery text to at least 1024 bytes of capacity and its pool to at
// least 32.
TEST_F(ScannerCtrlTest, OpenKeepsOtherPropertiesAndReservesRoom) {
    CScannerCtrl c;
    for (int32_t index : {PIDX_DataEventEnabled, PIDX_DeviceEnabled, PIDX_FreezeEvents,
                          PIDX_AutoDisable, PIDX_BinaryConversion, PIDXScan_DecodeData})
        test_support::StoreProperty(c, index, 1);
    test_support::SetRecordText(c, "partial");
    ASSERT_EQ(c.Open(DEV_TYPE3, COMM_HID, 0, false), OPOS_SUCCESS);
    EXPECT_EQ(c.m_DataEventEnabled.load(), 1);
    EXPECT_EQ(c.m_DeviceEnabled.load(), 1);
    EXPECT_EQ(c.m_FreezeEvents.load(), 1);
    EXPECT_EQ(c.m_AutoDisable.load(), 1);
    EXPECT_EQ(c.m_BinaryConversion.load(), 1);
    EXPECT_EQ(c.m_DecodeData.load(), 1);
    EXPECT_EQ(c.m_Claimed.load(), 0);
    EXPECT_EQ(test_support::RecordText(c), "partial");
    // Capacity grows while the contents "partial" stay the same.
    EXPECT_GE(test_support::RecordText(c).capacity(), 1024u);
    EXPECT_GE(c.Fifo().DeliveryTextCapacity(), 1024u);
    EXPECT_GE(c.Fifo().PoolCapacity(), 32u);
}

// How the registry's "Suffix" sets the flag; without a value the flag keeps what it had.
TEST_F(ScannerCtrlTest, SuffixSettingReadAtOpen) {
    // Dword and Text write a "Suffix" value. NoValue leaves the key with only an unrelated value.
    // NoKey leaves the key deleted.
    enum class Setup { Dword, Text, NoValue, NoKey };
    const struct {
        const char* what;
        Setup setup;
        uint32_t dword;
        uint8_t before;
        uint8_t after;
    } cases[] = {
        {"1", Setup::Dword, 1, 0, 1},
        {"7", Setup::Dword, 7, 0, 1},
        {"0", Setup::Dword, 0, 1, 0},
        {"-1", Setup::Dword, 0xFFFFFFFFu, 1, 0},
        {"most negative", Setup::Dword, 0x80000000u, 1, 0},
        {"text '1', read as its bytes", Setup::Text, 0, 0, 1},
        {"no value, flag clear", Setup::NoValue, 0, 0, 0},
        {"no value, flag set", Setup::NoValue, 0, 1, 1},
        {"no key, flag set", Setup::NoKey, 0, 1, 1},
    };
    // Every case first deletes the key, so no case sees a value left by the one before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(m_reg.DeleteKey(RegView::View64, kSuffixKey));
        switch (c.setup) {
            case Setup::Dword:
                ASSERT_TRUE(m_reg.SetDword(RegView::View64, kSuffixKey, "Suffix", c.dword));
                break;
            case Setup::Text:
                ASSERT_TRUE(m_reg.SetString(RegView::View64, kSuffixKey, "Suffix", "1"));
                break;
            case Setup::NoValue:
                ASSERT_TRUE(m_reg.SetDword(RegView::View64, kSuffixKey, "Other", 1));
                break;
            case Setup::NoKey:
                break;
        }
        CScannerCtrl ctrl;
        // The preset shows that a zero or negative DWORD clears the flag and a positive one sets
        // it (1 and 7 give 1; 0, 0xFFFFFFFF and 0x80000000 give 0). A missing value or key leaves
        // the preset as it was.
        test_support::SetSuffix(ctrl, c.before);
        ASSERT_EQ(ctrl.Open(DEV_TYPE3, COMM_HID, 0, false), OPOS_SUCCESS);
        EXPECT_EQ(ctrl.m_bSuffix.load(), c.after);
    }
}

// MarkClosed returns the object to closed so the second Open is not refused; the value changed in
// between shows the registry is read again.
TEST_F(ScannerCtrlTest, SuffixIsReadAgainAtEveryOpen) {
    CScannerCtrl c;
    ASSERT_TRUE(m_reg.SetDword(RegView::View64, kSuffixKey, "Suffix", 1));
    ASSERT_EQ(c.Open(DEV_TYPE3, COMM_HID, 0, false), OPOS_SUCCESS);
    EXPECT_EQ(c.m_bSuffix.load(), 1);
    test_support::MarkClosed(c);
    ASSERT_TRUE(m_reg.SetDword(RegView::View64, kSuffixKey, "Suffix", 0));
    ASSERT_EQ(c.Open(DEV_TYPE3, COMM_HID, 0, false), OPOS_SUCCESS);
    EXPECT_EQ(c.m_bSuffix.load(), 0);
}

// Serial port 0 fails before the registry is read, so the value 1 never reaches the flag.
TEST_F(ScannerCtrlTest, SuffixFailedOpenDoesNotReadTheRegistry) {
    CScannerCtrl c;
    ASSERT_TRUE(m_reg.SetDword(RegView::View64, kSuffixKey, "Suffix", 1));
    ASSERT_EQ(c.Open(DEV_TYPE3, COMM_SERIAL, 0, false), OPOS_E_NOEXIST);
    EXPECT_EQ(c.m_bSuffix.load(), 0);
}

// With no events sink attached, destruction writes no trace lines at all.
TEST_F(ScannerCtrlTest, DestroyingWithoutASinkWritesNoSinkLines) {
    TraceCapture cap;
    { CScannerCtrl c; }
    EXPECT_EQ(cap.Lines().size(), 0u);
}

// The sink handed over by AttachSink is destroyed together with the object, as its destructor's
// enter and exit lines show.
TEST_F(ScannerCtrlTest, DestroyingWithASinkDestroysIt) {
    TraceCapture cap;
    {
        CScannerCtrl c;
        test_support::AttachSink(c, new JNIEvents(nullptr, nullptr, nullptr));
    }
    const std::vector<std::string> want = {"qds::OPOS::JNIEvents::~JNIEvents [Enter] {",
                                           "qds::OPOS::JNIEvents::~JNIEvents [Exit]  }"};
    EXPECT_EQ(cap.Messages(), want);
}

}  // namespace
