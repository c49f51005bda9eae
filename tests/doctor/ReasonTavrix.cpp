// A framework library that offers the optional exports, for the doctor's tests of them: every
// tvx_open fails, with a reason (tvx_last_error) naming the type and parameters it was given;
// tvx_describe reports settings that differ from the real Tavrix's (a UDP Local default of its
// own, a HID PlugIn path longer than the doctor's first buffer) and knows no "COM".
#define TAVRIX_BUILD
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/TavrixExt.h"

namespace {
// Plain bytes: a thread_local with a destructor in a library loaded at run time trips
// LeakSanitizer's exit scan.
thread_local char t_reason[256];

std::string Narrow(const wchar_t* w) {
    std::string s;
    for (; w != nullptr && *w != 0; ++w) s += static_cast<char>(*w < 128 ? *w : '?');
    return s;
}
}  // namespace

extern "C" {
TVX_API TVX_HANDLE KX_STDCALL tvx_open(const wchar_t* type, const wchar_t* params, int32_t) {
    const std::string r = "test framework refuses " + Narrow(type) + " \"" + Narrow(params) + "\"";
    std::snprintf(t_reason, sizeof t_reason, "%s", r.c_str());
    return nullptr;
}
TVX_API int32_t KX_STDCALL tvx_register_notify(TVX_HANDLE, int32_t, TVX_NOTIFY, void*) {
    return -1;
}
TVX_API int32_t KX_STDCALL tvx_write(TVX_HANDLE, const uint8_t*, int32_t, int32_t) {
    return -1;
}
TVX_API int32_t KX_STDCALL tvx_clear(TVX_HANDLE) {
    return 0;
}
TVX_API int32_t KX_STDCALL tvx_close(TVX_HANDLE) {
    return 0;
}
TVX_API int32_t KX_STDCALL tvx_describe(const wchar_t* type, const wchar_t* params, char* buffer,
                                        int32_t size) {
    const std::string t = Narrow(type);
    std::string text;
    if (t == "udp") {
        text =
            "Local=0.0.0.0:9555\tdefault of the test framework\n"
            "Remote=127.0.0.1:9100\tdefault\n";
        if (params != nullptr) text += "params=" + Narrow(params) + "\tthe caller\n";
    } else if (t == "HID") {
        text = "PlugIn=/nonexistent/" + std::string(5000, 'p') + "/end-of-plugin-path\tdefault\n";
    } else {
        return -1;
    }
    if (buffer != nullptr && size > 0) {
        const size_t n =
            text.size() < static_cast<size_t>(size) ? text.size() : static_cast<size_t>(size) - 1;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<int32_t>(text.size());
}
TVX_API int32_t KX_STDCALL tvx_last_error(char* buffer, int32_t size) {
    const size_t len = std::strlen(t_reason);
    if (buffer != nullptr && size > 0) {
        const size_t n = len < static_cast<size_t>(size) ? len : static_cast<size_t>(size) - 1;
        std::memcpy(buffer, t_reason, n);
        buffer[n] = '\0';
    }
    return static_cast<int32_t>(len);
}
}
