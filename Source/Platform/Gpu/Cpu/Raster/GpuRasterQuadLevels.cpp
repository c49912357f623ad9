// The quad path's levels as data: what each needs of the processor, the
// loosest limit under which it still runs, its kernels and its counter.
#include "Platform/Gpu/Cpu/Raster/GpuRasterQuadLevels.h"

namespace Platform::GpuRaster::Internal {
namespace {

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
// Every x86-64 processor has SSE2.
bool HasSse2() { return true; }

struct QuadLevel {
    bool (*runsHere)();
    Testing::GpuFastPaths strictestLimit;  // the limits up to this one allow the level
    QuadRowFunction (*kernel)(const QuadKernelKey& key);
    std::atomic<uint64_t> GpuCore::Counters::*drawn;
};

constexpr QuadLevel kQuadLevels[kQuadLevelCount] = {
    {HasAvx2, Testing::GpuFastPaths::All, QuadRowAvx2, &GpuCore::Counters::avx2Quads},
    {HasSse2, Testing::GpuFastPaths::WithoutAvx2, QuadRowSse2, &GpuCore::Counters::sse2Quads},
};

}  // namespace

QuadKernel ChooseQuadKernel(const QuadKernelKey& key, Testing::GpuFastPaths limit) {
    for (int index = 0; index < kQuadLevelCount; ++index) {
        const QuadLevel& level = kQuadLevels[index];
        if (limit > level.strictestLimit || !level.runsHere()) continue;
        if (const QuadRowFunction row = level.kernel(key)) return {row, index};
    }
    return {};
}

void CountQuadsDrawn(const uint64_t drawn[kQuadLevelCount]) {
    for (int index = 0; index < kQuadLevelCount; ++index)
        if (drawn[index]) GpuCore::TheCounters().*kQuadLevels[index].drawn += drawn[index];
}

}  // namespace Platform::GpuRaster::Internal
