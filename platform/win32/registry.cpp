// The real registry. Handles are HKEYs.
#include "platform/registry.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/wide.h"

namespace qds::plat {

namespace {

// RegHandle holds the HKEY itself, so a cast is the whole conversion.
HKEY AsHkey(RegHandle h) {
    return static_cast<HKEY>(h);
}

// Names are UTF-8 inside; the wide calls take them whatever the ANSI code page.
std::wstring WideName(const char* name) {
    // A null name gives an empty string. Callers that need to pass null to the API test name
    // themselves rather than passing this result.
    std::wstring w;
    if (name != nullptr) win32::Utf8ToWide(name, &w);
    return w;
}

}  // namespace

RegHandle RegRootLocalMachine() {
    return static_cast<RegHandle>(HKEY_LOCAL_MACHINE);
}

bool RegOpen(RegHandle root, const char* subKey, RegView view, RegHandle* out) {
    if (root == nullptr || out == nullptr) return false;
    // The key is opened read-only. View32 picks the 32-bit view and any other value the 64-bit
    // view, whichever the process's own bitness.
    const REGSAM sam = KEY_READ | (view == RegView::View32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY);
    HKEY key = nullptr;
    // A null subKey opens a new handle to root itself. The temporary wide string lives until the
    // end of the full expression, so c_str stays valid during the call.
    if (RegOpenKeyExW(AsHkey(root), subKey != nullptr ? WideName(subKey).c_str() : nullptr, 0, sam,
                      &key) != ERROR_SUCCESS)
        return false;
    *out = static_cast<RegHandle>(key);
    return true;
}

void RegClose(RegHandle key) {
    if (key != nullptr) RegCloseKey(AsHkey(key));
}

// size works both ways: on entry it is the capacity in bytes, and on return it is the bytes stored
// or, on ERROR_MORE_DATA, the bytes needed. The name goes to the ANSI call unconverted, and type
// is written even on failure.
bool RegQueryA(RegHandle key, const char* name, void* data, uint32_t* size, uint32_t* type) {
    if (key == nullptr || size == nullptr) return false;
    DWORD t = 0;
    DWORD n = *size;
    const LONG rc = RegQueryValueExA(AsHkey(key), name, nullptr, &t, static_cast<BYTE*>(data), &n);
    *size = n;
    if (type != nullptr) *type = t;
    return rc == ERROR_SUCCESS;
}

bool RegQueryW(RegHandle key, const char* name, void* data, uint32_t* size, uint32_t* type) {
    if (key == nullptr || size == nullptr) return false;
    const std::wstring wname = WideName(name);
    DWORD t = 0;
    DWORD n = *size;
    const LONG rc = RegQueryValueExW(AsHkey(key), name != nullptr ? wname.c_str() : nullptr,
                                     nullptr, &t, static_cast<BYTE*>(data), &n);
    *size = n;
    if (type != nullptr) *type = t;
    return rc == ERROR_SUCCESS;
}

bool RegQueryText(RegHandle key, const char* name, size_t maxChars, std::string* out,
                  uint32_t* type, bool* tooLong) {
    if (tooLong != nullptr) *tooLong = false;
    // maxChars counts wide characters; the cap keeps the byte count well inside a DWORD.
    if (key == nullptr || out == nullptr || maxChars == 0 || maxChars > 0x100000) return false;
    std::vector<wchar_t> buf(maxChars, L'\0');
    const std::wstring wname = WideName(name);
    DWORD t = 0;
    DWORD n = static_cast<DWORD>(maxChars * sizeof(wchar_t));
    const LONG rc = RegQueryValueExW(AsHkey(key), name != nullptr ? wname.c_str() : nullptr,
                                     nullptr, &t, reinterpret_cast<BYTE*>(buf.data()), &n);
    if (type != nullptr) *type = t;
    if (rc != ERROR_SUCCESS) {
        // tooLong is set only when the value was larger than the buffer; other errors leave it
        // false.
        if (tooLong != nullptr) *tooLong = rc == ERROR_MORE_DATA;
        return false;
    }
    const size_t units = n / sizeof(wchar_t);
    size_t len = 0;
    while (len < units && buf[len] != L'\0') ++len;
    *out = win32::WideToUtf8(buf.data(), len);
    return true;
}

}  // namespace qds::plat
