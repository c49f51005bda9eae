// The framework library as the doctor uses it: loaded at run time from beside the doctor, so
// that a missing or wrong library is reported instead of stopping the program from starting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/TavrixExt.h"

namespace qds::doctor {

// One setting as the framework resolves it: name, value, and where the value came from.
struct Setting {
    std::string name;
    std::string value;
    std::string origin;
};

class CFramework {
  public:
    // Loads the library from dir, or when dir is empty from the doctor's own folder and then
    // from ../lib beside it (the installed layout on Linux). False with a reason otherwise.
    bool Load(const std::string& dir, std::string* reason);
    bool Loaded() const { return m_lib != nullptr; }
    const std::string& Path() const { return m_path; }
    bool HasLastError() const { return m_lastError != nullptr; }
    bool HasDescribe() const { return m_describe != nullptr; }

    // The settings the framework resolves for a channel of this type with these parameters
    // (null: none), as its tvx_describe reports them. False with a reason when the library is
    // not loaded or lacks tvx_describe (*answer 0), or when it does not know the type
    // (*answer -1) or refuses the parameters or a registry value (*answer another negative
    // number); the reason is then the framework's.
    bool Describe(const std::string& type, const wchar_t* params, std::vector<Setting>* out,
                  std::string* reason, int32_t* answer = nullptr);

    TVX_HANDLE Open(const std::wstring& type, const wchar_t* params);
    int32_t RegisterNotify(TVX_HANDLE h, TVX_NOTIFY callback, void* context);
    int32_t Write(TVX_HANDLE h, const uint8_t* data, int32_t length, int32_t timeoutMs);
    int32_t Clear(TVX_HANDLE h);
    void Close(TVX_HANDLE h);
    // The framework's reason for the calling thread's last failure, or "" when the library
    // offers none (it lacks tvx_last_error or has nothing to say).
    std::string LastError();

  private:
    std::string m_path;
    void* m_lib = nullptr;
    decltype(&tvx_open) m_open = nullptr;
    decltype(&tvx_register_notify) m_register = nullptr;
    decltype(&tvx_write) m_write = nullptr;
    decltype(&tvx_clear) m_clear = nullptr;
    decltype(&tvx_close) m_close = nullptr;
    int32_t(KX_STDCALL* m_lastError)(char*, int32_t) = nullptr;
    decltype(&tvx_describe) m_describe = nullptr;
};

// Splits tvx_describe's text ("name=value<TAB>origin" lines) into settings; a line without
// '=' is kept whole as a name.
std::vector<Setting> ParseDescription(const std::string& text);

// The value of the setting named name (ASCII letter case ignored), or null.
const Setting* FindSetting(const std::vector<Setting>& settings, const std::string& name);

// open TYPE PARAMS: opens a channel, prints the outcome; returns an exit code.
int OpenCommand(CFramework& fw, const std::string& type, const std::string& params,
                bool nullParams);

struct ListenOptions {
    int seconds = 0;
    int devType = 3;
    int decodeData = 0;  // as the service's own default
    int maxScans = 0;    // 0: until the time is up
};

// listen TYPE PARAMS SECONDS: prints every chunk and every scan (framed and decoded as Kolvex
// does for the device type, delivered as with the DecodeData given) until the time is up or
// maxScans scans came, then whether the labels share a terminator; returns an exit code.
int ListenCommand(CFramework& fw, const std::string& type, const std::string& params,
                  bool nullParams, const ListenOptions& options);

}  // namespace qds::doctor
