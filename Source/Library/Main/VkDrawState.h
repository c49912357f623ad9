// The cache of every device state the drawing pipeline writes: a value is
// written only when it differs from the last one written (or the force flag
// is on), and a pending batch is flushed before any state changes.
#pragma once

#include <cstdint>

#include "Platform/Gpu/Gpu.h"

namespace Velkor {

// Sends the vertices collected so far; the drawing pipeline above hands it
// in, and every write of a changed value calls it first.
using BatchFlush = int (*)();
void SetBatchFlush(BatchFlush flush);

// Every write flushes the batch first when the value changes.
void WriteRenderState(Platform::GpuRenderState state, uint32_t value);
void WriteStageState(int stage, Platform::GpuStageState state, uint32_t value);
void WriteSamplerState(int sampler, Platform::GpuSamplerState state, uint32_t value);
void WriteTexture(int stage, Platform::GpuTexture* texture);
// 0, or the device's result (viewport failures are logged by the caller).
Platform::GpuResult WriteViewport(const Platform::GpuViewport& viewport);
void WriteScissor(const Platform::GpuRect& rectangle);
void WriteFvf(uint32_t fvf);
void WriteMaterial(const Platform::GpuMaterial& material);

// The device set its own viewport and scissor rectangle (a new render
// target): the cache follows without writing.
void NoteDeviceViewport(const Platform::GpuViewport& viewport, const Platform::GpuRect& scissor);

// Everything cached is unknown: the next write of each value goes through.
void ForgetAllCachedStates();
// A new device holds no texture of the old one.
void ForgetCachedTextures();
// The texture the device holds at the stage; false when the cache does not
// know it.
bool QueryCachedTexture(int stage, Platform::GpuTexture** texture);
// Writes every cached value again, equal or not.
void RewriteAllCachedStates();
// While set, writes go through even when equal to the cache.
void SetForceWrites(bool force);
bool AreWritesForced();

}  // namespace Velkor
