// The configuration as Kolvex and Tavrix read it, with where each value came from; the serial
// ports, the UDP settings and the attached HID-POS devices.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hid_plugin/HidDiscovery.h"
#include "platform/diagnose.h"
#include "platform/dynlib.h"
#include "platform/hid_device.h"
#include "platform/registry.h"
#include "platform/serial.h"
#include "platform/text.h"
#include "platform/udp.h"
#include "service/ScannerCtrl.h"
#include "tavrix/Params.h"
#include "tools/doctor/Doctor.h"
#include "trace/TraceLog.h"
#include "trace/TraceSettings.h"

namespace qds::doctor {

namespace {

// Prints the doctor's configuration reports, each value with where it came from: the trace
// settings, Tavrix's settings for the COM, UDP and HID channels, the system's serial ports with
// their state, and the attached HID-POS scanners. Each report opens sections with Heading, prints
// values through Line, and collects problems and warnings into a Findings that it returns.
// ReportConfig runs the source, trace, COM, UDP and HID checks in that order, and ReportPorts and
// ReportHid are separate entry points. SurveyCom asks Tavrix about one port at a time and backs
// both ReportCom and MappedComPaths, so each of them runs the whole search again.
void Line(const char* name, const std::string& value, const std::string& origin) {
    std::printf("  %-18s %s\n  %-18s   from %s\n", name, value.c_str(), "", origin.c_str());
}

// Builds the origin text for a trace value: the registry key and value name when it came from
// there, otherwise "default" plus the note. For example, fromRegistry false with an empty note
// gives "default: no such value".
std::string TraceOrigin(bool fromRegistry, const char* value, const std::string& note) {
    if (fromRegistry)
        return std::string("registry HKLM\\") + kTraceKey + " \"" + value + "\" (32-bit view)";
    return "default" + (note.empty() ? std::string(": no such value") : ": " + note);
}

// What a trace left running costs: a level that writes every step, a file that has grown.
void WarnAboutTrace(const TraceSettings& t, Findings* found) {
    // Only levels at or above level::debug are warned about; lower levels print without comment.
    if (t.level >= level::debug) {
        found->warnings.push_back("LogLevel is " + std::to_string(t.level) +
                                  ": the trace writes about 50 lines a scan; set it to 0 "
                                  "(or at most 4) once the fault is found");
    }
    // Uses the error_code overload so that a trace file that does not exist yet adds no warning
    // and throws nothing.
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(t.path, ec);
    // The size is shown in whole megabytes, rounded down, so a file of 52,953,088 bytes (50.5 MB)
    // reads "50 MB". The text differs for a file with no cap (maxSizeKB 0) and a file that has
    // outgrown its cap.
    if (!ec && size >= kLargeTraceBytes) {
        found->warnings.push_back(
            "the trace file " + t.path + " holds " + std::to_string(size / (1024 * 1024)) + " MB" +
            (t.maxSizeKB == 0 ? std::string(": nothing trims it; set LogMaxSizeKB or rotate it")
                              : std::string(", more than its cap: it does not rotate")));
    }
}

// Prints LogLevel, the path, the size cap and the file count, then checks the folder, then warns
// about level and size, and last reads Suffix from a live service object.
void ReportTrace(Findings* found) {
    Heading("Trace log (Kolvex; read once when a program loads it)");
    // Resolved by the very function the trace configures itself with.
    const TraceSettings t = ResolveTraceSettings();
    // A level that is not in the registry is marked as writing nothing, whatever number the
    // resolver returned.
    Line("LogLevel",
         t.levelFromRegistry ? std::to_string(t.level)
                             : std::to_string(t.level) + " (nothing is written)",
         TraceOrigin(t.levelFromRegistry, "LogLevel", std::string()));
    if (t.pathFromRegistry) {
        Line("LogFileFullPath", t.path, TraceOrigin(true, "LogFileFullPath", std::string()));
    } else {
        Line("LogFileFullPath", t.path + " (for Java: the folder of the java launcher)",
             TraceOrigin(false, "LogFileFullPath", t.pathNote) +
                 "; the folder of the program that loads Kolvex");
    }
    // LogFiles and the cap note are shown only when a cap is set, since with no cap the note
    // becomes the origin of LogMaxSizeKB.
    if (t.maxSizeKB == 0) {
        Line("LogMaxSizeKB", "0 (no cap: the file grows without end)",
             TraceOrigin(t.maxSizeFromRegistry, "LogMaxSizeKB", t.capNote));
    } else {
        Line("LogMaxSizeKB", std::to_string(t.maxSizeKB),
             TraceOrigin(t.maxSizeFromRegistry, "LogMaxSizeKB", std::string()));
        Line("LogFiles", std::to_string(t.files),
             TraceOrigin(t.filesFromRegistry, "LogFiles", std::string()));
        if (!t.capNote.empty()) std::printf("  %-18s   note: %s\n", "", t.capNote.c_str());
    }
    // The folder matters only when something is written. A bare file name has an empty parent and
    // is not checked.
    if (t.level > 0) {
        const std::filesystem::path folder = std::filesystem::path(t.path).parent_path();
        std::error_code ec;
        if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
            found->problems.push_back("the trace folder " + folder.string() +
                                      " does not exist: create it, or no line is written");
        }
    }
    WarnAboutTrace(t, found);

    // Suffix as Kolvex's service object reads it when it opens.
    OPOS::CScannerCtrl ctrl;
    // Opening is what makes the service object read its configuration. m_bSuffix is read before
    // Close, and the control is closed right after.
    ctrl.Open(OPOS::DEV_TYPE3, OPOS::COMM_SERIAL, 1, false);
    const int suffix = ctrl.m_bSuffix.load();
    ctrl.Close();
    Line("Suffix", suffix != 0 ? "1 (the barcode suffix is switched on at ClaimDevice)" : "0",
         "Kolvex's service object, as it reads it when opened");
}

void Line(const Setting& s) {
    Line(s.name.c_str(), s.value, s.origin);
}

// One of Tavrix's channel types as Tavrix itself resolves it; false when it could not say.
// Settings Tavrix refuses (a channel of this type would not open) are a problem.
bool ReportTavrixType(CFramework& fw, const char* title, const char* type,
                      std::vector<Setting>* settings, Findings* found) {
    Heading(title);
    std::string why;
    int32_t answer = 0;
    // A false result with answer below -1 means Tavrix rejected the settings, which is a problem.
    // An answer of -1 or more only means it could not describe them, so that case prints a note
    // and adds no finding.
    if (!fw.Describe(type, nullptr, settings, &why, &answer)) {
        std::printf("  not shown: %s\n", why.c_str());
        if (answer < -1)
            found->problems.push_back("Tavrix refuses the " + std::string(type) +
                                      " settings: " + why);
        return false;
    }
    // The settings are printed in the order Tavrix returns them, and are left in *settings for the
    // caller to search.
    for (const Setting& s : *settings) Line(s);
    if (settings->empty()) std::printf("  (Tavrix reports no settings)\n");
    return true;
}

// The baud rate Kolvex's ClaimDevice asks for; the serial defaults (the frame gap) depend on it.
constexpr int kKolvexBaud = 9600;
// Where the search for mapped ports gives up should Tavrix take any port number.
constexpr uint32_t kPortSearchLimit = 4096;

// For example, port 3 gives L"com=3;baud=9600", the same string Kolvex opens the port with.
std::wstring ComParams(uint32_t port) {
    return L"com=" + std::to_wstring(port) + L";baud=" + std::to_wstring(kKolvexBaud);
}

// Each serial port as Tavrix resolves it for Kolvex ("com=N;baud=9600"), asked port by port
// until Tavrix says the number is out of range. Those whose path comes from the registry are
// the mapped ones.
struct ComSurvey {
    // Stays false only when no port got a description or a refusal before the search gave up.
    bool described = false;  // Tavrix answered at all
    std::string why;         // else why not
    // Each mapped port number with all its settings, in rising port order.
    std::vector<std::pair<uint32_t, std::vector<Setting>>> mapped;
    std::vector<Setting> first;  // COM1's, to show the settings of a port nobody mapped
    // One full refusal message for each distinct refusal, after the port name is replaced by COMn.
    std::vector<std::string> refusals;
};

ComSurvey SurveyCom(CFramework& fw) {
    ComSurvey survey;
    std::vector<std::string> seen;
    // The search stops at Tavrix's "out of range" answer, or at kPortSearchLimit if that answer
    // never comes.
    for (uint32_t port = 1; port <= kPortSearchLimit; ++port) {
        const std::wstring params = ComParams(port);
        const std::string name = "COM" + std::to_string(port);
        std::vector<Setting> settings;
        std::string why;
        int32_t answer = 0;
        if (!fw.Describe("COM", params.c_str(), &settings, &why, &answer)) {
            // An answer of -1 or more ends the whole survey and returns its reason, even after
            // earlier ports were described.
            if (answer >= -1) {  // no description at all, or no "COM"
                survey.why = why;
                return survey;
            }
            survey.described = true;
            // "Out of range" is the normal end of the search, not a refusal.
            if (why.find("out of range") != std::string::npos) break;
            // A value meant for every port is refused for each: said once.
            std::string general = why;
            // Only the first mention of the port name is replaced. For example, "COM7: bad parity"
            // and "COM8: bad parity" both become "COMn: bad parity" and are kept once.
            const size_t at = general.find(name);
            if (at != std::string::npos) general.replace(at, name.size(), "COMn");
            if (std::find(seen.begin(), seen.end(), general) == seen.end()) {
                seen.push_back(general);
                survey.refusals.push_back(why);
            }
            continue;
        }
        survey.described = true;
        if (port == 1) survey.first = settings;
        // The setting named after the port holds its path, and an origin starting with "registry"
        // is what makes the port count as mapped.
        const Setting* path = FindSetting(settings, name);
        if (path != nullptr && path->origin.compare(0, 8, "registry") == 0)
            survey.mapped.emplace_back(port, settings);
    }
    return survey;
}

void ReportCom(CFramework& fw, Findings* found) {
    Heading("Serial (\"COM\", as Kolvex opens it: com=N;baud=9600)");
    const ComSurvey survey = SurveyCom(fw);
    // When the survey failed, its reason is printed and no refusals are reported.
    if (!survey.described) {
        std::printf("  not shown: %s\n", survey.why.c_str());
        return;
    }
    for (const std::string& why : survey.refusals)
        found->problems.push_back("Tavrix refuses a serial port: " + why);
    // Prints a port's settings but leaves out com and baud, which are the parameters of the query.
    auto show = [](const std::vector<Setting>& settings) {
        for (const Setting& s : settings) {
            // com and baud are the parameters asked with.
            if (s.name == "com" || s.name == "baud") continue;
            Line(s);
        }
    };
    for (const auto& port : survey.mapped) show(port.second);
    // When no port is mapped, COM1's settings stand in. If COM1 itself was refused, first is empty
    // and nothing follows the note.
    if (survey.mapped.empty()) {
        std::printf("  no port mapped in the registry; COM1 for example:\n");
        show(survey.first);
    }
}

// Returns the registry paths of the mapped ports. why is set only when Tavrix gave no description,
// so an empty why together with an empty list means nothing is mapped.
std::vector<std::string> MappedComPaths(CFramework& fw, std::string* why) {
    std::vector<std::string> paths;
    const ComSurvey survey = SurveyCom(fw);
    if (!survey.described) *why = survey.why;
    for (const auto& port : survey.mapped) {
        const Setting* path = FindSetting(port.second, "COM" + std::to_string(port.first));
        if (path != nullptr) paths.push_back(path->value);
    }
    return paths;
}

void ReportUdp(CFramework& fw, Findings* found) {
    std::vector<Setting> udp;
    if (!ReportTavrixType(fw, "UDP (\"udp\"; parameters local=...;remote=... take precedence)",
                          "udp", &udp, found)) {
        return;
    }
    const Setting* local = FindSetting(udp, "Local");
    const Setting* remote = FindSetting(udp, "Remote");
    // A bind test needs both addresses; without them the settings printed above are all that is
    // shown.
    if (local == nullptr || remote == nullptr) return;
    plat::CUdpSocket probe;
    // The probe socket is closed at once so that the doctor does not hold the port another program
    // needs.
    if (probe.Open(local->value, remote->value)) {
        std::printf("  %-18s %s can be bound now\n", "", local->value.c_str());
        probe.Close();
    } else {
        std::printf("  %-18s %s cannot be bound now: %s\n", "", local->value.c_str(),
                    probe.OpenErrorText().c_str());
    }
}

void ReportHidConfig(CFramework& fw, Findings* found) {
    std::vector<Setting> hid;
    if (!ReportTavrixType(fw, "HID (\"HID\")", "HID", &hid, found)) return;
    const Setting* plugIn = FindSetting(hid, "PlugIn");
    // With no plug-in configured there is nothing to load. If it loads, it is freed straight away,
    // since only the load itself is being tested.
    if (plugIn == nullptr || plugIn->value.empty()) return;
    plat::LibHandle lib = plat::LoadLib(plugIn->value.c_str());
    if (lib == nullptr) {
        found->problems.push_back("the HID plug-in " + plugIn->value +
                                  " does not load: " + plat::LastLoadError());
    } else {
        plat::FreeLib(lib);
    }
}

const char* StateText(plat::PortState s) {
    switch (s) {
        case plat::PortState::Free:
            return "free";
        case plat::PortState::InUse:
            return "IN USE by another program";
        case plat::PortState::NoAccess:
            return "no access for this user";
        case plat::PortState::Missing:
            return "missing";
        case plat::PortState::NoHardware:
            return "no port behind the node";
        case plat::PortState::Failed:
            return "cannot be opened";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

}  // namespace

void Heading(const char* title) {
    std::printf("\n== %s\n", title);
}

Findings ReportConfig(CFramework& fw) {
    Findings found;
    std::string sourceProblem;
    Heading("Configuration source");
    std::printf("  %s\n", plat::RegistrySource(&sourceProblem).c_str());
    // A problem with the source is recorded, but the reports below still run.
    if (!sourceProblem.empty()) found.problems.push_back(sourceProblem);
    ReportTrace(&found);
    ReportCom(fw, &found);
    ReportUdp(fw, &found);
    ReportHidConfig(fw, &found);
    return found;
}

// found holds only what ReportUdp adds, because port states are printed, not recorded as findings.
Findings ReportPorts(CFramework& fw, bool withUdp) {
    Findings found;
    if (withUdp) ReportUdp(fw, &found);
    Heading("Serial ports");
    std::vector<std::string> paths = plat::ListSerialPorts();
    // Mapped ports that the system's list does not name (pseudo-terminals, links).
    std::string why;
    // Mapped paths that the system list lacks are appended. Matching is by exact string, so the
    // same port written another way shows twice.
    for (const std::string& mapped : MappedComPaths(fw, &why)) {
        if (std::find(paths.begin(), paths.end(), mapped) == paths.end()) paths.push_back(mapped);
    }
    if (!why.empty())
        std::printf("  (ports mapped in the configuration not shown: %s)\n", why.c_str());
    int silent = 0;
    for (const std::string& path : paths) {
        std::string detail;
        const plat::PortState st = plat::ProbeSerialPort(path, &detail);
        // Nodes with no hardware behind them are only counted, so the list stays short.
        if (st == plat::PortState::NoHardware) {
            ++silent;
            continue;
        }
        std::printf("  %-24s %s%s%s\n", path.c_str(), StateText(st), detail.empty() ? "" : ": ",
                    detail.c_str());
    }
    if (silent > 0) std::printf("  (%d more nodes with no port behind them)\n", silent);
    // paths is the merged list, so "none found" means neither the system nor the configuration
    // names a port.
    if (paths.empty()) std::printf("  none found\n");
    return found;
}

void ReportHid(CFramework& fw, const wchar_t* params) {
    Heading("HID-POS devices");
    // The list, the serial numbers and the choice are the plug-in's own code.
    const std::vector<hid::HidPosScanner> listed = hid::ListHidPosScanners();
    std::wstring configured;
    const wchar_t* used = params;
    std::string usedFrom = "the command line";
    // The order of precedence is the command-line params, then a non-empty configured Params, then
    // null, which lets ChooseScanner use its default.
    if (used == nullptr) {
        // The Params the HID channel would be opened with, as Tavrix resolves them.
        std::vector<Setting> hidSettings;
        std::string why;
        if (fw.Describe("HID", nullptr, &hidSettings, &why)) {
            const Setting* p = FindSetting(hidSettings, "Params");
            if (p != nullptr && !p->value.empty()) {
                configured = tvx::Widen(p->value);
                used = configured.c_str();
                usedFrom = "Params (" + p->origin + ")";
            }
        } else {
            std::printf("  (the configured Params not known: %s)\n", why.c_str());
        }
    }
    std::wstring failure;
    // -1 when the list is empty; otherwise the plug-in's own choice, with failure holding its
    // reason when nothing matches.
    const int chosen = listed.empty() ? -1 : hid::ChooseScanner(used, listed, &failure);
    for (size_t i = 0; i < listed.size(); ++i) {
        const std::string path = tvx::Narrow(listed[i].path);
        unsigned vid = 0, pid = 0;
        // Matches only lowercase "vid_" and "pid_" followed by four hex digits, so "vid_046d"
        // gives 0x046d. A path without them prints 0000.
        const size_t at = path.find("vid_");
        const size_t pt = path.find("pid_");
        if (at != std::string::npos)
            vid = static_cast<unsigned>(std::strtoul(path.substr(at + 4, 4).c_str(), nullptr, 16));
        if (pt != std::string::npos)
            pid = static_cast<unsigned>(std::strtoul(path.substr(pt + 4, 4).c_str(), nullptr, 16));
        const std::string serial = tvx::Narrow(listed[i].serial);
        std::printf("  id=%-2d vendor %04x product %04x  %s%s\n", static_cast<int>(i), vid, pid,
                    path.c_str(), static_cast<int>(i) == chosen ? "   <- selected" : "");
        std::printf(
            "        serial number %s\n",
            serial.empty() ? "(none: the device or the system gives none)" : serial.c_str());
        std::printf(
            "        selected by %s (stable; id=%d is its place in this list, which "
            "changes when scanners come or go)\n",
            tvx::Narrow(hid::SelectingParam(listed, i)).c_str(), static_cast<int>(i));
    }
    if (listed.empty()) {
        std::printf("  none found\n");
    } else {
        // The temporary string built for the failure case lives until the end of this full
        // expression, so its c_str() is still valid while printf runs.
        std::printf(
            "  selection by %s: %s\n",
            used == nullptr ? "default (no serial, path or id: the last one)" : usedFrom.c_str(),
            chosen >= 0 ? "see the arrow"
            : failure.empty()
                ? "nothing matches: the HID channel does not open"
                : ("nothing matches (" + tvx::Narrow(failure) + "): the HID channel does not open")
                      .c_str());
    }
}

}  // namespace qds::doctor
