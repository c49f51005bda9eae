// kolvex-doctor: what a technician needs to see on a POS terminal, in one program.
#pragma once

#include <string>
#include <vector>

#include "tools/doctor/Framework.h"

namespace qds::doctor {

// Exit codes, for scripts; --help lists them.
enum ExitCode : int {
    kExitOk = 0,
    kExitUsage = 2,        // the command line is wrong
    kExitConfig = 3,       // a configuration problem was found
    kExitOpenFailed = 4,   // tvx_open gave no channel
    kExitNoScans = 5,      // listen heard no scan in its time
    kExitNoFramework = 6,  // the framework library (Tavrix) could not be loaded
};

// What a report found: problems (exit code 3) and warnings (worth a look, no failure).
struct Findings {
    std::vector<std::string> problems;
    std::vector<std::string> warnings;
};

// Prints the configuration as the libraries resolve it, with where each value came from.
Findings ReportConfig(CFramework& fw);

// Prints the serial ports (with who holds them) and, withUdp, the UDP settings.
Findings ReportPorts(CFramework& fw, bool withUdp);

// Prints the attached HID-POS devices with their serial numbers, the parameter that selects
// each, and which one the parameter string selects (the configured Params when params is null).
void ReportHid(CFramework& fw, const wchar_t* params);

// Prints a section heading.
void Heading(const char* title);

// A trace file at least this large is worth a warning (about 12000 scans at LogLevel 5).
constexpr unsigned long long kLargeTraceBytes = 50ull * 1024 * 1024;

}  // namespace qds::doctor
