/*
 * Keeps, per thread, a stack of the locks it holds and checks each new lock against it.
 * LockOrderEnter scans the stack for the same lock (re-entry) and for the highest-ranked taken
 * lock, reports any violation through the installed report, then pushes an entry. LockOrderLeave
 * pops the newest entry for that lock and tells whether it was really taken. Enter and leave must
 * pair per lock on the same thread.
 */
#include "platform/lock_order.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace qds::plat {

namespace {

constexpr int kMaxHeld = 32;

struct Held {
    const void* lock;
    const char* name;
    int rank;
    bool taken;  // false: a re-entry that was reported and not taken
};

// Plain data, so that a thread's first lock allocates nothing.
struct HeldStack {
    Held entries[kMaxHeld];
    int depth;
};

// Zero-initialised plain data, so each thread starts with depth 0 and needs no constructor.
thread_local HeldStack t_held;

void DefaultReport(const LockOrderViolation& v) {
    char text[256];
    FormatLockOrderViolation(v, text, sizeof text);
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    std::abort();
}

// Atomic so that a report installed on one thread is seen whole by others; null selects
// DefaultReport.
std::atomic<LockOrderReport> g_report{nullptr};

void Report(const LockOrderViolation& v) {
    const LockOrderReport r = g_report.load();
    (r != nullptr ? r : &DefaultReport)(v);
}

const char* NameOf(const char* name) {
    return name != nullptr ? name : "(unnamed lock)";
}

}  // namespace

LockOrderReport SetLockOrderReport(LockOrderReport report) {
    return g_report.exchange(report);
}

void FormatLockOrderViolation(const LockOrderViolation& v, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    switch (v.fault) {
        case LockOrderFault::OutOfOrder:
            std::snprintf(buffer, size,
                          "lock order: taking %s (rank %d) while holding %s (rank %d)",
                          NameOf(v.taking), v.takingRank, NameOf(v.held), v.heldRank);
            break;
        case LockOrderFault::ReEntry:
            std::snprintf(buffer, size,
                          "lock order: taking %s (rank %d) again while holding it; it is not "
                          "recursive (innermost held: %s)",
                          NameOf(v.taking), v.takingRank, NameOf(v.held));
            break;
        case LockOrderFault::TooDeep:
            std::snprintf(buffer, size,
                          "lock order: taking %s (rank %d) with %d locks held (innermost %s)",
                          NameOf(v.taking), v.takingRank, kMaxHeld, NameOf(v.held));
            break;
    }
}

bool LockOrderCheckEnabled() {
#ifdef KOLVEX_LOCK_ORDER_CHECK
    return true;
#else
    return false;
#endif
}

bool LockOrderEnter(const void* lock, int rank, const char* name, bool recursive) {
    HeldStack& s = t_held;
    const Held* highest = nullptr;  // the ranked lock of the highest rank held
    bool again = false;
    for (int i = 0; i < s.depth; ++i) {
        const Held& h = s.entries[i];
        if (h.lock == lock && h.taken) again = true;
        // Only taken ranked entries count, so a skipped re-entry never raises the bar; with equal
        // ranks the later entry wins.
        if (h.rank != kLockUnranked && h.taken && (highest == nullptr || h.rank >= highest->rank))
            highest = &h;
    }
    const char* innermost = s.depth > 0 ? s.entries[s.depth - 1].name : nullptr;
    bool take = true;
    // Holding rank 5, taking rank 4 or 5 reports OutOfOrder, while rank 6 passes; the lock is
    // still taken after the report returns.
    if (again) {
        // A recursive lock entered again cannot block, wherever the thread is.
        if (!recursive) {
            Report({LockOrderFault::ReEntry, name, rank, innermost, 0});
            take = false;
        }
    } else if (rank != kLockUnranked && highest != nullptr && rank <= highest->rank) {
        Report({LockOrderFault::OutOfOrder, name, rank, highest->name, highest->rank});
    }
    // The lock is reported but not recorded, so its leave finds no entry and returns true.
    if (s.depth == kMaxHeld) {
        Report({LockOrderFault::TooDeep, name, rank, innermost, 0});
        return take;  // not tracked; its leave finds no entry and does what the enter did
    }
    s.entries[s.depth++] = Held{lock, name, rank, take};
    return take;
}

bool LockOrderLeave(const void* lock) {
    HeldStack& s = t_held;
    // Searching from the top removes the newest entry first, and the shift keeps the rest in order
    // when locks are released out of order.
    for (int i = s.depth - 1; i >= 0; --i) {
        if (s.entries[i].lock != lock) continue;
        const bool taken = s.entries[i].taken;
        for (int j = i; j + 1 < s.depth; ++j) s.entries[j] = s.entries[j + 1];
        --s.depth;
        return taken;
    }
    return true;
}

int LockOrderDepth() {
    return t_held.depth;
}

}  // namespace qds::plat
