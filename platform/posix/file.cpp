/*
 * File helpers over POSIX calls: AppendToFile writes a whole buffer to the end of a file it
 * creates when absent, the size, rename and remove helpers act on single paths, and CFileLock
 * keeps an exclusive flock alive by holding the open descriptor in m_handle until Unlock closes
 * it. The open, write and flock calls are retried when a signal interrupts them.
 */
#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qds::plat {

bool AppendToFile(const char* path, const void* data, size_t size, uint64_t* sizeAfter) {
    if (sizeAfter != nullptr) *sizeAfter = 0;
    // Null data is allowed only with size 0, which creates the file and appends nothing.
    if (path == nullptr || *path == '\0' || (data == nullptr && size > 0)) return false;
    int fd;
    do {
        fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    const char* p = static_cast<const char*>(data);
    bool ok = true;
    // write may take only part of the buffer, so the loop continues from where it stopped; a
    // zero-byte write counts as failure so the loop cannot spin.
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    struct stat st;
    // *sizeAfter stays 0 on any failure.
    if (ok && sizeAfter != nullptr && fstat(fd, &st) == 0)
        *sizeAfter = static_cast<uint64_t>(st.st_size);
    close(fd);
    return ok;
}

bool FileSizeOf(const char* path, uint64_t* size) {
    struct stat st;
    // Only regular files give a size; directories and device nodes return false.
    if (path == nullptr || size == nullptr || stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool RenameFileReplacing(const char* from, const char* to) {
    return from != nullptr && to != nullptr && rename(from, to) == 0;
}

bool RemoveFileIfPresent(const char* path) {
    if (path == nullptr) return false;
    // An absent file counts as removed.
    return unlink(path) == 0 || errno == ENOENT;
}

bool CFileLock::TryOnce(const char* path) {
    int fd;
    do {
        fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    // flock, not fcntl: its lock belongs to this open file, so two objects of one process
    // exclude each other as two processes do.
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    // The descriptor is closed on failure, so only a held lock keeps one open.
    if (rc != 0) {
        close(fd);
        return false;
    }
    m_handle = fd;
    return true;
}

void CFileLock::Unlock() {
    if (m_handle < 0) return;
    close(static_cast<int>(m_handle));  // releases the lock
    m_handle = -1;
}

}  // namespace qds::plat
