// The fast paths' levels as data: what each needs of the processor, the
// loosest limit under which it still runs, its kernels and its counters.
#include "Platform/Gpu/Cpu/Raster/GpuRasterQuadLevels.h"

namespace Platform::GpuRaster::Internal {
namespace {

// All six extensions must be reported, because the AVX-512 file is compiled for all of them. The
// static queries the processor once, on the first call.
bool HasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                            __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vnni");
    return has;
}
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
// Every x86-64 processor has SSE2.
bool HasSse2() { return true; }

using Counter = std::atomic<uint64_t> GpuCore::Counters::*;

// This is one row of kQuadLevels. Choose walks the rows in order and takes the first that runs
// here, is allowed and has a kernel for the key.
struct QuadLevel {
    bool (*runsHere)();
    // The level is skipped when the limit is above this. Taking the enumerators in declared order,
    // WithoutAvx2 skips the AVX2 level and leaves SSE2.
    Testing::GpuFastPaths strictestLimit;  // the limits up to this one allow the level
    QuadRowFunction (*rows)(const QuadKernelKey& key);  // null: the level has no rows
    AffineSpanFunction (*spans)(const AffineKernelKey& key);
    TexelRowFunction texelRow;
    Counter quads, affineQuads, affineTriangles;
};

// This yields null, so Choose falls through to the next level for unturned quads.
QuadRowFunction NoRows(const QuadKernelKey&) { return nullptr; }

// The order is widest first, so the fastest level that qualifies wins.
constexpr QuadLevel kQuadLevels[kQuadLevelCount] = {
    // Spans alone: no texel rows, and no unturned quads to count.
    {HasAvx512, Testing::GpuFastPaths::All, NoRows, AffineSpansAvx512, nullptr, nullptr,
     &GpuCore::Counters::avx512AffineQuads, &GpuCore::Counters::avx512AffineTriangles},
    {HasAvx2, Testing::GpuFastPaths::WithoutAvx512, QuadRowAvx2, AffineSpansAvx2, TexelRowAvx2,
     &GpuCore::Counters::avx2Quads, &GpuCore::Counters::avx2AffineQuads, &GpuCore::Counters::avx2AffineTriangles},
    {HasSse2, Testing::GpuFastPaths::WithoutAvx2, QuadRowSse2, AffineSpansSse2, TexelRowSse2,
     &GpuCore::Counters::sse2Quads,
     &GpuCore::Counters::sse2AffineQuads, &GpuCore::Counters::sse2AffineTriangles},
};

template <typename Function, typename Key>
LevelKernel<Function> Choose(Function (*QuadLevel::*kernels)(const Key&), const Key& key,
                             Testing::GpuFastPaths limit) {
    for (int index = 0; index < kQuadLevelCount; ++index) {
        const QuadLevel& level = kQuadLevels[index];
        // Skipping the limit check before runsHere avoids querying the processor for levels the
        // limit rules out.
        if (limit > level.strictestLimit || !level.runsHere()) continue;
        // A null kernel, such as AVX-512's linear narrow spans, passes the key on to the next
        // level.
        if (const Function run = (level.*kernels)(key)) return {run, index};
    }
    // A value-initialized result is returned when no level qualifies.
    return {};
}

}  // namespace

LevelKernel<QuadRowFunction> ChooseQuadKernel(const QuadKernelKey& key, Testing::GpuFastPaths limit) {
    return Choose(&QuadLevel::rows, key, limit);
}

LevelKernel<AffineSpanFunction> ChooseAffineKernel(const AffineKernelKey& key, Testing::GpuFastPaths limit) {
    return Choose(&QuadLevel::spans, key, limit);
}

// level is an index that Choose returned. The AVX-512 entry holds null.
TexelRowFunction TexelRowOf(int level) { return kQuadLevels[level].texelRow; }

void CountDrawn(const LevelCounts drawn[kQuadLevelCount]) {
    GpuCore::Counters& counters = GpuCore::TheCounters();
    for (int index = 0; index < kQuadLevelCount; ++index) {
        const QuadLevel& level = kQuadLevels[index];
        // Zero counts are skipped, so untouched atomics are never written. linearAffine goes to
        // one shared counter, whatever the level.
        if (drawn[index].quads) counters.*level.quads += drawn[index].quads;
        if (drawn[index].affineQuads) counters.*level.affineQuads += drawn[index].affineQuads;
        if (drawn[index].affineTriangles) counters.*level.affineTriangles += drawn[index].affineTriangles;
        if (drawn[index].linearAffine) counters.linearAffinePrimitives += drawn[index].linearAffine;
    }
}

}  // namespace Platform::GpuRaster::Internal
