// The trace settings as resolved from the registry: what CTraceLog uses and the doctor shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/process.h"
#include "platform/registry_testing.h"
#include "tests/support/TestFiles.h"
#include "trace/TraceLog.h"
#include "trace/TraceSettings.h"

namespace {

using qds::ResolveTraceSettings;
using qds::TraceSettings;
using qds::plat::RegView;
using qds::plat::testing::CScopedRegistry;
using namespace testing_support;

// Every test here reads and writes this key in the 32-bit registry view only.
const char* const kKey = "SOFTWARE\\ScannerConfig\\JposScanner";

// One row: which of LogMaxSizeKB and LogFiles are written and how, then the cap, the count and
// whether a capNote must come out of resolving them.
struct CapCase {
    const char* what;
    bool sizeValue;
    uint32_t sizeKB;
    bool filesValue;
    uint32_t files;
    bool filesAsText;  // LogFiles written as a string, which is not taken
    uint32_t expectKB;
    uint32_t expectFiles;
    bool expectNote;
};

// Per the cases, a LogFiles of 0, of more than kMaxTraceFiles or written as text is not taken as
// it stands: it becomes the default or the limit and leaves a note. A cap of 0 turns the cap off,
// with the count still taken.
TEST(TraceSettings, SizeCapAndFileCountFromTheRegistry) {
    CScopedRegistry reg{{{RegView::View32, kKey}}};
    const CapCase cases[] = {
        {"neither value: no cap", false, 0, false, 0, false, 0, qds::kDefaultTraceFiles, false},
        {"cap, no count", true, 64, false, 0, false, 64, qds::kDefaultTraceFiles, false},
        {"cap and count", true, 64, true, 5, false, 64, 5, false},
        {"one file", true, 1, true, 1, false, 1, 1, false},
        {"count 0 is the default", true, 8, true, 0, false, 8, qds::kDefaultTraceFiles, true},
        {"count above the limit", true, 8, true, 1000, false, 8, qds::kMaxTraceFiles, true},
        {"count as text", true, 8, true, 3, true, 8, qds::kDefaultTraceFiles, true},
        {"cap 0: off", true, 0, true, 3, false, 0, 3, false},
    };
    for (const CapCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty key, so no value of the case before it carries over.
        ASSERT_TRUE(reg.DeleteKey(RegView::View32, kKey));
        const std::string path = TempFile("kolvex_settings");
        ASSERT_TRUE(reg.SetString(RegView::View32, kKey, "LogFileFullPath", path));
        ASSERT_TRUE(reg.SetDword(RegView::View32, kKey, "LogLevel", 4));
        if (c.sizeValue) {
            ASSERT_TRUE(reg.SetDword(RegView::View32, kKey, "LogMaxSizeKB", c.sizeKB));
        }
        if (c.filesValue && c.filesAsText) {
            ASSERT_TRUE(reg.SetString(RegView::View32, kKey, "LogFiles", std::to_string(c.files)));
        } else if (c.filesValue) {
            ASSERT_TRUE(reg.SetDword(RegView::View32, kKey, "LogFiles", c.files));
        }

        // The settings and the log are both built before the key is deleted below; each reads the
        // registry while it is being built.
        const TraceSettings s = ResolveTraceSettings();
        const qds::CTraceLog log;  // configures itself from the same values
        reg.DeleteKey(RegView::View32, kKey);

        EXPECT_TRUE(s.keyFound);
        EXPECT_EQ(s.path, path);
        EXPECT_TRUE(s.pathFromRegistry);
        EXPECT_EQ(s.level, 4);
        EXPECT_EQ(s.maxSizeKB, c.expectKB);
        // MaxBytes is the cap in KB times 1024, so 64 gives 65536 and 0 gives 0, meaning no cap.
        EXPECT_EQ(s.MaxBytes(), uint64_t{c.expectKB} * 1024u);
        EXPECT_EQ(s.maxSizeFromRegistry, c.sizeValue);
        EXPECT_EQ(s.files, c.expectFiles);
        EXPECT_EQ(!s.capNote.empty(), c.expectNote) << s.capNote;
        EXPECT_EQ(log.FilePath(), s.path);
        EXPECT_EQ(log.Level(), s.level);
    }
}

TEST(TraceSettings, PathNotesSayWhyAValueWasNotTaken) {
    CScopedRegistry reg{{{RegView::View32, kKey}}};
    const std::string tmp = TempFolder();
    // Each long path is sized to a total length: the temp folder, then p's, then ".log". With a
    // 20-character folder, 236 p's plus 4 makes exactly 260. 4 characters is taken, 3 is not, and
    // neither 260 nor 600 is.
    struct {
        const char* what;
        std::string path;
        bool taken;
    } const cases[] = {
        {"4 characters", "k4.l", true},
        {"3 characters", "k3l", false},
        {"260 characters", tmp + std::string(260 - tmp.size() - 4, 'p') + ".log", false},
        {"600 characters", tmp + std::string(600 - tmp.size() - 4, 'p') + ".log", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(reg.DeleteKey(RegView::View32, kKey));
        ASSERT_TRUE(reg.SetString(RegView::View32, kKey, "LogFileFullPath", c.path));
        const TraceSettings s = ResolveTraceSettings();
        reg.DeleteKey(RegView::View32, kKey);
        EXPECT_EQ(s.pathFromRegistry, c.taken);
        // A note is left exactly when the registry path was refused.
        EXPECT_EQ(s.pathNote.empty(), c.taken) << s.pathNote;
        if (c.taken) {
            EXPECT_EQ(s.path, c.path);
        } else {
            // A refused path falls back to one carrying the default trace name.
            EXPECT_NE(s.path.find(qds::kTraceDefaultName), std::string::npos) << s.path;
        }
    }
}

// The path is read as UTF-16 on Windows and written through the wide file calls: a folder
// named outside the ANSI code page (a user's profile carries the user's name) works.
TEST(TraceSettings, TraceFileInANonAsciiFolderIsWritten) {
    namespace fs = std::filesystem;
    // The folder name also carries the process id, so runs in different processes each get a
    // folder of their own.
    CScopedRegistry reg{{{RegView::View32, kKey}}};
    // "kassa_Кассир"
    const std::string folder = TempFolder() +
                               "kassa_\xD0\x9A\xD0\xB0\xD1\x81\xD1\x81\xD0\xB8\xD1\x80_" +
                               std::to_string(qds::plat::CurrentProcessId());
    std::error_code ec;
    fs::remove_all(fs::u8path(folder), ec);  // a leftover of an earlier run
    fs::create_directories(fs::u8path(folder), ec);
    ASSERT_FALSE(ec) << ec.message();
    // The path is built with the platform's separator and stays UTF-8 throughout; the reads below
    // go through u8path to match.
    const std::string path = folder + qds::plat::PathSeparator() + "trace.log";
    ASSERT_TRUE(reg.SetString(RegView::View32, kKey, "LogFileFullPath", path));
    ASSERT_TRUE(reg.SetDword(RegView::View32, kKey, "LogLevel", 5));
    const TraceSettings s = ResolveTraceSettings();
    // Built before the key is deleted, so it takes LogLevel 5 and the non-ASCII path.
    qds::CTraceLog log;
    reg.DeleteKey(RegView::View32, kKey);
    EXPECT_EQ(s.path, path);
    ASSERT_EQ(log.FilePath(), path);
    log.Write(qds::level::debug, "written under %s", "kassa");
    // The line is looked for in the file under that path, which shows the write reached that
    // folder.
    std::ifstream in(fs::u8path(path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("written under kassa"), std::string::npos);
    fs::remove_all(fs::u8path(folder), ec);
}

// An absent key gives level 0, no cap and the default path.
TEST(TraceSettings, NoKeyMeansLevel0AndTheDefaultPath) {
    CScopedRegistry reg{{{RegView::View32, kKey}}};
    ASSERT_TRUE(reg.DeleteKey(RegView::View32, kKey));
    const TraceSettings s = ResolveTraceSettings();
    EXPECT_FALSE(s.keyFound);
    EXPECT_EQ(s.level, 0);
    EXPECT_FALSE(s.pathFromRegistry);
    EXPECT_EQ(s.maxSizeKB, 0u);
    // The distance from the last occurrence of the default name to the end equals its length, so
    // the path ends with that name.
    EXPECT_EQ(s.path.size() - s.path.rfind(qds::kTraceDefaultName),
              std::string(qds::kTraceDefaultName).size());
}

}  // namespace
