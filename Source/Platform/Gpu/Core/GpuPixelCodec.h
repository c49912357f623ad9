// Inside the Gpu piece: how each stored format turns into 0xAARRGGBB and
// back, one pixel at a time, for the block operations and the rasterizer's
// samplers and outputs alike.
//
// Rounding: an n-bit field v reads as v * 255 / max rounded to nearest, and
// an 8-bit channel c is stored as c * max / 255 rounded to nearest (max =
// 2^n - 1), so every stored value reads back and is stored again unchanged.
// Luminance is (77 r + 150 g + 29 b + 128) >> 8. X bits are written as the
// matching A format would write them and ignored when read (alpha 255).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Platform/Gpu/Gpu.h"

namespace Platform::GpuPixels::Codec {

constexpr uint32_t Expand(uint32_t value, uint32_t max) { return (value * 255 + max / 2) / max; }
constexpr uint32_t Quantize(uint32_t channel, uint32_t max) { return (channel * max + 127) / 255; }
constexpr uint32_t Luminance(uint32_t argb) {
    return (77 * ((argb >> 16) & 0xFF) + 150 * ((argb >> 8) & 0xFF) + 29 * (argb & 0xFF) + 128) >> 8;
}

template <typename Stored>
inline Stored LoadRaw(const uint8_t* pixel) {
    Stored value;
    std::memcpy(&value, pixel, sizeof value);
    return value;
}
template <typename Stored>
inline void StoreRaw(uint8_t* pixel, Stored value) {
    std::memcpy(pixel, &value, sizeof value);
}

// Fields of red, green and blue at the given shifts and widths (blue at bit
// 0), and an alpha field (alphaBits 0: none); without alphaRead the field is
// an X field: written, read as 255.
template <typename StoredType, int redShift, int redBits, int greenShift, int greenBits, int blueBits,
          int alphaShift, int alphaBits, bool alphaRead>
struct PackedRgb {
    using Stored = StoredType;
    static constexpr int kBytes = sizeof(Stored);
    static constexpr uint32_t Field(uint32_t stored, int shift, int bits) {
        return Expand((stored >> shift) & ((1u << bits) - 1), (1u << bits) - 1);
    }
    static constexpr uint32_t Store(uint32_t channel, int shift, int bits) {
        return Quantize(channel, (1u << bits) - 1) << shift;
    }
    static uint32_t Decode(uint32_t stored) {
        const uint32_t alpha = alphaRead ? Field(stored, alphaShift, alphaBits) : 255;
        return alpha << 24 | Field(stored, redShift, redBits) << 16 | Field(stored, greenShift, greenBits) << 8 |
               Field(stored, 0, blueBits);
    }
    static Stored Encode(uint32_t argb) {
        uint32_t stored = Store((argb >> 16) & 0xFF, redShift, redBits) |
                          Store((argb >> 8) & 0xFF, greenShift, greenBits) | Store(argb & 0xFF, 0, blueBits);
        if constexpr (alphaBits > 0) stored |= Store(argb >> 24, alphaShift, alphaBits);
        return Stored(stored);
    }
    static uint32_t Load(const uint8_t* pixel) { return Decode(LoadRaw<Stored>(pixel)); }
    static void Write(uint8_t* pixel, uint32_t argb) { StoreRaw(pixel, Encode(argb)); }
};

using R5G6B5 = PackedRgb<uint16_t, 11, 5, 5, 6, 5, 0, 0, false>;
using X1R5G5B5 = PackedRgb<uint16_t, 10, 5, 5, 5, 5, 15, 1, false>;
using A1R5G5B5 = PackedRgb<uint16_t, 10, 5, 5, 5, 5, 15, 1, true>;
using A4R4G4B4 = PackedRgb<uint16_t, 8, 4, 4, 4, 4, 12, 4, true>;

template <bool alphaRead>
struct Argb32 {
    using Stored = uint32_t;
    static constexpr int kBytes = 4;
    static uint32_t Decode(uint32_t stored) { return alphaRead ? stored : stored | 0xFF000000u; }
    static Stored Encode(uint32_t argb) { return argb; }
    static uint32_t Load(const uint8_t* pixel) { return Decode(LoadRaw<Stored>(pixel)); }
    static void Write(uint8_t* pixel, uint32_t argb) { StoreRaw(pixel, argb); }
};
using X8R8G8B8 = Argb32<false>;
using A8R8G8B8 = Argb32<true>;

struct L8 {
    using Stored = uint8_t;
    static constexpr int kBytes = 1;
    static uint32_t Decode(uint32_t stored) { return 0xFF000000u | stored * 0x010101u; }
    static Stored Encode(uint32_t argb) { return Stored(Luminance(argb)); }
    static uint32_t Load(const uint8_t* pixel) { return Decode(*pixel); }
    static void Write(uint8_t* pixel, uint32_t argb) { *pixel = Encode(argb); }
};

struct A8L8 {
    using Stored = uint16_t;
    static constexpr int kBytes = 2;
    static uint32_t Decode(uint32_t stored) { return (stored >> 8) << 24 | (stored & 0xFF) * 0x010101u; }
    static Stored Encode(uint32_t argb) { return Stored((argb >> 24) << 8 | Luminance(argb)); }
    static uint32_t Load(const uint8_t* pixel) { return Decode(LoadRaw<Stored>(pixel)); }
    static void Write(uint8_t* pixel, uint32_t argb) { StoreRaw(pixel, Encode(argb)); }
};

// Calls visit(Codec{}) with the codec of an uncompressed colour format;
// false for any other format.
template <typename Visit>
bool WithColourCodec(GpuFormat format, Visit&& visit) {
    switch (format) {
    case GpuFormat::R5G6B5: visit(R5G6B5{}); return true;
    case GpuFormat::X1R5G5B5: visit(X1R5G5B5{}); return true;
    case GpuFormat::A1R5G5B5: visit(A1R5G5B5{}); return true;
    case GpuFormat::A4R4G4B4: visit(A4R4G4B4{}); return true;
    case GpuFormat::X8R8G8B8: visit(X8R8G8B8{}); return true;
    case GpuFormat::A8R8G8B8: visit(A8R8G8B8{}); return true;
    case GpuFormat::L8: visit(L8{}); return true;
    case GpuFormat::A8L8: visit(A8L8{}); return true;
    default: return false;
    }
}

// Depth formats: the largest stored depth (z = 1), and z clamped to 0..1
// times it, rounded to nearest (NaN reads as 0). D24X8 keeps its 24 bits
// high in the stored word.
constexpr uint32_t DepthMax(GpuFormat format) {
    return format == GpuFormat::D16 ? 0xFFFF : format == GpuFormat::D24X8 ? 0xFFFFFF : 0xFFFFFFFF;
}
inline uint32_t QuantizeDepth(GpuFormat format, double z) {
    if (!(z > 0)) return 0;
    if (z >= 1) return DepthMax(format);
    return uint32_t(z * DepthMax(format) + 0.5);
}

bool IsCompressed(GpuFormat format);
// The texel (x, y) of one 4 x 4 block (x, y in 0..3), as stored: the
// premultiplied formats are not divided by their alpha.
uint32_t DecodeBlockTexel(GpuFormat format, const uint8_t* block, int x, int y);

}  // namespace Platform::GpuPixels::Codec
