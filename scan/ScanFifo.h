// The scan FIFO and its delivery state, one per service object: the queued scans, DataCount,
// the firing flag, the string pool, the texts of the last delivered scan and the counters of
// scans delivered and dropped. It owns the two locks that guard them (service/Locks.h):
//
// - the delivery lock (m_csFifo), held over a whole delivery and over Empty: a Delivery object
//   holds it for its lifetime;
// - the data lock (m_csData), taken only inside this class, for short steps with no callout
//   and no trace line.
//
// What a delivery means for the service (when one is due, decoding, the trace lines, the event
// sink) is the service object's (scan/Fifo.cpp): it drives a delivery through the narrow steps
// below, as a sink's owner drives a sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "scan/FifoAllocator.h"
#include "service/Locks.h"

namespace qds::OPOS {

class CScanFifo {
  public:
    // Without an event sink the FIFO holds at most this many scans; later ones are dropped.
    static constexpr int32_t kFifoLimit = 4096;

    CScanFifo() = default;
    CScanFifo(const CScanFifo&) = delete;
    CScanFifo& operator=(const CScanFifo&) = delete;

    // Reserves the pool and the delivery text, so that ordinary scans allocate nothing.
    void Reserve(size_t poolScans, size_t textBytes);
    // Gives back the memory of every text and container (the object is going away).
    void ReleaseMemory();

    // DataCount, read under the data lock.
    int32_t DataCount() const;
    // DataCount as last stored, without the lock (for trace lines only).
    int32_t DataCountSeen() const { return m_DataCount.load(); }

    // Queues a copy of the scan in a pooled buffer. bounded: at kFifoLimit the scan is dropped
    // and counted instead; then firstDrop tells whether it is the first of a run of drops (the
    // run ends with the next scan queued) and queued the count at the drop. False: dropped.
    bool Push(const std::string& scan, bool bounded, bool& firstDrop, int32_t& queued);

    // Holds the delivery lock for its lifetime: at most one delivery (or Empty) at a time.
    class Delivery {
      public:
        explicit Delivery(CScanFifo& fifo) : m_fifo(fifo), m_lock(fifo.m_csFifo) {}
        Delivery(const Delivery&) = delete;
        Delivery& operator=(const Delivery&) = delete;
        // Moves the oldest scan into the delivery text; false when the FIFO is empty. The
        // scan stays counted in DataCount until Delivered or Abandoned.
        bool TakeFront();
        const std::string& Text() const { return m_fifo.m_PopText; }
        // The delivery ended: DataCount drops by one (never below 0).
        void Delivered();
        // The delivery failed half way: the firing flag falls, and the scan stops counting.
        void Abandoned();

      private:
        CScanFifo& m_fifo;
        plat::CLock<plat::CMutex> m_lock;
    };

    // The firing flag: a delivery is in progress.
    int32_t FiringEvent() const;
    void SetFiringEvent(int32_t value);

    // Empties the FIFO and sets DataCount to 0, after a delivery in progress has ended. The
    // emptied scans are counted as cleared.
    void Empty();

    // The texts of the scan being delivered: stores the type and lets fill(data, label) fill
    // the two texts from empty, under the data lock (fill takes no lock and writes no trace).
    template <typename Fill>
    void StoreScanTexts(int32_t type, Fill&& fill) {
        plat::CLock lock(m_csData);
        m_ScanDataType = type;
        m_ScanData.clear();
        m_ScanDataLabel.clear();
        fill(m_ScanData, m_ScanDataLabel);
    }
    void CopyScanData(std::string& out) const;
    void CopyScanDataLabel(std::string& out) const;
    int32_t ScanDataType() const { return m_ScanDataType.load(); }

    // The counters: scans delivered as data events, and those that never reach the FIFO or
    // leave it undelivered, by cause.
    void CountDelivered() { ++m_ScansDelivered; }
    void CountDroppedFull() { ++m_ScansDroppedFull; }
    void CountDroppedDisabled() { ++m_ScansDroppedDisabled; }
    int64_t ScansDelivered() const { return m_ScansDelivered.load(); }
    int64_t ScansDroppedFull() const { return m_ScansDroppedFull.load(); }
    int64_t ScansDroppedDisabled() const { return m_ScansDroppedDisabled.load(); }
    int64_t ScansCleared() const { return m_ScansCleared.load(); }

    // For tests: the queued scans, oldest first (and DataCount, read with them); the pool's
    // size and what is reserved.
    std::vector<std::string> Queued(int32_t* count = nullptr) const;
    size_t PoolSize() const;
    size_t PoolCapacity() const;
    size_t DeliveryTextCapacity() const;

  private:
    void PoolLocked(std::string&& spent);

    mutable plat::CMutex m_csFifo{kRankFifoDelivery, "m_csFifo"};
    mutable plat::CMutex m_csData{kRankFifoData, "m_csData"};
    std::atomic<int32_t> m_DataCount{0};  // changed under m_csData; atomic for the log reads
    int32_t m_FiringEvent = 0;            // guarded by m_csData
    std::string m_PopText;                // under m_csFifo
    // guarded by m_csData; its allocator reuses freed blocks (no allocation per scan)
    std::deque<std::string, CFifoAllocator<std::string>> m_FifoData;
    std::vector<std::string> m_StringPool;   // guarded by m_csData
    std::string m_ScanData;                  // guarded by m_csData
    std::string m_ScanDataLabel;             // guarded by m_csData
    std::atomic<int32_t> m_ScanDataType{0};  // written under m_csData
    bool m_bFifoFullBurst = false;  // guarded by m_csData: a drop was logged since the last push
    std::atomic<int64_t> m_ScansDelivered{0};
    std::atomic<int64_t> m_ScansDroppedFull{0};      // FIFO at its bound
    std::atomic<int64_t> m_ScansDroppedDisabled{0};  // received while DeviceEnabled is 0
    std::atomic<int64_t> m_ScansCleared{0};          // emptied by ClearInput, Release, Close
};

}  // namespace qds::OPOS
