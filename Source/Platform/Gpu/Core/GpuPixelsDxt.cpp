// Block-compressed textures, decoded texel by texel when sampled.
//
// A colour block holds two R5G6B5 end points and 2-bit indices. In four-
// colour mode the middle colours are (2 c0 + c1 + 1) / 3 and (c0 + 2 c1 + 1) / 3
// per channel; the first format's blocks with c0 <= c1 have three colours,
// (c0 + c1 + 1) / 2 and transparent black. Explicit alpha is 4 bits (times 17);
// interpolated alpha has eight levels ((7 - i) a0 + i a1 + 3) / 7 when a0 > a1,
// else six ((5 - i) a0 + i a1 + 2) / 5 with 0 and 255.
#include "Platform/Gpu/Core/GpuPixelCodec.h"

namespace Platform::GpuPixels::Codec {

namespace {

uint32_t Mix(uint32_t first, uint32_t second, uint32_t firstWeight, uint32_t secondWeight) {
    const uint32_t total = firstWeight + secondWeight;
    uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t value = (((first >> shift) & 0xFF) * firstWeight + ((second >> shift) & 0xFF) * secondWeight +
                                total / 2) /
                               total;
        result |= value << shift;
    }
    return result;
}

// Colour of texel index (0..15) of an 8-byte colour block; alpha 255 or 0.
uint32_t DecodeColour(const uint8_t* block, int index, bool threeColourAllowed) {
    const auto end0 = LoadRaw<uint16_t>(block), end1 = LoadRaw<uint16_t>(block + 2);
    const uint32_t selector = (LoadRaw<uint32_t>(block + 4) >> (2 * index)) & 3;
    const uint32_t c0 = R5G6B5::Decode(end0), c1 = R5G6B5::Decode(end1);
    const bool fourColours = !threeColourAllowed || end0 > end1;
    switch (selector) {
    case 0: return c0;
    case 1: return c1;
    case 2: return fourColours ? Mix(c0, c1, 2, 1) | 0xFF000000u : Mix(c0, c1, 1, 1) | 0xFF000000u;
    default: return fourColours ? Mix(c0, c1, 1, 2) | 0xFF000000u : 0;
    }
}

uint32_t ExplicitAlpha(const uint8_t* block, int index) {
    return ((LoadRaw<uint64_t>(block) >> (4 * index)) & 0xF) * 17;
}

uint32_t InterpolatedAlpha(const uint8_t* block, int index) {
    const uint32_t a0 = block[0], a1 = block[1];
    uint64_t bits = 0;
    std::memcpy(&bits, block + 2, 6);
    const uint32_t selector = uint32_t(bits >> (3 * index)) & 7;
    if (selector == 0) return a0;
    if (selector == 1) return a1;
    if (a0 > a1) return ((8 - selector) * a0 + (selector - 1) * a1 + 3) / 7;
    if (selector == 6) return 0;
    if (selector == 7) return 255;
    return ((6 - selector) * a0 + (selector - 1) * a1 + 2) / 5;
}

}  // namespace

bool IsCompressed(GpuFormat format) {
    return format == GpuFormat::Dxt1 || format == GpuFormat::Dxt2 || format == GpuFormat::Dxt3 ||
           format == GpuFormat::Dxt4 || format == GpuFormat::Dxt5;
}

uint32_t DecodeBlockTexel(GpuFormat format, const uint8_t* block, int x, int y) {
    const int index = y * 4 + x;
    switch (format) {
    case GpuFormat::Dxt1: return DecodeColour(block, index, true);
    case GpuFormat::Dxt2:
    case GpuFormat::Dxt3: return (DecodeColour(block + 8, index, false) & 0xFFFFFF) | ExplicitAlpha(block, index) << 24;
    case GpuFormat::Dxt4:
    case GpuFormat::Dxt5:
        return (DecodeColour(block + 8, index, false) & 0xFFFFFF) | InterpolatedAlpha(block, index) << 24;
    default: return 0;
    }
}

}  // namespace Platform::GpuPixels::Codec
