// "COM" with "com=N;baud=B".
//
// Frames by silence: a scanner sends a label as one burst, but the OS hands it over in pieces
// (a byte at a time at 9600 baud, or every 16 ms from a USB-serial adapter). Text framings
// take each piece as a frame, so the channel collects a burst and hands it on once the line
// has been quiet for the frame gap, or at once when it ends with the configured terminator.
#include <cstring>

#include "platform/serial.h"
#include "platform/sync.h"
#include "platform/time.h"
#include "tavrix/LastError.h"
#include "tavrix/Settings.h"
#include "tavrix/Transport.h"

namespace qds::tvx {

namespace {

// What a USB-serial adapter holds bytes for before forwarding them (FTDI's default latency
// timer; CP210x and CH340 forward sooner), and one more such interval of margin for a late
// wake-up on either side of the line.
constexpr uint32_t kAdapterIntervalMs = 16;
constexpr uint32_t kSchedulingMarginMs = 16;
constexpr uint32_t kGapCharacters = 4;

class CSerialTransport : public ITransport {
  public:
    explicit CSerialTransport(SerialOptions options) : m_o(std::move(options)) {}

    bool Open() override {
        if (m_port.Open(m_o.path.c_str(), m_o.baud)) return true;
        SetLastReason(Reason());
        return false;
    }
    void Close() override { m_port.Close(); }
    // Blocks until bytes come, the port goes away or Interrupt (no polling), then collects
    // until the bytes so far end with the terminator, the line has been quiet for the gap, or
    // the burst is kMaxSerialFrame long.
    int32_t Read(uint8_t* buf, uint32_t size) override {
        const int32_t first = m_port.Read(buf, size, plat::kInfinite);
        if (first <= 0 || m_o.frameGapMs == 0) return first;
        const uint32_t limit = size < kMaxSerialFrame ? size : kMaxSerialFrame;
        uint32_t got = static_cast<uint32_t>(first);
        while (got < limit && !EndsWithTerminator(buf, got)) {
            const int32_t n =
                m_port.ReadUs(buf + got, limit - got, uint64_t{m_o.frameGapMs} * 1000u);
            // Quiet for the gap, or Interrupt: the burst is over. A failure is reported by
            // the next Read, after what came before it has been handed on.
            if (n <= 0) break;
            got += static_cast<uint32_t>(n);
        }
        return static_cast<int32_t>(got);
    }
    int32_t Write(const uint8_t* data, uint32_t length, uint32_t timeoutMs) override {
        return m_port.Write(data, length, timeoutMs);
    }
    void Clear() override { m_port.Purge(); }
    void Interrupt() override { m_port.Interrupt(); }
    uint32_t OsWord() const override { return m_port.OsHandle(); }
    bool RaisePriority() const override { return m_o.raisePriority; }
    std::string Name() const override { return m_o.name; }

  private:
    bool EndsWithTerminator(const uint8_t* buf, uint32_t got) const {
        const size_t t = m_o.terminator.size();
        return t > 0 && got >= t && std::memcmp(buf + got - t, m_o.terminator.data(), t) == 0;
    }

    std::string Reason() const {
        const std::string os = m_port.OpenErrorText();
        const std::string tail = os.empty() ? std::string() : ": " + os;
        const std::string& name = m_o.name;
        const std::string& path = m_o.path;
        switch (m_port.OpenError()) {
            case plat::SerialOpenError::NoSuchDevice:
                return name + ": no such device " + path + tail;
            case plat::SerialOpenError::PermissionDenied:
                return name + ": permission denied on " + path + tail;
            case plat::SerialOpenError::InUse:
                return name + ": port in use: " + path + " is held by another program or channel" +
                       tail;
            case plat::SerialOpenError::BaudNotSupported:
                return name + ": baud rate " + std::to_string(m_o.baud) + " not supported on " +
                       path + tail;
            case plat::SerialOpenError::None:
            case plat::SerialOpenError::Failed:
                break;
        }
        return name + ": cannot open " + path + tail;
    }

    const SerialOptions m_o;
    plat::CSerialPort m_port;
};

}  // namespace

uint32_t DefaultFrameGapMs(uint32_t baud) {
    if (baud == 0) baud = 1;
    // 10 bits a character, rounded up to whole milliseconds.
    const uint64_t chars = (uint64_t{kGapCharacters} * 10 * 1000 + baud - 1) / baud;
    return kAdapterIntervalMs + kSchedulingMarginMs + static_cast<uint32_t>(chars);
}

std::unique_ptr<ITransport> MakeSerialTransport(const wchar_t* params) {
    SerialSettings s;
    if (!ResolveSerial(params, &s, nullptr)) return nullptr;
    SerialOptions o;
    o.name = "COM" + std::to_string(s.port);
    o.path = s.path;
    o.baud = s.baud;
    o.frameGapMs = s.frameGapMs;
    o.terminator = s.terminator;
    o.raisePriority = s.priority == ReceivePriority::Raised;
    return MakeSerialTransportWith(std::move(o));
}

std::unique_ptr<ITransport> MakeSerialTransportWith(SerialOptions options) {
    if (options.frameGapMs == kDefaultFrameGap)
        options.frameGapMs = DefaultFrameGapMs(options.baud);
    return std::make_unique<CSerialTransport>(std::move(options));
}

std::unique_ptr<ITransport> MakeSerialTransportAt(const std::string& path, uint32_t baud,
                                                  uint32_t frameGapMs) {
    SerialOptions o;
    o.path = path;
    o.baud = baud;
    o.frameGapMs = frameGapMs;
    return MakeSerialTransportWith(std::move(o));
}

}  // namespace qds::tvx
