/*
 * Answers process questions on Windows: the executable's and a module's file path, the path
 * separator and line end, the process id, and environment variables. Paths and values are read
 * through the wide calls and returned as UTF-8, and an empty string stands for any failure.
 */
#include "platform/process.h"

#include <windows.h>

#include <vector>

#include "platform/win32/wide.h"

namespace qds::plat {

namespace {

// The module's full file name in UTF-8, however long (GetModuleFileNameW cuts a name that
// does not fit and says so only by filling the buffer).
std::string ModuleFileName(HMODULE module) {
    std::vector<wchar_t> buf(MAX_PATH + 1);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buf.size());
        // A name that fits returns n below size. A cut one fills the buffer, so the buffer
        // doubles: 261, 522, 1044 and so on up to 33408, where the size check gives up.
        const DWORD n = GetModuleFileNameW(module, buf.data(), size);
        if (n == 0) return std::string();
        if (n < size) return win32::WideToUtf8(buf.data(), n);
        if (buf.size() >= 32768) return std::string();
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

std::string ExecutablePath() {
    return ModuleFileName(nullptr);
}

std::string ModulePathOf(const void* addr) {
    HMODULE module = nullptr;
    // The address is taken as a location inside a module rather than as a name, and the module's
    // reference count is left untouched, so no FreeLibrary is owed.
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(addr), &module))
        return std::string();
    return ModuleFileName(module);
}

char PathSeparator() {
    return '\\';
}

const char* TextLineEnd() {
    return "\r\n";
}

uint32_t CurrentProcessId() {
    return GetCurrentProcessId();
}

std::string GetEnv(const char* name) {
    std::wstring wname;
    if (name == nullptr || !win32::Utf8ToWide(name, &wname) || wname.empty()) return std::string();
    std::vector<wchar_t> buf(32768);
    const DWORD n =
        GetEnvironmentVariableW(wname.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    // When the buffer is too small, n is the size needed, so n >= size means the value did not
    // fit. A variable that exists but is empty also gives 0 and reads the same as a missing one.
    if (n == 0 || n >= buf.size()) return std::string();
    return win32::WideToUtf8(buf.data(), n);
}

bool CanJoinThreadsAtUnload() {
    return false;
}

}  // namespace qds::plat
