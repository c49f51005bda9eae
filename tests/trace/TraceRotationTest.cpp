// The optional size cap of the trace: rotation at the configured size, the number of files
// kept, off by default, configured through the registry, and two log objects of one process
// writing one file (the two-process case is two_writers.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry_testing.h"
#include "tests/support/TestFiles.h"
#include "tests/trace/TraceCheck.h"
#include "trace/TraceLog.h"
#include "trace/TraceSettings.h"

namespace {

using qds::CTraceLog;
using qds::TraceSettings;
using qds::plat::RegView;
using qds::plat::testing::CScopedRegistry;
using namespace trace_check;

constexpr size_t kPad = 100;
const char* const kKey = "SOFTWARE\\ScannerConfig\\JposScanner";

TraceSettings Capped(const std::string& path, uint32_t capKB, uint32_t files) {
    TraceSettings s;
    s.path = path;
    s.level = qds::level::debug;
    s.maxSizeKB = capKB;
    s.files = files;
    return s;
}

// The numbers of writer tag's lines across the files, oldest first.
std::vector<int> Numbers(const std::string& path, uint32_t limit, const std::string& tag,
                         std::vector<std::string>* problems) {
    const Parsed p = ParseFiles(FilesOldestFirst(path, limit), kPad);
    *problems = p.problems;
    const auto it = p.seq.find(tag);
    return it == p.seq.end() ? std::vector<int>() : it->second;
}

struct KeepCase {
    uint32_t files;
    int lines;
};

TEST(TraceRotation, RotatesPastTheCapAndKeepsTheConfiguredNumberOfFiles) {
    // 1 KB cap, lines of about 140 bytes: a rotation every 8 lines or so.
    const KeepCase cases[] = {{1, 60}, {2, 60}, {3, 60}, {5, 60}, {12, 60}};
    for (const KeepCase& c : cases) {
        SCOPED_TRACE("files " + std::to_string(c.files));
        const std::string path = testing_support::TempFile("kolvex_rotate");
        RemoveAll(path, c.files + 2);
        {
            CTraceLog log;
            log.ConfigureForTests(Capped(path, 1, c.files));
            for (int i = 0; i < c.lines; ++i)
                log.Write(qds::level::debug, "%s", Payload("R", i, kPad).c_str());
        }
        const auto files = FilesOldestFirst(path, c.files + 2);
        // 8 lines take a file past the cap: 60 lines make 7 rotations, so 8 files at most.
        EXPECT_EQ(files.size(), std::min<size_t>(c.files, 8));
        EXPECT_FALSE(Exists(qds::RotatedTraceFile(path, c.files)));
        // Every older file went past the cap by the one line that rotated it; the current one
        // is not past it.
        for (const std::string& f : files) {
            const uint64_t n = SizeOf(f);
            if (f == path) {
                EXPECT_LE(n, 1024u) << f;
            } else {
                EXPECT_GT(n, 1024u) << f;
                EXPECT_LE(n, 1024u + 40 + kPad) << f;
            }
        }
        // What is kept is the newest lines, whole and without a gap, ending with the last.
        std::vector<std::string> problems;
        const std::vector<int> got = Numbers(path, c.files + 2, "R", &problems);
        EXPECT_TRUE(problems.empty()) << problems.front();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), c.lines - 1);
        for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i], got[i - 1] + 1);
        // A file holds at most 8 of these lines, so the count bounds what survives.
        EXPECT_LE(got.size(), 8u * c.files);
        if (c.files >= 12) {
            EXPECT_EQ(got.size(), static_cast<size_t>(c.lines));
        }
        RemoveAll(path, c.files + 2);
    }
}

TEST(TraceRotation, WithoutACapTheFileGrowsAsItAlwaysDid) {
    const std::string path = testing_support::TempFile("kolvex_nocap");
    RemoveAll(path, 3);
    {
        CTraceLog log;
        log.ConfigureForTests(Capped(path, 0, 2));
        for (int i = 0; i < 200; ++i)
            log.Write(qds::level::debug, "%s", Payload("N", i, kPad).c_str());
    }
    EXPECT_GT(SizeOf(path), 200u * kPad);
    EXPECT_FALSE(Exists(qds::RotatedTraceFile(path, 1)));
    EXPECT_FALSE(Exists(path + ".lock"));
    EXPECT_FALSE(Exists(path + ".rotating"));
    std::vector<std::string> problems;
    EXPECT_EQ(Numbers(path, 3, "N", &problems).size(), 200u);
    RemoveAll(path, 3);
}

TEST(TraceRotation, CapAndCountComeFromTheRegistry) {
    CScopedRegistry reg{{{RegView::View32, kKey}}};
    const std::string path = testing_support::TempFile("kolvex_regcap");
    RemoveAll(path, 5);
    ASSERT_TRUE(reg.SetString(RegView::View32, kKey, "LogFileFullPath", path));
    ASSERT_TRUE(reg.SetDword(RegView::View32, kKey, "LogLevel", 5));
    ASSERT_TRUE(reg.SetDword(RegView::View32, kKey, "LogMaxSizeKB", 2));
    ASSERT_TRUE(reg.SetDword(RegView::View32, kKey, "LogFiles", 3));
    {
        CTraceLog log;
        reg.DeleteKey(RegView::View32, kKey);
        for (int i = 0; i < 100; ++i)
            log.Write(qds::level::debug, "%s", Payload("G", i, kPad).c_str());
    }
    const auto files = FilesOldestFirst(path, 5);
    EXPECT_EQ(files.size(), 3u);
    for (const std::string& f : files) {
        if (f != path) {
            EXPECT_GT(SizeOf(f), 2048u) << f;
        }
    }
    RemoveAll(path, 5);
}

// Two log objects have two locks of their own, as two processes have: only the lock file keeps
// them from rotating the same file twice.
TEST(TraceRotation, TwoLogsOfOneProcessLoseNoLine) {
    const std::string path = testing_support::TempFile("kolvex_twologs");
    const uint32_t files = 60;
    const int count = 400;
    RemoveAll(path, files + 2);
    {
        CTraceLog a, b;
        a.ConfigureForTests(Capped(path, 2, files));
        b.ConfigureForTests(Capped(path, 2, files));
        std::thread ta([&] {
            for (int i = 0; i < count; ++i)
                a.Write(qds::level::debug, "%s", Payload("A", i, kPad).c_str());
        });
        std::thread tb([&] {
            for (int i = 0; i < count; ++i)
                b.Write(qds::level::debug, "%s", Payload("B", i, kPad).c_str());
        });
        ta.join();
        tb.join();
    }
    const Parsed p = ParseFiles(FilesOldestFirst(path, files + 2), kPad);
    EXPECT_TRUE(p.problems.empty()) << p.problems.front();
    for (const char* tag : {"A", "B"}) {
        SCOPED_TRACE(tag);
        const auto it = p.seq.find(tag);
        ASSERT_NE(it, p.seq.end());
        ASSERT_EQ(it->second.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) ASSERT_EQ(it->second[static_cast<size_t>(i)], i);
    }
    // Each older file was rotated once, past the cap: a second rotation of a file that the
    // other log had just rotated would leave a short one.
    const auto list = FilesOldestFirst(path, files + 2);
    EXPECT_GT(list.size(), 10u);
    for (const std::string& f : list) {
        if (f != path) {
            EXPECT_GT(SizeOf(f), 2048u) << f;
        }
    }
    RemoveAll(path, files + 2);
}

}  // namespace
