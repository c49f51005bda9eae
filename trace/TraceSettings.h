// The trace's configuration as the library resolves it, in one place: CTraceLog configures
// itself from it, and kolvex-doctor shows it, so that the two can never disagree.
//
// Registry key HKEY_LOCAL_MACHINE\SOFTWARE\ScannerConfig\JposScanner, always in the 32-bit
// view:
//   LogFileFullPath  the trace file (a full path with the file name); default "Jposlog.log"
//                    in the folder of the host process's executable
//   LogLevel         lines up to this level are written; default 0 (nothing)
//   LogMaxSizeKB     optional size cap in KB (REG_DWORD); 0 or missing: no cap, the file
//                    grows as it always did
//   LogFiles         with a cap: how many files are kept, the current one included
//                    (REG_DWORD, 1 to kMaxTraceFiles; default kDefaultTraceFiles)
// With a cap, a line that takes the file past it rotates: PATH.1 becomes PATH.2 and so on,
// PATH becomes PATH.1, the oldest beyond the count is deleted, and the next line starts PATH
// anew.
#pragma once

#include <cstdint>
#include <string>

namespace qds {

constexpr const char* kTraceKey = "SOFTWARE\\ScannerConfig\\JposScanner";
constexpr const char* kTraceDefaultName = "Jposlog.log";
constexpr uint32_t kDefaultTraceFiles = 2;
constexpr uint32_t kMaxTraceFiles = 100;

struct TraceSettings {
    bool keyFound = false;  // the key opened

    int32_t level = 0;
    bool levelFromRegistry = false;

    std::string path;               // UTF-8
    bool pathFromRegistry = false;  // else the default beside the executable
    std::string pathNote;           // why a LogFileFullPath present was not taken

    uint32_t maxSizeKB = 0;  // 0: no cap
    bool maxSizeFromRegistry = false;
    uint32_t files = kDefaultTraceFiles;  // meaningful with a cap only
    bool filesFromRegistry = false;
    std::string capNote;  // why a LogMaxSizeKB or LogFiles present was not taken as it is

    uint64_t MaxBytes() const { return static_cast<uint64_t>(maxSizeKB) * 1024u; }
};

// Reads the registry now (CTraceLog does so once, when it is created).
TraceSettings ResolveTraceSettings();

// Name of the index-th older file of a capped trace: "PATH.1", "PATH.2", ...
std::string RotatedTraceFile(const std::string& path, uint32_t index);

}  // namespace qds
