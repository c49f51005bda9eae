// The device command channel: every byte sent to the scanner goes through SendCommand.
#include "service/Commands.h"

#include <cstring>

#include "service/ReceiveGate.h"
#include "service/ScannerCtrl.h"
#include "trace/TraceLog.h"

namespace qds::OPOS {

int32_t CScannerCtrl::SendCommand(const void* data, int32_t ackWaitMs, int32_t length) {
    CTraceScope scope("qds::OPOS::CScannerCtrl::SendCommand");
    if (m_Claimed != 1) return SEND_NOT_CLAIMED;

    CTraceLog& log = CTraceLog::Instance();
    const char* text = static_cast<const char*>(data);
    size_t count = 0;
    if (length > 0) {
        log.Write(level::debug, "SendCommand set HEX data!, len:%d", length);
        count = data != nullptr ? static_cast<size_t>(length) : 0;
    } else {
        log.Write(level::debug, "SendCommand data:%s!", text != nullptr ? text : "");
        count = text != nullptr ? std::strlen(text) : 0;
    }

    // On the framework's receive thread (AutoDisable) no acknowledgement can arrive while this
    // thread waits, and clearing the flag would hide one that a Java thread's command is
    // waiting for (a claim answered just before a scan). The bytes go out all the same.
    const bool onReceivePath = receive_gate::OnReceivePath();
    if (!onReceivePath) m_Channel.ExpectAck();
    const TVX_HANDLE h = m_Channel.Handle();
    const bool serial = m_CommuType == COMM_SERIAL;
    const int32_t devType = m_DevType;
    if (serial && devType == DEV_TYPE2) {
        m_Channel.Write(h, kStartMarker, kMarkerSize);
        CCommandChannel::Pause(kMarkerPauseMs);
    }
    if (count != 0) m_Channel.Write(h, data, count);
    if (serial && (devType == DEV_TYPE2 || devType == DEV_TYPE4)) {
        CCommandChannel::Pause(kMarkerPauseMs);
        m_Channel.Write(h, kEndMarker, kMarkerSize);
    }

    if (ackWaitMs == 0 || onReceivePath) return SEND_OK;
    if (ackWaitMs < 0) return SEND_NEGATIVE_WAIT;
    return m_Channel.WaitForAck(ackWaitMs);
}

void CScannerCtrl::EnableCodeIDPre() {
    CTraceScope scope("qds::OPOS::CScannerCtrl::EnableCodeIDPre");
    CTraceLog& log = CTraceLog::Instance();
    log.Write(level::debug, "EnableCodeIDPre!");
    switch (m_DevType.load()) {
        case DEV_TYPE1:
            if (SendCommand(kCmdType1CodeIdOn, kCommandAckWaitMs, -1) != SEND_NOT_CLAIMED)
                m_bCodeIdPrefix = 1;
            break;
        case DEV_TYPE3:
            log.Write(level::debug, "DevType3 Not Set CodeID");
            break;
        case DEV_TYPE2:
        case DEV_TYPE4:
            if (SendCommand(kCmdType24CodeIdOn, 0, -1) != SEND_NOT_CLAIMED) m_bCodeIdPrefix = 1;
            break;
        default:
            log.Write(level::warn, "SendCommand other dev!");
            break;
    }
}

void CScannerCtrl::DisableCodeIDPre() {
    CTraceScope scope("qds::OPOS::CScannerCtrl::DisableCodeIDPre");
    CTraceLog& log = CTraceLog::Instance();
    log.Write(level::debug, "DisableCodeIDPre!");
    switch (m_DevType.load()) {
        case DEV_TYPE1:
            if (SendCommand(kCmdType1CodeIdOff, kCommandAckWaitMs, -1) != SEND_NOT_CLAIMED)
                m_bCodeIdPrefix = 0;
            break;
        case DEV_TYPE3:
            log.Write(level::debug, "DevType3 Not Set CodeID");
            break;
        case DEV_TYPE2:
        case DEV_TYPE4:
            if (SendCommand(kCmdType24CodeIdOff, 0, -1) != SEND_NOT_CLAIMED) m_bCodeIdPrefix = 0;
            break;
        default:
            break;
    }
}

// The barcode suffix is configured on the device itself; these only mark the choice in
// the trace.
void CScannerCtrl::EnableBarcodeSuf() {
    CTraceScope scope("qds::OPOS::CScannerCtrl::EnableBarcodeSuf");
}

void CScannerCtrl::DisableBarcodeSuf() {
    CTraceScope scope("qds::OPOS::CScannerCtrl::DisableBarcodeSuf");
}

void CScannerCtrl::ResendSetup() {
    CTraceScope scope("qds::OPOS::CScannerCtrl::ResendSetup");
    if (m_Claimed.load() != 1) return;
    // Marked as the receive path: no command waits for an acknowledgement here. Bytes the
    // framework hands over from inside these writes are framed once they are done.
    receive_gate::CReceivePathMark mark;
    const int32_t devType = m_DevType.load();
    const bool enabled = m_DeviceEnabled.load() != 0;
    if (devType == DEV_TYPE3) {
        SendCommand(kFrameClaim, kCommandAckWaitMs, kFrameSize);
        SendCommand(enabled ? kFrameScanEnable : kFrameScanDisable, kCommandAckWaitMs,
                    static_cast<int32_t>(kFrameSize));
    } else if (devType == DEV_TYPE2) {
        SendCommand(enabled ? kCmdType2Enable : kCmdType2Disable, 0, -1);
    }
    if (devType == DEV_TYPE1 || devType == DEV_TYPE2 || devType == DEV_TYPE4) {
        if (m_DecodeData.load() != 0)
            EnableCodeIDPre();
        else
            DisableCodeIDPre();
    }
    receive_gate::DeferredChunk next;
    while (m_Gate->TakeDeferred(next))
        ReceiveChunk(next.nullData ? nullptr : reinterpret_cast<const uint8_t*>(next.bytes.data()),
                     next.length);
}

}  // namespace qds::OPOS
