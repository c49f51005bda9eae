#include "trace/TraceSettings.h"

#include "platform/process.h"
#include "platform/registry.h"

namespace qds {

namespace {

constexpr size_t kPathBufferChars = 512;  // the query buffer: a longer value is not taken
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

// Characters of UTF-8 text: every byte that does not continue a sequence.
size_t CharCount(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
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
        // Read as UTF-16 on Windows and kept as UTF-8, so that a folder named outside the ANSI
        // code page works.
        std::string text;
        bool tooLong = false;
        if (plat::RegQueryText(key, "LogFileFullPath", kPathBufferChars, &text, nullptr,
                               &tooLong)) {
            const size_t chars = CharCount(text);
            if (chars < 4)
                s.pathNote = "LogFileFullPath is shorter than 4 characters and is ignored";
            else if (chars >= kPathFieldChars)
                s.pathNote = "LogFileFullPath does not fit a 260-character path and is ignored";
            else {
                s.path = text;
                s.pathFromRegistry = true;
            }
        } else if (tooLong) {
            s.pathNote = "LogFileFullPath is longer than 511 characters and is ignored";
        }
        int32_t configured = 0;
        uint32_t size = sizeof configured;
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
