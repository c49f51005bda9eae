// What a channel of each type uses, resolved from its parameters, the registry and the
// defaults in one place: tvx_open builds its transport from these, and tvx_describe prints
// them, so what a tool shows is what a channel does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qds::tvx {

// One setting as tvx_describe reports it: its name, its value and where the value came from
// ("default", "parameter", or "registry HKLM\SOFTWARE\Tavrix\<Sub>\<Value>").
struct SettingLine {
    std::string name;
    std::string value;
    std::string origin;
};
using SettingList = std::vector<SettingLine>;

// The receive thread's scheduling: raised as far as the OS allows without privileges, or
// left as the process's other threads run.
enum class ReceivePriority { Normal, Raised };

struct SerialSettings {
    uint32_t port = 0;
    uint32_t baud = 0;
    std::string path;
    uint32_t frameGapMs = 0;
    std::vector<uint8_t> terminator;  // empty: frames end by the gap alone
    ReceivePriority priority = ReceivePriority::Raised;
};

struct UdpSettings {
    std::string local;
    std::string remote;
    bool onlyFromRemote = true;
};

struct HidSettings {
    std::string plugIn;   // library path
    std::wstring params;  // the plug-in's parameter string
    bool paramsNull = false;
};

// Each fills out and, when described is not null, the settings with their origins. False
// (with the reason set for tvx_last_error) when the parameters or a registry value are
// unusable; described then holds what was resolved before the fault.
bool ResolveSerial(const wchar_t* params, SerialSettings* out, SettingList* described);
bool ResolveUdp(const wchar_t* params, UdpSettings* out, SettingList* described);
bool ResolveHid(const wchar_t* params, HidSettings* out, SettingList* described);

// Hex bytes such as "0D" or "0D0A" (1 to kMaxTerminator bytes, upper or lower case, no
// separators); "" and "none" mean no terminator. False on anything else.
constexpr size_t kMaxTerminator = 8;
bool ParseTerminator(const std::string& text, std::vector<uint8_t>* out);
std::string TerminatorText(const std::vector<uint8_t>& bytes);  // "0D0A", or "none"

// tvx_describe: "name=value<TAB>origin\n" lines for every setting of type with params.
int32_t Describe(const wchar_t* type, const wchar_t* params, char* buffer, int32_t size);

}  // namespace qds::tvx
