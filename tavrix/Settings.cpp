/*
 * Resolves what a COM, udp or HID channel uses from its parameter string, the registry under
 * HKLM\SOFTWARE\Tavrix and built-in defaults. Each value is checked and, when a SettingList is
 * given, recorded with its origin. Text settings go through Pick, which prefers a parameter, then
 * a non-empty registry value, then the fallback; a "port=N" string switches udp and HID to
 * registry values suffixed with N. Describe runs the same resolvers and formats their list into a
 * caller's buffer, and every refusal sets its reason with SetLastReason.
 */
#include "tavrix/Settings.h"

#include <cstring>
#include <map>

#include "platform/dynlib.h"
#include "platform/process.h"
#include "platform/serial.h"
#include "platform/text.h"
#include "platform/udp.h"
#include "tavrix/LastError.h"
#include "tavrix/Params.h"
#include "tavrix/Transport.h"

namespace qds::tvx {

namespace {

constexpr uint32_t kMaxComPort = 256;
constexpr uint32_t kMaxSuffixPort = 255;  // "port=N" of udp and HID
// A read on Windows ends after 1 s without bytes (its total time-out), which ends a burst too.
constexpr uint32_t kMaxFrameGapMs = 1000;

// Defaults when neither the parameters nor the registry name the addresses: we listen on
// every interface at 9101 and talk to a scanner at 127.0.0.1:9100.
constexpr const char* kDefaultLocal = "0.0.0.0:9101";
constexpr const char* kDefaultRemote = "127.0.0.1:9100";

const char* const kParameter = "parameter";
const char* const kDefault = "default";

// Builds origin text in the form SettingLine documents: sub "COM" and name "FrameGapMs" give
// "registry HKLM\SOFTWARE\Tavrix\COM\FrameGapMs".
std::string RegistryOrigin(const char* sub, const std::string& name) {
    return std::string("registry HKLM\\SOFTWARE\\Tavrix\\") + sub + "\\" + name;
}

// Does nothing when described is null, so the resolvers can run without collecting lines.
void Note(SettingList* described, std::string name, std::string value, std::string origin) {
    if (described != nullptr) {
        described->push_back(SettingLine{std::move(name), std::move(value), std::move(origin)});
    }
}

// A text setting: the parameter, else the registry value, else the fallback.
struct Picked {
    std::string value;
    std::string origin;
};
// A key present in kv wins even with an empty value, while an empty registry value counts as
// absent. So "terminator=" forces no terminator over any registry one: its origin is parameter,
// and the shared-value Pick in ResolveSerial never runs.
Picked Pick(const std::map<std::string, std::string>& kv, const char* key, const char* sub,
            const std::string& regName, const std::string& fallback) {
    auto it = kv.find(key);
    if (it != kv.end()) return {it->second, kParameter};
    std::string v = ReadTavrixValue(sub, regName.c_str());
    if (!v.empty()) return {v, RegistryOrigin(sub, regName)};
    return {fallback, kDefault};
}

bool ParseHexDigit(char c, uint8_t* out) {
    if (c >= '0' && c <= '9')
        *out = static_cast<uint8_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
        *out = static_cast<uint8_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
        *out = static_cast<uint8_t>(c - 'A' + 10);
    else
        return false;
    return true;
}

bool ParsePriority(const std::string& text, ReceivePriority* out) {
    if (plat::AsciiEqualNoCase(text, "raised")) {
        *out = ReceivePriority::Raised;
        return true;
    }
    if (plat::AsciiEqualNoCase(text, "normal")) {
        *out = ReceivePriority::Normal;
        return true;
    }
    return false;
}

// Vantrel beside the Tavrix library itself.
std::string DefaultPlugInPath() {
    // Looks up the module that holds this function's own code, so the path follows the library
    // wherever it was loaded from.
    std::string self = plat::ModulePathOf(reinterpret_cast<const void*>(&DefaultPlugInPath));
    const size_t cut = self.find_last_of(plat::PathSeparator());
    // The folder keeps its trailing separator so the file name can be appended; a path without any
    // separator yields the bare file name.
    const std::string folder = cut == std::string::npos ? std::string() : self.substr(0, cut + 1);
    return folder + plat::SharedLibPrefix() + "Vantrel" + plat::SharedLibSuffix();
}

bool TypeIs(const std::wstring& type, const char* name) {
    // Compares through Narrow, so a type with any non-ASCII character gets a '?' and can never
    // match.
    return plat::AsciiEqualNoCase(Narrow(type), name);
}

// A parameter string that is exactly "port=N" (N 1 to 255) selects the registry values with
// the suffix N, so that several channels of one type each have their own settings. 0 for any
// other string.
uint32_t PortSuffix(const wchar_t* params) {
    if (params == nullptr) return 0;
    const std::wstring text = params;
    const std::wstring key = L"port=";
    // The prefix is compared case-sensitively on the wide string, so "PORT=3" is no suffix and is
    // handled as ordinary parameters.
    if (text.compare(0, key.size(), key) != 0) return 0;
    const std::string digits = Narrow(text.substr(key.size()));
    uint32_t n = 0;
    // Anything after the digits fails ParseDecimal, so "port=3;x=1" gives 0; leading zeros pass,
    // so "port=007" selects suffix 7.
    if (digits.size() > 3 || !ParseDecimal(digits, &n) || n == 0 || n > kMaxSuffixPort) return 0;
    return n;
}

// A suffixed registry value that must be there: a channel without its own would take another
// channel's device or addresses.
bool PickSuffixed(const char* sub, const std::string& name, uint32_t port, Picked* out) {
    out->value = ReadTavrixValue(sub, name.c_str());
    // origin is set even on failure, but nothing is noted here; callers stop at the false.
    out->origin = RegistryOrigin(sub, name);
    if (!out->value.empty()) return true;
    SetLastReason(std::string(sub) + ": parameters \"port=" + std::to_string(port) +
                  "\" need the registry value HKLM\\SOFTWARE\\Tavrix\\" + sub + "\\" + name +
                  ", which is missing or empty");
    return false;
}

}  // namespace

bool ParseTerminator(const std::string& text, std::vector<uint8_t>* out) {
    out->clear();
    if (text.empty() || plat::AsciiEqualNoCase(text, "none")) return true;
    // Two hex digits make a byte, so at most 16 characters, and an odd length cannot be whole
    // bytes; on any refusal out stays cleared.
    if (text.size() % 2 != 0 || text.size() > 2 * kMaxTerminator) return false;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        uint8_t hi, lo;
        if (!ParseHexDigit(text[i], &hi) || !ParseHexDigit(text[i + 1], &lo)) return false;
        // For "0d0A" this gives 0x0D, then 0x0A.
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    *out = std::move(bytes);
    return true;
}

std::string TerminatorText(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return "none";
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) {
        s.push_back(kHex[b >> 4]);
        s.push_back(kHex[b & 15]);
    }
    return s;
}

bool ResolveSerial(const wchar_t* params, SerialSettings* out, SettingList* described) {
    std::map<std::string, std::string> kv;
    // One message covers a null string, one ParseParams refuses, and one lacking com or baud;
    // other keys are not checked, so terminator and priority are taken and unknown keys are
    // ignored.
    if (params == nullptr || !ParseParams(params, &kv) || kv.count("com") == 0 ||
        kv.count("baud") == 0) {
        SetLastReason("COM: malformed parameters \"" + (params ? Narrow(params) : "(null)") +
                      "\" (want \"com=N;baud=B\")");
        return false;
    }
    uint32_t port = 0, baud = 0;
    // operator[] only reads here because both keys were checked above; a sign, a space or more
    // than nine digits is refused here.
    if (!ParseDecimal(kv["com"], &port) || !ParseDecimal(kv["baud"], &baud)) {
        SetLastReason("COM: malformed parameters \"" + Narrow(params) +
                      "\" (com and baud are decimal numbers)");
        return false;
    }
    if (port == 0 || port > kMaxComPort) {
        SetLastReason("COM: port number " + std::to_string(port) + " out of range (1 to " +
                      std::to_string(kMaxComPort) + ")");
        return false;
    }
    const std::string name = "COM" + std::to_string(port);
    if (baud == 0) {
        SetLastReason(name + ": baud rate 0 not supported");
        return false;
    }
    // port and baud are stored before the later checks, so a false result can leave out partly
    // filled.
    out->port = port;
    out->baud = baud;
    Note(described, "com", std::to_string(port), kParameter);
    Note(described, "baud", std::to_string(baud), kParameter);

    const std::string mapped = ReadTavrixValue("COM", name.c_str());
    // A registry value named after the port, such as COM\COM3, can map it to a device path;
    // SerialPortPath decides the path, and the origin reads registry only when that path is the
    // mapped text itself.
    out->path = plat::SerialPortPath(port, mapped);
    Note(described, name, out->path,
         !mapped.empty() && out->path == mapped ? RegistryOrigin("COM", name) : kDefault);

    uint32_t gapMs = 0;
    std::string gapOrigin = RegistryOrigin("COM", "FrameGapMs");
    if (!ReadTavrixDword("COM", "FrameGapMs", &gapMs)) {
        // Four ten-bit characters plus two 16 ms intervals: at 9600 baud, (40000 + 9599) / 9600 =
        // 5 ms, giving 37 ms; at 115200 baud, 1 ms, giving 33 ms.
        gapMs = DefaultFrameGapMs(baud);
        gapOrigin = kDefault;
    }
    // Clamps a registry value as well as a computed one, so a stored 5000 becomes 1000.
    if (gapMs > kMaxFrameGapMs) gapMs = kMaxFrameGapMs;
    out->frameGapMs = gapMs;
    Note(described, "FrameGapMs", std::to_string(gapMs), gapOrigin);

    // The port's own value before the one for every port. A malformed terminator is refused
    // rather than ignored: ignoring it would quietly keep the gap's delay the setting was
    // meant to remove.
    const std::string perPort = name + "Terminator";
    Picked term = Pick(kv, "terminator", "COM", perPort, "");
    // The shared Terminator is tried only when neither a parameter nor COM<N>Terminator gave one;
    // COM3 with COM3Terminator "0D" ignores a Terminator of "0D0A".
    if (term.origin == kDefault) term = Pick(kv, "terminator", "COM", "Terminator", "");
    if (!ParseTerminator(term.value, &out->terminator)) {
        SetLastReason(name + ": malformed terminator \"" + term.value + "\" from " + term.origin +
                      " (want hex bytes such as 0D or 0D0A, at most " +
                      std::to_string(kMaxTerminator) + ", or none)");
        return false;
    }
    Note(described, "Terminator", TerminatorText(out->terminator), term.origin);

    const Picked prio = Pick(kv, "priority", "COM", "ReceivePriority", "raised");
    if (!ParsePriority(prio.value, &out->priority)) {
        SetLastReason(name + ": malformed receive priority \"" + prio.value + "\" from " +
                      prio.origin + " (want raised or normal)");
        return false;
    }
    Note(described, "ReceivePriority",
         out->priority == ReceivePriority::Raised ? "raised" : "normal", prio.origin);
    return true;
}

namespace {

bool CheckUdp(const Picked& local, const Picked& remote, const Picked& accept, UdpSettings* out,
              SettingList* described) {
    uint32_t host;
    uint16_t port;
    // A local port of 0 is accepted, unlike a remote one.
    if (!plat::ParseUdpAddress(local.value, &host, &port)) {
        SetLastReason("udp: malformed local address \"" + local.value + "\" from " + local.origin +
                      " (want HOST:PORT)");
        return false;
    }
    // local is stored and noted before remote is checked, so a later refusal leaves it in out and
    // described.
    out->local = local.value;
    Note(described, "Local", local.value, local.origin);

    if (!plat::ParseUdpAddress(remote.value, &host, &port) || port == 0) {
        SetLastReason("udp: malformed remote address \"" + remote.value + "\" from " +
                      remote.origin + " (want HOST:PORT, port not 0)");
        return false;
    }
    // "Any host" cannot be the scanner: writes to it reach no scanner, and only datagrams
    // from exactly the remote address are taken by default, so every scan would be dropped.
    if (host == 0) {
        SetLastReason("udp: remote address \"" + remote.value + "\" from " + remote.origin +
                      " names no host: give the scanner's address (writes go there, and only "
                      "its datagrams are taken unless AcceptFrom is any)");
        return false;
    }
    out->remote = remote.value;
    Note(described, "Remote", remote.value, remote.origin);

    // Only the scanner may send scans: anyone else who can reach the port could inject them.
    if (plat::AsciiEqualNoCase(accept.value, "any")) {
        out->onlyFromRemote = false;
    } else if (plat::AsciiEqualNoCase(accept.value, "remote")) {
        out->onlyFromRemote = true;
    } else {
        SetLastReason("udp: malformed parameters: AcceptFrom \"" + accept.value + "\" from " +
                      accept.origin + " (want \"any\" or \"remote\")");
        return false;
    }
    Note(described, "AcceptFrom", out->onlyFromRemote ? "remote" : "any", accept.origin);
    return true;
}

bool ResolveUdpPort(uint32_t suffix, UdpSettings* out, SettingList* described) {
    const std::string n = std::to_string(suffix);
    Picked local, remote;
    // Both Local<N> and Remote<N> must be set, with no fallback to the unsuffixed values or the
    // defaults.
    if (!PickSuffixed("udp", "Local" + n, suffix, &local) ||
        !PickSuffixed("udp", "Remote" + n, suffix, &remote))
        return false;
    // AcceptFrom<N> when there is one, else the AcceptFrom of every udp channel.
    const std::map<std::string, std::string> none;
    // An empty map makes Pick skip the parameter step, so these read only the registry.
    Picked accept = Pick(none, "", "udp", "AcceptFrom" + n, "");
    if (accept.origin == kDefault) accept = Pick(none, "", "udp", "AcceptFrom", "remote");
    return CheckUdp(local, remote, accept, out, described);
}

}  // namespace

bool ResolveUdp(const wchar_t* params, UdpSettings* out, SettingList* described) {
    const uint32_t suffix = PortSuffix(params);
    // With a suffix only the registry is used; the "port=N" string is never parsed as parameters.
    if (suffix != 0) return ResolveUdpPort(suffix, out, described);
    std::map<std::string, std::string> kv;
    // A null string is allowed and leaves every setting to the registry or the defaults.
    if (params != nullptr && !ParseParams(params, &kv)) {
        SetLastReason("udp: malformed parameters \"" + Narrow(params) +
                      "\" (want \"local=HOST:PORT;remote=HOST:PORT\")");
        return false;
    }
    const Picked local = Pick(kv, "local", "udp", "Local", kDefaultLocal);
    const Picked remote = Pick(kv, "remote", "udp", "Remote", kDefaultRemote);
    const Picked accept = Pick(kv, "acceptfrom", "udp", "AcceptFrom", "remote");
    return CheckUdp(local, remote, accept, out, described);
}

bool ResolveHid(const wchar_t* params, HidSettings* out, SettingList* described) {
    // The plug-in path and report gap come from the registry or defaults alone, whatever params
    // say.
    std::string path = ReadTavrixValue("HID", "PlugIn");
    std::string pathOrigin = RegistryOrigin("HID", "PlugIn");
    if (path.empty()) {
        path = DefaultPlugInPath();
        pathOrigin = kDefault;
    }
    out->plugIn = path;
    Note(described, "PlugIn", path, pathOrigin);
    // gapMs starts at the default because ReadTavrixDword leaves it unchanged when the value is
    // missing or not a DWORD.
    uint32_t gapMs = kDefaultReportGapMs;
    const bool gapSet = ReadTavrixDword("HID", "ReportGapMs", &gapMs);
    out->reportGapMs = gapMs > kMaxReportGapMs ? kMaxReportGapMs : gapMs;
    Note(described, "ReportGapMs", std::to_string(out->reportGapMs),
         gapSet ? RegistryOrigin("HID", "ReportGapMs") : kDefault);
    const uint32_t suffix = PortSuffix(params);
    if (suffix != 0) {
        Picked own;
        if (!PickSuffixed("HID", "Params" + std::to_string(suffix), suffix, &own)) return false;
        // With a suffix the plug-in gets the registry's Params<N>, never the "port=N" text.
        out->params = Widen(own.value);
        out->paramsNull = false;
        Note(described, "Params", own.value, own.origin);
        return true;
    }
    if (params != nullptr) {
        // A non-null string goes to the plug-in as given, even when empty, and is not parsed here.
        out->params = params;
        out->paramsNull = false;
        Note(described, "Params", Narrow(params), kParameter);
        return true;
    }
    const std::string reg = ReadTavrixValue("HID", "Params");
    out->params = Widen(reg);
    // paramsNull is set only when no string was passed and the registry Params value is empty or
    // missing, which keeps that case apart from an empty string passed in.
    out->paramsNull = reg.empty();
    Note(described, "Params", reg, reg.empty() ? kDefault : RegistryOrigin("HID", "Params"));
    return true;
}

int32_t Describe(const wchar_t* type, const wchar_t* params, char* buffer, int32_t size) {
    try {
        // The buffer is emptied first so that it holds a terminated string on every error return.
        if (buffer != nullptr && size > 0) buffer[0] = '\0';
        if (type == nullptr) {
            SetLastReason("unknown type (null)");
            return -1;
        }
        const std::wstring t = type;
        SettingList lines;
        bool ok;
        // Each resolver fills a local settings object that is then dropped; only its lines are
        // printed.
        if (TypeIs(t, "COM")) {
            SerialSettings s;
            ok = ResolveSerial(params, &s, &lines);
        } else if (TypeIs(t, "udp")) {
            UdpSettings s;
            ok = ResolveUdp(params, &s, &lines);
        } else if (TypeIs(t, "HID")) {
            HidSettings s;
            ok = ResolveHid(params, &s, &lines);
        } else {
            SetLastReason("unknown type \"" + Narrow(t) + "\" (COM, udp or HID)");
            return -1;
        }
        // -1 means a null or unknown type or a thrown exception, and -2 means the resolver refused
        // the settings; the reason is set in both cases.
        if (!ok) return -2;
        std::string text;
        for (const SettingLine& l : lines) {
            // One line each, whatever a registry value holds.
            std::string value = l.value;
            for (char& c : value) {
                if (c == '\n' || c == '\r' || c == '\t') c = ' ';
            }
            // Gives lines such as "baud=9600\tparameter\n"; only values are cleaned, because names
            // and origins are built here.
            text += l.name + "=" + value + "\t" + l.origin + "\n";
        }
        if (buffer != nullptr && size > 0) {
            // Copies at most size − 1 bytes and always terminates. The return is the full length,
            // so a result of size or more means the text was cut and a larger buffer is needed.
            const size_t n = text.size() < static_cast<size_t>(size) - 1
                                 ? text.size()
                                 : static_cast<size_t>(size) - 1;
            std::memcpy(buffer, text.data(), n);
            buffer[n] = '\0';
        }
        return static_cast<int32_t>(text.size());
    } catch (...) {
        SetLastReason("out of memory");
        return -1;
    }
}

}  // namespace qds::tvx
