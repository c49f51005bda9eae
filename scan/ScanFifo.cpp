/*
 * Implements the scan FIFO's steps under its two locks. Push fills a pooled buffer outside the
 * data lock, then queues or drops it under that lock. A Delivery copies the front scan into the
 * delivery text and counts it off only when it ends. Empty returns every queued buffer to a pool
 * capped at 32, so steady traffic reuses capacity. Where both locks are held at once, the delivery
 * lock is taken first.
 */
#include "scan/ScanFifo.h"

namespace qds::OPOS {

namespace {
// Once 32 buffers are pooled, a further spent buffer is freed instead of kept.
constexpr size_t kPoolMax = 32;
}  // namespace

void CScanFifo::Reserve(size_t poolScans, size_t textBytes) {
    {
        plat::CLock lock(m_csData);
        m_StringPool.reserve(poolScans);
    }
    // The data lock is let go before the Delivery is built, so the two locks are never held
    // together here.
    Delivery delivery(*this);
    m_PopText.reserve(textBytes);
}

void CScanFifo::ReleaseMemory() {
    Delivery delivery(*this);
    plat::CLock lock(m_csData);
    std::string().swap(m_PopText);
    // Swapping with an empty container is what gives the memory back; clear alone would keep the
    // capacity.
    decltype(m_FifoData)().swap(m_FifoData);
    std::vector<std::string>().swap(m_StringPool);
    std::string().swap(m_ScanData);
    std::string().swap(m_ScanDataLabel);
}

int32_t CScanFifo::DataCount() const {
    plat::CLock lock(m_csData);
    return m_DataCount;
}

void CScanFifo::PoolLocked(std::string&& spent) {
    // The spent buffer moves into the pool instead of being copied there.
    if (m_StringPool.size() < kPoolMax) m_StringPool.push_back(std::move(spent));
}

bool CScanFifo::Push(const std::string& scan, bool bounded, bool& firstDrop, int32_t& queued) {
    firstDrop = false;
    queued = 0;
    // Reuse a spent buffer, so that a scan of ordinary length needs no new allocation.
    std::string prepared;
    {
        plat::CLock lock(m_csData);
        if (!m_StringPool.empty()) {
            prepared = std::move(m_StringPool.back());
            m_StringPool.pop_back();
        }
    }
    // The copy of scan runs with no lock held, between the two locked steps.
    prepared.assign(scan);
    plat::CLock lock(m_csData);
    // Unbounded pushes never drop. Example: with 4096 queued and bounded true, the first drop
    // gives firstDrop true and queued 4096, a second drop in a row gives firstDrop false, and the
    // next queued scan clears the burst flag.
    if (bounded && m_DataCount >= kFifoLimit) {
        ++m_ScansDroppedFull;
        firstDrop = !m_bFifoFullBurst;  // once per run of drops
        m_bFifoFullBurst = true;
        queued = m_DataCount;
        // The dropped copy's buffer still goes back to the pool, keeping its capacity.
        PoolLocked(std::move(prepared));
        return false;
    }
    m_FifoData.push_back(std::move(prepared));
    ++m_DataCount;
    m_bFifoFullBurst = false;
    return true;
}

bool CScanFifo::Delivery::TakeFront() {
    plat::CLock lock(m_fifo.m_csData);
    if (m_fifo.m_FifoData.empty()) return false;
    std::string& front = m_fifo.m_FifoData.front();
    // The text is copied out before the front's buffer moves to the pool; pop_front then removes
    // the moved-from shell, and DataCount stays unchanged.
    m_fifo.m_PopText.assign(front);
    m_fifo.PoolLocked(std::move(front));
    m_fifo.m_FifoData.pop_front();
    return true;
}

void CScanFifo::Delivery::Delivered() {
    plat::CLock lock(m_fifo.m_csData);
    // Empty waits for this delivery, so the scan is still counted here.
    if (m_fifo.m_DataCount > 0) --m_fifo.m_DataCount;
}

void CScanFifo::Delivery::Abandoned() {
    plat::CLock lock(m_fifo.m_csData);
    m_fifo.m_FiringEvent = 0;
    if (m_fifo.m_DataCount > 0) --m_fifo.m_DataCount;
}

int32_t CScanFifo::FiringEvent() const {
    plat::CLock lock(m_csData);
    return m_FiringEvent;
}

void CScanFifo::SetFiringEvent(int32_t value) {
    plat::CLock lock(m_csData);
    m_FiringEvent = value;
}

void CScanFifo::Empty() {
    Delivery delivery(*this);
    plat::CLock lock(m_csData);
    // Only scans still queued count as cleared; DataCount is set to zero rather than counted down.
    m_ScansCleared += static_cast<int64_t>(m_FifoData.size());
    while (!m_FifoData.empty()) {
        PoolLocked(std::move(m_FifoData.front()));
        m_FifoData.pop_front();
    }
    m_DataCount = 0;
}

void CScanFifo::CopyScanData(std::string& out) const {
    plat::CLock lock(m_csData);
    out = m_ScanData;
}

void CScanFifo::CopyScanDataLabel(std::string& out) const {
    plat::CLock lock(m_csData);
    out = m_ScanDataLabel;
}

std::vector<std::string> CScanFifo::Queued(int32_t* count) const {
    plat::CLock lock(m_csData);
    if (count != nullptr) *count = m_DataCount;
    return {m_FifoData.begin(), m_FifoData.end()};
}

size_t CScanFifo::PoolSize() const {
    plat::CLock lock(m_csData);
    return m_StringPool.size();
}

size_t CScanFifo::PoolCapacity() const {
    plat::CLock lock(m_csData);
    return m_StringPool.capacity();
}

size_t CScanFifo::DeliveryTextCapacity() const {
    // Unlike the other readers, this takes the delivery lock, which guards the delivery text.
    plat::CLock lock(m_csFifo);
    return m_PopText.capacity();
}

}  // namespace qds::OPOS
