#include "service/FrameworkExtras.h"

#include <string>
#include <vector>

#include "platform/dynlib.h"
#include "platform/time.h"
#include "service/ReceiveGate.h"
#include "service/ScannerCtrl.h"
#include "trace/TraceLog.h"

namespace qds::OPOS {

namespace {

constexpr int kLastErrorArgBytes = 8;
constexpr int kRegisterStatusArgBytes = 12;
constexpr int32_t kReasonChars = 512;

struct ExtrasSlot {
    plat::CMutex cs{kRankLeaf, "framework extras slot"};
    bool known = false;     // guarded by cs
    FrameworkExtraFns fns;  // guarded by cs
};

// Never destroyed: a status callback during process exit may still look the extras up.
ExtrasSlot& Slot() {
    static ExtrasSlot* const s_slot = new ExtrasSlot;
    return *s_slot;
}

void* FindExtra(const char* name, int argBytes) {
    const std::string module =
        std::string(plat::SharedLibPrefix()) + "Tavrix" + plat::SharedLibSuffix();
    char decorated[64];
    const char* exported =
        plat::StdcallExportName(name, argBytes, decorated, static_cast<int>(sizeof decorated));
    // tvx_open is what we import, so its module is the framework's.
    const void* anchor = reinterpret_cast<const void*>(&tvx_open);
    void* fn = plat::GetLoadedSymbol(module.c_str(), anchor, exported);
    // A 32-bit framework that exports its stdcall functions the compiler's way names them
    // without the leading underscore (name@N); ours carries it, as the contract's five do.
    if (fn == nullptr && exported[0] == '_' && exported[1] != '\0' &&
        std::string(exported + 1) != name)
        fn = plat::GetLoadedSymbol(module.c_str(), anchor, exported + 1);
    return fn;
}

}  // namespace

FrameworkExtraFns FrameworkExtras() {
    ExtrasSlot& slot = Slot();
    plat::CLock lock(slot.cs);
    if (!slot.known) {
        slot.fns.lastError =
            reinterpret_cast<LastErrorFn>(FindExtra(TVX_LAST_ERROR_NAME, kLastErrorArgBytes));
        slot.fns.registerStatus = reinterpret_cast<RegisterStatusFn>(
            FindExtra(TVX_REGISTER_STATUS_NAME, kRegisterStatusArgBytes));
        slot.known = true;
    }
    return slot.fns;
}

void SetFrameworkExtras(const FrameworkExtraFns* fns) {
    ExtrasSlot& slot = Slot();
    plat::CLock lock(slot.cs);
    slot.known = fns != nullptr;
    slot.fns = fns != nullptr ? *fns : FrameworkExtraFns{};
}

std::string FrameworkReason() {
    const LastErrorFn lastError = FrameworkExtras().lastError;
    if (lastError == nullptr) return std::string();
    std::vector<char> buffer(kReasonChars, '\0');
    const int32_t full = lastError(buffer.data(), kReasonChars);
    if (full <= 0) return std::string();
    if (full >= kReasonChars) {
        // Longer than our first guess: ask again with room for all of it.
        buffer.assign(static_cast<size_t>(full) + 1, '\0');
        lastError(buffer.data(), full + 1);
    }
    return std::string(buffer.data());
}

// --- CServiceEvents ---

CServiceEvents::CServiceEvents() : m_shared(std::make_shared<Shared>()) {}

CServiceEvents::~CServiceEvents() {
    Closing();
}

void CServiceEvents::Signal(int32_t bits) {
    if (bits == EVENT_NONE) return;
    Shared& s = *m_shared;
    {
        plat::CLock lock(s.cs);
        s.pending |= bits;
    }
    // Set after the lock is let go, and without holding the event's own lock while waking:
    // the waiter (a Java listener thread) takes both as soon as it runs, and would otherwise
    // wake only to block again. No wake is lost: a waiter resets the event only under s.cs,
    // together with taking the pending bits; the shared block outlives both sides.
    s.wake.SetOutsideLock();
}

int32_t CServiceEvents::TakeLocked(Shared& s) {
    const int32_t bits = s.pending | (s.closed ? EVENT_CLOSED : EVENT_NONE);
    s.pending = EVENT_NONE;
    if (!s.closed) s.wake.Reset();
    return bits;
}

int32_t CServiceEvents::Wait(int32_t timeoutMs) {
    // Held until this wait has left: the object may be destroyed meanwhile (process exit).
    const std::shared_ptr<Shared> shared = m_shared;
    Shared& s = *shared;
    const uint32_t start = plat::TickMs();
    for (;;) {
        uint32_t waitMs = plat::kInfinite;
        {
            plat::CLock lock(s.cs);
            const int32_t bits = TakeLocked(s);
            if (bits != EVENT_NONE) return bits;
            if (timeoutMs >= 0) {
                const uint32_t spent = plat::TickMs() - start;
                const uint32_t limit = static_cast<uint32_t>(timeoutMs);
                if (spent >= limit) return EVENT_NONE;
                waitMs = limit - spent;
            }
        }
        // Not under the lock: Signal takes it to set the event.
        if (s.wake.Wait(waitMs) == plat::WaitResult::Failed) return EVENT_NONE;
    }
}

void CServiceEvents::Opened(int32_t state) {
    m_state = state;
    Shared& s = *m_shared;
    plat::CLock lock(s.cs);
    s.pending = EVENT_NONE;
    s.closed = false;
    s.wake.Reset();
}

void CServiceEvents::Closing() {
    Shared& s = *m_shared;
    plat::CLock lock(s.cs);
    s.closed = true;
    s.wake.Set();
}

void CServiceEvents::SetState(int32_t state) {
    if (m_state.exchange(state) != state) Signal(EVENT_STATUS);
}

void CServiceEvents::SetReason(const std::string& reason) {
    Shared& s = *m_shared;
    plat::CLock lock(s.cs);
    s.reason = reason;
}

void CServiceEvents::ClearReason() {
    Shared& s = *m_shared;
    plat::CLock lock(s.cs);
    s.reason.clear();
}

std::string CServiceEvents::Reason() {
    Shared& s = *m_shared;
    plat::CLock lock(s.cs);
    return s.reason;
}

namespace {

// Runs under the lock of the object's gate entry, on the framework's thread.
void ApplyStatus(CScannerCtrl* ctrl, int32_t status) {
    CTraceLog& log = CTraceLog::Instance();
    if (status == TVX_STATUS_LOST) {
        log.Write(level::err, "device lost");
        // On the framework's thread, its last reason is why the device went away, unless it is
        // the one the thread already carried at the last status (a failed reopen before the
        // return): the framework keeps a reason across later successes.
        const std::string why = FrameworkReason();
        const bool fresh = ctrl->SeeStatusReason(why);
        ctrl->m_Events.SetReason(fresh ? "device lost: " + why : "device lost");
        ctrl->m_Events.SetState(CONN_OFFLINE);
    } else if (status == TVX_STATUS_BACK) {
        ctrl->SeeStatusReason(FrameworkReason());
        // The scanner is back in its own defaults: what the service's state needs is sent
        // first, then the return is reported.
        ctrl->ResendSetup();
        log.Write(level::err, "device back");
        ctrl->m_Events.SetState(CONN_ONLINE);
    }
}

}  // namespace

void KX_STDCALL StatusNotify(int32_t status, void* context) {
    auto* ctrl = static_cast<CScannerCtrl*>(context);
    if (ctrl == nullptr) return;
    // As the receive callback: nothing thrown leaves, and an object already destroyed (process
    // exit without Close) is not touched.
    try {
        const std::shared_ptr<receive_gate::Entry> entry = receive_gate::Find(ctrl);
        if (entry == nullptr) return;
        plat::CLock lock(entry->cs);
        if (entry->retired) return;
        CTraceTag tag(ctrl->TraceTag());
        ApplyStatus(ctrl, status);
    } catch (...) {
    }
}

}  // namespace qds::OPOS
