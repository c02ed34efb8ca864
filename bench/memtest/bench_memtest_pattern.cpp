// The memory test's hot path: generating the 2 MiB transfer buffer (write
// phase) and regenerating the sequence while comparing it with the buffer
// (read phase), against memcpy of a buffer far larger than the caches.
// Goal: the read phase's generate-plus-compare at least 1.5 times memcpy.
#include "control/diagnostics/MemTestPattern.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

constexpr size_t TRANSFER_BYTES = 2u << 20;
constexpr size_t LARGE_BYTES = 512u << 20;

void BM_Generate2MiB(benchmark::State& oState)
{
    std::vector<uint32_t> oBuffer(TRANSFER_BYTES / 4);
    MemTestPattern oPattern(1);
    for (auto _ : oState) {
        oPattern.vFill(oBuffer.data(), oBuffer.size());
        benchmark::DoNotOptimize(oBuffer.data());
    }
    oState.SetBytesProcessed(int64_t(oState.iterations()) * int64_t(TRANSFER_BYTES));
}

void BM_GenerateAndCompare2MiB(benchmark::State& oState)
{
    std::vector<uint32_t> oBuffer(TRANSFER_BYTES / 4);
    MemTestPattern(1).vFill(oBuffer.data(), oBuffer.size());
    uint64_t qwErrors = 0;
    for (auto _ : oState) {
        MemTestPattern oRead(1);
        qwErrors += oRead.qwCountDifferences(oBuffer.data(), oBuffer.size());
    }
    if (qwErrors)
        oState.SkipWithError("pattern mismatch");
    oState.SetBytesProcessed(int64_t(oState.iterations()) * int64_t(TRANSFER_BYTES));
}

void BM_PlainRecurrence2MiB(benchmark::State& oState)
{
    std::vector<uint32_t> oBuffer(TRANSFER_BYTES / 4);
    MemTestPattern oPattern(1);
    for (auto _ : oState) {
        for (uint32_t& dw : oBuffer)
            dw = oPattern.dwNext();
        benchmark::DoNotOptimize(oBuffer.data());
    }
    oState.SetBytesProcessed(int64_t(oState.iterations()) * int64_t(TRANSFER_BYTES));
}

void BM_MemcpyLarge(benchmark::State& oState)
{
    std::vector<char> oFrom(LARGE_BYTES, 1);
    std::vector<char> oTo(LARGE_BYTES, 0);
    for (auto _ : oState) {
        std::memcpy(oTo.data(), oFrom.data(), LARGE_BYTES);
        benchmark::DoNotOptimize(oTo.data());
    }
    oState.SetBytesProcessed(int64_t(oState.iterations()) * int64_t(LARGE_BYTES));
}

} // namespace

BENCHMARK(BM_Generate2MiB);
BENCHMARK(BM_GenerateAndCompare2MiB);
BENCHMARK(BM_PlainRecurrence2MiB);
BENCHMARK(BM_MemcpyLarge)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
