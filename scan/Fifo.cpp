// The scan FIFO and the pulled data events: what a delivery means for the service object. The
// FIFO itself, its state and its locks are CScanFifo's (scan/ScanFifo.h).
//
// PushFifoData runs on the framework's receive thread; PopFifoData on the application's
// thread that set DataEventEnabled or cleared FreezeEvents. A delivery holds the FIFO's
// delivery lock from start to end.
#include "jni/JNIEvents.h"
#include "service/ScannerCtrl.h"
#include "trace/TraceLog.h"

namespace qds::OPOS {

namespace {
constexpr int32_t kFifoLimitWithSink = 2048;
constexpr int32_t kLabelLengthOffset = 5;  // the decode line reports the length minus 5
}  // namespace

void CScannerCtrl::PushFifoData(const std::string& scan) {
    CTraceScope scope("qds::OPOS::CScannerCtrl::PushFifoData");
    // Runs on the framework's thread: nothing thrown here may leave. A scan that cannot be
    // stored (out of memory) is dropped and counted like one over the bound.
    try {
        PushOrDrop(scan);
    } catch (...) {
        m_Fifo.CountDroppedFull();
    }
}

void CScannerCtrl::PushOrDrop(const std::string& scan) {
    JNIEvents* sink = m_pJniEvents;
    if (sink != nullptr && m_bOpened) {
        if (m_Fifo.DataCount() >= kFifoLimitWithSink) {
            sink->ErrorEvent();
            return;
        }
    }
    // Without a sink nobody hears of a full FIFO, so it is bounded: a device (or a UDP sender)
    // that keeps sending while the application does not pull would otherwise grow it until
    // memory runs out.
    bool logDrop = false;
    int32_t queued = 0;
    if (!m_Fifo.Push(scan, sink == nullptr, logDrop, queued)) {
        if (logDrop)
            CTraceLog::Instance().Write(
                level::err, "PushFifoData: FIFO full at %d scans, dropping new scans", queued);
        return;
    }
    m_Events.Signal(EVENT_DATA);  // wakes a waiting listener; no polling
}

void CScannerCtrl::PopFifoData() {
    CTraceScope scope("qds::OPOS::CScannerCtrl::PopFifoData");
    CScanFifo::Delivery delivery(m_Fifo);

    const int32_t dataEventEnabled = m_DataEventEnabled;
    const int32_t freezeEvents = m_FreezeEvents;
    const int32_t dataCount = GetDataCount();
    CTraceLog& log = CTraceLog::Instance();
    log.Write(level::debug,
              "PopFifoData: GetDataEventEnabled:%u GetFreezeEvents:%u GetDataCount:%u",
              static_cast<unsigned>(dataEventEnabled), static_cast<unsigned>(freezeEvents),
              static_cast<unsigned>(dataCount));
    if (dataEventEnabled == 0 || freezeEvents != 0 || dataCount == 0) return;
    if (!delivery.TakeFront()) return;

    // Should the delivery throw (out of memory), the firing flag must still fall and the scan
    // stop being counted, or no later SetDataEventEnabled would ever deliver again.
    struct DeliveryGuard {
        CScanFifo::Delivery& delivery;
        bool done = false;
        ~DeliveryGuard() {
            if (!done) delivery.Abandoned();
        }
    } guard{delivery};
    SetFiringEvent(1);
    log.Write(level::debug, "FiringEvent: True");
    FireDataEvent(delivery.Text());
    delivery.Delivered();
    guard.done = true;
    m_Fifo.CountDelivered();
    SetFiringEvent(0);
    log.Write(level::debug, "FiringEvent: false");
}

void CScannerCtrl::FireDataEvent(const std::string& scan) {
    CTraceLog& log = CTraceLog::Instance();
    int32_t type = 0;
    if (m_DecodeData != 0) {
        type = DecodeDataToDataType(scan);
        log.Write(level::debug, "DecodeType:%d,DataLen:%d", type,
                  static_cast<int32_t>(scan.size()) - kLabelLengthOffset);
    } else {
        log.Write(level::debug, "UnDecodeType,DataLen:%d", static_cast<int32_t>(scan.size()));
    }

    m_Fifo.StoreScanTexts(
        type, [&](std::string& data, std::string& label) { ApplyLabelRules(scan, data, label); });

    if (!m_bKeepDataEventEnabled) m_DataEventEnabled = 0;

    if (JNIEvents* sink = m_pJniEvents) {
        sink->SOData();
        log.Write(level::debug, "m_pJniEvents->SOData");
    } else {
        log.Write(level::debug, "m_pJniEvents is NULL");
    }

    log.Write(level::debug, "begin to decrease datacount:%u",
              static_cast<unsigned>(m_Fifo.DataCountSeen()));
}

void CScannerCtrl::SetFiringEvent(int32_t value) {
    CTraceScope scope("qds::OPOS::CScannerCtrl::SetFiringEvent", value);
    if (!m_bOpened) {
        m_ResultCode = OPOS_E_CLOSED;
        // A Close that lands during a delivery must not leave the flag raised, or no later
        // SetDataEventEnabled would ever deliver again.
        if (value == 0) m_Fifo.SetFiringEvent(0);
        return;
    }
    m_ResultCode = OPOS_SUCCESS;
    m_Fifo.SetFiringEvent(value);
}

int32_t CScannerCtrl::GetDataCount() {
    if (!m_bOpened) return 0;
    return m_Fifo.DataCount();
}

void CScannerCtrl::EmptyFifo() {
    m_Fifo.Empty();
}

}  // namespace qds::OPOS
