// Puts a service object into a state that no public call of the service reaches (texts a
// device never sends, a delivery left half way), through the parts' own narrow methods. Tests
// build their objects with these instead of writing members.
#pragma once

#include <atomic>
#include <string>

#include "service/ScannerCtrl.h"

namespace qds::OPOS {

// The tests' seam into a service object's parts (a friend of CScannerCtrl).
struct CScannerCtrlTestAccess {
    static CScanFifo& Fifo(CScannerCtrl& ctrl) { return ctrl.m_Fifo; }
    static CCommandChannel& Channel(CScannerCtrl& ctrl) { return ctrl.m_Channel; }
    static void SetDeviceTexts(CServiceProperties& props, const std::string& description,
                               const std::string& name) {
        qds::plat::CLock lock(props.m_csTexts);
        props.m_DeviceDescription = description;
        props.m_DeviceName = name;
    }
};

}  // namespace qds::OPOS

namespace test_support {

// The texts of the scan delivered last, as a delivery leaves them.
inline void SetScanTexts(qds::OPOS::CScannerCtrl& ctrl, const std::string& data,
                         const std::string& label, int32_t type = 0) {
    qds::OPOS::CScannerCtrlTestAccess::Fifo(ctrl).StoreScanTexts(
        type, [&](std::string& d, std::string& l) {
            d = data;
            l = label;
        });
}

// Gives the object a channel without a claim, as a claim would keep it.
inline void AttachChannel(qds::OPOS::CScannerCtrl& ctrl, TVX_HANDLE h) {
    static const std::atomic<int32_t> s_opened{1};
    qds::OPOS::CCommandChannel& channel = qds::OPOS::CScannerCtrlTestAccess::Channel(ctrl);
    channel.Adopt(h, channel.Closes(), s_opened);
}

// Counts as claimed (and, when enabled, as enabled), as a claim leaves the object but without
// the claim's commands; with a channel when h is not null.
inline void MarkClaimed(qds::OPOS::CScannerCtrl& ctrl, TVX_HANDLE h, bool enabled) {
    if (h != nullptr) AttachChannel(ctrl, h);
    ctrl.m_Claimed = 1;
    if (enabled) ctrl.m_DeviceEnabled = 1;
}

// The acknowledgement flag, as the receive path sets it.
inline void SetAck(qds::OPOS::CScannerCtrl& ctrl, int32_t value) {
    qds::OPOS::CScannerCtrlTestAccess::Channel(ctrl).SetAck(value);
}

// The device texts, as a device would report them (Open empties them).
inline void SetDeviceTexts(qds::OPOS::CScannerCtrl& ctrl, const std::string& description,
                           const std::string& name) {
    qds::OPOS::CScannerCtrlTestAccess::SetDeviceTexts(ctrl, description, name);
}

}  // namespace test_support
