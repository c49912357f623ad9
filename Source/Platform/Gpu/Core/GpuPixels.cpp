// What each stored format is, and single pixels and rectangles of it read
// and written as 0xAARRGGBB (rounding rules in GpuPixelCodec.h).
#include "Platform/Gpu/Core/GpuPixels.h"

#include <algorithm>

#include "Platform/Gpu/Core/GpuPixelCodec.h"

namespace Platform::GpuPixels {

using Codec::IsCompressed;

// Unsupported formats come back all false with 0 bytes, which is what makes RowBytes and RowCount
// return 0 for them. For DXT formats bytesPerPixel is the size of one 4 x 4 block: 8 for Dxt1, 16
// for Dxt2 to Dxt5.
FormatInfo DescribeFormat(GpuFormat format) {
    //        supported bytes compressed depth alpha target
    switch (format) {
    case GpuFormat::R5G6B5: return {true, 2, false, false, false, true};
    case GpuFormat::X1R5G5B5: return {true, 2, false, false, false, true};
    case GpuFormat::A1R5G5B5: return {true, 2, false, false, true, true};
    case GpuFormat::A4R4G4B4: return {true, 2, false, false, true, true};
    case GpuFormat::X8R8G8B8: return {true, 4, false, false, false, true};
    case GpuFormat::A8R8G8B8: return {true, 4, false, false, true, true};
    case GpuFormat::L8: return {true, 1, false, false, false, false};
    case GpuFormat::A8L8: return {true, 2, false, false, true, false};
    case GpuFormat::Dxt1: return {true, 8, true, false, false, false};
    case GpuFormat::Dxt2:
    case GpuFormat::Dxt3:
    case GpuFormat::Dxt4:
    case GpuFormat::Dxt5: return {true, 16, true, false, true, false};
    case GpuFormat::D16: return {true, 2, false, true, false, false};
    case GpuFormat::D24X8:
    case GpuFormat::D32: return {true, 4, false, true, false, false};
    default: return {false, 0, false, false, false, false};
    }
}

int RowBytes(GpuFormat format, int width) {
    const FormatInfo info = DescribeFormat(format);
    if (!info.supported || width < 0) return 0;
    // Compressed widths round up to whole blocks: Dxt1 at width 10 gives (10 + 3) / 4 = 3 blocks,
    // 24 bytes, where R5G6B5 gives 10 * 2 = 20 bytes.
    return info.compressed ? (width + 3) / 4 * info.bytesPerPixel : width * info.bytesPerPixel;
}

int RowCount(GpuFormat format, int height) {
    const FormatInfo info = DescribeFormat(format);
    if (!info.supported || height < 0) return 0;
    // Counts block rows when compressed: height 10 gives 3.
    return info.compressed ? (height + 3) / 4 : height;
}

namespace {

// A null buffer or a point outside it makes ReadArgb return 0 and WriteArgb do nothing.
bool Inside(const PixelBuffer& buffer, int x, int y) {
    return buffer.pixels && x >= 0 && y >= 0 && x < buffer.width && y < buffer.height;
}

uint8_t* PixelAddress(const PixelBuffer& buffer, int x, int y, int bytes) {
    // Widening to ptrdiff_t before multiplying keeps a large y * pitch from overflowing int. For
    // compressed formats callers pass block coordinates and the block size as bytes.
    return buffer.pixels + ptrdiff_t(y) * buffer.pitch + ptrdiff_t(x) * bytes;
}

}  // namespace

uint32_t ReadArgb(const PixelBuffer& buffer, int x, int y) {
    if (!Inside(buffer, x, y)) return 0;
    if (IsCompressed(buffer.format)) {
        const int blockBytes = DescribeFormat(buffer.format).bytesPerPixel;
        // The texel's block sits at (x / 4, y / 4) in block units and the texel inside it at (x %
        // 4, y % 4): x 6, y 9 reads texel (2, 1) of block (1, 2).
        return Codec::DecodeBlockTexel(buffer.format, PixelAddress(buffer, x / 4, y / 4, blockBytes), x % 4, y % 4);
    }
    uint32_t argb = 0;
    // The lambda runs only when WithColourCodec has a codec for the format; otherwise argb stays
    // 0.
    Codec::WithColourCodec(buffer.format, [&](auto codec) {
        argb = codec.Load(PixelAddress(buffer, x, y, codec.kBytes));
    });
    return argb;
}

uint32_t EncodeArgb(GpuFormat format, uint32_t argb) {
    uint32_t stored = 0;
    Codec::WithColourCodec(format, [&](auto codec) { stored = codec.Encode(argb); });
    return stored;
}

void WriteArgb(const PixelBuffer& buffer, int x, int y, uint32_t argb) {
    if (!Inside(buffer, x, y)) return;
    Codec::WithColourCodec(buffer.format, [&](auto codec) {
        codec.Write(PixelAddress(buffer, x, y, codec.kBytes), argb);
    });
}

void DecodeRect(const PixelBuffer& source, const GpuRect& rect, uint32_t* destination, int pitch) {
    const int left = std::max(rect.left, 0), top = std::max(rect.top, 0);
    const int right = std::min(rect.right, source.width), bottom = std::min(rect.bottom, source.height);
    if (!source.pixels || left >= right || top >= bottom) return;
    // Destination rows are laid out from the rectangle's own corner, so clipped-off parts keep
    // their place: with rect.left -2 the first written pixel is 8 bytes into each row.
    auto* firstRow = reinterpret_cast<uint8_t*>(destination) + ptrdiff_t(top - rect.top) * pitch +
                     ptrdiff_t(left - rect.left) * 4;
    for (int y = top; y < bottom; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(firstRow + ptrdiff_t(y - top) * pitch);
        const bool decoded = Codec::WithColourCodec(source.format, [&](auto codec) {
            const uint8_t* in = PixelAddress(source, left, y, codec.kBytes);
            for (int x = left; x < right; ++x, in += codec.kBytes) *out++ = codec.Load(in);
        });
        // Where WithColourCodec ran no codec, each pixel goes through ReadArgb, which also decodes
        // block-compressed texels.
        if (!decoded) {
            for (int x = left; x < right; ++x) *out++ = ReadArgb(source, x, y);
        }
    }
}

}  // namespace Platform::GpuPixels
