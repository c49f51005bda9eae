/*
 * Implements the platform's locks, event and thread on pthreads. CCriticalSection is a recursive
 * mutex and CMutex a plain one; when KOLVEX_LOCK_ORDER_CHECK is defined, both tell the lock-order
 * checker their rank and name on each enter and leave. CEvent keeps a signaled flag under its own
 * mutex and waits on a condition variable bound to CLOCK_MONOTONIC, so deadlines ignore wall-clock
 * changes. CThread runs a plain function on a new thread and joins it on destruction.
 */
#include "platform/sync.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <new>
#include <string>

#include "platform/lock_order.h"

namespace qds::plat {

struct CCriticalSection::Impl {
    pthread_mutex_t mutex;
};

struct CMutex::Impl {
    pthread_mutex_t mutex;
};

struct CEvent::Impl {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    bool manual;
    bool signaled;
    bool valid;
};

struct CThread::Impl {
    pthread_t thread;
    bool started = false;
};

namespace {

// Absolute CLOCK_MONOTONIC deadline timeoutMs from now.
timespec DeadlineAfter(uint32_t timeoutMs) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += timeoutMs / 1000;
    ts.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    // Carries nanoseconds into seconds: 1500 ms from 10.8 s gives 11 s plus 1.3e9 ns, which
    // becomes 12 s plus 0.3e9 ns.
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

}  // namespace

CCriticalSection::CCriticalSection(int rank, const char* name)
    : m_impl(new Impl), m_rank(rank), m_name(name) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Recursive, so the owning thread may Enter again, and each Enter needs its own Leave.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_impl->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CCriticalSection::~CCriticalSection() {
    pthread_mutex_destroy(&m_impl->mutex);
}

void CCriticalSection::Enter() {
#ifdef KOLVEX_LOCK_ORDER_CHECK
    // The checker sees the attempt before this thread can block on the mutex.
    LockOrderEnter(this, m_rank, m_name, true);
#endif
    pthread_mutex_lock(&m_impl->mutex);
}
void CCriticalSection::Leave() {
    pthread_mutex_unlock(&m_impl->mutex);
#ifdef KOLVEX_LOCK_ORDER_CHECK
    LockOrderLeave(this);
#endif
}

CMutex::CMutex(int rank, const char* name) : m_impl(new Impl), m_rank(rank), m_name(name) {
    pthread_mutex_init(&m_impl->mutex, nullptr);
}

CMutex::~CMutex() {
    pthread_mutex_destroy(&m_impl->mutex);
}

void CMutex::Enter() {
#ifdef KOLVEX_LOCK_ORDER_CHECK
    if (!LockOrderEnter(this, m_rank, m_name, false)) return;
#endif
    pthread_mutex_lock(&m_impl->mutex);
}
void CMutex::Leave() {
#ifdef KOLVEX_LOCK_ORDER_CHECK
    if (!LockOrderLeave(this)) return;
#endif
    pthread_mutex_unlock(&m_impl->mutex);
}

CEvent::CEvent(bool manualReset, bool initiallySignaled) : m_impl(new Impl) {
    m_impl->manual = manualReset;
    m_impl->signaled = initiallySignaled;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // The condition variable's clock must match DeadlineAfter's CLOCK_MONOTONIC, or timedwait
    // would read the deadline against the realtime clock.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    m_impl->valid = pthread_mutex_init(&m_impl->mutex, nullptr) == 0 &&
                    pthread_cond_init(&m_impl->cond, &attr) == 0;
    pthread_condattr_destroy(&attr);
}

CEvent::~CEvent() {
    pthread_cond_destroy(&m_impl->cond);
    pthread_mutex_destroy(&m_impl->mutex);
}

bool CEvent::Valid() const {
    return m_impl->valid;
}

void CEvent::Set() {
    Impl& e = *m_impl;
    pthread_mutex_lock(&e.mutex);
    e.signaled = true;
    // A manual-reset event stays set, so every waiter may pass; an auto-reset one lets only one
    // waiter consume the flag, so waking one is enough.
    if (e.manual)
        pthread_cond_broadcast(&e.cond);
    else
        pthread_cond_signal(&e.cond);
    pthread_mutex_unlock(&e.mutex);
}

// The flag is set under the mutex so no waiter misses it, but the signal comes after unlocking, so
// a woken waiter does not at once block on a mutex the setter still holds.
void CEvent::SetOutsideLock() {
    Impl& e = *m_impl;
    pthread_mutex_lock(&e.mutex);
    e.signaled = true;
    pthread_mutex_unlock(&e.mutex);
    if (e.manual)
        pthread_cond_broadcast(&e.cond);
    else
        pthread_cond_signal(&e.cond);
}

void CEvent::Reset() {
    pthread_mutex_lock(&m_impl->mutex);
    m_impl->signaled = false;
    pthread_mutex_unlock(&m_impl->mutex);
}

WaitResult CEvent::Wait(uint32_t timeoutMs) {
    Impl& e = *m_impl;
    // For kInfinite the deadline is computed but never read, since that branch uses an untimed
    // wait.
    const timespec deadline = DeadlineAfter(timeoutMs == kInfinite ? 0 : timeoutMs);
    pthread_mutex_lock(&e.mutex);
    int rc = 0;
    // The loop absorbs spurious wakeups: waiting resumes until the flag is set.
    while (!e.signaled) {
        if (timeoutMs == kInfinite) {
            rc = pthread_cond_wait(&e.cond, &e.mutex);
        } else {
            rc = pthread_cond_timedwait(&e.cond, &e.mutex, &deadline);
            if (rc == ETIMEDOUT) break;
        }
        if (rc != 0 && rc != ETIMEDOUT) break;
    }
    WaitResult result = WaitResult::Failed;
    // The flag is checked before the timeout, so a Set that lands as the wait times out still
    // yields Signaled; an auto-reset event is cleared here by the waiter that consumed it.
    if (e.signaled) {
        if (!e.manual) e.signaled = false;
        result = WaitResult::Signaled;
    } else if (rc == ETIMEDOUT) {
        result = WaitResult::Timeout;
    }
    pthread_mutex_unlock(&e.mutex);
    return result;
}

void* CEvent::NativeHandle() const {
    return nullptr;
}

namespace {
struct ThreadStart {
    CThread::Proc fn;
    void* arg;
};

// The argument block is copied and freed before fn runs, so the new thread owns it; Start deletes
// it itself only when pthread_create fails.
void* ThreadTrampoline(void* p) {
    ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    start.fn(start.arg);
    return nullptr;
}
}  // namespace

CThread::CThread() : m_impl(new Impl) {}

// Destroying a started CThread waits for its function to return.
CThread::~CThread() {
    Join();
}

bool CThread::Start(Proc fn, void* arg) {
    if (m_impl->started || fn == nullptr) return false;
    auto* start = new (std::nothrow) ThreadStart{fn, arg};
    if (start == nullptr) return false;
    if (pthread_create(&m_impl->thread, nullptr, ThreadTrampoline, start) != 0) {
        delete start;
        return false;
    }
    m_impl->started = true;
    return true;
}

void CThread::Join() {
    // Joining a thread that was never started or is already joined returns at once, and clearing
    // started lets Start run again.
    if (!m_impl->started) return;
    pthread_join(m_impl->thread, nullptr);
    m_impl->started = false;
}

bool CThread::Started() const {
    return m_impl->started;
}

}  // namespace qds::plat
