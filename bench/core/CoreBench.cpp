// Service core benchmarks: queueing and delivering one scan in steady state, and decoding
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // malloc-backed counting new
// one scan. Heap allocations are counted by this program's own operator new.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "service/ScannerCtrl.h"
#include "trace/TraceLog.h"

namespace {
std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_bytes{0};
}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(size, std::memory_order_relaxed);
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using qds::OPOS::CScannerCtrl;

// 13-digit EAN label behind the device's code identifier (device type 2) or inside a
// version 2 record (device type 3, longer than the short-string buffer).
const std::string kType2Scan = "d4006381333931";
const std::string kType3Scan =
    std::string{qds::OPOS::RECORD_V2, '\x05', '\0', '\0', '\0', '\0'} + "4006381333931";

void PushDeliver(benchmark::State& state, int32_t devType, const std::string& scan) {
    qds::CTraceLog::Instance().ConfigureForTests(qds::level::off, "");
    CScannerCtrl ctrl;
    ctrl.Open(devType, qds::OPOS::COMM_HID, 0, false);
    ctrl.SetDecodeData(1);
    for (int i = 0; i < 64; ++i) {  // warm the pool, the queue and the text buffers
        ctrl.PushFifoData(scan);
        ctrl.SetDataEventEnabled(1);
    }
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        ctrl.PushFifoData(scan);
        ctrl.SetDataEventEnabled(1);
    }
    const uint64_t allocations = g_allocations.load() - before;
    state.counters["allocs_per_scan"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    if (ctrl.GetDataCount() != 0) state.SkipWithError("scans left in the FIFO");
}

void BM_PushDeliver_Type2_EAN13(benchmark::State& state) {
    PushDeliver(state, qds::OPOS::DEV_TYPE2, kType2Scan);
}
void BM_PushDeliver_Type3_EAN13(benchmark::State& state) {
    PushDeliver(state, qds::OPOS::DEV_TYPE3, kType3Scan);
}

// The same with eight devices open, each scan on the next device in turn: the per-scan cost
// must not grow with the number of devices.
void BM_PushDeliver_Type2_EightDevices(benchmark::State& state) {
    qds::CTraceLog::Instance().ConfigureForTests(qds::level::off, "");
    constexpr size_t kDevices = 8;
    std::vector<std::unique_ptr<CScannerCtrl>> ctrls;
    for (size_t i = 0; i < kDevices; ++i) {
        ctrls.push_back(std::make_unique<CScannerCtrl>(static_cast<int64_t>(i + 2)));
        ctrls.back()->Open(qds::OPOS::DEV_TYPE2, qds::OPOS::COMM_SERIAL,
                           static_cast<int32_t>(i + 1), false);
        ctrls.back()->SetDecodeData(1);
        for (int k = 0; k < 64; ++k) {
            ctrls.back()->PushFifoData(kType2Scan);
            ctrls.back()->SetDataEventEnabled(1);
        }
    }
    const uint64_t before = g_allocations.load();
    size_t next = 0;
    for (auto _ : state) {
        CScannerCtrl& ctrl = *ctrls[next];
        next = (next + 1) % kDevices;
        ctrl.PushFifoData(kType2Scan);
        ctrl.SetDataEventEnabled(1);
    }
    const uint64_t allocations = g_allocations.load() - before;
    state.counters["allocs_per_scan"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

// Heap bytes of one device, opened and idle (the object itself included).
void BM_IdleDeviceMemory(benchmark::State& state) {
    qds::CTraceLog::Instance().ConfigureForTests(qds::level::off, "");
    uint64_t bytes = 0;
    for (auto _ : state) {
        const uint64_t before = g_bytes.load();
        auto ctrl = std::make_unique<CScannerCtrl>(2);
        ctrl->Open(qds::OPOS::DEV_TYPE2, qds::OPOS::COMM_SERIAL, 1, false);
        bytes = g_bytes.load() - before;
        benchmark::DoNotOptimize(ctrl.get());
    }
    state.counters["heap_bytes"] = static_cast<double>(bytes);
}

void DecodeAndLabel(benchmark::State& state, int32_t devType, const std::string& scan) {
    qds::CTraceLog::Instance().ConfigureForTests(qds::level::off, "");
    CScannerCtrl ctrl;
    ctrl.Open(devType, qds::OPOS::COMM_HID, 0, false);
    ctrl.SetDecodeData(1);
    std::string data;
    std::string label;
    for (auto _ : state) {
        const int32_t type = ctrl.DecodeDataToDataType(scan);
        data.clear();
        label.clear();
        ctrl.ApplyLabelRules(scan, data, label);
        benchmark::DoNotOptimize(type);
        benchmark::DoNotOptimize(label.data());
    }
}

void BM_DecodeAndLabel_Type2(benchmark::State& state) {
    DecodeAndLabel(state, qds::OPOS::DEV_TYPE2, kType2Scan);
}
void BM_DecodeAndLabel_Type3(benchmark::State& state) {
    DecodeAndLabel(state, qds::OPOS::DEV_TYPE3, kType3Scan);
}

}  // namespace

BENCHMARK(BM_PushDeliver_Type2_EAN13);
BENCHMARK(BM_PushDeliver_Type3_EAN13);
BENCHMARK(BM_PushDeliver_Type2_EightDevices);
BENCHMARK(BM_IdleDeviceMemory);
BENCHMARK(BM_DecodeAndLabel_Type2);
BENCHMARK(BM_DecodeAndLabel_Type3);
BENCHMARK_MAIN();
