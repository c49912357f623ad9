// Copies between buffers: byte for byte within one format, and stretched
// with format conversion through 0xAARRGGBB rows.
//
// Stretching maps destination pixel i (0-based in its rectangle) to source
// position (i + 0.5) * sourceSize / destinationSize: the point filter takes
// the pixel holding it, the linear filter weighs the two pixels around
// position - 0.5 by its 8-bit fraction (floor of the exact value; pixels
// beyond the source rectangle repeat its edge).
#include <algorithm>
#include <cstring>
#include <vector>

#include "Platform/Gpu/Core/GpuColourMath.h"
#include "Platform/Gpu/Core/GpuPixelCodec.h"
#include "Platform/Gpu/Core/GpuPixels.h"

namespace Platform::GpuPixels {

namespace {

// The rectangle in units of whole blocks (pixels for uncompressed formats).
GpuRect InUnits(const GpuRect& rect, bool compressed) {
    // Left and top round down and right and bottom round up, so partly covered blocks are
    // included: {5, 2, 10, 7} becomes {1, 0, 3, 2}.
    if (!compressed) return rect;
    return {rect.left / 4, rect.top / 4, (rect.right + 3) / 4, (rect.bottom + 3) / 4};
}

// Nothing is clipped: an empty rectangle, one reaching past the buffer or a null buffer rejects
// the whole operation.
bool Contains(const PixelBuffer& buffer, const GpuRect& rect) {
    return buffer.pixels && rect.left >= 0 && rect.top >= 0 && rect.left < rect.right && rect.top < rect.bottom &&
           rect.right <= buffer.width && rect.bottom <= buffer.height;
}

}  // namespace

void CopyRect(const PixelBuffer& source, const GpuRect& sourceRect, const PixelBuffer& destination,
              const GpuPoint& destinationPoint) {
    const FormatInfo info = DescribeFormat(source.format);
    if (!info.supported || source.format != destination.format) return;
    const GpuRect destinationRect{destinationPoint.x, destinationPoint.y,
                                  destinationPoint.x + (sourceRect.right - sourceRect.left),
                                  destinationPoint.y + (sourceRect.bottom - sourceRect.top)};
    // The destination rectangle is the source's size placed at destinationPoint; if either lies
    // partly outside its buffer nothing is copied.
    if (!Contains(source, sourceRect) || !Contains(destination, destinationRect)) return;
    const GpuRect from = InUnits(sourceRect, info.compressed), to = InUnits(destinationRect, info.compressed);
    // Block rounding can make the two unit rectangles differ, so the smaller width and height are
    // copied: source columns 4 to 8 are one block, while the same width landing at x 2 spans
    // columns 2 to 6, blocks 0 to 2.
    const size_t rowBytes = size_t(std::min(from.right - from.left, to.right - to.left)) * info.bytesPerPixel;
    const int rows = std::min(from.bottom - from.top, to.bottom - to.top);
    for (int row = 0; row < rows; ++row) {
        const uint8_t* in = source.pixels + ptrdiff_t(from.top + row) * source.pitch +
                            ptrdiff_t(from.left) * info.bytesPerPixel;
        uint8_t* out = destination.pixels + ptrdiff_t(to.top + row) * destination.pitch +
                       ptrdiff_t(to.left) * info.bytesPerPixel;
        // memmove keeps a row intact where its source and destination bytes overlap within one
        // buffer.
        std::memmove(out, in, rowBytes);
    }
}

namespace {

int64_t FloorDiv(int64_t numerator, int64_t denominator) {
    const int64_t quotient = numerator / denominator;
    // Integer division truncates toward zero, so a negative remainder means one step back: -3 / 2
    // gives -1 remainder -1, floored to -2. Callers pass a positive denominator.
    return quotient - (numerator % denominator < 0 ? 1 : 0);
}

// Source pixel (relative to its rectangle) of each destination pixel.
std::vector<int> PointTaps(int sourceSize, int destinationSize) {
    std::vector<int> taps(static_cast<size_t>(destinationSize));
    for (int i = 0; i < destinationSize; ++i) {
        // floor((i + 0.5) * sourceSize / destinationSize) in integers, as (2i + 1) * sourceSize /
        // (2 * destinationSize): a source size of 3 onto 2 gives taps 0 and 2.
        taps[size_t(i)] = int((int64_t(2 * i + 1) * sourceSize) / (2 * int64_t(destinationSize)));
    }
    return taps;
}

struct LinearTap {
    int first, second;  // clamped into the rectangle
    uint32_t fraction;  // weight of second, of 256
};
std::vector<LinearTap> LinearTaps(int sourceSize, int destinationSize) {
    std::vector<LinearTap> taps(static_cast<size_t>(destinationSize));
    for (int i = 0; i < destinationSize; ++i) {
        // (i + 0.5) * sourceSize / destinationSize - 0.5, in 1/256 pixel
        const int64_t position = FloorDiv((int64_t(2 * i + 1) * sourceSize - destinationSize) * 128, destinationSize);
        // The shift floors negative positions too: -64 >> 8 is -1 and -64 & 255 is 192, so that
        // point lies 192/256 past pixel -1.
        const int64_t first = position >> 8;
        // Clamping turns both taps of -1 into pixel 0, so the edge repeats; the fraction is kept
        // but weighs two equal pixels.
        taps[size_t(i)] = {int(std::clamp<int64_t>(first, 0, sourceSize - 1)),
                           int(std::clamp<int64_t>(first + 1, 0, sourceSize - 1)), uint32_t(position & 255)};
    }
    return taps;
}

void WriteRow(const PixelBuffer& destination, int x, int y, const uint32_t* argb, int count) {
    // Each 0xAARRGGBB value is encoded into the destination format as it is stored; if
    // WithColourCodec runs no codec, the row is left unwritten.
    Codec::WithColourCodec(destination.format, [&](auto codec) {
        uint8_t* out = destination.pixels + ptrdiff_t(y) * destination.pitch + ptrdiff_t(x) * codec.kBytes;
        for (int i = 0; i < count; ++i, out += codec.kBytes) codec.Write(out, argb[i]);
    });
}

}  // namespace

void StretchRect(const PixelBuffer& source, const GpuRect& sourceRect, const PixelBuffer& destination,
                 const GpuRect& destinationRect, GpuTextureFilter filter) {
    if (!Contains(source, sourceRect) || !Contains(destination, destinationRect)) return;
    const FormatInfo sourceInfo = DescribeFormat(source.format), destinationInfo = DescribeFormat(destination.format);
    const int sourceWidth = sourceRect.right - sourceRect.left, sourceHeight = sourceRect.bottom - sourceRect.top;
    const int width = destinationRect.right - destinationRect.left;
    const int height = destinationRect.bottom - destinationRect.top;
    // A compressed source with a colour destination goes on to the decoding path, which reads its
    // texels through DecodeRect.
    if (sourceInfo.depth || destinationInfo.depth || destinationInfo.compressed) {
        // Depth and block data are only copied, never filtered or converted.
        if (source.format == destination.format && sourceWidth == width && sourceHeight == height) {
            CopyRect(source, sourceRect, destination, {destinationRect.left, destinationRect.top});
        }
        return;
    }
    // The whole source rectangle is decoded once into rows sourceWidth * 4 bytes apart, so
    // sourceRow(row) counts rows from the top of sourceRect.
    std::vector<uint32_t> decoded(size_t(sourceWidth) * sourceHeight);
    DecodeRect(source, sourceRect, decoded.data(), sourceWidth * 4);
    auto sourceRow = [&](int row) { return decoded.data() + size_t(row) * sourceWidth; };
    std::vector<uint32_t> row(static_cast<size_t>(width));
    // Anisotropic filtering is done as linear.
    if (filter == kGpuFilterLinear || filter == kGpuFilterAnisotropic) {
        // Taps depend only on the sizes, so each axis is computed once and reused for every row
        // and column.
        const auto across = LinearTaps(sourceWidth, width), down = LinearTaps(sourceHeight, height);
        for (int y = 0; y < height; ++y) {
            const LinearTap& v = down[size_t(y)];
            const uint32_t *top = sourceRow(v.first), *bottom = sourceRow(v.second);
            for (int x = 0; x < width; ++x) {
                const LinearTap& u = across[size_t(x)];
                // Each fraction is the weight, out of 256, of the second tap on its axis.
                row[size_t(x)] = GpuColour::Bilinear(top[u.first], top[u.second], bottom[u.first], bottom[u.second],
                                                     u.fraction, v.fraction);
            }
            WriteRow(destination, destinationRect.left, destinationRect.top + y, row.data(), width);
        }
        return;
    }
    // Point filtering copies the decoded pixel at each tap without blending.
    const auto across = PointTaps(sourceWidth, width), down = PointTaps(sourceHeight, height);
    for (int y = 0; y < height; ++y) {
        const uint32_t* in = sourceRow(down[size_t(y)]);
        for (int x = 0; x < width; ++x) row[size_t(x)] = in[across[size_t(x)]];
        WriteRow(destination, destinationRect.left, destinationRect.top + y, row.data(), width);
    }
}

}  // namespace Platform::GpuPixels
