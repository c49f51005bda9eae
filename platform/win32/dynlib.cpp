/*
 * Loads Windows DLLs, looks up their symbols and keeps modules loaded, passing names through as
 * UTF-16 where they convert and as 8-bit text otherwise. Handles are HMODULE values cast to
 * LibHandle, so one from LoadLib may be passed to GetSymbol and later to FreeLib.
 */
#include "platform/dynlib.h"

#include <windows.h>

#include <cstdio>

#include "platform/win32/wide.h"

namespace qds::plat {

LibHandle LoadLib(const char* file) {
    if (file == nullptr) return nullptr;
    std::wstring wide;
    // When the name does not convert to UTF-16, it is passed to the ANSI call as it stands.
    if (win32::Utf8ToWide(file, &wide))
        return reinterpret_cast<LibHandle>(LoadLibraryW(wide.c_str()));
    return reinterpret_cast<LibHandle>(LoadLibraryA(file));
}

void* GetSymbol(LibHandle handle, const char* name) {
    if (handle == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void FreeLib(LibHandle handle) {
    if (handle != nullptr) FreeLibrary(static_cast<HMODULE>(handle));
}

void* GetLoadedSymbol(const char* moduleName, const void*, const char* name) {
    if (moduleName == nullptr || name == nullptr) return nullptr;
    // The import thunks make an imported function's address our own module's, so the
    // module is found by its name; GetModuleHandle neither loads nor adds a reference.
    std::wstring wide;
    if (!win32::Utf8ToWide(moduleName, &wide)) return nullptr;
    HMODULE module = GetModuleHandleW(wide.c_str());
    if (module == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(module, name));
}

bool PinModuleOf(const void* addr, std::string* reason) {
    HMODULE module = nullptr;
    // FROM_ADDRESS finds the module that contains addr; PIN keeps it loaded until the process
    // ends, whatever FreeLibrary calls follow.
    if (addr != nullptr &&
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           static_cast<LPCWSTR>(addr), &module))
        return true;
    if (reason != nullptr) {
        // For a null addr GetLastError would tell of an earlier call, so a fixed code is given
        // instead.
        const DWORD err = addr == nullptr ? ERROR_INVALID_PARAMETER : GetLastError();
        *reason = "GetModuleHandleExW(pin) failed, error " + std::to_string(err);
    }
    return false;
}

const char* StdcallExportName(const char* name, int argBytes, char* buffer, int size) {
    // Only 32-bit builds decorate stdcall names; elsewhere the name is returned unchanged.
    if (sizeof(void*) != 4 || name == nullptr) return name;
    if (buffer == nullptr || size <= 0) return nullptr;
    // "Init" with 8 argument bytes becomes "_Init@8"; output cut short by the buffer gives null.
    const int n = std::snprintf(buffer, static_cast<size_t>(size), "_%s@%d", name, argBytes);
    return n > 0 && n < size ? buffer : nullptr;
}

const char* SharedLibPrefix() {
    return "";
}
const char* SharedLibSuffix() {
    return ".dll";
}

}  // namespace qds::plat
