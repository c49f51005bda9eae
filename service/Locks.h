// Every lock a Kolvex call or callback can take, what it guards, and the order in which they may
// be taken (a lock further down is never held while one further up is taken). No lock is held
// across a wait on a device: tvx_open, tvx_close and the acknowledgement waits run with none of
// Kolvex's locks held, except where noted for the receive path.
//
// 1. The framework's callback lock (Tavrix: CChannel::m_csNotify) - not ours. Held by the
//    framework while it runs a receive or status callback of a channel.
// 2. receive_gate::Entry::cs (service/ReceiveGate.h), one per service object. Serialises the
//    receive and status calls of that object and guards its reassembly state, its deferred
//    chunks and m_StatusReasonSeen. Taken inside (1). Recursive on purpose: the framework may
//    hand over a chunk from inside a write of the receive thread itself (AutoDisable, the setup
//    after "device back"); the re-entry is caught and the chunk deferred. Held while such a
//    write takes the framework's I/O lock (Tavrix: CChannel::m_csIo), which Kolvex never holds
//    otherwise.
// 3. devices Table::csOpen (service/Devices.cpp). Held across an Open of the device table, so
//    that two opens cannot both find a port free. Never taken on the receive path.
// 4. CScannerCtrl::m_csFifo, per object. Held over a whole PopFifoData and EmptyFifo.
// 5. CScannerCtrl::m_csData, per object. The FIFO container, DataCount, the firing flag, the
//    string pool and the scan texts. Short sections, no callouts, no trace lines.
// 6. Leaves, each taken alone and released before any other lock is taken:
//    - CScannerCtrl::m_csTvx: the channel handle while it is followed or swapped out, and the
//      count of closes that a claim compares;
//    - CScannerCtrl::m_csAddOn: the add-on record while it is copied or replaced;
//    - CServiceEvents::Shared::cs: event bits, closed flag, reason (the event is waited on
//      outside it);
//    - devices Table::cs: the table of handles;
//    - receive_gate Gate::cs: the table of admitted objects (Retire lets it go before it takes
//      the object's entry lock);
//    - the framework extras' slot lock (service/FrameworkExtras.cpp).
// 7. CTraceLog::m_cs (trace/), innermost of all: any of the above may be held while a line is
//    written; nothing is taken under it.
#pragma once
