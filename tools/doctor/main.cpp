// kolvex-doctor: shows a technician what the scanner stack sees on this machine.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tavrix/Params.h"
#include "tools/doctor/Doctor.h"
#include "tools/doctor/Framework.h"
#include "trace/TraceLog.h"

namespace {

using namespace qds::doctor;

// Usage prints this text whole. The options and commands it names are the ones main parses and
// checks, and the argument counts it shows are the ones main enforces, so the two must change
// together.
const char kUsage[] =
    "kolvex-doctor: what the Kolvex scanner stack sees on this machine\n"
    "\n"
    "usage: kolvex-doctor [OPTIONS] [COMMAND]\n"
    "  (no command)                the configuration, the serial ports and the HID-POS devices\n"
    "  config                      the configuration and where each value comes from\n"
    "  ports                       serial ports (and whether a program holds them), UDP settings\n"
    "  hid [PARAMS]                attached HID-POS scanners and which one PARAMS (e.g. id=0)\n"
    "                              or the configured Params select\n"
    "  open TYPE PARAMS            open a channel through Tavrix (TYPE COM, udp or HID; PARAMS\n"
    "                              e.g. \"com=7;baud=9600\", or - for none) and say why it fails\n"
    "  listen TYPE PARAMS SECONDS  open a channel and print each chunk received and each scan\n"
    "                              as the service delivers it, for SECONDS seconds; then whether\n"
    "                              every label ended with the same CR, CR LF or TAB, and the\n"
    "                              setting that hands such labels over at once\n"
    "                              (listen sends nothing to the scanner)\n"
    "options:\n"
    "  --type N    device type 1 to 4 for listen's framing and decoding (default 3)\n"
    "  --decode N  listen: DecodeData 0 or 1, as the application sets it (default 0, as the\n"
    "              service's)\n"
    "  --count N   listen: stop after N scans\n"
    "  --lib DIR   the folder of the Tavrix library (default: beside kolvex-doctor, or ../lib)\n"
    "  --help      this text\n"
    "exit codes:\n"
    "  0  done; no problem found (listen: at least one scan)\n"
    "  2  wrong command line\n"
    "  3  configuration problem (listed at the end of the report)\n"
    "  4  open failed (the reason is printed)\n"
    "  5  listen received no scan\n"
    "  6  the Tavrix library could not be loaded (every command but --help needs it)\n";

// With no reason (the --help path) the text goes to stdout with success. Otherwise the reason and
// the text go to stderr, and the return is kExitUsage.
int Usage(const char* why) {
    if (why != nullptr) std::fprintf(stderr, "kolvex-doctor: %s\n\n", why);
    std::fputs(kUsage, why != nullptr ? stderr : stdout);
    return why != nullptr ? kExitUsage : kExitOk;
}

// Rejects an empty string (end == text), trailing characters ("12x" stops at 'x') and values
// outside [low, high]. An overflowing value comes back from strtol as LONG_MAX and so fails the
// range check too. *out changes only on success.
bool ParseInt(const char* text, int low, int high, int* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high) return false;
    *out = static_cast<int>(v);
    return true;
}

// Warnings are printed before problems, and warnings alone still give kExitOk. Only a non-empty
// problem list yields kExitConfig.
int Finish(const Findings& found) {
    qds::doctor::Heading("Result");
    for (const std::string& w : found.warnings) std::printf("  WARNING: %s\n", w.c_str());
    if (found.problems.empty()) {
        std::printf("  no configuration problem found\n");
        return kExitOk;
    }
    for (const std::string& p : found.problems) std::printf("  PROBLEM: %s\n", p.c_str());
    return kExitConfig;
}

// Findings are appended in report order, so Finish lists them in the order the reports ran.
void Add(Findings* to, const Findings& from) {
    to->problems.insert(to->problems.end(), from.problems.begin(), from.problems.end());
    to->warnings.insert(to->warnings.end(), from.warnings.begin(), from.warnings.end());
}

}  // namespace

// Options may stand anywhere among the words. Every other word, "-" included, becomes a positional
// argument.
int main(int argc, char** argv) {
    std::vector<std::string> args;
    std::string libDir;
    ListenOptions listen;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        // --help wins at once, even after words that would fail the checks below.
        if (a == "--help" || a == "-h") return Usage(nullptr);
        if (a == "--lib" && hasValue) {
            libDir = argv[++i];
        } else if (a == "--type" && hasValue) {
            if (!ParseInt(argv[++i], 1, 4, &listen.devType)) return Usage("--type takes 1 to 4");
        } else if (a == "--decode" && hasValue) {
            if (!ParseInt(argv[++i], 0, 1, &listen.decodeData))
                return Usage("--decode takes 0 or 1");
        } else if (a == "--count" && hasValue) {
            if (!ParseInt(argv[++i], 1, 1000000, &listen.maxScans))
                return Usage("--count takes a number");
        } else if (a.compare(0, 2, "--") == 0) {
            return Usage(("unknown option " + a).c_str());
        } else {
            args.push_back(a);
        }
    }
    // An empty command means the full report: config, ports and hid.
    const std::string cmd = args.empty() ? std::string() : args[0];

    // The command line is checked in full before anything is loaded.
    if (!cmd.empty() && cmd != "config" && cmd != "ports" && cmd != "hid" && cmd != "open" &&
        cmd != "listen") {
        return Usage(("unknown command " + cmd).c_str());
    }
    // args includes the command word, so "open TYPE PARAMS" is 3 words and "listen TYPE PARAMS
    // SECONDS" is 4.
    if ((cmd.empty() || cmd == "config" || cmd == "ports") && args.size() > 1)
        return Usage("too many arguments");
    if (cmd == "hid" && args.size() > 2) return Usage("hid takes at most PARAMS");
    if (cmd == "open" && args.size() != 3) return Usage("open: wrong number of arguments");
    if (cmd == "listen") {
        if (args.size() != 4) return Usage("listen: wrong number of arguments");
        // The 86400 limit keeps ListenCommand's seconds * 1000 within uint32: at most 86,400,000.
        if (!ParseInt(args[3].c_str(), 1, 86400, &listen.seconds))
            return Usage("listen: SECONDS must be 1 to 86400");
    }

    // Kolvex's trace stays untouched by the doctor's own service objects.
    qds::CTraceLog::Instance().ConfigureForTests(0, std::string());

    CFramework fw;
    std::string why;
    // A failed load is not fatal yet. The reports still run without the library, and only open and
    // listen stop here.
    const bool loaded = fw.Load(libDir, &why);
    const std::string notLoaded = "the Tavrix library could not be loaded: " + why;

    if (cmd == "open" || cmd == "listen") {
        if (!loaded) {
            std::printf("%s\n", notLoaded.c_str());
            return kExitNoFramework;
        }
        // "-" asks for null parameters, so a literal "-" cannot be passed as PARAMS.
        const bool nullParams = args[2] == "-";
        if (cmd == "open") return OpenCommand(fw, args[1], args[2], nullParams);
        return ListenCommand(fw, args[1], args[2], nullParams, listen);
    }

    // The reports show what they can without the framework, and end with exit code 6 then:
    // what the framework would resolve is missing from them.
    std::printf("kolvex-doctor, framework %s\n",
                loaded ? fw.Path().c_str() : ("not loaded: " + why).c_str());
    Findings found;
    if (cmd.empty() || cmd == "config") Add(&found, ReportConfig(fw));
    if (cmd.empty() || cmd == "ports") Add(&found, ReportPorts(fw, cmd == "ports"));
    if (cmd.empty() || cmd == "hid") {
        // params must outlive ReportHid, because only its c_str pointer is passed. With no PARAMS
        // argument the pointer is null.
        const std::wstring params = args.size() == 2 ? qds::tvx::Widen(args[1]) : std::wstring();
        ReportHid(fw, args.size() == 2 ? params.c_str() : nullptr);
    }
    // Here Finish's return is ignored. The missing library is added as a problem and exit code 6
    // is returned, even when the reports found nothing else.
    if (!loaded) {
        found.problems.push_back(notLoaded);
        Finish(found);
        return kExitNoFramework;
    }
    // hid alone ends without the Result section, and its findings are never collected.
    if (cmd == "hid") return kExitOk;
    return Finish(found);
}
