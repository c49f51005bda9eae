// The command and acknowledgement channel of one service object: the framework channel's
// handle, the count of closes that a claim compares, the acknowledgement flag that the receive
// path sets and SendCommand waits on, and the reply window after a command write. It owns the
// one lock that guards the handle (service/Locks.h: a leaf, never held across a framework
// call). The flag and the window are atomics: the receive thread sets them while a Java thread
// waits, with no lock between.
//
// What a command is (markers, which commands wait) is the service object's SendCommand
// (service/Commands.cpp); this part writes and waits.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "framework/Tavrix.h"
#include "platform/sync.h"
#include "service/Locks.h"
#include "service/ScannerTypes.h"

namespace qds::OPOS {

class CCommandChannel {
  public:
    CCommandChannel() = default;
    CCommandChannel(const CCommandChannel&) = delete;
    CCommandChannel& operator=(const CCommandChannel&) = delete;

    // The channel; null while there is none. A thread that follows it to its channel word
    // uses TryChannelWord instead.
    TVX_HANDLE Handle() const { return m_hTvx.load(); }

    // --- the channel's life (service/Lifecycle.cpp) ---
    // A Close begins: a claim still inside tvx_open finds the count changed.
    void NoteClose();
    uint32_t Closes() const { return m_Closes.load(); }
    // Keeps h as the channel when no Close has begun since closes was read and the service is
    // still opened; false otherwise (the caller closes h).
    bool Adopt(TVX_HANDLE h, uint32_t closes, const std::atomic<int32_t>& opened);
    // Takes the channel out under the lock and closes it outside (tvx_close joins the
    // framework's receive thread). Null does nothing unless closeNull.
    void Close(bool closeNull);
    void Clear() const { tvx_clear(m_hTvx.load()); }

    // The 32-bit word that the channel handle's first word points to; false (and 0) without a
    // channel. Followed under the lock, so a Close on another thread cannot free it in between.
    bool TryChannelWord(uint32_t& word) const;

    // --- writes and acknowledgements (service/Commands.cpp, scan/Framing.cpp) ---
    // Writes the bytes to h (nothing without a channel), after noting the reply window.
    void Write(TVX_HANDLE h, const void* bytes, size_t count);
    // Whether replies may be glued to other text now: a command was written at most windowMs
    // ago (by the receive path's clock).
    bool ReplyDue(uint32_t windowMs) const;
    void ExpectAck() { m_bAckReceived.store(ACK_NONE); }
    void SetAck(int32_t value) { m_bAckReceived.store(value); }
    int32_t Ack() const { return m_bAckReceived.load(); }
    // Waits in steps for the flag: SEND_OK, SEND_NAK or SEND_NO_ACK. The flag is looked at
    // after every step, at least once; the wait ends at the first multiple of the step that
    // reaches ackWaitMs.
    int32_t WaitForAck(int32_t ackWaitMs) const;
    // The pause between a marker and a command, and one step of the wait (replaceable by
    // SetCommandSleep, service/Commands.h).
    static void Pause(uint32_t ms);

  private:
    std::atomic<TVX_HANDLE> m_hTvx{nullptr};  // swapped out only under m_csTvx
    // Held while m_hTvx is followed to its channel word and while it is swapped out, never
    // across a framework call.
    mutable plat::CMutex m_csTvx{kRankLeaf, "m_csTvx"};
    // Closes so far, counted under m_csTvx.
    std::atomic<uint32_t> m_Closes{0};
    std::atomic<int32_t> m_bAckReceived{ACK_NONE};
    std::atomic<bool> m_bCommandWritten{false};
    std::atomic<uint32_t> m_LastCommandTick{0};
};

}  // namespace qds::OPOS
