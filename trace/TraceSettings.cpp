#include "trace/TraceSettings.h"

#include <cstring>

#include "platform/process.h"
#include "platform/registry.h"

namespace qds {

namespace {

constexpr size_t kPathBufferBytes = 512;  // the query buffer: a longer value is not taken
constexpr size_t kPathFieldChars = 260;   // the path field, its NUL included

// A 4-byte REG_DWORD, or false with *note saying what was there instead.
bool QueryCapDword(plat::RegHandle key, const char* name, uint32_t* out, std::string* note) {
    uint32_t value = 0;
    uint32_t size = sizeof value;
    uint32_t type = 0;
    if (!plat::RegQueryW(key, name, &value, &size, &type)) {
        if (size > sizeof value) *note += std::string(name) + " is not a DWORD and is ignored. ";
        return false;
    }
    if (type != plat::kRegDword || size != sizeof value) {
        *note += std::string(name) + " is not a DWORD and is ignored. ";
        return false;
    }
    *out = value;
    return true;
}

}  // namespace

std::string RotatedTraceFile(const std::string& path, uint32_t index) {
    return path + "." + std::to_string(index);
}

TraceSettings ResolveTraceSettings() {
    TraceSettings s;
    plat::RegHandle key = nullptr;
    if (plat::RegOpen(plat::RegRootLocalMachine(), kTraceKey, plat::RegView::View32, &key)) {
        s.keyFound = true;
        char buf[kPathBufferBytes];
        uint32_t size = sizeof buf;
        if (plat::RegQueryA(key, "LogFileFullPath", buf, &size, nullptr)) {
            // The value need not carry its NUL; the path is what precedes the first one.
            const size_t len = strnlen(buf, size);
            if (size < 5 || len < 4)
                s.pathNote = "LogFileFullPath is shorter than 4 characters and is ignored";
            else if (len >= kPathFieldChars)
                s.pathNote = "LogFileFullPath does not fit a 260-character path and is ignored";
            else {
                s.path.assign(buf, len);
                s.pathFromRegistry = true;
            }
        } else if (size > sizeof buf) {
            s.pathNote = "LogFileFullPath is longer than 511 characters and is ignored";
        }
        int32_t configured = 0;
        size = sizeof configured;
        // The type is not examined: whatever 4 bytes the value holds are the level.
        if (plat::RegQueryW(key, "LogLevel", &configured, &size, nullptr)) {
            s.level = configured;
            s.levelFromRegistry = true;
        }
        uint32_t value = 0;
        if (QueryCapDword(key, "LogMaxSizeKB", &value, &s.capNote)) {
            s.maxSizeKB = value;
            s.maxSizeFromRegistry = true;
        }
        if (QueryCapDword(key, "LogFiles", &value, &s.capNote)) {
            s.filesFromRegistry = true;
            if (value == 0) {
                s.capNote +=
                    "LogFiles 0 means the default, " + std::to_string(kDefaultTraceFiles) + ". ";
                value = kDefaultTraceFiles;
            } else if (value > kMaxTraceFiles) {
                s.capNote += "LogFiles is limited to " + std::to_string(kMaxTraceFiles) + ". ";
                value = kMaxTraceFiles;
            }
            s.files = value;
        }
        if (!s.capNote.empty()) s.capNote.pop_back();  // the last sentence's blank
        plat::RegClose(key);
    }
    if (!s.pathFromRegistry) {
        const std::string exe = plat::ExecutablePath();
        const size_t cut = exe.find_last_of(plat::PathSeparator());
        const std::string folder =
            cut == std::string::npos ? std::string() : exe.substr(0, cut + 1);
        s.path = folder + kTraceDefaultName;
    }
    return s;
}

}  // namespace qds
