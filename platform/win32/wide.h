// UTF-8 inside, UTF-16 at the Windows boundary: the conversions the win32 platform files use
// wherever a path or a name reaches the OS.
#pragma once

#include <string>

namespace qds::plat::win32 {

// UTF-8 to UTF-16. False (and out empty) when text is not valid UTF-8.
bool Utf8ToWide(const char* text, std::wstring* out);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string WideToUtf8(const wchar_t* text, size_t length);

}  // namespace qds::plat::win32
