// The price of tracked memory against the plain heap, and the speed of
// handles: create + validate + delete, and validation alone.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "Library/Main/VkHandle.h"
#include "Library/Main/VkMemory.h"

namespace {

using namespace Velkor;

// The type number that both handle benchmarks register before their loops and unregister after
// them.
constexpr int kBenchHandleType = 23;

void BM_TrackedAllocateFree(benchmark::State& state) {
    size_t size = size_t(state.range(0));
    for (auto _ : state) {
        // Each round pairs one tracked allocation with its FreeMemory, so the number of live
        // blocks stays level. The sizes 16, 256 and 4096 match the plain heap run below.
        void* block = AllocateMemory(size, "Source\\Library\\Main\\VkSound", __LINE__);
        benchmark::DoNotOptimize(block);
        FreeMemory(block);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrackedAllocateFree)->Arg(16)->Arg(256)->Arg(4096);

void BM_PlainMallocFree(benchmark::State& state) {
    size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* block = malloc(size);
        benchmark::DoNotOptimize(block);
        free(block);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainMallocFree)->Arg(16)->Arg(256)->Arg(4096);

// Layout of the registered type: the library's handle header first, then a payload. Its sizeof is
// what RegisterHandleType is given.
struct BENCH_RECORD : HANDLE_HEADER {
    int value;
};

void BM_HandleCreateValidateDelete(benchmark::State& state) {
    RegisterHandleType(kBenchHandleType, sizeof(BENCH_RECORD), 32768, nullptr, nullptr, "bench");
    for (auto _ : state) {
        // One whole handle life each round: allocate, look up the typed record, delete.
        int handle = AllocateHandle(kBenchHandleType, -1);
        BENCH_RECORD* record = FindValidRecord<BENCH_RECORD>(handle, kBenchHandleType);
        benchmark::DoNotOptimize(record);
        DeleteHandle(handle);
    }
    UnregisterHandleType(kBenchHandleType);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandleCreateValidateDelete);

void BM_HandleValidate(benchmark::State& state) {
    RegisterHandleType(kBenchHandleType, sizeof(BENCH_RECORD), 32768, nullptr, nullptr, "bench");
    // A single handle is made before timing, so the loop measures lookups only.
    int handle = AllocateHandle(kBenchHandleType, -1);
    for (auto _ : state) {
        // Marking the handle as possibly changed keeps the compiler from hoisting the lookup out
        // of the loop, so every round really validates.
        benchmark::DoNotOptimize(handle);
        BENCH_RECORD* record = FindValidRecord<BENCH_RECORD>(handle, kBenchHandleType);
        benchmark::DoNotOptimize(record);
    }
    UnregisterHandleType(kBenchHandleType);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandleValidate);

}  // namespace
