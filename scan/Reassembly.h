// CReassembly: the receive path's state of one service object, held by the object and worked by
// scan/Framing.cpp. The bytes of a frame not yet whole (with a NUL after them), the bytes of an
// oversized packet still to be skipped, the tick of the last byte taken (the gap that drops a
// stale partial frame is measured from it), the record text a scan is built in, and the
// framework's reason as the last status callback saw it.
//
// Guard: the lock of the object's receive gate entry (receive_gate::Entry::cs, service/Locks.h:
// kRankReceiveGateEntry). The receive and status calls run under it, and a claim takes it to
// forget the reason. Two calls go without it because no callback can run then: Open reserves
// the record text before the object has a channel, and the destructor releases it after the gate
// has shut the object out. No lock of its own: the gate entry's lock already serialises whole
// callback calls, and a second lock here would only nest inside it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qds::OPOS {

class CReassembly {
  public:
    // The bytes a frame may take; a chunk or packet that claims more is dropped.
    static constexpr int32_t kBufSize = 8192;

    CReassembly() : m_buf(static_cast<size_t>(kBufSize) + 1, 0) {}
    CReassembly(const CReassembly&) = delete;
    CReassembly& operator=(const CReassembly&) = delete;

    // --- the buffered bytes ---
    const uint8_t* Data() const { return m_buf.data(); }
    int32_t Length() const { return m_len; }
    int32_t Room() const { return kBufSize - m_len; }
    // Whether length more bytes fit (compared unsigned: a huge length never fits).
    bool Fits(int32_t length) const {
        return static_cast<uint32_t>(m_len) + static_cast<uint32_t>(length) <=
               static_cast<uint32_t>(kBufSize);
    }
    // Appends n bytes (n <= Room()); a NUL follows only after Terminate.
    void Append(const uint8_t* data, int32_t n) {
        if (n > 0) std::memcpy(m_buf.data() + m_len, data, static_cast<size_t>(n));
        m_len += n;
    }
    void Terminate() { m_buf[static_cast<size_t>(m_len)] = 0; }
    // Keeps the bytes from start on, moved to the front, with a NUL after them.
    void Consume(int32_t start) {
        const int32_t rest = m_len - start;
        if (rest > 0 && start > 0)
            std::memmove(m_buf.data(), m_buf.data() + start, static_cast<size_t>(rest));
        m_len = rest > 0 ? rest : 0;
        Terminate();
    }
    // Drops the buffered bytes; what is still to be skipped stays.
    void DropBuffered() { m_len = 0; }
    // Drops the buffered bytes and what is still to be skipped.
    void Drop() {
        m_len = 0;
        m_skip = 0;
    }

    // --- an oversized packet ---
    // Drops the packet at the front, which claims claim bytes: the ones not yet come are
    // skipped as they arrive.
    void SkipPacket(int32_t claim) {
        m_skip = claim - m_len;
        m_len = 0;
        m_buf[0] = 0;
    }
    bool Skipping() const { return m_skip > 0; }
    // Skips up to available bytes of the packet; returns how many it took.
    int32_t TakeSkip(int32_t available) {
        const int32_t n = m_skip < available ? m_skip : available;
        m_skip -= n;
        return n;
    }

    // --- the gap between chunks ---
    // Milliseconds since the last byte was taken (unsigned: right across the tick's wrap).
    uint32_t Since(uint32_t now) const { return now - m_lastTick; }
    void Touch(uint32_t now) { m_lastTick = now; }

    // --- the record text a scan frame is assigned to ---
    std::string& RecordText() { return m_text; }
    void ReserveText(size_t n) { m_text.reserve(n); }
    void ReleaseText() { std::string().swap(m_text); }

    // --- the framework's reason at the last status callback ---
    // Stores why; returns whether it is a reason not seen at the last status (not empty).
    bool SeeStatusReason(const std::string& why) {
        const bool fresh = !why.empty() && why != m_reasonSeen;
        m_reasonSeen = why;
        return fresh;
    }
    // A new channel's thread starts without a reason.
    void ForgetStatusReason() { m_reasonSeen.clear(); }

  private:
    std::vector<uint8_t> m_buf;  // kBufSize + 1 bytes (a NUL after the data)
    int32_t m_len = 0;
    int32_t m_skip = 0;  // bytes of a dropped oversized packet still to come
    uint32_t m_lastTick = 0;
    std::string m_text;
    std::string m_reasonSeen;
};

}  // namespace qds::OPOS
