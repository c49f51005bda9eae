#include "trace/TraceLog.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/time.h"

namespace qds {

std::atomic<int32_t> g_nTraceDepth{0};

namespace {
constexpr const char* kLevelNames[] = {"[OFF]    ", "[Fatal]  ", "[Error]  ", "[Warn]   ",
                                       "[INFO]   ", "[DEBUG]  ", "[Detail] "};
constexpr const char* kUnknownLevel = "[UnKnow] ";
// Rotating takes a few renames; a holder that takes longer than this hangs.
constexpr uint32_t kRotateLockWaitMs = 1000;
}  // namespace

CTraceLog& CTraceLog::Instance() {
    static CTraceLog s_log;  // created once even under concurrent first calls
    return s_log;
}

CTraceLog::CTraceLog() {
    try {
        LoadConfig();
    } catch (...) {
        // Out of memory while configuring: nothing is ever written.
        m_level = level::off;
    }
}

const char* CTraceLog::LevelName(int32_t value) {
    if (value >= level::off && value <= level::detail) return kLevelNames[value];
    return kUnknownLevel;
}

void CTraceLog::LoadConfig() {
    m_level = level::off;
    const TraceSettings s = ResolveTraceSettings();
    m_path = s.path;
    m_maxBytes = s.MaxBytes();
    m_files = s.files;
    m_level = s.level;
}

void CTraceLog::ConfigureForTests(int32_t level, const std::string& path) {
    plat::CLock lock(m_cs);
    m_path = path;
    m_level = level;
}

void CTraceLog::ConfigureForTests(const TraceSettings& settings) {
    plat::CLock lock(m_cs);
    m_path = settings.path;
    m_maxBytes = settings.MaxBytes();
    m_files = settings.files < 1                ? 1
              : settings.files > kMaxTraceFiles ? kMaxTraceFiles
                                                : settings.files;
    m_level = settings.level;
}

// Called with m_cs held. Other processes may write and rotate the same file: the lock file
// lets one rotate at a time, and the size is looked at again under it, so a file that another
// process has just rotated is not rotated a second time (which would push a whole file of
// lines out). The full file is renamed away first, so that it stops growing at once; writers
// that opened it before finish their line in it. A holder that hangs costs the wait, and the
// next line tries again.
void CTraceLog::RotateIfStillOver() {
    plat::CFileLock lock;
    if (!lock.Lock((m_path + ".lock").c_str(), kRotateLockWaitMs)) return;
    uint64_t now = 0;
    if (!plat::FileSizeOf(m_path.c_str(), &now) || now <= m_maxBytes) return;
    const std::string full = m_path + ".rotating";
    if (!plat::RenameFileReplacing(m_path.c_str(), full.c_str())) return;
    // PATH.(n-1) -> PATH.n ... PATH.1 -> PATH.2, the full one -> PATH.1; the one beyond the
    // count goes.
    for (uint32_t i = m_files; i >= 2; --i)
        plat::RenameFileReplacing(RotatedTraceFile(m_path, i - 1).c_str(),
                                  RotatedTraceFile(m_path, i).c_str());
    plat::RenameFileReplacing(full.c_str(), RotatedTraceFile(m_path, 1).c_str());
    plat::RemoveFileIfPresent(RotatedTraceFile(m_path, m_files).c_str());
}

void CTraceLog::Write(int32_t level, const char* format, ...) {
    if (level > m_level.load(std::memory_order_relaxed)) return;
    va_list args;
    va_start(args, format);
    WriteV(level, format, args);
    va_end(args);
}

void CTraceLog::WriteV(int32_t level, const char* format, va_list args) {
    if (level > m_level.load(std::memory_order_relaxed) || format == nullptr) return;
    try {
        plat::CLock lock(m_cs);
        const plat::LocalTimeMs t = plat::LocalTimeNow();
        char prefix[64];
        std::snprintf(prefix, sizeof prefix, "%04u/%02u/%02u %02u:%02u:%02u.%03u %04X ", t.year,
                      t.month, t.day, t.hour, t.minute, t.second, t.milliseconds,
                      plat::CurrentThreadId());

        std::string message;
        char small[256];
        va_list copy;
        va_copy(copy, args);
        const int n = std::vsnprintf(small, sizeof small, format, copy);
        va_end(copy);
        if (n < 0) return;
        if (static_cast<size_t>(n) < sizeof small) {
            message.assign(small, static_cast<size_t>(n));
        } else {
            std::vector<char> big(static_cast<size_t>(n) + 1);
            std::vsnprintf(big.data(), big.size(), format, args);
            message.assign(big.data(), static_cast<size_t>(n));
        }

        // The whole line is formatted first and appended with one write, so lines of
        // several threads or processes sharing the file never interleave. Every line feed
        // becomes the platform's text line ending, as a text-mode stream would write it.
        const char* eol = plat::TextLineEnd();
        std::string line;
        line.reserve(std::strlen(prefix) + 9 + message.size() + 4);
        line += prefix;
        line += LevelName(level);
        if (const char* tag = CTraceTag::Current()) {
            line += '[';
            line += tag;
            line += "] ";
        }
        if (std::strcmp(eol, "\n") == 0) {
            line += message;
        } else {
            for (char c : message) {
                if (c == '\n')
                    line += eol;
                else
                    line += c;
            }
        }
        line += eol;
        // Without a cap the size is not even asked for: the line costs what it always did.
        uint64_t size = 0;
        const bool capped = m_maxBytes > 0;
        if (plat::AppendToFile(m_path.c_str(), line.data(), line.size(),
                               capped ? &size : nullptr) &&
            capped && size > m_maxBytes)
            RotateIfStillOver();
        // A line that could not be written is dropped.
    } catch (...) {
        // Out of memory: the line is dropped; the log never fails its caller.
    }
}

namespace {
thread_local const char* t_traceTag = nullptr;
}  // namespace

CTraceTag::CTraceTag(std::string tag) : m_tag(std::move(tag)), m_previous(t_traceTag) {
    t_traceTag = m_tag.empty() ? nullptr : m_tag.c_str();
}

CTraceTag::~CTraceTag() {
    t_traceTag = m_previous;
}

const char* CTraceTag::Current() {
    return t_traceTag;
}

CTraceScope::CTraceScope(const char* name) : m_name(name) {
    const int32_t depth = ++g_nTraceDepth;
    if (m_name)
        CTraceLog::Instance().Write(level::debug, "%*s%s [Enter] {", 2 * (depth - 1), "", m_name);
}

CTraceScope::CTraceScope(const char* name, int32_t value) : m_name(name) {
    const int32_t depth = ++g_nTraceDepth;
    if (m_name)
        CTraceLog::Instance().Write(level::debug, "%*s%s value:%d [Enter] {", 2 * (depth - 1), "",
                                    m_name, value);
}

CTraceScope::~CTraceScope() {
    if (m_name)
        CTraceLog::Instance().Write(level::debug, "%*s%s [Exit]  }", 2 * g_nTraceDepth.load() - 2,
                                    "", m_name);
    --g_nTraceDepth;
}

}  // namespace qds
