// Receive reassembly and the applying of frames: turns the framework's chunks into scans for
// the FIFO and acknowledgements for SendCommand. The framing rules themselves are NextFrame
// (scan/Framing.h, scan/NextFrame.cpp).
//
// The reassembly state is the service object's CReassembly (scan/Reassembly.h). The framework
// may call ReceiveNotify from more than one thread, so the lock of the object's gate entry
// (service/ReceiveGate.h), which guards that state, serialises whole calls of
// ReceiveDataFromTAVRIX; it is taken before the FIFO's locks, never inside them.
#include "scan/Framing.h"

#include <atomic>
#include <cstring>

#include "platform/sync.h"
#include "platform/time.h"
#include "service/ReceiveGate.h"
#include "service/ScannerCtrl.h"
#include "trace/TraceLog.h"

namespace qds::OPOS {

namespace {

constexpr uint32_t kRecvGapMs = 800;
constexpr uint32_t kReplyWindowMs = 800;  // after a command write, texts may hold replies

std::atomic<TickSource> s_tickSource{nullptr};

uint32_t Tick() {
    const TickSource source = s_tickSource.load(std::memory_order_acquire);
    return source != nullptr ? source() : plat::TickMs();
}

}  // namespace

uint32_t ReceiveTick() {
    return Tick();
}

void SetReceiveTickSource(TickSource source) {
    s_tickSource.store(source, std::memory_order_release);
}

void KX_STDCALL ReceiveNotify(const uint8_t* data, int32_t length, void* context) {
    if (context == nullptr) return;
    // Nothing thrown may reach the framework's thread; the chunk is lost instead.
    try {
        auto* ctrl = static_cast<CScannerCtrl*>(context);
        // A service object already destroyed (process exit without Close, or freed) is not
        // touched: its entry is gone from the gate, or retired.
        const std::shared_ptr<receive_gate::Entry> entry = receive_gate::Find(ctrl);
        if (entry == nullptr) return;
        plat::CLock lock(entry->cs);
        if (entry->retired) return;
        CTraceTag tag(ctrl->TraceTag());
        ctrl->ReceiveDataFromTAVRIX(data, length);
    } catch (...) {
    }
}

// Applies a scan frame: AutoDisable, the FIFO, the add-on pulse. The record is the reassembly's
// record text.
void CScannerCtrl::QueueScan(CTraceLog& log, int32_t devType) {
    // A disabled device delivers nothing: the scan is dropped, also when an AutoDisable
    // earlier in the same chunk disabled it.
    if (m_DeviceEnabled.load() == 0) {
        m_Fifo.CountDroppedDisabled();
        log.Write(level::debug, "Scan dropped: device disabled");
        return;
    }
    // The device is disabled before its scan is queued, as AutoDisable promises. Written from
    // this thread, the command waits for no acknowledgement (only this thread could deliver
    // it) and leaves the acknowledgement flag to whichever Java thread is waiting on it.
    if (m_AutoDisable.load() == 1) SetDeviceEnabled(0);
    // With the Code ID prefix off a text scan carries no identifier; a placeholder takes its
    // place, so that the label keeps its first character and decodes as unknown.
    std::string& record = m_Reassembly.RecordText();
    if (devType != DEV_TYPE3 && m_bCodeIdPrefix.load() == 0)
        record.insert(record.begin(), RECORD_NO_CODE_ID);
    log.Write(level::debug, "push data before: datacount:%u",
              static_cast<unsigned>(m_Fifo.DataCountSeen()));
    PushFifoData(record);
    log.Write(level::debug, "push data after: datacount:%u",
              static_cast<unsigned>(m_Fifo.DataCountSeen()));
    uint32_t word = 0;
    if (devType == DEV_TYPE1 && m_Channel.TryChannelWord(word)) {
        // AddOnPulse itself checks that a module and its function are loaded.
        if (m_AddOn.Record().PulseOnScan > 0) AddOnPulse(word);
    }
    // Deliberate: nothing is popped here. The application pulls its scans through the property
    // setters, and the receive thread never delivers one; the two "pop data" lines are the
    // trace's established lines for every scan and are kept, so that logs compare.
    log.Write(level::debug, "pop data before: datacount:%u",
              static_cast<unsigned>(m_Fifo.DataCountSeen()));
    log.Write(level::debug, "pop data after: datacount:%u",
              static_cast<unsigned>(m_Fifo.DataCountSeen()));
}

void CScannerCtrl::ReceiveDataFromTAVRIX(const uint8_t* data, int32_t length) {
    CTraceScope scope("qds::OPOS::CScannerCtrl::ReceiveDataFromTAVRIX", length);
    receive_gate::Entry& gate = *m_Gate;
    plat::CLock lock(gate.cs);
    // A chunk handed over from inside one of this thread's own writes (AutoDisable) waits until
    // the running call is done with the buffer; framing it now would frame the same bytes twice.
    if (gate.inside) {
        gate.Defer(data, length);
        return;
    }
    receive_gate::CReceivePathMark mark;
    gate.inside = true;
    try {
        ReceiveChunk(data, length);
        receive_gate::DeferredChunk next;
        while (gate.TakeDeferred(next))
            ReceiveChunk(
                next.nullData ? nullptr : reinterpret_cast<const uint8_t*>(next.bytes.data()),
                next.length);
        gate.inside = false;
    } catch (...) {
        // A frame failed half applied (out of memory): what is buffered cannot be trusted.
        gate.inside = false;
        m_Reassembly.Drop();
        gate.deferred.clear();
        throw;
    }
}

void CScannerCtrl::ReceiveChunk(const uint8_t* data, int32_t length) {
    CReassembly& r = m_Reassembly;
    if (m_Claimed.load() != 1) {
        r.Drop();
        return;
    }
    // Nothing to read: the chunk is dropped and what is buffered stays as it was.
    if (data == nullptr && length > 0) return;
    // A negative length is no chunk: it is dropped with the buffered bytes.
    if (length < 0) {
        r.Drop();
        return;
    }

    if (r.Since(Tick()) > kRecvGapMs) r.Drop();
    const int32_t devType = m_DevType.load();
    if (devType != DEV_TYPE3) {
        // Text: each chunk is one frame, so one that does not fit is dropped whole.
        if (!r.Fits(length)) {
            r.DropBuffered();
            return;
        }
        r.Append(data, length);
        FrameBuffered(devType);
        return;
    }

    // Packets: a chunk may be larger than the buffer (the serial channel cuts a burst at
    // 8192 bytes, an HID chunk after a stall can be longer). It is taken in pieces, each
    // framed before the next, so every whole packet is taken and a partial one is kept.
    int32_t pos = 0;
    do {
        if (r.Skipping()) {
            // The rest of a packet too big for the buffer.
            pos += r.TakeSkip(length - pos);
            r.Touch(Tick());
            if (pos >= length) break;
        }
        const int32_t room = r.Room();
        const int32_t n = room < length - pos ? room : length - pos;
        r.Append(data + pos, n);
        pos += n;
        FrameBuffered(devType);
        if (n == 0 && pos < length) {
            // Cannot happen (an incomplete packet that fits leaves room for its rest); should
            // it, the buffered bytes go rather than the loop spinning.
            r.DropBuffered();
        }
    } while (pos < length);
}

void CScannerCtrl::FrameBuffered(int32_t devType) {
    CReassembly& r = m_Reassembly;
    if (r.Length() <= 0) {
        r.DropBuffered();
        return;
    }
    r.Terminate();
    CTraceLog& log = CTraceLog::Instance();
    // Whether the device may be answering a command: then replies glued to other text are
    // taken apart (device types 2 and 4).
    const bool replyDue = m_bSetupMode.load() == 1 || m_Channel.ReplyDue(kReplyWindowMs);
    int32_t dropped = 0;
    // Frames are taken from the front by advancing `start`; the rest moves to the front of
    // the buffer once, when the call ends.
    int32_t start = 0;
    for (;;) {
        r.Touch(Tick());
        const Frame frame = NextFrame(r.Data() + start, r.Length() - start, devType, replyDue);
        start += frame.used;
        // The applying step: what each kind of frame changes in the service object.
        switch (frame.kind) {
            case FrameKind::Ack:
                m_Channel.SetAck(ACK_RECEIVED);
                break;
            case FrameKind::Nak:
                // A NAK ends the wait as well, but SendCommand must learn the device refused.
                m_Channel.SetAck(ACK_NAK);
                break;
            case FrameKind::StartMarker:
                m_bSetupMode = 1;
                break;
            case FrameKind::EndMarker:
                m_bSetupMode = 0;
                m_Channel.SetAck(ACK_RECEIVED);
                break;
            case FrameKind::Scan:
                frame.AssignRecord(r.RecordText());
                QueueScan(log, devType);
                break;
            case FrameKind::Drop:
                dropped += frame.used;
                break;
            case FrameKind::Incomplete:
                break;
        }
        if (frame.kind == FrameKind::Incomplete || start >= r.Length()) break;
    }

    if (dropped > 0)
        log.Write(level::debug, "receive: dropped %d bytes that start no frame", dropped);

    r.Consume(start);

    // A packet that claims more than the buffer holds can never be taken whole: it alone is
    // dropped, its bytes still to come are skipped, and what follows it is framed again.
    if (devType == DEV_TYPE3 && r.Length() > 0) {
        const int32_t claim = Type3PacketLength(r.Data(), r.Length());
        if (claim > CReassembly::kBufSize) {
            log.Write(level::err,
                      "receive: dropped a packet of %d bytes, more than the %d-byte buffer", claim,
                      CReassembly::kBufSize);
            r.SkipPacket(claim);
        }
    }
}

}  // namespace qds::OPOS
