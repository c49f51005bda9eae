// Every lock a Kolvex call or callback can take, what it guards, and the order in which they may
// be taken: a thread may take a lock only while every lock it holds has a lower rank (a lock of
// the same rank counts as out of order, so two locks of one rank are never nested). No lock is
// held across a wait on a device: tvx_open, tvx_close and the acknowledgement waits run with
// none of Kolvex's locks held, except where noted for the receive path.
//
// Builds with KOLVEX_LOCK_ORDER_CHECK (debug, asan, tsan) check this order as locks are taken
// (platform/lock_order.h) and report the two locks of a violation; so is a re-entry of a lock
// that is not recursive. Every lock below is a plat::CMutex (not recursive) unless it says
// otherwise.
//
// kRankFrameworkNotify (10). The framework's callback lock (Tavrix: CChannel::m_csNotify), not
//    ours: held by the framework while it runs a receive or status callback of a channel. The
//    unit tests' framework double ranks its own this way; Tavrix's lives in another module,
//    whose locks the checker of this one does not see.
// kRankReceiveGateEntry (20). receive_gate::Entry::cs (service/ReceiveGate.h), one per service
//    object. Serialises the receive and status calls of that object and guards its reassembly
//    part (CReassembly, scan/Reassembly.h: the buffered bytes, the skip, the gap tick, the
//    record text and the status reason seen) and its deferred chunks. Taken inside the
//    framework's callback lock. Recursive on purpose, the one recursive lock of Kolvex: the
//    framework may hand over a chunk from inside a write of the receive thread itself (AutoDisable,
//    the setup after "device back"); the re-entry is caught and the chunk deferred. Held while such
//    a write takes the framework's I/O lock.
// kRankDevicesOpen (30). devices Table::csOpen (service/Devices.cpp). Held across an Open of
//    the device table, so that two opens cannot both find a port free. Never taken on the
//    receive path.
// kRankFifoDelivery (40). CScanFifo::m_csFifo (scan/ScanFifo.h), the delivery lock, per
//    object. Held over a whole delivery (PopFifoData, through CScanFifo::Delivery) and over
//    EmptyFifo; the delivery text.
// kRankFifoData (50). CScanFifo::m_csData, per object: the FIFO container, DataCount, the
//    firing flag, the string pool, the scan texts and the run-of-drops flag. Short sections
//    inside CScanFifo, no callouts, no trace lines.
// kRankFrameworkIo (60). The framework's I/O lock (Tavrix: CChannel::m_csIo; the double's state
//    lock), not ours: taken by tvx_write, also when the receive path writes (AutoDisable) under
//    the receive gate entry.
// kRankLeaf (70). Each taken alone and released before any other lock of Kolvex is taken:
//    - CCommandChannel::m_csTvx (service/CommandChannel.h): the channel handle while it is
//      followed to its channel word or swapped out, and the count of closes that a claim
//      compares;
//    - CAddOnHook::m_csAddOn (jni/AddOnOutput.h): the add-on record while it is copied or
//      replaced (the function is called outside it);
//    - CServiceProperties::m_csTexts (service/ServiceProperties.h): the device texts;
//    - CServiceEvents::Shared::cs: event bits, closed flag, reason (the event is waited on
//      outside it);
//    - devices Table::cs: the table of handles;
//    - receive_gate Gate::cs: the table of admitted objects (Retire lets it go before it takes
//      the object's entry lock);
//    - the framework extras' slot lock (service/FrameworkExtras.cpp).
// kRankTrace (90). CTraceLog::m_cs (trace/), innermost of all: any of the above may be held
//    while a line is written; nothing is taken under it.
//
// Not locks: the numbers of CServiceProperties, the acknowledgement flag and reply window of
// CCommandChannel and the FIFO's counters are atomics, each read and written on its own.
// Threads: the JNI entry points call from any Java thread; the framework's receive thread runs
// the receive and status callbacks (the framework's callback lock, then the gate entry).
#pragma once

namespace qds {

enum LockRank : int {
    kRankFrameworkNotify = 10,
    kRankReceiveGateEntry = 20,
    kRankDevicesOpen = 30,
    kRankFifoDelivery = 40,
    kRankFifoData = 50,
    kRankFrameworkIo = 60,
    kRankLeaf = 70,
    kRankTrace = 90,
};

}  // namespace qds
