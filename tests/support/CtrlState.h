// Puts a service object into a state that no public call of the service reaches (texts a
// device never sends, a delivery left half way), through the parts' own narrow methods. Tests
// build their objects with these instead of writing members.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "service/ScannerCtrl.h"

namespace qds::OPOS {

// The tests' seam into a service object's parts (a friend of CScannerCtrl).
struct CScannerCtrlTestAccess {
    static CScanFifo& Fifo(CScannerCtrl& ctrl) { return ctrl.m_Fifo; }
    static CCommandChannel& Channel(CScannerCtrl& ctrl) { return ctrl.m_Channel; }
    // The record text the receive path builds a scan in.
    static std::string& RecordText(CScannerCtrl& ctrl) { return ctrl.m_Reassembly.RecordText(); }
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

// Stores the number behind a writable property index as the object holds it, without the
// setter's guards, commands or trace lines: a value left by a call the test does not make
// (ResultCode after an earlier call, DeviceEnabled as a Release leaves it, Claimed 0 as after a
// failed claim) or one that no call stores (Claimed 9). Returns false for an index with no
// stored number of its own (DataCount, State, ScanDataType, the texts, unknown ones).
inline bool StoreProperty(qds::OPOS::CScannerCtrl& ctrl, int32_t index, int32_t value) {
    using namespace qds::OPOS;
    std::atomic<int32_t>* number = nullptr;
    switch (index) {
        case PIDX_Claimed:
            number = &ctrl.m_Claimed;
            break;
        case PIDX_DataEventEnabled:
            number = &ctrl.m_DataEventEnabled;
            break;
        case PIDX_DeviceEnabled:
            number = &ctrl.m_DeviceEnabled;
            break;
        case PIDX_FreezeEvents:
            number = &ctrl.m_FreezeEvents;
            break;
        case PIDX_OutputID:
            number = &ctrl.m_OutputID;
            break;
        case PIDX_ResultCode:
            number = &ctrl.m_ResultCode;
            break;
        case PIDX_ResultCodeExtended:
            number = &ctrl.m_ResultCodeExtended;
            break;
        case PIDX_AutoDisable:
            number = &ctrl.m_AutoDisable;
            break;
        case PIDX_BinaryConversion:
            number = &ctrl.m_BinaryConversion;
            break;
        case PIDX_PowerNotify:
            number = &ctrl.m_PowerNotify;
            break;
        case PIDX_CapPowerReporting:
            number = &ctrl.m_CapPowerReporting;
            break;
        case PIDXScan_DecodeData:
            number = &ctrl.m_DecodeData;
            break;
        default:
            return false;
    }
    number->store(value);
    return true;
}

// The device type as Open stores it, without opening (decoding reads only this).
inline void SetDevType(qds::OPOS::CScannerCtrl& ctrl, int32_t devType) {
    ctrl.m_DevType = devType;
}

// Whether the device sends its Code ID prefix, as a Code ID command leaves it.
inline void SetCodeIdPrefix(qds::OPOS::CScannerCtrl& ctrl, bool on) {
    ctrl.m_bCodeIdPrefix = on ? 1 : 0;
}

// The suffix flag as an earlier Open left it from the registry's "Suffix".
inline void SetSuffix(qds::OPOS::CScannerCtrl& ctrl, uint8_t value) {
    ctrl.m_bSuffix = value;
}

// Not opened, as Close leaves the object (the other properties keep their values).
inline void MarkClosed(qds::OPOS::CScannerCtrl& ctrl) {
    ctrl.m_bOpened = 0;
}

// Gives the object an event sink, which it owns from then on (this system never attaches one).
inline void AttachSink(qds::OPOS::CScannerCtrl& ctrl, qds::OPOS::JNIEvents* sink) {
    ctrl.m_pJniEvents = sink;
}

// The receive path's record text, as a frame left half built leaves it.
inline void SetRecordText(qds::OPOS::CScannerCtrl& ctrl, const std::string& text) {
    qds::OPOS::CScannerCtrlTestAccess::RecordText(ctrl) = text;
}
inline const std::string& RecordText(qds::OPOS::CScannerCtrl& ctrl) {
    return qds::OPOS::CScannerCtrlTestAccess::RecordText(ctrl);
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
