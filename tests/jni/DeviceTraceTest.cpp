// The trace of several devices in one file: lines of a device other than the default carry
// its port as a tag, those of its receive path included; the default device's lines are as
// they always were. The KolvexDevice natives are compiled into this program.
#include <gtest/gtest.h>
#include <jni.h>

#include <string>
#include <vector>

#include "jni/Natives.h"
#include "service/Commands.h"
#include "service/ScannerCtrl.h"
#include "tests/support/DeviceNatives.h"
#include "tests/support/FakeTavrix.h"
#include "tests/support/TraceCapture.h"

using namespace qds::OPOS;

namespace {

void NoSleep(uint32_t) {}

// The messages written by the calls of `work`.
template <typename Work>
std::vector<std::string> MessagesOf(Work work) {
    testing_support::TraceCapture trace;
    work();
    fake::FakeTavrix::Get().WaitIdle();
    return trace.Messages();
}

TEST(DeviceTrace, OtherDevicesTagTheirLinesAndTheDefaultsStayAsTheyWere) {
    fake::FakeTavrix::Get().Reset();
    SetCommandSleep(&NoSleep);
    const std::string label = "c4006381333931";
    // The same session on the default device and on another one.
    auto session = [&](jlong handle) {
        CScannerCtrl* ctrl = handle == 1 ? &CScannerCtrl::Instance() : nullptr;
        if (ctrl != nullptr) {
            natives::Open(*ctrl, DEV_TYPE2, COMM_SERIAL, 3, 0);
            natives::ClaimDevice(*ctrl);
            natives::SetPropertyNumber(*ctrl, PIDX_DeviceEnabled, 1);
        } else {
            Java_com_jpos_scanner_KolvexDevice_open(nullptr, nullptr, handle, DEV_TYPE2,
                                                    COMM_SERIAL, 3, 0);
            Java_com_jpos_scanner_KolvexDevice_claimDevice(nullptr, nullptr, handle, 0);
            Java_com_jpos_scanner_KolvexDevice_setPropertyNumber(nullptr, nullptr, handle,
                                                                 PIDX_DeviceEnabled, 1);
        }
        fake::FakeTavrix::Get().Deliver(label);  // on the framework's thread
        fake::FakeTavrix::Get().WaitIdle();
        if (ctrl != nullptr)
            natives::Close(*ctrl);
        else
            Java_com_jpos_scanner_KolvexDevice_close(nullptr, nullptr, handle);
    };
    const std::vector<std::string> plain = MessagesOf([&] { session(1); });
    const jlong other = Java_com_jpos_scanner_KolvexDevice_create(nullptr, nullptr);
    const std::vector<std::string> tagged = MessagesOf([&] { session(other); });
    SetCommandSleep(nullptr);

    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(plain.size(), tagged.size());
    bool sawReceive = false;
    for (size_t i = 0; i < plain.size(); ++i) {
        SCOPED_TRACE(plain[i]);
        EXPECT_NE(0u, plain[i].rfind("[COM3] ", 0)) << "the default device's line is tagged";
        EXPECT_EQ("[COM3] " + plain[i], tagged[i]);
        sawReceive = sawReceive || plain[i].find("ReceiveDataFromTAVRIX") != std::string::npos;
    }
    EXPECT_TRUE(sawReceive);  // the receive path's lines are tagged as well
}

}  // namespace
