// Appending to a text file the way a log needs it, and the few file operations that rotating
// such a log takes. Paths are UTF-8 (on Windows they reach the OS as UTF-16, so any folder
// name works whatever the ANSI code page).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qds::plat {

// Opens path for appending (creating it when missing), writes the bytes with one append
// write and closes it again. Lines appended this way by several threads or processes never
// interleave. The file stays open for no longer than the call, and others may read, rename
// or delete it meanwhile. Returns false when the file could not be opened or written.
// sizeAfter, when not null, receives the file's size right after the write (0 on failure).
bool AppendToFile(const char* path, const void* data, size_t size, uint64_t* sizeAfter = nullptr);

// Size of the file path names now; false when there is none.
bool FileSizeOf(const char* path, uint64_t* size);

// Renames from to to, replacing a file named to. Works while others have from open for
// appending (they go on writing into the renamed file). False when from is missing or the
// OS refuses.
bool RenameFileReplacing(const char* from, const char* to);

// Deletes a file; deleting one that is not there succeeds.
bool RemoveFileIfPresent(const char* path);

// An advisory lock between processes (and between objects of one process). Lock waits up to
// waitMs for another holder to let go (retrying every millisecond, so a holder that hangs
// costs a bounded wait) and fails after that. The lock file is path; on Windows it is deleted
// when the lock is released, on POSIX it stays (removing it would let two holders in).
class CFileLock {
  public:
    CFileLock() = default;
    ~CFileLock() { Unlock(); }
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;

    bool Lock(const char* path, uint32_t waitMs);
    void Unlock();

  private:
    bool TryOnce(const char* path);
    intptr_t m_handle = -1;
};

}  // namespace qds::plat
