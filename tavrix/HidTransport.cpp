// "HID": a transport plug-in such as Vantrel, driven through its function table.
//
// The plug-in may wait inside a call (a read for its time-out, a clear for its bounded drain, a
// write for as long as the OS holds it), so the transport never makes the channel's lock wait
// on one: each open device is a shared object that PlugClose ends only once no call on it is
// left, writes run on a thread of their own and answer their caller within its time-out, and
// a lost device is kept as the identity to reopen.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/PlugDllFuns.h"
#include "platform/dynlib.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/time.h"
#include "tavrix/LastError.h"
#include "tavrix/Params.h"
#include "tavrix/Settings.h"
#include "tavrix/Transport.h"

namespace qds::tvx {

namespace {

// How long one read waits for the first byte: short, so that closing never waits long, and
// long enough that an idle channel costs next to nothing.
constexpr uint32_t kFirstByteWaitMs = 100;
// The longest one read collects the reports of a label, whatever the device keeps sending.
constexpr uint32_t kMaxCollectMs = 500;
// A wait that ends this much later than asked shows a host too busy to run its threads.
constexpr uint32_t kLateWakeMs = 4;
// The largest report gap the registry may set.
constexpr uint32_t kMaxReportGapMs = 250;

// The loaded plug-in, freed after the last device opened through it.
struct PlugLibrary {
    PlugLibrary(plat::LibHandle lib, const PlugDllFuns& funs) : lib(lib), funs(funs) {}
    ~PlugLibrary() { plat::FreeLib(lib); }
    PlugLibrary(const PlugLibrary&) = delete;
    PlugLibrary& operator=(const PlugLibrary&) = delete;

    const plat::LibHandle lib;
    const PlugDllFuns funs;
};

// One plug-in handle, closed when the last holder lets go: the table's rule that PlugClose
// is the last call on a handle holds even with a write or a clear still running elsewhere.
struct PlugDevice {
    PlugDevice(std::shared_ptr<PlugLibrary> library, void* handle)
        : library(std::move(library)), handle(handle) {}
    ~PlugDevice() { library->funs.PlugClose(handle); }
    PlugDevice(const PlugDevice&) = delete;
    PlugDevice& operator=(const PlugDevice&) = delete;

    // True when the plug-in says the device has closed (a lost device, kept for a reopen).
    bool Closed() const {
        return library->funs.PlugGetStatus != nullptr &&
               library->funs.PlugGetStatus(handle) == PLUG_STATUS_CLOSED;
    }

    const std::shared_ptr<PlugLibrary> library;
    void* const handle;
};

// One write handed to the writer thread. The caller may give up on it at its time-out; the
// write then runs to its end on the writer thread, holding its device.
struct WriteJob {
    std::shared_ptr<PlugDevice> device;
    std::vector<uint8_t> data;
    std::atomic<int32_t> result{-1};
    plat::CEvent done{true, false};
};

class CHidTransport : public ITransport {
  public:
    CHidTransport(std::shared_ptr<PlugLibrary> library, std::string path, std::wstring params,
                  bool paramsNull, uint32_t reportGapMs)
        : m_library(std::move(library)),
          m_path(std::move(path)),
          m_params(std::move(params)),
          m_paramsNull(paramsNull),
          m_reportGapMs(reportGapMs) {}
    ~CHidTransport() override {
        m_quit.store(true);
        m_wake.Set();
        m_writer.Join();
        Close();
    }

    bool Open() override {
        Close();
        std::shared_ptr<PlugDevice> lost;
        {
            plat::CLock lock(m_csDevice);
            lost = std::move(m_lost);
        }
        const PlugDllFuns& f = m_library->funs;
        void* handle = nullptr;
        bool reopened = false;
        if (lost) {
            // The device this channel had, and no other: a second scanner that is attached
            // meanwhile is not taken. A plug-in without the reopen slot answers 0.
            auto reopen =
                reinterpret_cast<PlugReopenFn>(reinterpret_cast<void (*)(void)>(f.PlugReserved9));
            reopened = reopen != nullptr && reopen(lost->handle, &handle) == PLUG_REOPEN_DONE;
        }
        if (!reopened) handle = f.PlugOpen(m_paramsNull ? nullptr : m_params.c_str());
        if (handle == nullptr) {
            if (reopened) {
                plat::CLock lock(m_csDevice);
                m_lost = std::move(lost);  // still the identity for the next try
            }
            SetLastReason(OpenFailure(reopened));
            return false;
        }
        auto device = std::make_shared<PlugDevice>(m_library, handle);
        plat::CLock lock(m_csDevice);
        m_device = std::move(device);
        return true;
    }

    void Close() override {
        std::shared_ptr<PlugDevice> device;
        {
            plat::CLock lock(m_csDevice);
            device = std::move(m_device);
        }
        if (device && device->Closed()) {
            plat::CLock lock(m_csDevice);
            m_lost = std::move(device);
        }
        // Otherwise the handle closes here, or when a write or clear still holding it ends.
    }

    // One byte with a bounded wait, then the rest of the label: a label longer than one
    // report comes as several reports one report interval apart, and is handed on as one
    // chunk. Reports are collected while the next follows within the report gap, and for at
    // most kMaxCollectMs in all, so a device that never pauses cannot hold its bytes back.
    // Only the receive thread changes m_device, and only the receive thread reads, so it
    // reads it unlocked.
    int32_t Read(uint8_t* buf, uint32_t size) override {
        PlugDevice* device = m_device.get();
        if (device == nullptr || size == 0) return -1;
        if (m_interrupted.load()) return 0;
        const PlugDllFuns& f = m_library->funs;
        const int32_t first = f.PlugRead(device->handle, buf, 1, kFirstByteWaitMs);
        if (first < 0) return -1;
        if (first == 0) return 0;
        uint32_t total = static_cast<uint32_t>(first);
        const uint32_t start = plat::TickMs();
        uint32_t lastData = start;
        while (total < size && !m_interrupted.load()) {
            const int32_t more = f.PlugRead(device->handle, buf + total, size - total, 0);
            const uint32_t now = plat::TickMs();
            if (more > 0) {
                total += static_cast<uint32_t>(more);
                lastData = now;
                continue;
            }
            // A failed device hands on what came; the next read reports the failure.
            if (more < 0) break;
            const uint32_t quiet = now - lastData;
            const uint32_t spent = now - start;
            if (quiet >= m_reportGapMs || spent >= kMaxCollectMs) break;
            const uint32_t wait = std::min(m_reportGapMs - quiet, kMaxCollectMs - spent);
            const int32_t next = f.PlugRead(device->handle, buf + total, 1, wait);
            if (next < 0) break;
            if (next > 0) {
                total += static_cast<uint32_t>(next);
                lastData = plat::TickMs();
                continue;
            }
            // This thread woke well after its wait: the host was too busy to run it, and then
            // likely the plug-in's reader too, so the silence says nothing about the device.
            // The gap starts again; kMaxCollectMs still bounds the whole read.
            const uint32_t woke = plat::TickMs();
            if (woke - now > wait + kLateWakeMs) lastData = woke;
        }
        return static_cast<int32_t>(total);
    }

    // The caller's answer comes within its time-out (0: no limit of ours); a write the OS
    // holds longer goes on on the writer thread, where the plug-in's own limit ends it (and,
    // failing, shuts the device down, which the receive thread then sees).
    int32_t Write(const uint8_t* data, uint32_t length, uint32_t timeoutMs) override {
        std::shared_ptr<PlugDevice> device = Current();
        if (!device) return -1;
        if (length == 0) return 0;
        auto job = std::make_shared<WriteJob>();
        job->device = std::move(device);
        job->data.assign(data, data + length);
        if (!job->done.Valid()) return -1;
        const uint32_t start = plat::TickMs();
        auto left = [&]() -> uint32_t {
            if (timeoutMs == 0) return plat::kInfinite;
            const uint32_t spent = plat::TickMs() - start;
            return spent >= timeoutMs ? 0 : timeoutMs - spent;
        };
        for (;;) {
            {
                plat::CLock lock(m_csWrite);
                if (!m_writerStarted) {
                    if (!m_wake.Valid() || !m_idle.Valid() ||
                        !m_writer.Start(&CHidTransport::WriterThread, this))
                        return -1;
                    m_writerStarted = true;
                }
                if (!m_job) {
                    m_job = job;
                    m_idle.Reset();
                    break;
                }
            }
            // An earlier write still runs: wait for it within this one's time-out.
            const uint32_t wait = left();
            if (wait == 0 || m_idle.Wait(wait) == plat::WaitResult::Failed) return -1;
        }
        m_wake.Set();
        if (job->done.Wait(left()) != plat::WaitResult::Signaled) return -1;
        return job->result.load();
    }

    void Clear() override {
        std::shared_ptr<PlugDevice> device = Current();
        if (device) m_library->funs.PlugClear(device->handle);
    }

    // The read in progress ends within kFirstByteWaitMs (the plug-in bounds it whatever the
    // device sends); no further read starts. Only the channel's Stop calls it.
    void Interrupt() override { m_interrupted.store(true); }
    // A plug-in device has no OS handle of ours to offer.
    uint32_t OsWord() const override { return 0; }
    bool GuardsItself() const override { return true; }

  private:
    // Why the open just made on this thread gave no handle: in the plug-in's words where it
    // offers them (table slot 10), with what the channel asked for.
    std::string OpenFailure(bool reopening) const {
        const std::string asked =
            "plug-in " + m_path + ", parameters " +
            (m_paramsNull ? std::string("(none)") : "\"" + Narrow(m_params) + "\"");
        auto failureFn = reinterpret_cast<PlugOpenFailureFn>(
            reinterpret_cast<void (*)(void)>(m_library->funs.PlugReserved10));
        wchar_t text[512] = {};
        const int32_t kind = failureFn != nullptr ? failureFn(text, 512) : 0;
        text[511] = L'\0';
        const std::string said = Narrow(text);
        if (kind == PLUG_FAILURE_OPEN && !said.empty())
            return "HID device not opened: " + said + " (" + asked +
                   (reopening ? ", the device this channel had)" : ")");
        return "no matching HID device: " + asked +
               (kind == PLUG_FAILURE_NOT_FOUND && !said.empty() ? " (" + said + ")" : "") +
               (reopening ? ", waiting for the device this channel had" : "");
    }

    std::shared_ptr<PlugDevice> Current() {
        plat::CLock lock(m_csDevice);
        return m_device;
    }

    static uint32_t WriterThread(void* self) {
        static_cast<CHidTransport*>(self)->WriterLoop();
        return 0;
    }
    void WriterLoop() {
        for (;;) {
            m_wake.Wait(plat::kInfinite);
            if (m_quit.load()) return;
            std::shared_ptr<WriteJob> job;
            {
                plat::CLock lock(m_csWrite);
                job = m_job;
            }
            if (!job) continue;
            const int32_t r = m_library->funs.PlugWrite(job->device->handle, job->data.data(),
                                                        static_cast<uint32_t>(job->data.size()));
            job->result.store(r == static_cast<int32_t>(job->data.size()) ? r : -1);
            job->device.reset();  // a device closed meanwhile closes now
            {
                plat::CLock lock(m_csWrite);
                m_job.reset();
                m_idle.Set();
            }
            job->done.Set();
        }
    }

    const std::shared_ptr<PlugLibrary> m_library;
    const std::string m_path;
    const std::wstring m_params;
    const bool m_paramsNull;
    const uint32_t m_reportGapMs;  // quiet time after a report that ends a label

    plat::CCriticalSection m_csDevice;     // m_device (written only by the receive thread), m_lost
    std::shared_ptr<PlugDevice> m_device;  // the open device
    std::shared_ptr<PlugDevice> m_lost;    // the device that went away, to reopen
    std::atomic<bool> m_interrupted{false};

    plat::CCriticalSection m_csWrite;  // m_job, m_writerStarted
    std::shared_ptr<WriteJob> m_job;   // the write in progress
    bool m_writerStarted = false;
    plat::CEvent m_wake{false, false};  // a job or the end for the writer thread
    plat::CEvent m_idle{true, true};    // no job in progress
    std::atomic<bool> m_quit{false};
    plat::CThread m_writer;
};

}  // namespace

std::unique_ptr<ITransport> MakeHidTransport(const wchar_t* params) {
    HidSettings s;
    if (!ResolveHid(params, &s, nullptr)) return nullptr;
    return MakeHidTransportFrom(s.plugIn, s.params, s.paramsNull);
}

std::unique_ptr<ITransport> MakeHidTransportFrom(const std::string& plugInPath,
                                                 const std::wstring& params, bool paramsNull,
                                                 uint32_t reportGapMs) {
    plat::LibHandle lib = plat::LoadLib(plugInPath.c_str());
    if (lib == nullptr) {
        SetLastReason("HID plug-in library not loaded: " + plugInPath);
        return nullptr;
    }
    auto getFuns = reinterpret_cast<GetPlugDllFunsFn>(plat::GetSymbol(lib, PLUG_DLL_FUNS_EXPORT));
    PlugDllFuns funs;
    std::memset(&funs, 0, sizeof funs);
    std::string wrong;
    if (getFuns == nullptr)
        wrong = std::string("no ") + PLUG_DLL_FUNS_EXPORT + " export";
    else if (getFuns(&funs) != 0)
        wrong = std::string(PLUG_DLL_FUNS_EXPORT) + " failed";
    else if (funs.size != sizeof(PlugDllFuns))
        wrong = "table of " + std::to_string(funs.size) + " bytes, want " +
                std::to_string(sizeof(PlugDllFuns));
    else if (funs.PlugOpen == nullptr || funs.PlugClose == nullptr || funs.PlugRead == nullptr ||
             funs.PlugWrite == nullptr || funs.PlugClear == nullptr)
        wrong = "a table slot is empty";
    if (!wrong.empty()) {
        plat::FreeLib(lib);
        SetLastReason("HID plug-in table wrong: " + plugInPath + ": " + wrong);
        return nullptr;
    }
    auto library = std::make_shared<PlugLibrary>(lib, funs);
    return std::make_unique<CHidTransport>(std::move(library), plugInPath, params, paramsNull,
                                           std::min(reportGapMs, kMaxReportGapMs));
}

}  // namespace qds::tvx
