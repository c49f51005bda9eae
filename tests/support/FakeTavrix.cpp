/*
 * Stands in for the tvx_* C functions: each extern "C" entry forwards to one process-wide
 * FakeTavrix, which records every call with its tick, hands out heap channels, and keeps one
 * current channel whose registered callbacks receive bytes or status. Entries queued by Deliver or
 * SendStatus reach that channel in order through a background delivery thread, while DeliverNow
 * calls the data callback on the caller's thread. m_cs guards the recorded and queued state.
 * m_csNotify is held across each callback the delivery thread makes and by Register,
 * RegisterStatus, Close and Reset, so those never change a channel mid-callback.
 */
#include "tests/support/FakeTavrix.h"

#include "platform/time.h"

namespace fake {

namespace {
// Thread-local, so a failed Open's reason is read back by tvx_last_error only on the thread that
// made that Open.
thread_local std::string t_lastReason;  // what tvx_last_error hands this thread
}  // namespace

using qds::plat::CLock;

FakeTavrix& FakeTavrix::Get() {
    // Created on first use and never deleted here, so its delivery thread runs for the rest of the
    // process.
    static FakeTavrix* s_fake = new FakeTavrix;
    return *s_fake;
}

namespace {
// A closed channel's pWord is pointed here when poison-on-close is set, so the pointer still
// refers to live storage after the close.
uint32_t g_deadWord = FakeTavrix::kDeadWord;
}  // namespace

FakeTavrix::FakeTavrix() {
    m_thread.Start(&FakeTavrix::DeliveryThread, this);
}

FakeTavrix::~FakeTavrix() {
    {
        CLock lock(m_cs);
        m_stop = true;
    }
    m_wake.Set();
    m_thread.Join();
    for (FakeChannel* c : m_channels) delete c;
}

// Waits for the queue to drain first, then takes m_csNotify before m_cs, the same order as
// Register, Close and the delivery thread. Channels are only marked closed, never freed, so
// handles tests still hold stay valid pointers; with m_current null, Registered returns false
// until the next Register.
void FakeTavrix::Reset() {
    WaitIdle();
    CLock notify(m_csNotify);
    CLock lock(m_cs);
    m_calls.clear();
    m_pending.clear();
    m_openFails = false;
    m_poisonOnClose = false;
    m_openReason.clear();
    m_channelWord = 0x1234;
    m_writeHook = nullptr;
    m_openHook = nullptr;
    for (FakeChannel* c : m_channels) c->open = false;
    m_current = nullptr;
}

void FakeTavrix::SetOpenFails(bool fails) {
    CLock lock(m_cs);
    m_openFails = fails;
}

void FakeTavrix::SetOpenReason(const std::string& reason) {
    CLock lock(m_cs);
    m_openReason = reason;
}

// Changes the word of channels already opened as well as of those opened later.
void FakeTavrix::SetChannelWord(uint32_t word) {
    CLock lock(m_cs);
    m_channelWord = word;
    for (FakeChannel* c : m_channels) c->word = word;
}

std::vector<Call> FakeTavrix::Calls() {
    CLock lock(m_cs);
    return m_calls;
}

std::vector<std::string> FakeTavrix::Writes() {
    CLock lock(m_cs);
    std::vector<std::string> out;
    for (const Call& c : m_calls)
        if (c.fn == "write") out.push_back(c.bytes);
    return out;
}

size_t FakeTavrix::CountOf(const char* fn) {
    CLock lock(m_cs);
    size_t n = 0;
    for (const Call& c : m_calls)
        if (c.fn == fn) ++n;
    return n;
}

void FakeTavrix::SetWriteHook(std::function<void(const std::string&)> hook) {
    CLock lock(m_cs);
    m_writeHook = std::move(hook);
}

// Status -1 marks a byte entry. Resetting m_idle under m_cs before waking the thread keeps
// WaitIdle from returning before this entry is handled.
void FakeTavrix::Deliver(const std::string& bytes, uint32_t delayMs) {
    {
        CLock lock(m_cs);
        m_pending.push_back({bytes, delayMs, -1});
        m_idle.Reset();
    }
    m_wake.Set();
}

// A negative status would be taken as a byte entry and sent to the data callback as empty bytes.
void FakeTavrix::SendStatus(int32_t status) {
    {
        CLock lock(m_cs);
        m_pending.push_back({std::string(), 0, status});
        m_idle.Reset();
    }
    m_wake.Set();
}

void FakeTavrix::WaitIdle() {
    m_idle.Wait(qds::plat::kInfinite);
}

// Runs on the calling thread without m_csNotify, so it can interleave with the delivery thread;
// does nothing when no open channel has a data callback.
void FakeTavrix::DeliverNow(const std::string& bytes) {
    TVX_NOTIFY cb = nullptr;
    void* ctx = nullptr;
    if (!Registered(cb, ctx)) return;
    cb(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), ctx);
}

bool FakeTavrix::Registered(TVX_NOTIFY& callback, void*& context) {
    CLock lock(m_cs);
    if (m_current == nullptr || !m_current->open || m_current->callback == nullptr) return false;
    callback = m_current->callback;
    context = m_current->context;
    return true;
}

void FakeTavrix::SetPoisonOnClose(bool poison) {
    CLock lock(m_cs);
    m_poisonOnClose = poison;
}

// The tick is taken before the lock, so under contention m_calls order and tick order can differ.
void FakeTavrix::Record(Call c) {
    c.tickMs = qds::plat::TickMs();
    CLock lock(m_cs);
    m_calls.push_back(std::move(c));
}

void FakeTavrix::SetOpenHook(std::function<void()> hook) {
    CLock lock(m_cs);
    m_openHook = std::move(hook);
}

// The open hook is copied under m_cs and run without it, so it can call back into the fake. On
// failure the call is still recorded with a null handle, and this thread's reason is set.
TVX_HANDLE FakeTavrix::Open(const wchar_t* type, const wchar_t* params, int32_t flag) {
    Call c;
    c.fn = "open";
    c.type = type ? type : L"";
    c.paramsNull = params == nullptr;
    c.params = params ? params : L"";
    c.flag = flag;
    std::function<void()> hook;
    {
        CLock lock(m_cs);
        hook = m_openHook;
    }
    if (hook) hook();
    bool fails;
    {
        CLock lock(m_cs);
        fails = m_openFails;
        if (fails) t_lastReason = m_openReason;
    }
    FakeChannel* ch = nullptr;
    if (!fails) {
        ch = new FakeChannel{nullptr, 0, nullptr, nullptr, true, nullptr, nullptr};
        ch->pWord = &ch->word;
        CLock lock(m_cs);
        ch->word = m_channelWord;
        m_channels.push_back(ch);
    }
    c.handle = ch;
    Record(c);
    return ch;
}

// Recorded even for a null handle. A non-null handle becomes the current channel, replacing any
// earlier one, so only the last registered channel receives deliveries.
void FakeTavrix::Register(TVX_HANDLE h, int32_t reserved, TVX_NOTIFY cb, void* ctx) {
    Call c;
    c.fn = "register";
    c.handle = h;
    c.flag = reserved;
    Record(c);
    if (h == nullptr) return;
    CLock notify(m_csNotify);
    CLock lock(m_cs);
    auto* ch = static_cast<FakeChannel*>(h);
    ch->callback = cb;
    ch->context = ctx;
    m_current = ch;
}

// The bytes are copied before Record moves c; the write hook runs on the writing thread after the
// call is recorded and outside m_cs.
void FakeTavrix::Write(TVX_HANDLE h, const uint8_t* data, int32_t length, int32_t timeoutMs) {
    Call c;
    c.fn = "write";
    c.handle = h;
    if (data != nullptr && length > 0)
        c.bytes.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    c.timeoutMs = timeoutMs;
    const std::string bytes = c.bytes;
    Record(std::move(c));
    std::function<void(const std::string&)> hook;
    {
        CLock lock(m_cs);
        hook = m_writeHook;
    }
    if (hook) hook(bytes);
}

void FakeTavrix::Clear(TVX_HANDLE h) {
    Call c;
    c.fn = "clear";
    c.handle = h;
    Record(c);
}

// Taking m_csNotify waits out any callback the delivery thread is running; the channel stays
// allocated.
void FakeTavrix::Close(TVX_HANDLE h) {
    Call c;
    c.fn = "close";
    c.handle = h;
    Record(c);
    if (h == nullptr) return;
    // No callback runs once close has returned.
    CLock notify(m_csNotify);
    CLock lock(m_cs);
    auto* ch = static_cast<FakeChannel*>(h);
    ch->open = false;
    if (m_poisonOnClose) ch->pWord = &g_deadWord;
    if (m_current == ch) m_current = nullptr;
}

int32_t FakeTavrix::RegisterStatus(TVX_HANDLE h, TVX_STATUS_NOTIFY cb, void* ctx) {
    Call c;
    c.fn = "status";
    c.handle = h;
    Record(c);
    if (h == nullptr) return -1;
    CLock notify(m_csNotify);
    CLock lock(m_cs);
    auto* ch = static_cast<FakeChannel*>(h);
    ch->statusCallback = cb;
    ch->statusContext = ctx;
    return 0;
}

// Under m_cs the loop pops the front entry or marks itself idle and sleeps on m_wake. The delay is
// slept with no lock held. An entry is dropped when no open channel is current.
uint32_t FakeTavrix::DeliveryThread(void* p) {
    auto* self = static_cast<FakeTavrix*>(p);
    for (;;) {
        Pending next;
        {
            CLock lock(self->m_cs);
            if (self->m_stop) return 0;
            if (self->m_pending.empty()) {
                self->m_busy = false;
                self->m_idle.Set();
            } else {
                next = std::move(self->m_pending.front());
                self->m_pending.pop_front();
                self->m_busy = true;
            }
        }
        if (!self->m_busy) {
            self->m_wake.Wait(qds::plat::kInfinite);
            continue;
        }
        if (next.delayMs) qds::plat::SleepMs(next.delayMs);
        CLock notify(self->m_csNotify);
        TVX_NOTIFY cb = nullptr;
        TVX_STATUS_NOTIFY statusCb = nullptr;
        void* ctx = nullptr;
        {
            CLock lock(self->m_cs);
            if (self->m_current && self->m_current->open) {
                cb = self->m_current->callback;
                statusCb = self->m_current->statusCallback;
                // Byte entries get the data context and status entries the status context.
                ctx = next.status < 0 ? self->m_current->context : self->m_current->statusContext;
            }
        }
        if (next.status >= 0) {
            if (statusCb) statusCb(next.status, ctx);
        } else if (cb) {
            cb(reinterpret_cast<const uint8_t*>(next.bytes.data()),
               static_cast<int32_t>(next.bytes.size()), ctx);
        }
    }
}

}  // namespace fake

extern "C" {

TVX_HANDLE KX_STDCALL tvx_open(const wchar_t* type, const wchar_t* params, int32_t flag) {
    return fake::FakeTavrix::Get().Open(type, params, flag);
}
int32_t KX_STDCALL tvx_register_notify(TVX_HANDLE h, int32_t reserved, TVX_NOTIFY cb, void* ctx) {
    fake::FakeTavrix::Get().Register(h, reserved, cb, ctx);
    return 0;
}
// Reports the whole length as written.
int32_t KX_STDCALL tvx_write(TVX_HANDLE h, const uint8_t* data, int32_t length, int32_t timeoutMs) {
    fake::FakeTavrix::Get().Write(h, data, length, timeoutMs);
    return length;
}
int32_t KX_STDCALL tvx_clear(TVX_HANDLE h) {
    fake::FakeTavrix::Get().Clear(h);
    return 0;
}
int32_t KX_STDCALL tvx_close(TVX_HANDLE h) {
    fake::FakeTavrix::Get().Close(h);
    return 0;
}
// Copies at most size-1 bytes plus a terminator and returns the full length: reason "timeout" with
// size 4 writes "tim" and returns 7. A null buffer or size 0 writes nothing.
int32_t KX_STDCALL tvx_last_error(char* buffer, int32_t size) {
    const std::string& reason = fake::t_lastReason;
    if (buffer != nullptr && size > 0) {
        const size_t n = reason.size() < static_cast<size_t>(size) ? reason.size()
                                                                   : static_cast<size_t>(size) - 1;
        reason.copy(buffer, n);
        buffer[n] = '\0';
    }
    return static_cast<int32_t>(reason.size());
}
int32_t KX_STDCALL tvx_register_status(TVX_HANDLE h, TVX_STATUS_NOTIFY cb, void* ctx) {
    return fake::FakeTavrix::Get().RegisterStatus(h, cb, ctx);
}

}  // extern "C"
