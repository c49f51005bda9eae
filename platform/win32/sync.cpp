/*
 * Provides the Windows forms of the lock, event and thread primitives. CCriticalSection wraps a
 * critical section, which its owning thread may enter again. CMutex takes a slim reader/writer
 * lock exclusively, CEvent wraps a kernel event, and CThread starts and joins one thread. Each
 * keeps its OS object in a heap Impl. Ranks and names reach LockOrderEnter and LockOrderLeave only
 * when KOLVEX_LOCK_ORDER_CHECK is defined.
 */
#include "platform/sync.h"

#include <windows.h>

#include <new>
#include <string>

#include "platform/lock_order.h"

namespace qds::plat {

struct CCriticalSection::Impl {
    CRITICAL_SECTION cs;
};

struct CMutex::Impl {
    SRWLOCK lock = SRWLOCK_INIT;
};

struct CEvent::Impl {
    HANDLE handle = nullptr;
};

struct CThread::Impl {
    HANDLE handle = nullptr;
};

CCriticalSection::CCriticalSection(int rank, const char* name)
    : m_impl(new Impl), m_rank(rank), m_name(name) {
    InitializeCriticalSection(&m_impl->cs);
}
CCriticalSection::~CCriticalSection() {
    DeleteCriticalSection(&m_impl->cs);
}
void CCriticalSection::Enter() {
#ifdef KOLVEX_LOCK_ORDER_CHECK
    // The order check runs before entering, so a rank conflict is recorded before this thread can
    // block.
    LockOrderEnter(this, m_rank, m_name, true);
#endif
    EnterCriticalSection(&m_impl->cs);
}
void CCriticalSection::Leave() {
    LeaveCriticalSection(&m_impl->cs);
#ifdef KOLVEX_LOCK_ORDER_CHECK
    // The lock is released first and the checker told afterwards.
    LockOrderLeave(this);
#endif
}

// A slim reader/writer lock taken exclusively: non-recursive, as the POSIX default mutex.
CMutex::CMutex(int rank, const char* name) : m_impl(new Impl), m_rank(rank), m_name(name) {}
// An SRW lock has no destroy call, so freeing the Impl is all that is needed.
CMutex::~CMutex() = default;
void CMutex::Enter() {
#ifdef KOLVEX_LOCK_ORDER_CHECK
    // A false from the checker skips the acquire, and Leave skips the release the same way.
    if (!LockOrderEnter(this, m_rank, m_name, false)) return;
#endif
    AcquireSRWLockExclusive(&m_impl->lock);
}
void CMutex::Leave() {
#ifdef KOLVEX_LOCK_ORDER_CHECK
    if (!LockOrderLeave(this)) return;
#endif
    ReleaseSRWLockExclusive(&m_impl->lock);
}

CEvent::CEvent(bool manualReset, bool initiallySignaled) : m_impl(new Impl) {
    // On failure the handle stays null, which Valid reports.
    m_impl->handle = CreateEventW(nullptr, manualReset ? TRUE : FALSE,
                                  initiallySignaled ? TRUE : FALSE, nullptr);
}
CEvent::~CEvent() {
    if (m_impl->handle) CloseHandle(m_impl->handle);
}
bool CEvent::Valid() const {
    return m_impl->handle != nullptr;
}
void CEvent::Set() {
    SetEvent(m_impl->handle);
}
void CEvent::SetOutsideLock() {
    SetEvent(m_impl->handle);  // the kernel's event has no lock of ours to hold
}
void CEvent::Reset() {
    ResetEvent(m_impl->handle);
}
WaitResult CEvent::Wait(uint32_t timeoutMs) {
    const DWORD rc = WaitForSingleObject(m_impl->handle, timeoutMs);
    if (rc == WAIT_OBJECT_0) return WaitResult::Signaled;
    if (rc == WAIT_TIMEOUT) return WaitResult::Timeout;
    // WAIT_FAILED and any other result become Failed.
    return WaitResult::Failed;
}
void* CEvent::NativeHandle() const {
    // The raw handle stays owned by the CEvent and is closed in its destructor.
    return m_impl->handle;
}

namespace {
struct ThreadStart {
    CThread::Proc fn;
    void* arg;
};
DWORD WINAPI ThreadTrampoline(LPVOID p) {
    // The start block is copied and freed before fn runs, so it is released even if fn never
    // returns. fn's result becomes the thread's exit code.
    ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    return start.fn(start.arg);
}
}  // namespace

CThread::CThread() : m_impl(new Impl) {}
CThread::~CThread() {
    // Destroying a CThread blocks until its procedure has returned.
    Join();
}
bool CThread::Start(Proc fn, void* arg) {
    // A second Start is refused while a handle is held; after Join clears the handle, Start may
    // run again.
    if (m_impl->handle != nullptr || fn == nullptr) return false;
    auto* start = new (std::nothrow) ThreadStart{fn, arg};
    if (start == nullptr) return false;
    m_impl->handle = CreateThread(nullptr, 0, ThreadTrampoline, start, 0, nullptr);
    if (m_impl->handle == nullptr) {
        // The thread was never made, so the trampoline will not free the block.
        delete start;
        return false;
    }
    return true;
}
void CThread::Join() {
    if (m_impl->handle == nullptr) return;
    // The wait has no limit, and the handle is closed only after the thread has ended.
    WaitForSingleObject(m_impl->handle, INFINITE);
    CloseHandle(m_impl->handle);
    m_impl->handle = nullptr;
}
bool CThread::Started() const {
    return m_impl->handle != nullptr;
}

}  // namespace qds::plat
