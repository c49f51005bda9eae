// tvx_describe: every setting a channel would use, with its value and origin, from the same
// resolution that tvx_open uses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "framework/TavrixExt.h"
#include "platform/dynlib.h"
#include "platform/process.h"
#include "platform/registry_testing.h"
#include "platform/serial.h"
#include "tavrix/Api.h"
#include "tavrix/LastError.h"
#include "tavrix/Settings.h"

namespace {

using qds::plat::RegView;
using qds::plat::testing::CScopedRegistry;

// Picks the registry view that matches this build's pointer width, so the values the test writes
// land in the view this process reads.
const RegView kView = sizeof(void*) == 8 ? RegView::View64 : RegView::View32;
const char* const kCom = "SOFTWARE\\Tavrix\\COM";
const char* const kUdp = "SOFTWARE\\Tavrix\\udp";
const char* const kHid = "SOFTWARE\\Tavrix\\HID";
// Prefixes of the origin text Describe gives a registry value; the value's name follows the
// trailing backslash, so FrameGapMs under the COM key is expected as kRegCom + "FrameGapMs".
const std::string kRegCom = "registry HKLM\\SOFTWARE\\Tavrix\\COM\\";
const std::string kRegUdp = "registry HKLM\\SOFTWARE\\Tavrix\\udp\\";
const std::string kRegHid = "registry HKLM\\SOFTWARE\\Tavrix\\HID\\";

using Lines = std::map<std::string, std::pair<std::string, std::string>>;

// name -> (value, origin); fails the test on a line that is not "name=value<TAB>origin".
Lines Parse(const std::string& text) {
    // A name that appears twice keeps the value and origin of its last line.
    Lines out;
    size_t start = 0;
    while (start < text.size()) {
        // Without a final newline, end is npos: the substring below runs to the end of the text
        // and start jumps to text.size(), so the loop stops after flagging the line.
        const size_t end = text.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "last line without its line end: " << text;
        const std::string line = text.substr(start, end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        const size_t eq = line.find('=');
        const size_t tab = line.find('\t');
        // The name ends at the first '=', so a value may hold more '=': "Params=id=2\tparameter"
        // parses as name Params, value "id=2", origin "parameter"; a line with '=' only after the
        // tab fails and is skipped.
        EXPECT_TRUE(eq != std::string::npos && tab != std::string::npos && eq < tab) << line;
        if (eq == std::string::npos || tab == std::string::npos || eq > tab) continue;
        out[line.substr(0, eq)] = {line.substr(eq + 1, tab - eq - 1), line.substr(tab + 1)};
    }
    return out;
}

std::string Describe(const wchar_t* type, const wchar_t* params, int32_t* rc) {
    // Zero-filled, so a call that writes nothing yields an empty string, which the refusal test
    // expects.
    char buf[4096] = {};
    *rc = qds::tvx::Describe(type, params, buf, sizeof buf);
    return buf;
}

std::string LastError() {
    // Zero-filled so the returned string stops at the first NUL even when no reason was copied.
    char buf[1024] = {};
    qds::tvx::CopyLastReason(buf, sizeof buf);
    return buf;
}

TEST(TavrixDescribe, SettingsWithTheirOrigins) {
    // One scoped registry for all cases, and nothing is cleared between them: a case's setup stays
    // in force for every later case.
    CScopedRegistry reg({{kView, kCom}, {kView, kUdp}, {kView, kHid}});
    using Set = std::function<void()>;
    struct Case {
        const char* what;
        const wchar_t* type;
        const wchar_t* params;
        Set setup;
        // Only these lines are checked; any other line Describe prints is ignored.
        Lines want;  // the lines that must be there, exactly so
    };
    // The path the platform gives serial port 3, which the COM3 line must report as its default.
    const std::string com3 = qds::plat::SerialPortPath(3, "");
    const Case cases[] = {
        {"serial defaults",
         L"COM",
         L"com=3;baud=9600",
         [] {},
         {{"com", {"3", "parameter"}},
          {"baud", {"9600", "parameter"}},
          {"COM3", {com3, "default"}},
          {"FrameGapMs", {"37", "default"}},
          {"Terminator", {"none", "default"}},
          {"ReceivePriority", {"raised", "default"}}}},
        {"serial from the registry: the port's terminator before the one for all ports",
         L"COM",
         L"com=3;baud=115200",
         [&] {
             // The port's own COM3Terminator wins over Terminator for COM3; Terminator stays set
             // for the next case on COM4, and the expected lines show stored values normalized
             // ("0d0a" as "0D0A", "Normal" as "normal").
             reg.SetDword(kView, kCom, "FrameGapMs", 20);
             reg.SetString(kView, kCom, "Terminator", "0D");
             reg.SetString(kView, kCom, "COM3Terminator", "0d0a");
             reg.SetString(kView, kCom, "ReceivePriority", "Normal");
         },
         {{"FrameGapMs", {"20", kRegCom + "FrameGapMs"}},
          {"Terminator", {"0D0A", kRegCom + "COM3Terminator"}},
          {"ReceivePriority", {"normal", kRegCom + "ReceivePriority"}}}},
        {"another port takes the terminator for all ports",
         L"COM",
         L"com=4;baud=9600",
         [] {},
         {{"Terminator", {"0D", kRegCom + "Terminator"}}}},
        {"parameters before the registry",
         L"COM",
         L"com=3;baud=9600;terminator=09;priority=raised",
         [] {},
         {{"Terminator", {"09", "parameter"}}, {"ReceivePriority", {"raised", "parameter"}}}},
        {"an empty terminator parameter switches it off for this channel",
         L"COM",
         L"com=3;baud=9600;terminator=",
         [] {},
         {{"Terminator", {"none", "parameter"}}}},
        {"udp defaults",
         L"udp",
         nullptr,
         [] {},
         {{"Local", {"0.0.0.0:9101", "default"}},
          {"Remote", {"127.0.0.1:9100", "default"}},
          {"AcceptFrom", {"remote", "default"}}}},
        {"udp from the registry and the parameters",
         L"UDP",
         L"remote=10.1.2.3:4000",
         [&] {
             // Local and AcceptFrom set here stay for later udp cases: port=2 expects AcceptFrom
             // "any" from here, and "port=2;remote=..." expects this Local.
             reg.SetString(kView, kUdp, "Local", "127.0.0.1:5000");
             reg.SetString(kView, kUdp, "AcceptFrom", "any");
         },
         {{"Local", {"127.0.0.1:5000", kRegUdp + "Local"}},
          {"Remote", {"10.1.2.3:4000", "parameter"}},
          {"AcceptFrom", {"any", kRegUdp + "AcceptFrom"}}}},
        {"HID parameters",
         L"HID",
         L"id=2",
         [] {},
         {{"Params", {"id=2", "parameter"}}, {"ReportGapMs", {"20", "default"}}}},
        {"udp port=2: its own registry values, AcceptFrom for every udp channel",
         L"udp",
         L"port=2",
         [&] {
             // Values with suffix 2, read because the parameters are exactly port=2.
             reg.SetString(kView, kUdp, "Local2", "127.0.0.1:5002");
             reg.SetString(kView, kUdp, "Remote2", "10.1.2.4:4002");
         },
         {{"Local", {"127.0.0.1:5002", kRegUdp + "Local2"}},
          {"Remote", {"10.1.2.4:4002", kRegUdp + "Remote2"}},
          {"AcceptFrom", {"any", kRegUdp + "AcceptFrom"}}}},
        {"udp port=2 with its own AcceptFrom",
         L"udp",
         L"port=2",
         [&] { reg.SetString(kView, kUdp, "AcceptFrom2", "remote"); },
         {{"AcceptFrom", {"remote", kRegUdp + "AcceptFrom2"}}}},
        {"udp: a parameter string other than port=N alone is read as before",
         L"udp",
         L"port=2;remote=10.1.2.5:4005",
         [] {},
         {{"Local", {"127.0.0.1:5000", kRegUdp + "Local"}},
          {"Remote", {"10.1.2.5:4005", "parameter"}}}},
        {"HID port=2: the plug-in parameters of Params2",
         L"HID",
         L"port=2",
         [&] {
             // Params set here is what the later HID case without parameters expects to keep.
             reg.SetString(kView, kHid, "Params", "serial=FIRST");
             reg.SetString(kView, kHid, "Params2", "serial=ABC123");
         },
         {{"Params", {"serial=ABC123", kRegHid + "Params2"}}}},
        {"HID without parameters keeps Params",
         L"HID",
         nullptr,
         [] {},
         {{"Params", {"serial=FIRST", kRegHid + "Params"}}}},
        {"HID port=256 is no suffix: handed to the plug-in as it is",
         L"HID",
         L"port=256",
         [] {},
         {{"Params", {"port=256", "parameter"}}}},
        {"HID report gap from the registry, capped",
         L"HID",
         L"id=0",
         [&] { reg.SetDword(kView, kHid, "ReportGapMs", 900); },
         {{"ReportGapMs", {"250", kRegHid + "ReportGapMs"}}}},
    };
    // Runs in array order, since later cases depend on registry values earlier setups left behind.
    for (const Case& c : cases) {
        c.setup();
        int32_t rc = 0;
        const std::string text = Describe(c.type, c.params, &rc);
        // On success the return is the length of the text written, without its terminator.
        EXPECT_EQ(rc, static_cast<int32_t>(text.size())) << c.what << ": " << LastError();
        const Lines got = Parse(text);
        // Each wanted line must be present with both its value and its origin equal.
        for (const auto& [name, want] : c.want) {
            auto it = got.find(name);
            if (it == got.end()) {
                ADD_FAILURE() << c.what << ": no line " << name << " in\n" << text;
                continue;
            }
            EXPECT_EQ(it->second, want) << c.what << ": " << name;
        }
    }
}

TEST(TavrixDescribe, RefusesWhatOpenRefusesWithTheSameReason) {
    CScopedRegistry reg({{kView, kCom}, {kView, kUdp}, {kView, kHid}});
    // Stored for COM5 only, so the refusal names COM5Terminator rather than the value for all
    // ports.
    ASSERT_TRUE(reg.SetString(kView, kCom, "COM5Terminator", "0D0"));
    // A channel with a suffix takes nothing from the values without one.
    ASSERT_TRUE(reg.SetString(kView, kHid, "Params", "serial=FIRST"));
    // Params1, Local3 and Remote4 exist but Params2, Remote3 and Local4 do not, so port=2, port=3
    // and port=4 are each refused for the one missing value, even though the unsuffixed values are
    // set.
    ASSERT_TRUE(reg.SetString(kView, kHid, "Params1", "serial=A"));
    ASSERT_TRUE(reg.SetString(kView, kUdp, "Local", "127.0.0.1:5000"));
    ASSERT_TRUE(reg.SetString(kView, kUdp, "Remote", "127.0.0.1:5001"));
    ASSERT_TRUE(reg.SetString(kView, kUdp, "Local3", "127.0.0.1:5003"));
    ASSERT_TRUE(reg.SetString(kView, kUdp, "Remote4", "127.0.0.1:6004"));
    struct Case {
        const wchar_t* type;
        const wchar_t* params;
        int32_t rc;
        const char* mention;
    };
    const Case cases[] = {
        {L"CAN", L"", -1, "unknown type \"CAN\""},
        {L"COM", L"com=5;baud=9600", -2, "COM5Terminator"},
        {L"COM", L"com=3;baud=9600;terminator=0x0D", -2, "malformed terminator \"0x0D\""},
        {L"COM", L"com=3;baud=9600;priority=high", -2, "malformed receive priority"},
        {L"udp", L"remote=:9100", -2, "names no host"},
        {L"HID", L"port=2", -2, "HKLM\\SOFTWARE\\Tavrix\\HID\\Params2, which is missing"},
        {L"udp", L"port=3", -2, "HKLM\\SOFTWARE\\Tavrix\\udp\\Remote3, which is missing"},
        {L"udp", L"port=4", -2, "HKLM\\SOFTWARE\\Tavrix\\udp\\Local4, which is missing"},
    };
    for (const Case& c : cases) {
        int32_t rc = 0;
        const std::string text = Describe(c.type, c.params, &rc);
        // A refusal writes no text: -1 for an unknown type, -2 for settings that cannot be
        // resolved.
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(text, "");
        const std::string described = LastError();
        EXPECT_NE(described.find(c.mention), std::string::npos) << described;
        // Only the -2 cases are also opened; open must fail and leave the very same reason that
        // Describe left.
        if (c.rc == -2) {
            EXPECT_EQ(qds::tvx::Open(c.type, c.params, 1), nullptr);
            EXPECT_EQ(LastError(), described);
        }
    }
}

TEST(TavrixDescribe, TruncatesAndReturnsTheFullLength) {
    // Only the COM key is scoped, the only one this call reads.
    CScopedRegistry reg({{kView, kCom}});
    int32_t full = 0;
    // full is the length of the whole text, needed to check the truncated calls below.
    const std::string whole = Describe(L"COM", L"com=3;baud=9600", &full);
    ASSERT_GT(full, 10);
    char small[8];
    // Filled with 'x' so the comparison shows what Describe wrote: with 8 bytes, the first 7
    // characters and a terminator, while the return is still the full length.
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(qds::tvx::Describe(L"COM", L"com=3;baud=9600", small, sizeof small), full);
    EXPECT_EQ(std::string(small), whole.substr(0, sizeof small - 1));
    // A null buffer of size 0 asks for the length only.
    EXPECT_EQ(qds::tvx::Describe(L"COM", L"com=3;baud=9600", nullptr, 0), full);
}

#if defined(TAVRIX_LIBRARY_FILE)
// The library exports it under the name hosts look up.
TEST(TavrixDescribe, ExportedUnderItsName) {
    qds::plat::LibHandle lib = qds::plat::LoadLib(TAVRIX_LIBRARY_FILE);
    ASSERT_NE(lib, nullptr);
    using Fn = int32_t(KX_STDCALL*)(const wchar_t*, const wchar_t*, char*, int32_t);
    // Looked up by the exported name a host would use, not by the C++ entry point.
    auto fn = reinterpret_cast<Fn>(qds::plat::GetSymbol(lib, TVX_DESCRIBE_NAME));
    ASSERT_NE(fn, nullptr);
    char buf[1024] = {};
    const int32_t n = fn(L"udp", L"remote=127.0.0.1:1", buf, sizeof buf);
    // Through the export too, the return equals the length of the text written.
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(buf)));
    // The Remote from the parameters, in the line format Parse reads, with origin "parameter".
    EXPECT_NE(std::string(buf).find("Remote=127.0.0.1:1\tparameter\n"), std::string::npos) << buf;
    qds::plat::FreeLib(lib);
}
#endif

}  // namespace
