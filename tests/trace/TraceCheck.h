// Reading back a capped trace: its files oldest first, and the writer lines in them. Shared by
// the rotation tests and the trace_writer program of the two-process test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "trace/TraceSettings.h"

namespace trace_check {

// Paths are UTF-8 (the trace's own); u8path makes them work on Windows whatever the code page.
inline std::filesystem::path Fs(const std::string& utf8) {
    return std::filesystem::u8path(utf8);
}

inline bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(Fs(path), ec);
}

inline uint64_t SizeOf(const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(Fs(path), ec);
    return ec ? 0 : static_cast<uint64_t>(n);
}

inline std::string Read(const std::string& path) {
    std::ifstream in(Fs(path), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void RemoveAll(const std::string& path, uint32_t upTo) {
    std::error_code ec;
    std::filesystem::remove(Fs(path), ec);
    for (const char* extra : {".lock", ".rotating", ".go", ".ready-A", ".ready-B"})
        std::filesystem::remove(Fs(path + extra), ec);
    for (uint32_t i = 1; i <= upTo; ++i)
        std::filesystem::remove(Fs(qds::RotatedTraceFile(path, i)), ec);
}

// The files of the trace that exist, oldest first (PATH.k ... PATH.1, PATH), looking up to
// PATH.limit.
inline std::vector<std::string> FilesOldestFirst(const std::string& path, uint32_t limit) {
    std::vector<std::string> out;
    for (uint32_t i = limit; i >= 1; --i) {
        const std::string f = qds::RotatedTraceFile(path, i);
        if (Exists(f)) out.push_back(f);
    }
    if (Exists(path)) out.push_back(path);
    return out;
}

// The payload of a writer line: "<tag> n=<number> <padding of x>".
inline std::string Payload(const std::string& tag, int n, size_t padTo) {
    char head[64];
    std::snprintf(head, sizeof head, "%s n=%06d ", tag.c_str(), n);
    std::string s = head;
    if (s.size() < padTo) s.append(padTo - s.size(), 'x');
    return s;
}

struct Parsed {
    std::vector<std::string> problems;            // torn or unexpected lines
    std::map<std::string, std::vector<int>> seq;  // numbers per tag, in file order
};

// Splits the files' text into lines at the platform's line end and checks each: the trace's
// prefix, a level name, and a whole writer payload of padTo characters.
inline Parsed ParseFiles(const std::vector<std::string>& files, size_t padTo) {
    static const std::regex kLine(
        R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3} [0-9A-F]{4,} \[DEBUG\]  (\w+) n=(\d{6}) (x*)$)");
    const std::string eol = qds::plat::TextLineEnd();
    Parsed p;
    for (const std::string& f : files) {
        const std::string bytes = Read(f);
        size_t at = 0;
        while (at < bytes.size()) {
            const size_t end = bytes.find(eol, at);
            if (end == std::string::npos) {
                p.problems.push_back(f + ": line without its end: " + bytes.substr(at, 80));
                break;
            }
            const std::string line = bytes.substr(at, end - at);
            at = end + eol.size();
            std::smatch m;
            const size_t payload =
                line.size() > 0 ? line.size() - std::min(line.size(), line.find("]  ") + 3) : 0;
            if (!std::regex_match(line, m, kLine) || payload != padTo) {
                p.problems.push_back(f + ": torn line: " + line.substr(0, 120));
                continue;
            }
            p.seq[m[1].str()].push_back(std::stoi(m[2].str()));
        }
    }
    return p;
}

}  // namespace trace_check
