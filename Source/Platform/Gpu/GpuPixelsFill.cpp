// Rectangle fills at memory speed: a repeated 8-, 16- or 32-bit pattern
// written with aligned SSE2 stores, rows that follow each other in memory
// filled as one run, and byte-uniform patterns left to memset. Large runs
// bypass the caches with streaming stores, as a clear is not read back soon.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "GpuPixelCodec.h"
#include "GpuPixels.h"

namespace Platform::GpuPixels {

namespace {

// Beyond this many bytes a run would evict the caches anyway.
constexpr size_t kStreamingBytes = size_t(4) << 20;

template <bool streaming>
void FillAligned(uint8_t* out, size_t blocks64, __m128i pattern) {
    for (size_t i = 0; i < blocks64; ++i, out += 64) {
        auto* lanes = reinterpret_cast<__m128i*>(out);
        if constexpr (streaming) {
            _mm_stream_si128(lanes, pattern);
            _mm_stream_si128(lanes + 1, pattern);
            _mm_stream_si128(lanes + 2, pattern);
            _mm_stream_si128(lanes + 3, pattern);
        } else {
            _mm_store_si128(lanes, pattern);
            _mm_store_si128(lanes + 1, pattern);
            _mm_store_si128(lanes + 2, pattern);
            _mm_store_si128(lanes + 3, pattern);
        }
    }
    if constexpr (streaming) _mm_sfence();
}

// Fills `bytes` bytes at `out` with the 32-bit pattern, which repeats from
// `out` on (the caller has rotated it to out's phase).
void FillRun(uint8_t* out, size_t bytes, uint32_t pattern) {
    if ((pattern & 0xFF) * 0x01010101u == pattern) {
        std::memset(out, int(pattern & 0xFF), bytes);
        return;
    }
    // Head up to 16-byte alignment, rotating the pattern as it goes.
    while (bytes > 0 && (reinterpret_cast<uintptr_t>(out) & 15) != 0) {
        *out++ = uint8_t(pattern);
        pattern = pattern >> 8 | pattern << 24;
        --bytes;
    }
    const __m128i lanes = _mm_set1_epi32(int(pattern));
    const size_t blocks = bytes / 64;
    if (bytes >= kStreamingBytes) {
        FillAligned<true>(out, blocks, lanes);
    } else {
        FillAligned<false>(out, blocks, lanes);
    }
    out += blocks * 64;
    bytes -= blocks * 64;
    for (; bytes >= 16; bytes -= 16, out += 16) _mm_store_si128(reinterpret_cast<__m128i*>(out), lanes);
    for (; bytes > 0; --bytes) {
        *out++ = uint8_t(pattern);
        pattern = pattern >> 8 | pattern << 24;
    }
}

// A pixel of `bytes` bytes repeated to 32 bits, in memory order.
uint32_t RepeatPixel(uint32_t stored, int bytes) {
    if (bytes == 1) return (stored & 0xFF) * 0x01010101u;
    if (bytes == 2) return (stored & 0xFFFF) * 0x00010001u;
    return stored;
}

void FillStored(const PixelBuffer& buffer, const GpuRect& rect, uint32_t stored, int bytes) {
    const int left = std::max(rect.left, 0), top = std::max(rect.top, 0);
    const int right = std::min(rect.right, buffer.width), bottom = std::min(rect.bottom, buffer.height);
    if (!buffer.pixels || left >= right || top >= bottom) return;
    const uint32_t pattern = RepeatPixel(stored, bytes);
    const size_t rowBytes = size_t(right - left) * bytes;
    uint8_t* first = buffer.pixels + ptrdiff_t(top) * buffer.pitch + ptrdiff_t(left) * bytes;
    if (size_t(buffer.pitch) == rowBytes) {
        FillRun(first, rowBytes * size_t(bottom - top), pattern);
        return;
    }
    for (int y = top; y < bottom; ++y) FillRun(first + ptrdiff_t(y - top) * buffer.pitch, rowBytes, pattern);
}

}  // namespace

void FillRect(const PixelBuffer& buffer, const GpuRect& rect, uint32_t argb) {
    const FormatInfo info = DescribeFormat(buffer.format);
    if (!info.supported || info.compressed || info.depth) return;
    FillStored(buffer, rect, EncodeArgb(buffer.format, argb), info.bytesPerPixel);
}

void FillDepth(const PixelBuffer& buffer, const GpuRect& rect, float z) {
    const FormatInfo info = DescribeFormat(buffer.format);
    if (!info.depth) return;
    uint32_t stored = Codec::QuantizeDepth(buffer.format, z);
    if (buffer.format == GpuFormat::D24X8) stored <<= 8;
    FillStored(buffer, rect, stored, info.bytesPerPixel);
}

}  // namespace Platform::GpuPixels
