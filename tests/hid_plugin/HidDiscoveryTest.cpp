// Parameter lookup, the choice by "id", the path matching rules and the path table.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "hid_plugin/HidDiscovery.h"

using namespace qds::hid;

// Lets a test make the non-throwing array allocation fail.
static std::atomic<bool> g_failNothrowNew{false};
// Replaces the global non-throwing array new for the whole test binary, so that GetParamValue's
// copy of the text can be made to fail on demand. Otherwise it forwards to the throwing form and
// turns its exception into null, as the nothrow form must.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (g_failNothrowNew.load()) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

struct ParamCase {
    const wchar_t* text;
    int found;
    const wchar_t* value;
};

// Each row gives a parameter text, whether "id" is found, and its value. An entry starts at the
// text's start or after ';', so "xid" and "idx" never match "id". A value of 19 characters fits
// kParamValueChars, while one of 20 makes the lookup fail even when a later entry would fit. A key
// with no '=' counts as absent.
TEST(GetParamValue, FindsEntriesByTheirRules) {
    const ParamCase cases[] = {
        {L"id=0", 1, L"0"},
        {L"id=2;baud=9600", 1, L"2"},
        {L"com=1;id=7;", 1, L"7"},
        {L"xid=2;id=1", 1, L"1"},  // the occurrence inside xid does not start an entry
        {L"idx=5;id=0", 1, L"0"},
        {L"id=", 1, L""},
        {L"id=abc", 1, L"abc"},
        {L"id=1234567890123456789", 1, L"1234567890123456789"},  // 19 characters
        {L"id=12345678901234567890", 0, nullptr},                // 20 characters
        {L"id=12345678901234567890;id=1", 0, nullptr},           // the first entry decides
        {L"xid=2", 0, nullptr},
        {L"com=1;id", 0, nullptr},  // the key at the end, without '='
        {L"id", 0, nullptr},
        {L"", 0, nullptr},
        {L"baud=9600", 0, nullptr},
        {L"ID=1", 0, nullptr},  // keys are case-sensitive
    };
    for (const ParamCase& c : cases) {
        wchar_t value[kParamValueChars];
        // Filling the buffer with '#' makes a missing terminator, or a write past the value, show
        // in the comparison.
        std::fill(std::begin(value), std::end(value), L'#');
        const std::wstring text(c.text);
        // The narrowing copy goes element by element, which is enough for these ASCII texts.
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        EXPECT_EQ(GetParamValue(c.text, L"id", value), c.found);
        if (c.found) {
            EXPECT_EQ(std::wstring(value), c.value);
        }
    }
}

TEST(GetParamValue, NullArgumentsAndAnEmptyKeyAreNotFound) {
    wchar_t value[kParamValueChars] = L"untouched";
    EXPECT_EQ(GetParamValue(nullptr, L"id", value), 0);
    EXPECT_EQ(GetParamValue(L"id=1", nullptr, value), 0);
    EXPECT_EQ(GetParamValue(L"id=1", L"id", nullptr), 0);
    // An empty key is refused even though "=1" holds an entry whose key is empty.
    EXPECT_EQ(GetParamValue(L"=1", L"", value), 0);
    // None of the four refused calls wrote to the output.
    EXPECT_EQ(std::wstring(value), L"untouched");
}

TEST(GetParamValue, NoMemoryForTheCopyCountsAsNotFound) {
    wchar_t value[kParamValueChars] = L"untouched";
    // The nothrow new[] fails only while this flag is set. ChooseDeviceIndex's lookup then fails
    // too, so it takes the branch for a missing key.
    g_failNothrowNew = true;
    const int found = GetParamValue(L"id=1", L"id", value);
    const int index = ChooseDeviceIndex(L"id=0", 3);
    // Cleared at once, before the expectations, so that no later allocation in the process sees
    // the failure.
    g_failNothrowNew = false;
    EXPECT_EQ(found, 0);
    EXPECT_EQ(std::wstring(value), L"untouched");
    EXPECT_EQ(index, 2);  // as without the key: the last device
    // Once allocation works again the same call succeeds, so the failure came only from the copy.
    EXPECT_EQ(GetParamValue(L"id=1", L"id", value), 1);
}

TEST(GetParamValue, LeavesTheCallersTextAlone) {
    const std::wstring before = L"xid=2;id=1;baud=9600";
    // Held in a std::wstring whose contents are compared afterwards, so any write through c_str()
    // would show.
    std::wstring text = before;
    wchar_t value[kParamValueChars];
    ASSERT_EQ(GetParamValue(text.c_str(), L"id", value), 1);
    EXPECT_EQ(text, before);
}

struct ChoiceCase {
    const wchar_t* params;
    int index;
};

// With three devices an id names an index from 0 to 2, and no usable id (null, absent or too long)
// chooses the last one, 2. The value is read as a leading decimal number: "abc" and "" give 0,
// leading blanks and a '+' are skipped so "+1x" gives 1, and a negative or a 17-digit value gives
// -1.
TEST(ChooseDeviceIndex, AmongThreeDevices) {
    const ChoiceCase cases[] = {
        {L"id=0", 0},
        {L"id=2", 2},
        {L"id=3", -1},
        {L"id=-1", -1},
        {nullptr, 2},
        {L"baud=9600", 2},
        {L"id=12345678901234567890", 2},  // too long: not found
        {L"id=abc", 0},
        {L"id=", 0},
        {L"xid=2;id=1", 1},
        {L"idx=5;id=0", 0},
        {L"com=1;id", 2},
        {L"id=  +1x", 1},  // white space and a sign; stops at the first non-digit
        {L"id=99999999999999999", -1},
    };
    for (const ChoiceCase& c : cases) {
        EXPECT_EQ(ChooseDeviceIndex(c.params, 3), c.index)
            << (c.params ? std::string(c.params, c.params + std::wstring(c.params).size())
                         : std::string("(null)"));
    }
}

// With no devices there is no last device to fall back on, so even a missing id gives -1.
TEST(ChooseDeviceIndex, NothingListedChoosesNothing) {
    EXPECT_EQ(ChooseDeviceIndex(nullptr, 0), -1);
    EXPECT_EQ(ChooseDeviceIndex(L"id=0", 0), -1);
}

struct MatchCase {
    const wchar_t* path;
    bool match;
};

// A path must begin with "\\?\hid#" and carry a vendor and product that the matcher accepts, with
// letters compared without regard to case. A cut-short product number, "usb#", the "\\.\" prefix,
// "hidx#", the empty string and null all fail.
TEST(IsHidPosPath, MatchRules) {
    const MatchCase cases[] = {
        {L"\\\\?\\hid#vid_6a2f&pid_0a10#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
         true},
        {L"\\\\?\\HID#VID_6A2F&PID_0A10#7&1A2B&0&0000", true},
        {L"\\\\?\\hid#vid_6a2f&pid_ff10", true},
        {L"\\\\?\\hid#vid_6a2f&pid_0a11", false},
        {L"\\\\?\\hid#vid_6a2f&pid_0a1", false},
        {L"\\\\?\\hid#vid_6a2f&pid_", false},
        {L"\\\\?\\hid#vid_03f0&pid_5539&col01", true},
        {L"\\\\?\\hid#vid_03f0&pid_5538", false},
        {L"\\\\?\\hid#vid_03f0&pid_0a10", false},
        {L"\\\\?\\usb#vid_6a2f&pid_0a10", false},
        {L"\\\\.\\hid#vid_6a2f&pid_0a10", false},
        {L"\\\\?\\hidx#vid_6a2f&pid_0a10", false},
        {L"", false},
        {nullptr, false},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(IsHidPosPath(c.path), c.match)
            << (c.path ? std::string(c.path, c.path + std::wstring(c.path).size()) : "(null)");
    }
}

// A path lister that hands out a fixed list.
std::vector<std::wstring>* g_pListed = nullptr;
int g_visited = 0;
// Offers the paths of *g_pListed in order and stops when the visitor returns false. g_visited then
// says how many were offered, which shows where the walk ended.
void ListFixed(qds::plat::HidPathVisitor visit, void* context) {
    g_visited = 0;
    for (const std::wstring& p : *g_pListed) {
        ++g_visited;
        if (!visit(p.c_str(), context)) return;
    }
}

// Builds a path that IsHidPosPath accepts, made distinct by n.
std::wstring Matching(int n) {
    return L"\\\\?\\hid#vid_6a2f&pid_0a10#" + std::to_wstring(n);
}

// 31 matching paths are offered but the table holds 30. The visitor returns false on the thirtieth
// match, so the thirty-first is never offered.
TEST(EnumHidPosDevices, KeepsTheFirstThirtyInListOrderAndStops) {
    std::vector<std::wstring> listed;
    for (int i = 0; i < 31; ++i) listed.push_back(Matching(i));
    g_pListed = &listed;
    ASSERT_EQ(EnumHidPosDevices(ListFixed), 30);
    EXPECT_EQ(g_visited, 30);  // the walk ends at the thirtieth match
    for (int i = 0; i < 30; ++i) EXPECT_EQ(std::wstring(DevicePathEntry(i)), Matching(i));
}

// Of the seven paths, the 046d one and the pid_0a11 one fail the match. Lengths 259, 260 and 261
// probe the entry size: 259 characters fit with the terminator and are kept, while 260 and 261 are
// skipped rather than cut. The upper-case path is stored as listed, not folded, and entries after
// the last hit read empty.
TEST(EnumHidPosDevices, KeepsPathsAsListedAndSkipsOnesThatDoNotFit) {
    const std::wstring upper = L"\\\\?\\HID#VID_6A2F&PID_0A10#Upper";
    const std::wstring base = L"\\\\?\\hid#vid_03f0&pid_5539#";
    // Pads base with 'x' to exactly n characters while keeping the path a match.
    auto ofLength = [&](size_t n) { return base + std::wstring(n - base.size(), L'x'); };
    std::vector<std::wstring> listed = {L"\\\\?\\hid#vid_046d&pid_c52b#mouse",
                                        upper,
                                        ofLength(259),
                                        ofLength(260),
                                        ofLength(261),
                                        L"\\\\?\\hid#vid_6a2f&pid_0a11#other",
                                        Matching(7)};
    g_pListed = &listed;
    ASSERT_EQ(EnumHidPosDevices(ListFixed), 3);
    EXPECT_EQ(std::wstring(DevicePathEntry(0)), upper);
    EXPECT_EQ(std::wstring(DevicePathEntry(1)), ofLength(259));
    EXPECT_EQ(std::wstring(DevicePathEntry(2)), Matching(7));
    EXPECT_EQ(DevicePathEntry(3)[0], L'\0');
}

// The second run finds one path where the first found two. Entry 1 must be zeroed, not left
// holding the first run's Matching(2).
TEST(EnumHidPosDevices, ARunZeroesWhatAnEarlierRunLeft) {
    std::vector<std::wstring> listed = {Matching(1), Matching(2)};
    g_pListed = &listed;
    ASSERT_EQ(EnumHidPosDevices(ListFixed), 2);
    listed = {Matching(3)};
    ASSERT_EQ(EnumHidPosDevices(ListFixed), 1);
    EXPECT_EQ(DevicePathEntry(1)[0], L'\0');
}

// Two listers that each describe a different machine; every choice must be a whole path from
// the lister that the caller used, however the discoveries overlap.
void ListA(qds::plat::HidPathVisitor visit, void* context) {
    // Thirty identical long paths, so "id=29" chooses the last entry of a full table.
    for (int i = 0; i < 30; ++i) {
        const std::wstring p = L"\\\\?\\hid#vid_6a2f&pid_0a10#" + std::wstring(200, L'a');
        if (!visit(p.c_str(), context)) return;
    }
}
// Two long paths of another matching model, so "id=1" chooses the second.
void ListB(qds::plat::HidPathVisitor visit, void* context) {
    for (int i = 0; i < 2; ++i) {
        const std::wstring p = L"\\\\?\\hid#vid_03f0&pid_5539#" + std::wstring(200, L'b');
        if (!visit(p.c_str(), context)) return;
    }
}

// Two threads choose at once from different listers, 2000 times each so that overlaps are likely.
// Any failure, or any path that is not exactly its own lister's entry, counts as bad. A path built
// from both discoveries at once would show up this way.
TEST(ChooseDevicePath, OverlappingOpensNeverTearAPath) {
    const std::wstring a = L"\\\\?\\hid#vid_6a2f&pid_0a10#" + std::wstring(200, L'a');
    const std::wstring b = L"\\\\?\\hid#vid_03f0&pid_5539#" + std::wstring(200, L'b');
    std::atomic<int> bad{0};
    auto run = [&](HidPathLister lister, const wchar_t* params, const std::wstring& want) {
        for (int i = 0; i < 2000; ++i) {
            wchar_t path[kDevicePathChars];
            if (!ChooseDevicePath(params, path, lister) || std::wstring(path) != want) ++bad;
        }
    };
    std::thread t1(run, ListA, L"id=29", a);
    std::thread t2(run, ListB, L"id=1", b);
    t1.join();
    t2.join();
    EXPECT_EQ(bad.load(), 0);
}

// No matching path fails even with no id. Three matches with id 3 out of range fail. No id takes
// the last match, Matching(2). A null output buffer fails.
TEST(ChooseDevicePath, NoMatchOrOutOfRangeChoosesNothing) {
    wchar_t path[kDevicePathChars];
    std::vector<std::wstring> listed = {L"\\\\?\\hid#vid_046d&pid_c52b#mouse"};
    g_pListed = &listed;
    EXPECT_FALSE(ChooseDevicePath(nullptr, path, ListFixed));
    listed = {Matching(0), Matching(1), Matching(2)};
    EXPECT_FALSE(ChooseDevicePath(L"id=3", path, ListFixed));
    ASSERT_TRUE(ChooseDevicePath(nullptr, path, ListFixed));
    EXPECT_EQ(std::wstring(path), Matching(2));
    EXPECT_FALSE(ChooseDevicePath(nullptr, nullptr, ListFixed));
}

// Serial numbers by node, as a test sets them.
std::vector<std::pair<std::wstring, std::wstring>>* g_pSerials = nullptr;
// Returns the serial a test set for a path; an unlisted path gets the empty serial.
std::wstring SerialFixed(const wchar_t* path) {
    for (const auto& e : *g_pSerials) {
        if (e.first == path) return e.second;
    }
    return std::wstring();
}

// Each case gives the serial of the device once open at `mine`. With an empty serial, the device
// is found only at its own path, and only while that path is still listed. With a serial, it is
// found at whichever listed path reports the same serial. A node now reporting another serial is
// rejected even at the old path, and the same serial on a node of another vendor and product is
// rejected too.
TEST(FindSameDevice, TheSameScannerAndNeverAnother) {
    const std::wstring mine = Matching(1);
    const std::wstring otherModel = L"\\\\?\\hid#vid_03f0&pid_5539#2";
    const struct {
        const char* what;
        const wchar_t* serial;  // of the device that was open at `mine`
        std::vector<std::wstring> listed;
        std::vector<std::pair<std::wstring, std::wstring>> serials;
        bool found;
        std::wstring at;
    } cases[] = {
        {"no serial: its path while listed", L"", {Matching(0), mine}, {}, true, mine},
        {"no serial: not listed", L"", {Matching(0), Matching(2)}, {}, false, L""},
        {"serial: at its path",
         L"S1",
         {Matching(0), mine},
         {{Matching(0), L"S1"}, {mine, L"S1"}},
         true,
         mine},
        {"serial: moved to another node",
         L"S1",
         {Matching(0), Matching(2)},
         {{Matching(0), L"S0"}, {Matching(2), L"S1"}},
         true,
         Matching(2)},
        {"serial: its node now holds another scanner", L"S1", {mine}, {{mine, L"S9"}}, false, L""},
        {"serial: same serial but another model",
         L"S1",
         {otherModel},
         {{otherModel, L"S1"}},
         false,
         L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Copies are needed because the globals point at mutable vectors and cases is const.
        std::vector<std::wstring> listed = c.listed;
        std::vector<std::pair<std::wstring, std::wstring>> serials = c.serials;
        g_pListed = &listed;
        g_pSerials = &serials;
        wchar_t found[kDevicePathChars] = {};
        EXPECT_EQ(FindSameDevice(mine.c_str(), c.serial, found, ListFixed, SerialFixed), c.found);
        if (c.found) {
            EXPECT_EQ(std::wstring(found), c.at);
        }
    }
    wchar_t found[kDevicePathChars];
    // A null or empty own path, or a null output buffer, finds nothing.
    EXPECT_FALSE(FindSameDevice(nullptr, L"", found, ListFixed, SerialFixed));
    EXPECT_FALSE(FindSameDevice(L"", L"", found, ListFixed, SerialFixed));
    EXPECT_FALSE(FindSameDevice(mine.c_str(), L"", nullptr, ListFixed, SerialFixed));
}

}  // namespace

namespace {

// Discovery as a late caller runs it: from an exit handler registered before the first
// discovery, so it runs after everything that first discovery constructed was torn down.
void LateDiscovery() {
    // Sets its own list, since the body cleared g_pListed before exiting.
    std::vector<std::wstring> listed = {Matching(0)};
    g_pListed = &listed;
    wchar_t path[kDevicePathChars];
    // Handlers registered with atexit run in reverse order, interleaved with the destruction of
    // statics. Anything the first discovery constructed is therefore already destroyed when this
    // call runs, yet it must still return the whole Matching(0).
    const bool found = ChooseDevicePath(L"id=0", path, ListFixed);
    std::fputs(found && std::wstring(path) == Matching(0) ? "late discovery done\n"
                                                          : "late discovery wrong\n",
               stderr);
    // Flushed because the process ends at once and the death test matches this text on stderr.
    std::fflush(stderr);
}

// EXPECT_EXIT runs the body in a child process. The handler is registered before the first
// ChooseDevicePath, so it runs after that call's statics are gone. The child must exit with 0 and
// print "late discovery done"; a crash in the late call fails the expectation.
TEST(ChooseDevicePathDeathTest, ACallAfterTheExitHandlersFindsItsLockAlive) {
    EXPECT_EXIT(
        {
            std::atexit(LateDiscovery);
            std::vector<std::wstring> listed = {Matching(0)};
            g_pListed = &listed;
            wchar_t path[kDevicePathChars];
            ChooseDevicePath(L"id=0", path, ListFixed);
            g_pListed = nullptr;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "late discovery done");
}

}  // namespace
