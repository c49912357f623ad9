// Rectangle fills at memory speed: a repeated 8-, 16- or 32-bit pattern.
// Rows that follow each other in memory are filled as one run. Long runs
// take the processor's string store, the path memset takes at such sizes
// (byte-uniform patterns go to memset itself); short runs aligned SSE2
// stores, which the string store's start-up cost would outweigh.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "Platform/Gpu/Core/GpuPixelCodec.h"
#include "Platform/Gpu/Core/GpuPixels.h"

namespace Platform::GpuPixels {

namespace {

constexpr size_t kStringStoreBytes = 2048;

// Writes `words` copies of the 32-bit pattern from out on.
void StoreWords(uint8_t* out, size_t words, uint32_t pattern) {
#if defined(__x86_64__)
    if (words * 4 >= kStringStoreBytes) {
        asm volatile("rep stosl" : "+D"(out), "+c"(words) : "a"(pattern) : "memory");
        return;
    }
#endif
    const __m128i lanes = _mm_set1_epi32(int(pattern));
    for (; words >= 4 && (reinterpret_cast<uintptr_t>(out) & 15) != 0; --words, out += 4) std::memcpy(out, &pattern, 4);
    for (; words >= 16; words -= 16, out += 64) {
        auto* block = reinterpret_cast<__m128i*>(out);
        _mm_store_si128(block, lanes);
        _mm_store_si128(block + 1, lanes);
        _mm_store_si128(block + 2, lanes);
        _mm_store_si128(block + 3, lanes);
    }
    for (; words > 0; --words, out += 4) std::memcpy(out, &pattern, 4);
}

// Fills `bytes` bytes at `out` with the 32-bit pattern, which repeats from
// `out` on.
void FillRun(uint8_t* out, size_t bytes, uint32_t pattern) {
    if ((pattern & 0xFF) * 0x01010101u == pattern) {
        std::memset(out, int(pattern & 0xFF), bytes);
        return;
    }
    // Up to 4-byte alignment, rotating the pattern as it goes.
    for (; bytes > 0 && (reinterpret_cast<uintptr_t>(out) & 3) != 0; --bytes) {
        *out++ = uint8_t(pattern);
        pattern = pattern >> 8 | pattern << 24;
    }
    StoreWords(out, bytes / 4, pattern);
    out += bytes / 4 * 4;
    for (bytes %= 4; bytes > 0; --bytes) {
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
