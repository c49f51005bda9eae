// The gate of the framework's callbacks (receive and status).
//
// The framework calls back on a thread of its own at any moment, also while the process exits
// and static objects are destroyed (it keeps channels open at exit), and each device has a
// channel of its own. What a callback touches before it knows that its service object is alive
// lives here: the process-wide table of admitted objects (never destroyed) and, per object, an
// entry with the lock that serialises whole callback calls of that object. An entry is shared
// by its object and every callback in progress, so it is never destroyed under one. A service
// object is admitted when constructed and retired first thing when destroyed; once Retire has
// returned, a callback naming it does nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/sync.h"
#include "service/Locks.h"

namespace qds::OPOS {

class CScannerCtrl;

namespace receive_gate {

// Chunks that arrived while the receive path of the same object was already running on this
// thread (the framework delivered from inside one of our writes). Kept in order and framed
// once the running call has finished with the buffer, so no frame is examined twice.
struct DeferredChunk {
    std::string bytes;
    int32_t length = 0;     // as received (may be negative)
    bool nullData = false;  // the framework passed no bytes
};

struct Entry {
    // Held over every receive and status call of the object. Recursive, so that a chunk the
    // framework hands over from inside a write of the receive thread itself reaches the
    // re-entry check below instead of a deadlock.
    plat::CCriticalSection cs{kRankReceiveGateEntry, "receive gate entry"};
    bool retired = false;                // under cs: callbacks do nothing
    bool inside = false;                 // under cs: a receive call runs (on the holder's thread)
    std::deque<DeferredChunk> deferred;  // under cs

    void Defer(const uint8_t* data, int32_t length);
    bool TakeDeferred(DeferredChunk& out);
};

// Admits the object and gives it its entry.
std::shared_ptr<Entry> Admit(const CScannerCtrl* ctrl);
// Waits for a callback in progress, then shuts the object out.
void Retire(const CScannerCtrl* ctrl);
// The entry of an admitted object; null for any other pointer.
std::shared_ptr<Entry> Find(const CScannerCtrl* ctrl);

// True on a thread that is inside a receive path (ReceiveDataFromTAVRIX, or a status call that
// writes). A command written from there cannot wait for its acknowledgement: only this same
// thread could report it.
bool OnReceivePath();

// Marks the calling thread as inside the receive path for its lifetime.
class CReceivePathMark {
  public:
    CReceivePathMark();
    ~CReceivePathMark();
    CReceivePathMark(const CReceivePathMark&) = delete;
    CReceivePathMark& operator=(const CReceivePathMark&) = delete;

  private:
    bool m_outer;
};

}  // namespace receive_gate
}  // namespace qds::OPOS
