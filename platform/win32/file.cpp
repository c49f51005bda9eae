#include "platform/file.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide.h"

namespace qds::plat {

namespace {

// UTF-8 paths reach the OS as UTF-16; text that is not UTF-8 is taken as ANSI, as the 8-bit
// calls would have taken it.
std::wstring WidePath(const char* path) {
    std::wstring w;
    if (win32::Utf8ToWide(path, &w)) return w;
    const int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (n <= 1) return std::wstring();
    w.assign(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path, -1, &w[0], n);
    w.resize(static_cast<size_t>(n - 1));
    return w;
}

}  // namespace

bool AppendToFile(const char* path, const void* data, size_t size, uint64_t* sizeAfter) {
    if (sizeAfter != nullptr) *sizeAfter = 0;
    if (path == nullptr || *path == '\0' || (data == nullptr && size > 0)) return false;
    const std::wstring wpath = WidePath(path);
    if (wpath.empty()) return false;
    // Append-only access makes every WriteFile land at the end of the file as one piece, also
    // against other processes, on Windows. Wine places it at an end it read before, so two
    // processes can overwrite each other's lines: a lock on a byte far beyond any end makes
    // the appends of all processes take turns. Taking it needs read access; a file that the
    // user may only append to is written without it. FILE_SHARE_DELETE lets others rename or
    // delete the file meanwhile.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = CreateFileW(wpath.c_str(), FILE_APPEND_DATA | FILE_READ_DATA, share, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool lockable = h != INVALID_HANDLE_VALUE;
    if (!lockable)
        h = CreateFileW(wpath.c_str(), FILE_APPEND_DATA, share, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED at = {};
    at.OffsetHigh = 0x7FFFFFF0u;  // no file gets there, so no write touches the locked byte
    if (lockable) lockable = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != FALSE;
    const char* p = static_cast<const char*>(data);
    bool ok = true;
    while (size > 0) {
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0) {
            ok = false;
            break;
        }
        p += written;
        size -= written;
    }
    LARGE_INTEGER end;
    if (ok && sizeAfter != nullptr && GetFileSizeEx(h, &end))
        *sizeAfter = static_cast<uint64_t>(end.QuadPart);
    if (lockable) UnlockFileEx(h, 0, 1, 0, &at);
    CloseHandle(h);
    return ok;
}

bool FileSizeOf(const char* path, uint64_t* size) {
    if (path == nullptr || size == nullptr) return false;
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    *size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return true;
}

bool RenameFileReplacing(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return false;
    return MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING) !=
           FALSE;
}

bool RemoveFileIfPresent(const char* path) {
    if (path == nullptr) return false;
    if (DeleteFileW(WidePath(path).c_str())) return true;
    const DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

bool CFileLock::TryOnce(const char* path) {
    // Opened without sharing, the file itself is the lock: a second open fails with a sharing
    // violation until the holder closes it, and closing deletes it.
    HANDLE h =
        CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    m_handle = reinterpret_cast<intptr_t>(h);
    return true;
}

void CFileLock::Unlock() {
    if (m_handle == -1) return;
    CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = -1;
}

}  // namespace qds::plat
