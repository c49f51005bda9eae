#include "service/CommandChannel.h"

#include "platform/time.h"
#include "scan/Framing.h"
#include "service/Commands.h"

namespace qds::OPOS {

namespace {
std::atomic<CommandSleep> g_commandSleep{nullptr};
}  // namespace

void SetCommandSleep(CommandSleep sleep) {
    g_commandSleep.store(sleep);
}

void CCommandChannel::Pause(uint32_t ms) {
    if (CommandSleep sleep = g_commandSleep.load()) {
        sleep(ms);
    } else {
        plat::SleepMs(ms);
    }
}

void CCommandChannel::NoteClose() {
    plat::CLock lock(m_csTvx);
    ++m_Closes;
}

bool CCommandChannel::Adopt(TVX_HANDLE h, uint32_t closes, const std::atomic<int32_t>& opened) {
    plat::CLock lock(m_csTvx);
    const bool keep = m_Closes.load() == closes && opened.load() != 0;
    if (keep) m_hTvx = h;
    return keep;
}

void CCommandChannel::Close(bool closeNull) {
    TVX_HANDLE old;
    {
        // A thread following the handle to its channel word finishes before it is swapped out.
        plat::CLock lock(m_csTvx);
        old = m_hTvx.exchange(nullptr);
    }
    if (old != nullptr || closeNull) tvx_close(old);
}

bool CCommandChannel::TryChannelWord(uint32_t& word) const {
    word = 0;
    plat::CLock lock(m_csTvx);
    const TVX_HANDLE h = m_hTvx;
    if (h == nullptr) return false;
    // The framework's promise: the handle's first word points to the channel word.
    const uint32_t* p = *static_cast<const uint32_t* const*>(h);
    if (p != nullptr) word = *p;
    return true;
}

void CCommandChannel::Write(TVX_HANDLE h, const void* bytes, size_t count) {
    // A failed write shows only as a missing acknowledgement; without a channel there is
    // nowhere to write.
    if (h == nullptr) return;
    // The receive path looks for replies glued to other text.
    m_LastCommandTick.store(ReceiveTick());
    m_bCommandWritten.store(true);
    tvx_write(h, static_cast<const uint8_t*>(bytes), static_cast<int32_t>(count), kWriteTimeoutMs);
}

bool CCommandChannel::ReplyDue(uint32_t windowMs) const {
    return m_bCommandWritten.load() && ReceiveTick() - m_LastCommandTick.load() <= windowMs;
}

int32_t CCommandChannel::WaitForAck(int32_t ackWaitMs) const {
    int64_t elapsed = 0;
    for (;;) {
        Pause(kAckStepMs);
        const int32_t ack = m_bAckReceived.load();
        if (ack != ACK_NONE) return ack == ACK_NAK ? SEND_NAK : SEND_OK;
        elapsed += kAckStepMs;
        if (elapsed >= ackWaitMs) return SEND_NO_ACK;
    }
}

}  // namespace qds::OPOS
