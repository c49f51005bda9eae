// Finding an export of a module already loaded (how Kolvex finds the framework's optional
// exports), pinning a module (how Kolvex stays loaded while a channel may call it) and loading
// from a folder named outside the ANSI code page, with small libraries of our own.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/dynlib.h"
#include "platform/process.h"

namespace {

using qds::plat::GetLoadedSymbol;

TEST(DynlibTest, ExportOfALoadedModuleIsFoundBesideAKnownOne) {
    qds::plat::LibHandle lib = qds::plat::LoadLib(TEST_ADDON_FILE);
    ASSERT_NE(nullptr, lib) << TEST_ADDON_FILE;
    void* known = qds::plat::GetSymbol(lib, "TestAddOnReset");
    ASSERT_NE(nullptr, known);
    EXPECT_EQ(qds::plat::GetSymbol(lib, "TestAddOnCallCount"),
              GetLoadedSymbol(TEST_ADDON_NAME, known, "TestAddOnCallCount"));
    EXPECT_EQ(nullptr, GetLoadedSymbol(TEST_ADDON_NAME, known, "NoSuchExport"));
    EXPECT_EQ(nullptr, GetLoadedSymbol(TEST_ADDON_NAME, known, nullptr));
    qds::plat::FreeLib(lib);
}

TEST(DynlibTest, NothingIsLoadedToAnswer) {
    // A module that is not in the process: no export, and no load attempt that could find one.
    EXPECT_EQ(nullptr, GetLoadedSymbol("kolvex-no-such-module.dll", nullptr, "TestAddOnReset"));
}

TEST(DynlibTest, StdcallNamesAreDecoratedOnlyBy32BitWindows) {
    char buffer[32];
    const char* name = qds::plat::StdcallExportName("tvx_last_error", 8, buffer, sizeof buffer);
    ASSERT_NE(nullptr, name);
    const bool decorates =
        std::strcmp(qds::plat::SharedLibSuffix(), ".dll") == 0 && sizeof(void*) == 4;
    EXPECT_EQ(decorates ? std::string("_tvx_last_error@8") : std::string("tvx_last_error"), name);
    if (decorates) {
        EXPECT_EQ(nullptr, qds::plat::StdcallExportName("tvx_last_error", 8, buffer, 8));
    }
}

}  // namespace

namespace {

using PinProbeFn = int (*)();

// "kassa_Кассир": a folder name outside any 8-bit Windows code page but one.
const char* const kNonAsciiFolder = "kassa_\xD0\x9A\xD0\xB0\xD1\x81\xD1\x81\xD0\xB8\xD1\x80";

bool ProbeLoaded(const void* known) {
    return GetLoadedSymbol(PIN_PROBE_NAME, known, "PinProbe") != nullptr;
}

// A receive callback into a library that its user has freed runs into unmapped code; a pinned
// library stays. The first half shows that FreeLib does unload the probe.
TEST(DynlibTest, PinnedModuleOutlivesItsLastFreeLib) {
    qds::plat::LibHandle lib = qds::plat::LoadLib(PIN_PROBE_FILE);
    ASSERT_NE(nullptr, lib) << PIN_PROBE_FILE;
    void* fn = qds::plat::GetSymbol(lib, "PinProbe");
    ASSERT_NE(nullptr, fn);
    qds::plat::FreeLib(lib);
    ASSERT_FALSE(ProbeLoaded(fn)) << "the probe stayed loaded without a pin";

    lib = qds::plat::LoadLib(PIN_PROBE_FILE);
    ASSERT_NE(nullptr, lib);
    fn = qds::plat::GetSymbol(lib, "PinProbe");
    std::string reason;
    ASSERT_TRUE(qds::plat::PinModuleOf(fn, &reason)) << reason;
    EXPECT_TRUE(qds::plat::PinModuleOf(fn, &reason)) << "a second pin: " << reason;
    qds::plat::FreeLib(lib);
    ASSERT_TRUE(ProbeLoaded(fn));
    EXPECT_EQ(42, reinterpret_cast<PinProbeFn>(fn)());
}

TEST(DynlibTest, PinOfAnAddressOutsideEveryModuleFailsWithAReason) {
    static int notCode = 0;
    std::string reason;
    EXPECT_FALSE(qds::plat::PinModuleOf(nullptr, &reason));
    EXPECT_FALSE(reason.empty());
    // A stack address belongs to no module.
    int local = 0;
    reason.clear();
    EXPECT_FALSE(qds::plat::PinModuleOf(&local, &reason));
    EXPECT_FALSE(reason.empty());
    (void)notCode;
}

// UTF-8 inside, UTF-16 at the Windows boundary: a library in a folder named outside the ANSI
// code page loads by its UTF-8 path, and the module path comes back the same.
TEST(DynlibTest, LibraryInANonAsciiFolderLoadsAndKnowsItsPath) {
    namespace fs = std::filesystem;
    const std::string self = qds::plat::ExecutablePath();
    const std::string sep(1, qds::plat::PathSeparator());
    const std::string exeFolder = self.substr(0, self.find_last_of(sep) + 1);
    const std::string folder = exeFolder + kNonAsciiFolder;
    // Windows finds the probe beside the test; elsewhere its file is a full path.
    const std::string probe = std::string(PIN_PROBE_FILE).find(sep) == std::string::npos
                                  ? exeFolder + PIN_PROBE_FILE
                                  : std::string(PIN_PROBE_FILE);
    const std::string copy = folder + sep + "copy_" + PIN_PROBE_NAME;
    std::error_code ec;
    fs::create_directories(fs::u8path(folder), ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::remove(fs::u8path(copy), ec);  // a leftover of an earlier run
    fs::copy_file(fs::u8path(probe), fs::u8path(copy), ec);
    ASSERT_FALSE(ec) << ec.message();

    qds::plat::LibHandle lib = qds::plat::LoadLib(copy.c_str());
    ASSERT_NE(nullptr, lib) << copy;
    void* fn = qds::plat::GetSymbol(lib, "PinProbe");
    ASSERT_NE(nullptr, fn);
    EXPECT_EQ(42, reinterpret_cast<PinProbeFn>(fn)());
    EXPECT_EQ(copy, qds::plat::ModulePathOf(fn));
    qds::plat::FreeLib(lib);
    fs::remove_all(fs::u8path(folder), ec);
}

}  // namespace
