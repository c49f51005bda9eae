// The lock-order checker: each lock has a rank (service/Locks.h lists them), and a thread may
// take a ranked lock only while every ranked lock it already holds has a lower rank. A lock of
// the same rank as one held counts as out of order too, so two locks of one rank are never
// nested. Rank 0 is a lock the order does not cover (it is still watched for re-entry).
//
// The locks of platform/sync.h call this in builds made with KOLVEX_LOCK_ORDER_CHECK (debug,
// asan, tsan); elsewhere they do not call it at all. The checker itself is always built, so
// that its rules can be tested in every build.
//
// Each thread keeps the locks it holds in a fixed array: nothing is allocated while a lock is
// taken. Each module that links the platform layer statically has its own copy of this state.
#pragma once

#include <cstddef>

namespace qds::plat {

constexpr int kLockUnranked = 0;

enum class LockOrderFault {
    OutOfOrder,  // the rank is not above that of a ranked lock held
    ReEntry,     // a non-recursive lock taken again by the thread that holds it
    TooDeep,     // more locks held at once than the checker tracks
};

struct LockOrderViolation {
    LockOrderFault fault;
    const char* taking;  // the lock being taken
    int takingRank;
    const char* held;  // the lock held that forbids it (for TooDeep: the innermost one)
    int heldRank;
};

// Receives each violation. The default writes it to stderr and aborts; a replacement that
// returns lets the thread go on (a re-entered non-recursive lock is then not taken again).
using LockOrderReport = void (*)(const LockOrderViolation& violation);
// Installs a report (null: the default) and returns the one installed before.
LockOrderReport SetLockOrderReport(LockOrderReport report);

// "lock order: taking X (rank 4) while holding Y (rank 5)" and the like, cut to size.
void FormatLockOrderViolation(const LockOrderViolation& violation, char* buffer, size_t size);

// Whether the locks of this build call the checker.
bool LockOrderCheckEnabled();

// The calling thread is about to take the lock. False when it must not: a reported re-entry of
// a non-recursive lock, which would never return.
bool LockOrderEnter(const void* lock, int rank, const char* name, bool recursive);
// The calling thread releases the lock. False when the matching enter was not taken.
bool LockOrderLeave(const void* lock);
// How many lock entries the calling thread holds in the checker's view.
int LockOrderDepth();

}  // namespace qds::plat
