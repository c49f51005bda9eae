#include "service/ReceiveGate.h"

#include <unordered_map>

namespace qds::OPOS::receive_gate {

namespace {

// Never destroyed: a late callback during process exit may still look an object up after every
// static destructor has run.
struct Gate {
    plat::CMutex cs{kRankLeaf,
                    "receive gate table"};  // the table; held only to look up, add or remove
    std::unordered_map<const CScannerCtrl*, std::shared_ptr<Entry>> admitted;
};

Gate& TheGate() {
    static Gate* const s_gate = new Gate;
    return *s_gate;
}

thread_local bool t_onReceivePath = false;

}  // namespace

void Entry::Defer(const uint8_t* data, int32_t length) {
    DeferredChunk c;
    c.length = length;
    c.nullData = data == nullptr;
    if (data != nullptr && length > 0)
        c.bytes.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    deferred.push_back(std::move(c));
}

bool Entry::TakeDeferred(DeferredChunk& out) {
    if (deferred.empty()) return false;
    out = std::move(deferred.front());
    deferred.pop_front();
    return true;
}

std::shared_ptr<Entry> Admit(const CScannerCtrl* ctrl) {
    auto entry = std::make_shared<Entry>();
    Gate& g = TheGate();
    plat::CLock lock(g.cs);
    g.admitted[ctrl] = entry;
    return entry;
}

void Retire(const CScannerCtrl* ctrl) {
    std::shared_ptr<Entry> entry;
    {
        Gate& g = TheGate();
        plat::CLock lock(g.cs);
        auto it = g.admitted.find(ctrl);
        if (it == g.admitted.end()) return;
        entry = std::move(it->second);
        g.admitted.erase(it);
    }
    // A callback that found the entry before it left the table has finished, or will find it
    // retired.
    plat::CLock lock(entry->cs);
    entry->retired = true;
    entry->deferred.clear();
}

std::shared_ptr<Entry> Find(const CScannerCtrl* ctrl) {
    Gate& g = TheGate();
    plat::CLock lock(g.cs);
    auto it = g.admitted.find(ctrl);
    return it == g.admitted.end() ? nullptr : it->second;
}

bool OnReceivePath() {
    return t_onReceivePath;
}

CReceivePathMark::CReceivePathMark() : m_outer(!t_onReceivePath) {
    t_onReceivePath = true;
}

CReceivePathMark::~CReceivePathMark() {
    if (m_outer) t_onReceivePath = false;
}

}  // namespace qds::OPOS::receive_gate
