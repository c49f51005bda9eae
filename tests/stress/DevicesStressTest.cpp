// Eight devices of the device table streaming at once over the framework test double, each fed
// by a framework thread of its own, while a Java-like thread per device pulls its scans through
// the KolvexDevice natives and toggles properties: every label reaches its own device only,
// whole, once and in order. Run by every preset, so ThreadSanitizer checks it too.
#include <gtest/gtest.h>
#include <jni.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "service/Commands.h"
#include "service/Devices.h"
#include "service/ScannerCtrl.h"
#include "tests/support/DeviceNatives.h"
#include "tests/support/FakeTavrix.h"

using namespace qds::OPOS;

namespace {

constexpr int kDevices = 8;
constexpr int kLabels = 300;  // per device

void NoSleep(uint32_t) {}

std::string Label(int device, int seq) {
    char text[32];
    std::snprintf(text, sizeof text, "D%d-%06d", device, seq);
    return text;
}

struct Device {
    jlong handle = 0;
    std::shared_ptr<CScannerCtrl> ctrl;
    TVX_NOTIFY callback = nullptr;
    void* context = nullptr;
    std::vector<std::string> delivered;  // ScanData of each delivery, Java thread only
};

TEST(DevicesStress, EightDevicesStreamWhileJavaThreadsToggleProperties) {
    fake::FakeTavrix::Get().Reset();
    SetCommandSleep(&NoSleep);
    std::vector<Device> devs(kDevices);
    for (int i = 0; i < kDevices; ++i) {
        Device& d = devs[static_cast<size_t>(i)];
        d.handle = Java_com_jpos_scanner_KolvexDevice_create(nullptr, nullptr);
        ASSERT_EQ(OPOS_SUCCESS, Java_com_jpos_scanner_KolvexDevice_open(
                                    nullptr, nullptr, d.handle, DEV_TYPE2, COMM_SERIAL, 21 + i, 0));
        ASSERT_EQ(OPOS_SUCCESS,
                  Java_com_jpos_scanner_KolvexDevice_claimDevice(nullptr, nullptr, d.handle, 0));
        Java_com_jpos_scanner_KolvexDevice_setPropertyNumber(nullptr, nullptr, d.handle,
                                                             PIDX_DeviceEnabled, 1);
        d.ctrl = devices::Find(d.handle);
        ASSERT_NE(nullptr, d.ctrl);
        // The channel the device's claim opened, and the callback it registered there.
        const auto* channel = static_cast<const fake::FakeChannel*>(d.ctrl->Channel().Handle());
        ASSERT_NE(nullptr, channel);
        d.callback = channel->callback;
        d.context = channel->context;
        ASSERT_NE(nullptr, d.callback);
    }

    std::vector<std::thread> threads;
    for (int i = 0; i < kDevices; ++i) {
        Device& d = devs[static_cast<size_t>(i)];
        // The framework's receive thread of this device's channel.
        threads.emplace_back([&d, i] {
            for (int seq = 0; seq < kLabels; ++seq) {
                const std::string chunk = "c" + Label(i, seq);
                d.callback(reinterpret_cast<const uint8_t*>(chunk.data()),
                           static_cast<int32_t>(chunk.size()), d.context);
            }
        });
        // The Java thread: waits for data, pulls one scan at a time, toggles properties. A
        // scan is delivered by whichever call finds DataEventEnabled set and a scan queued
        // (clearing FreezeEvents does so too); the natives then reset DataEventEnabled.
        threads.emplace_back([&d] {
            std::string text;
            bool armed = false;  // DataEventEnabled set, no delivery seen since
            auto set = [&](int32_t index, int32_t value) {
                Java_com_jpos_scanner_KolvexDevice_setPropertyNumber(nullptr, nullptr, d.handle,
                                                                     index, value);
                if (index == PIDX_DataEventEnabled) armed = true;
                if (armed && Java_com_jpos_scanner_KolvexDevice_getPropertyNumber(
                                 nullptr, nullptr, d.handle, PIDX_DataEventEnabled) == 0) {
                    d.ctrl->GetPropertyString(PIDXScan_ScanData, text);
                    d.delivered.push_back(text);
                    armed = false;
                }
            };
            size_t lastCount = 0;
            auto lastProgress = std::chrono::steady_clock::now();
            for (int round = 0; d.delivered.size() < static_cast<size_t>(kLabels); ++round) {
                if (Java_com_jpos_scanner_KolvexDevice_getPropertyNumber(nullptr, nullptr, d.handle,
                                                                         PIDX_DataCount) == 0)
                    Java_com_jpos_scanner_KolvexDevice_waitEvent(nullptr, nullptr, d.handle, 50);
                set(PIDX_FreezeEvents, round % 3 == 0 ? 1 : 0);
                set(PIDX_BinaryConversion, round & 1);
                set(PIDX_FreezeEvents, 0);
                set(PIDX_DataEventEnabled, 1);
                // Stuck (nothing new for a long while): the check below tells what is missing.
                if (d.delivered.size() != lastCount) {
                    lastCount = d.delivered.size();
                    lastProgress = std::chrono::steady_clock::now();
                } else if (std::chrono::steady_clock::now() - lastProgress >
                           std::chrono::seconds(20)) {
                    break;
                }
            }
        });
    }
    for (auto& t : threads) t.join();

    for (int i = 0; i < kDevices; ++i) {
        SCOPED_TRACE(i);
        const Device& d = devs[static_cast<size_t>(i)];
        std::vector<std::string> expected;
        for (int seq = 0; seq < kLabels; ++seq) expected.push_back("c" + Label(i, seq));
        EXPECT_EQ(expected, d.delivered);
        EXPECT_EQ(0, Java_com_jpos_scanner_KolvexDevice_getPropertyNumber(
                         nullptr, nullptr, d.handle, PIDX_DataCount));
        EXPECT_EQ(0, d.ctrl->Fifo().ScansDroppedFull());
    }
    for (Device& d : devs) {
        d.ctrl.reset();
        EXPECT_EQ(0, Java_com_jpos_scanner_KolvexDevice_close(nullptr, nullptr, d.handle));
    }
    SetCommandSleep(nullptr);
}

}  // namespace
