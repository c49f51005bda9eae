// Two processes writing one capped trace (two_writers.sh starts two of these at once, then one
// more to check what they left):
//   trace_writer write PATH CAP_KB FILES TAG COUNT   COUNT lines through a CTraceLog of its own
//   trace_writer check PATH CAP_KB FILES COUNT TAG...
// check prints "FAIL ..." for each fault and "PASS two writers" when all held: every line of
// every writer present once, whole, in its writer's order; no file beyond the count; every
// older file past the cap and none far past it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/trace/TraceCheck.h"
#include "trace/TraceLog.h"

namespace {

constexpr size_t kPad = 100;
// A line that takes the file past the cap rotates it; while another process holds the
// rotation lock, a few more lines may land first. Far more than that means no rotation.
constexpr uint64_t kSlackLines = 16;

int Write(const std::string& path, uint32_t capKB, uint32_t files, const std::string& tag,
          int count) {
    qds::TraceSettings s;
    s.path = path;
    s.level = qds::level::debug;
    s.maxSizeKB = capKB;
    s.files = files;
    qds::CTraceLog log;
    log.ConfigureForTests(s);
    // Both writers start together: each says it is ready, then waits for the script's go.
    std::ofstream(trace_check::Fs(path + ".ready-" + tag)) << tag;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!trace_check::Exists(path + ".go")) {
        if (std::chrono::steady_clock::now() > limit) {
            std::printf("FAIL writer %s: no go within 120 s\n", tag.c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < count; ++i)
        log.Write(qds::level::debug, "%s", trace_check::Payload(tag, i, kPad).c_str());
    return 0;
}

int Check(const std::string& path, uint32_t capKB, uint32_t files, int count, int ntags,
          char** tags) {
    int fails = 0;
    auto fail = [&](const std::string& what) {
        std::printf("FAIL %s\n", what.c_str());
        ++fails;
    };
    const auto list = trace_check::FilesOldestFirst(path, files + 2);
    if (list.size() > files)
        fail(std::to_string(list.size()) + " files, want at most " + std::to_string(files));
    if (trace_check::Exists(qds::RotatedTraceFile(path, files)))
        fail("a file beyond the count: " + qds::RotatedTraceFile(path, files));
    if (list.size() < 2) fail("never rotated: " + std::to_string(list.size()) + " file(s)");
    const uint64_t cap = uint64_t{capKB} * 1024u;
    const uint64_t lineBytes = 40 + kPad;
    for (const std::string& f : list) {
        const uint64_t n = trace_check::SizeOf(f);
        if (f != path && n <= cap)
            fail(f + " rotated at " + std::to_string(n) + " bytes, not past the cap");
        if (n > cap + kSlackLines * lineBytes) fail(f + " grew to " + std::to_string(n) + " bytes");
    }
    const trace_check::Parsed p = trace_check::ParseFiles(list, kPad);
    for (const std::string& why : p.problems) fail(why);
    for (int t = 0; t < ntags; ++t) {
        const std::string tag = tags[t];
        const auto it = p.seq.find(tag);
        const std::vector<int> got = it == p.seq.end() ? std::vector<int>() : it->second;
        if (static_cast<int>(got.size()) != count)
            fail(tag + ": " + std::to_string(got.size()) + " lines, want " + std::to_string(count));
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i] != static_cast<int>(i)) {
                fail(tag + ": line " + std::to_string(i) + " is number " + std::to_string(got[i]));
                break;
            }
        }
    }
    if (p.seq.size() != static_cast<size_t>(ntags)) fail("lines of an unknown writer");
    // How often the writer changes from one line to the next: the two ran at the same time.
    int switches = 0;
    std::string last;
    for (const std::string& f : list) {
        const std::string bytes = trace_check::Read(f);
        for (size_t at = bytes.find("]  "); at != std::string::npos;
             at = bytes.find("]  ", at + 3)) {
            const std::string tag = bytes.substr(at + 3, 1);
            if (!last.empty() && tag != last) ++switches;
            last = tag;
        }
    }
    if (switches == 0) fail("the two writers never wrote at the same time");
    if (fails == 0)
        std::printf("PASS two writers: %zu files, %d changes of writer\n", list.size(), switches);
    return fails == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 7)
        return Write(argv[2], static_cast<uint32_t>(std::atoi(argv[3])),
                     static_cast<uint32_t>(std::atoi(argv[4])), argv[5], std::atoi(argv[6]));
    if (mode == "check" && argc >= 7)
        return Check(argv[2], static_cast<uint32_t>(std::atoi(argv[3])),
                     static_cast<uint32_t>(std::atoi(argv[4])), std::atoi(argv[5]), argc - 6,
                     argv + 6);
    std::printf(
        "FAIL usage: trace_writer write PATH CAP_KB FILES TAG COUNT | check PATH CAP_KB FILES "
        "COUNT TAG...\n");
    return 2;
}
