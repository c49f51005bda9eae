// HID channel figures against a stand-in scanner (Linux): how long tvx_close and tvx_clear take
// while the device keeps sending (empty reports, or a stream of full ones), how long a write
// with a 100 ms time-out takes to answer when the device has stopped taking reports, and the
// silences inside a label of several reports 1 ms apart as the channel sees them (what the
// report gap must bridge) with what the gap adds to a scan's latency.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/hid_standin.h"
#include "platform/process.h"
#include "tavrix/Api.h"
#include "tavrix/Transport.h"

namespace fs = std::filesystem;
using qds::plat::CHidStandIn;

namespace {

// A fixture folder with one scanner node, listed through a fixture sysfs tree.
class Fixture {
  public:
    explicit Fixture(uint32_t inBuffer = 0) {
        m_root = fs::temp_directory_path() /
                 ("hid_channel_bench_" + std::to_string(qds::plat::CurrentProcessId()));
        fs::remove_all(m_root);
        const fs::path dev = m_root / "sys/class/hidraw/hidraw0/device";
        fs::create_directories(dev);
        fs::create_directories(m_root / "dev");
        std::ofstream(dev / "uevent") << "HID_ID=0003:00006A2F:00000A10\n";
        setenv("VANTREL_SYSFS_ROOT", (m_root / "sys").c_str(), 1);
        setenv("VANTREL_DEV_DIR", (m_root / "dev").c_str(), 1);
        m_scanner = CHidStandIn::Create((m_root / "dev/hidraw0").string(), inBuffer);
    }
    ~Fixture() {
        m_scanner.reset();
        fs::remove_all(m_root);
    }
    CHidStandIn* Scanner() { return m_scanner.get(); }
    TVX_HANDLE Open(uint32_t reportGapMs = qds::tvx::kDefaultReportGapMs) {
        return qds::tvx::OpenTransport(
            qds::tvx::MakeHidTransportFrom(VANTREL_LIBRARY_FILE, L"id=0", false, reportGapMs));
    }

  private:
    fs::path m_root;
    std::unique_ptr<CHidStandIn> m_scanner;
};

// Sends a report with `payload` bytes every `everyMs` until destroyed.
class Sender {
  public:
    Sender(CHidStandIn& s, uint8_t payload, int everyMs)
        : m_thread([this, &s, payload, everyMs] {
              uint8_t report[64] = {2, payload};
              while (!m_stop.load()) {
                  s.SendReport(report, 64);
                  std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
              }
          }) {}
    ~Sender() {
        m_stop.store(true);
        m_thread.join();
    }

  private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void KX_STDCALL Sink(const uint8_t*, int32_t, void*) {}

// Arguments: payload bytes per report, milliseconds between reports.
void BM_CloseWhileTheDeviceSends(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        state.PauseTiming();
        TVX_HANDLE h = f.Open();
        if (h == nullptr || !f.Scanner()->Accept(10000)) {
            state.SkipWithError("no stand-in");
            break;
        }
        qds::tvx::RegisterNotify(h, 0, &Sink, nullptr);
        auto sender = std::make_unique<Sender>(*f.Scanner(), static_cast<uint8_t>(state.range(0)),
                                               static_cast<int>(state.range(1)));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        state.ResumeTiming();
        qds::tvx::Close(h);
        state.PauseTiming();
        sender.reset();
        f.Scanner()->Unplug();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CloseWhileTheDeviceSends)
    ->Args({0, 50})
    ->Args({0, 2})
    ->Args({56, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

void BM_ClearWhileAStreamFlows(benchmark::State& state) {
    Fixture f;
    TVX_HANDLE h = f.Open();
    if (h == nullptr || !f.Scanner()->Accept(10000)) {
        state.SkipWithError("no stand-in");
        return;
    }
    qds::tvx::RegisterNotify(h, 0, &Sink, nullptr);
    {
        Sender stream(*f.Scanner(), 56, 1);
        for (auto _ : state) qds::tvx::Clear(h);
    }
    qds::tvx::Close(h);
}
BENCHMARK(BM_ClearWhileAStreamFlows)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_WriteToAStalledDevice(benchmark::State& state) {
    Fixture f(1024);  // nobody reads the stand-in: its buffer fills, then writes stall
    TVX_HANDLE h = f.Open();
    if (h == nullptr || !f.Scanner()->Accept(10000)) {
        state.SkipWithError("no stand-in");
        return;
    }
    const std::vector<uint8_t> data(56, 0x33);
    // Fill the device until a write no longer goes through; the timed writes come after it,
    // while the stalled one still holds the writer thread.
    for (int i = 0; i < 100000 && qds::tvx::Write(h, data.data(), 56, 100) == 56; ++i) {
    }
    int failed = 0;
    for (auto _ : state) {
        if (qds::tvx::Write(h, data.data(), 56, 100) < 0) ++failed;
    }
    state.counters["failed"] = failed;
    qds::tvx::Close(h);
}
BENCHMARK(BM_WriteToAStalledDevice)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// When each chunk reached the callback, and how many bytes came in all.
struct Arrivals {
    static void KX_STDCALL Notify(const uint8_t*, int32_t length, void* context) {
        auto* self = static_cast<Arrivals*>(context);
        std::lock_guard<std::mutex> lock(self->m);
        self->at.push_back(std::chrono::steady_clock::now());
        self->bytes += static_cast<size_t>(length);
    }
    std::mutex m;
    std::vector<std::chrono::steady_clock::time_point> at;
    size_t bytes = 0;
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1,
                      static_cast<size_t>(p / 100.0 * static_cast<double>(v.size())))];
}

// Argument: the channel's report gap in ms (0: each read handed on at once, which shows the
// silences inside a label as the channel sees them). Each iteration sends one 500-byte label
// as 9 reports 1 ms apart (a full-speed device's interval), then waits for all of it.
// Counters: the silences between the chunks of one label (gap 0: what the report gap must
// bridge), the same silences at the sender (its own sleeps, for comparison), the chunks per
// label, and the latency from the last report sent to the last chunk's callback.
void BM_ReportGaps(benchmark::State& state) {
    Fixture f;
    const auto gapMs = static_cast<uint32_t>(state.range(0));
    TVX_HANDLE h = f.Open(gapMs);
    if (h == nullptr || !f.Scanner()->Accept(10000)) {
        state.SkipWithError("no stand-in");
        return;
    }
    Arrivals rx;
    qds::tvx::RegisterNotify(h, 0, &Arrivals::Notify, &rx);
    // The sender stands for the device, which keeps its interval whatever the host does: at
    // real-time priority where allowed, so that its own stalls do not count as the host's.
    sched_param prio{};
    prio.sched_priority = 10;
    const bool realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &prio) == 0;
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    std::vector<double> inside, sent, latency, chunks;
    uint8_t report[64] = {2, 56};
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(rx.m);
            rx.at.clear();
            rx.bytes = 0;
        }
        Clock::time_point last{};
        for (int r = 0; r < 9; ++r) {
            if (r > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            report[1] = r < 8 ? 56 : 52;
            const auto now = Clock::now();
            if (r > 0) sent.push_back(ms(now - last));
            last = now;
            f.Scanner()->SendReport(report, 64);
        }
        const auto end = Clock::now() + std::chrono::seconds(2);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(rx.m);
                if (rx.bytes >= 500 || Clock::now() > end) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs + 50));
        std::lock_guard<std::mutex> lock(rx.m);
        chunks.push_back(static_cast<double>(rx.at.size()));
        for (size_t i = 1; i < rx.at.size(); ++i) inside.push_back(ms(rx.at[i] - rx.at[i - 1]));
        if (!rx.at.empty()) latency.push_back(ms(rx.at.back() - last));
    }
    prio.sched_priority = 0;
    if (realTime) pthread_setschedparam(pthread_self(), SCHED_OTHER, &prio);
    qds::tvx::Close(h);
    state.counters["sender_realtime"] = realTime ? 1 : 0;
    state.counters["inside_p50_ms"] = Percentile(inside, 50);
    state.counters["inside_p99_ms"] = Percentile(inside, 99);
    state.counters["inside_max_ms"] = Percentile(inside, 100);
    state.counters["sent_p99_ms"] = Percentile(sent, 99);
    state.counters["sent_max_ms"] = Percentile(sent, 100);
    state.counters["chunks_max"] = Percentile(chunks, 100);
    state.counters["torn_pct"] =
        100.0 *
        static_cast<double>(
            std::count_if(chunks.begin(), chunks.end(), [](double c) { return c > 1; })) /
        static_cast<double>(std::max<size_t>(1, chunks.size()));
    state.counters["latency_p50_ms"] = Percentile(latency, 50);
    state.counters["latency_p99_ms"] = Percentile(latency, 99);
}
BENCHMARK(BM_ReportGaps)
    ->Arg(0)
    ->Arg(8)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
