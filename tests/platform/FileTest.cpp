// The file operations of the trace (append, size, rename, remove, the rotation lock), in a
// folder named outside the ANSI code page, where the 8-bit Windows calls turn the name into
// question marks and fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/file.h"
#include "platform/process.h"
#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace qds::plat;

// "kassa_Кассир"
const char* const kNonAsciiFolder = "kassa_\xD0\x9A\xD0\xB0\xD1\x81\xD1\x81\xD0\xB8\xD1\x80";

std::string Read(const std::string& utf8Path) {
    std::ifstream in(fs::u8path(utf8Path), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class FileOps : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        m_folder = testing_support::TempFolder() + "fileops_" + GetParam() + "_" +
                   std::to_string(CurrentProcessId()) + PathSeparator();
        std::error_code ec;
        fs::remove_all(fs::u8path(m_folder), ec);  // a leftover of an earlier run
        fs::create_directories(fs::u8path(m_folder), ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(fs::u8path(m_folder), ec);
    }
    std::string m_folder;
};

TEST_P(FileOps, AppendSizeRenameRemove) {
    const std::string a = m_folder + "trace.log";
    const std::string b = m_folder + "trace.log.1";
    uint64_t after = 99;
    ASSERT_TRUE(AppendToFile(a.c_str(), "one\n", 4, &after));
    EXPECT_EQ(after, 4u);
    ASSERT_TRUE(AppendToFile(a.c_str(), "two\n", 4, &after));
    EXPECT_EQ(after, 8u);
    EXPECT_EQ(Read(a), "one\ntwo\n");
    uint64_t size = 0;
    ASSERT_TRUE(FileSizeOf(a.c_str(), &size));
    EXPECT_EQ(size, 8u);

    ASSERT_TRUE(AppendToFile(b.c_str(), "old\n", 4));
    ASSERT_TRUE(RenameFileReplacing(a.c_str(), b.c_str()));  // replaces b
    EXPECT_EQ(Read(b), "one\ntwo\n");
    EXPECT_FALSE(FileSizeOf(a.c_str(), &size));
    EXPECT_FALSE(RenameFileReplacing(a.c_str(), b.c_str()));  // a is gone

    ASSERT_TRUE(RemoveFileIfPresent(b.c_str()));
    EXPECT_FALSE(fs::exists(fs::u8path(b)));
    EXPECT_TRUE(RemoveFileIfPresent(b.c_str()));  // not there: still fine
    EXPECT_FALSE(FileSizeOf(m_folder.c_str(), &size)) << "a folder is no file";
}

TEST_P(FileOps, LockExcludesASecondHolderUntilReleased) {
    const std::string path = m_folder + "trace.log.lock";
    CFileLock first, second;
    ASSERT_TRUE(first.Lock(path.c_str(), 0));
    EXPECT_FALSE(second.Lock(path.c_str(), 0));
    EXPECT_FALSE(second.Lock(path.c_str(), 20));  // a bounded wait, then no
    first.Unlock();
    EXPECT_TRUE(second.Lock(path.c_str(), 0));
    EXPECT_FALSE(first.Lock(path.c_str(), 0));
}

TEST_P(FileOps, AppendGoesOnIntoAFileRenamedMeanwhile) {
    // What rotation relies on: a rename does not disturb the file's content or block the
    // next line, which starts the file anew.
    const std::string a = m_folder + "trace.log";
    const std::string b = m_folder + "trace.log.1";
    ASSERT_TRUE(AppendToFile(a.c_str(), "1\n", 2));
    ASSERT_TRUE(RenameFileReplacing(a.c_str(), b.c_str()));
    uint64_t after = 0;
    ASSERT_TRUE(AppendToFile(a.c_str(), "2\n", 2, &after));
    EXPECT_EQ(after, 2u);
    EXPECT_EQ(Read(b), "1\n");
    EXPECT_EQ(Read(a), "2\n");
}

INSTANTIATE_TEST_SUITE_P(Folders, FileOps, ::testing::Values("kolvex_ascii", kNonAsciiFolder));

}  // namespace
