// "udp": one socket bound to Local, sending to Remote, taking datagrams from Remote alone
// unless AcceptFrom is "any".
#include "platform/sync.h"
#include "platform/udp.h"
#include "tavrix/LastError.h"
#include "tavrix/Settings.h"
#include "tavrix/Transport.h"
#include "trace/TraceLog.h"

namespace qds::tvx {

namespace {

// The largest payload of an IPv4 UDP datagram.
constexpr uint32_t kMaxDatagram = 65507;
static_assert(kReadBufferSize >= kMaxDatagram, "a datagram is read whole");

class CUdpTransport : public ITransport {
  public:
    CUdpTransport(std::string local, std::string remote, bool onlyFromRemote)
        : m_local(std::move(local)),
          m_remote(std::move(remote)),
          m_onlyFromRemote(onlyFromRemote) {}
    bool Open() override {
        EndDropRun();
        m_seenDropped = 0;
        if (m_sock.Open(m_local, m_remote, m_onlyFromRemote)) return true;
        SetLastReason("udp: bind failed on " + m_local + " (remote " + m_remote +
                      "): " + m_sock.OpenErrorText());
        return false;
    }
    void Close() override {
        EndDropRun();
        m_sock.Close();
    }
    int32_t Read(uint8_t* buf, uint32_t size) override {
        const int32_t n = m_sock.Read(buf, size, plat::kInfinite);
        NoteDrops(n);
        return n;
    }
    int32_t Write(const uint8_t* data, uint32_t length, uint32_t) override {
        if (length > kMaxDatagram) return -1;
        return m_sock.Write(data, length);
    }
    // Datagrams are handed on as they come; the framework holds nothing back to clear.
    void Clear() override {}
    void Interrupt() override { m_sock.Interrupt(); }
    uint32_t OsWord() const override { return m_sock.OsHandle(); }

  private:
    // A sender that is not the scanner is traced at the first datagram of a run of drops, and
    // the run's count when it ends (a datagram from the scanner, or the socket closing): a
    // misconfigured Remote shows in the trace at once, without a line per datagram.
    void NoteDrops(int32_t readResult) {
        const uint64_t dropped = m_sock.DroppedCount();
        if (dropped != m_seenDropped) {
            if (m_run == 0) {
                CTraceLog::Instance().Write(
                    level::warn,
                    "Tavrix: udp %s: datagram from %s dropped: only the scanner at %s may send "
                    "(AcceptFrom remote)",
                    m_local.c_str(), m_sock.LastDroppedSource().c_str(), m_remote.c_str());
            }
            m_run += dropped - m_seenDropped;
            m_seenDropped = dropped;
        } else if (readResult > 0) {
            EndDropRun();
        }
    }
    void EndDropRun() {
        if (m_run == 0) return;
        CTraceLog::Instance().Write(level::warn,
                                    "Tavrix: udp %s: %llu datagrams dropped for their source, "
                                    "last from %s",
                                    m_local.c_str(), static_cast<unsigned long long>(m_run),
                                    m_sock.LastDroppedSource().c_str());
        m_run = 0;
    }

    const std::string m_local;
    const std::string m_remote;
    const bool m_onlyFromRemote;
    plat::CUdpSocket m_sock;
    uint64_t m_seenDropped = 0;  // the receive thread's, as the rest of the drop run
    uint64_t m_run = 0;
};

}  // namespace

std::unique_ptr<ITransport> MakeUdpTransport(const wchar_t* params) {
    UdpSettings s;
    if (!ResolveUdp(params, &s, nullptr)) return nullptr;
    return std::make_unique<CUdpTransport>(s.local, s.remote, s.onlyFromRemote);
}

}  // namespace qds::tvx
