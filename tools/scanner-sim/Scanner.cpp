/*
 * Simulates the scanner's side of a link for the doctor's tests. Receive takes bytes the host
 * sends and returns the replies a scanner of the chosen device type would give: binary command
 * frames for type 3 and ';'-ended text commands for types 2 and 4. m_pending carries unfinished
 * input from one Receive call to the next, and m_commands counts each command that was recognized.
 * m_mode chooses the reply, and under Auto m_serial decides it. BuildLabel forms the bytes such a
 * scanner sends for one label, and the hex helpers turn text into bytes and back.
 */
#include "Scanner.h"

namespace sim {

namespace {

// The last byte of each reply is CheckByte over bytes 1 to 5. For kReply20 that is 02^32^30 = 00,
// inverted FF; for kReply21 it is 02^32^31 = 01, inverted FE.
const Bytes kReply20("\x02\x00\x00\x02\x32\x30\xFF", 7);
const Bytes kReply21("\x02\x00\x00\x02\x32\x31\xFE", 7);
const Bytes kEndMarker = "%%%%";
const Bytes kStartMarker = "$$$$";
// A command frame is 7E, then 00 00 04, then four data bytes, then the check byte.
constexpr size_t kFrameSize = 9;

}  // namespace

// Names match exactly and case-sensitively. On an unknown name *out is left unchanged and false is
// returned.
bool ParseReplyMode(const std::string& name, ReplyMode* out) {
    static const struct {
        const char* name;
        ReplyMode mode;
    } kModes[] = {
        {"auto", ReplyMode::Auto},       {"ack", ReplyMode::Ack},     {"nak", ReplyMode::Nak},
        {"r20", ReplyMode::Reply20},     {"r21", ReplyMode::Reply21}, {"bang", ReplyMode::Bang},
        {"bracket", ReplyMode::Bracket}, {"end", ReplyMode::End},     {"none", ReplyMode::None}};
    for (const auto& m : kModes) {
        if (name == m.name) {
            *out = m.mode;
            return true;
        }
    }
    return false;
}

// XORs the bytes from index 1 up to end, skipping the leading 7E, and inverts the result. end is
// capped at the frame's size. For example, 7E 00 00 04 01 02 03 04 gives 04^01^02^03^04 = 00, so
// the check byte is FF.
uint8_t CScanner::CheckByte(const Bytes& frame, size_t end) {
    uint8_t x = 0;
    for (size_t i = 1; i < end && i < frame.size(); ++i) x ^= static_cast<uint8_t>(frame[i]);
    return static_cast<uint8_t>(~x);
}

// For type 1 the bytes are not even buffered.
std::vector<Bytes> CScanner::Receive(const Bytes& bytes) {
    if (m_devType == 3) return OnType3(bytes);
    if (m_devType == 2 || m_devType == 4) return OnMarkerText(bytes);
    return {};  // type 1 answers nothing: its framing knows no replies
}

// Command frames: 7E 00 00 04 d d d d check.
std::vector<Bytes> CScanner::OnType3(const Bytes& bytes) {
    std::vector<Bytes> out;
    // Bytes are buffered across calls, so a frame split over two chunks is still found.
    m_pending += bytes;
    for (;;) {
        const size_t start = m_pending.find('\x7E');
        // When no 7E is present at all, everything pending is dropped.
        if (start == Bytes::npos) {
            m_pending.clear();
            break;
        }
        m_pending.erase(0, start);
        // An incomplete frame waits for the next call.
        if (m_pending.size() < kFrameSize) break;
        const Bytes frame = m_pending.substr(0, kFrameSize);
        const bool good = frame[1] == 0 && frame[2] == 0 && frame[3] == 4 &&
                          static_cast<uint8_t>(frame[8]) == CheckByte(frame, 8);
        // Only the bad candidate's 7E is dropped before rescanning, so a real frame that starts
        // inside the rejected nine bytes is still found.
        if (!good) {
            m_pending.erase(0, 1);
            continue;
        }
        m_pending.erase(0, kFrameSize);
        ++m_commands;
        // Auto answers like Ack here. Bang, Bracket, End and None send nothing, but the command is
        // still counted.
        switch (m_mode) {
            case ReplyMode::Auto:
            case ReplyMode::Ack:
                out.push_back("\x06");
                break;
            case ReplyMode::Nak:
                out.push_back("\x15");
                break;
            case ReplyMode::Reply20:
                out.push_back(kReply20);
                break;
            case ReplyMode::Reply21:
                out.push_back(kReply21);
                break;
            default:
                break;
        }
    }
    return out;
}

// Text commands end with ';'; on a serial line each command is followed by "%%%%" (and for
// type 2 preceded by "$$$$").
std::vector<Bytes> CScanner::OnMarkerText(const Bytes& bytes) {
    std::vector<Bytes> out;
    m_pending += bytes;
    for (;;) {
        const size_t semi = m_pending.find(';');
        const size_t end = m_pending.find(kEndMarker);
        // With neither a ';' nor "%%%%" present, the bytes wait for more input.
        if (semi == Bytes::npos && end == Bytes::npos) break;
        // A ';' that comes before any end marker closes a command. Everything before a "$$$$" in
        // it is discarded along with the marker.
        if (semi != Bytes::npos && (end == Bytes::npos || semi < end)) {
            Bytes cmd = m_pending.substr(0, semi + 1);
            m_pending.erase(0, semi + 1);
            const size_t sm = cmd.find(kStartMarker);
            if (sm != Bytes::npos) cmd.erase(0, sm + kStartMarker.size());
            ++m_commands;
            // A leading '#' is dropped from the echo. So "#ABC;" answers "!ABC;" in Bang mode, and
            // "@@@@ABC!!!!" in Bracket mode, which also drops the ';'.
            const Bytes body = cmd.size() > 1 && cmd[0] == '#' ? cmd.substr(1) : cmd;
            if (m_mode == ReplyMode::Bang || (m_mode == ReplyMode::Auto && !m_serial)) {
                out.push_back("!" + body);
            } else if (m_mode == ReplyMode::Bracket) {
                out.push_back("@@@@" + body.substr(0, body.size() - 1) + "!!!!");
            }
            continue;
        }
        // An end marker that comes before any ';' is consumed and answered on its own. On a serial
        // line Auto answers here instead of echoing commands.
        m_pending.erase(0, end + kEndMarker.size());
        if (m_mode == ReplyMode::End || (m_mode == ReplyMode::Auto && m_serial)) {
            out.push_back("^^^^");
        }
    }
    // This bounds the buffer when no ';' or marker arrives. A partial command longer than 4096
    // bytes is lost.
    if (m_pending.size() > 4096) m_pending.clear();
    return out;
}

bool CScanner::BuildLabel(const Symbology& sym, const Bytes& label, int version, uint8_t modifier,
                          Bytes* out, std::string* why) const {
    out->clear();
    // On failure *why names the symbology and lists what this device type does send.
    if (!DeviceTypeSends(sym, m_devType)) {
        *why = std::string(sym.name) + ": device type " + std::to_string(m_devType) + " has no " +
               (m_devType == 3 ? "code identifier" : "Code ID letter") + " for it; it sends " +
               SymbologiesOf(m_devType);
        return false;
    }
    if (m_devType == 3) {
        // The limit is 65530, so that version 2's 16-bit length (label plus 5) still fits.
        if (label.size() > 0xFFFF - 5) {
            *why = "label too long";
            return false;
        }
        const uint8_t id = static_cast<uint8_t>(sym.type3Id);
        // Version 1 writes 04 FF, the big-endian label length, the id and three zero bytes. A
        // 10-byte label gets 00 0A. Any other version writes 04 FE, a length of label plus 5 (00
        // 0F for 10 bytes), the id, the modifier and three zero bytes.
        if (version == 1) {
            const size_t len = label.size();
            *out = Bytes("\x04\xFF", 2);
            out->push_back(static_cast<char>(len >> 8));
            out->push_back(static_cast<char>(len & 0xFF));
            out->push_back(static_cast<char>(id));
            out->append(3, '\0');
        } else {
            const size_t len = label.size() + 5;
            *out = Bytes("\x04\xFE", 2);
            out->push_back(static_cast<char>(len >> 8));
            out->push_back(static_cast<char>(len & 0xFF));
            out->push_back(static_cast<char>(id));
            out->push_back(static_cast<char>(modifier));
            out->append(3, '\0');
        }
        *out += label;
        return true;
    }
    // Types 1, 2 and 4 put a single Code ID letter before the label, taken from a different field
    // for type 1.
    const char letter = (m_devType == 2 || m_devType == 4) ? sym.letter24 : sym.letter1;
    *out = Bytes(1, letter) + label;
    return true;
}

// Turns each \xHH into one byte, so "A\x0D" gives 41 0D. A backslash that is not a valid escape is
// copied as it is.
Bytes Unescape(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i < text.size(); ++i) {
        Bytes hex;
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            FromHex(text.substr(i + 2, 2), &hex)) {
            out += hex;
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Writes two uppercase digits per byte, with no separators.
std::string ToHex(const Bytes& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

// Odd length or any non-hex character fails and leaves *out unchanged. An empty string succeeds
// and gives no bytes.
bool FromHex(const std::string& hex, Bytes* out) {
    if (hex.size() % 2 != 0) return false;
    Bytes b;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = hex[i + k];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else
                return false;
        }
        b.push_back(static_cast<char>(v));
    }
    *out = b;
    return true;
}

}  // namespace sim
