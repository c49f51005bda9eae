/*
 * Converts between UTF-8 and UTF-16 with the Win32 calls, each sizing its output with a first call
 * and filling it with a second.
 */
#include "platform/win32/wide.h"

#include <windows.h>

#include <climits>

namespace qds::plat::win32 {

bool Utf8ToWide(const char* text, std::wstring* out) {
    out->clear();
    if (text == nullptr) return false;
    const size_t len = std::char_traits<char>::length(text);
    if (len == 0) return true;
    if (len > static_cast<size_t>(INT_MAX)) return false;
    // The explicit length keeps the terminator out of the result, and MB_ERR_INVALID_CHARS turns
    // invalid UTF-8 into 0, hence false.
    const int n =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(len), nullptr, 0);
    if (n <= 0) return false;
    out->resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(len), &(*out)[0], n);
    return true;
}

std::string WideToUtf8(const wchar_t* text, size_t length) {
    // A UTF-16 unit yields at most 3 bytes, so this bound keeps the output length within int.
    if (text == nullptr || length == 0 || length > static_cast<size_t>(INT_MAX / 4))
        return std::string();
    const int wlen = static_cast<int>(length);
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, wlen, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, wlen, &out[0], n, nullptr, nullptr);
    return out;
}

}  // namespace qds::plat::win32
