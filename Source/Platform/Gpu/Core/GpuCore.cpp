// What both devices share that is not a template: pixel memory and the
// rectangle arithmetic of their rules.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Platform/Gpu/Core/GpuCore.h"

namespace Platform::GpuCore {
namespace {

// No surface takes more than this, whatever its size asks for.
constexpr int64_t kLargestSurfaceBytes = int64_t(1) << 30;

}  // namespace

// ---- Pixel memory -------------------------------------------------------------------

void PixelStore::Free::operator()(uint8_t* block) const { std::free(block); }

// On any failure the earlier block and buffer stay as they were.
bool PixelStore::Allocate(GpuFormat format, int width, int height) {
    int rowBytes = GpuPixels::RowBytes(format, width);
    int rows = GpuPixels::RowCount(format, height);
    if (rowBytes <= 0 || rows <= 0) return false;
    // Rows round up to 16 bytes: 100 bytes of pixels give a pitch of 112.
    int64_t pitch = (int64_t(rowBytes) + 15) & ~int64_t(15);
    int64_t bytes = pitch * rows;
    if (bytes > kLargestSurfaceBytes) return false;
    // aligned_alloc needs a size that is a multiple of the alignment, hence the round up to 64.
    size_t rounded = size_t((bytes + 63) & ~int64_t(63));
    auto* block = static_cast<uint8_t*>(std::aligned_alloc(64, rounded));
    if (!block) return false;
    std::memset(block, 0, rounded);
    // The previous block is freed only now, after the new one exists.
    block_.reset(block);
    buffer_ = {format, width, height, int(pitch), block};
    return true;
}

// Each step halves both sides, never below 1: 8 x 2, 4 x 1, 2 x 1, 1 x 1 gives 4.
uint32_t FullChainLevels(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    while (width > 1 || height > 1) {
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
        ++levels;
    }
    return levels;
}

// Right and bottom are exclusive; an empty or inverted rectangle fails even inside the bounds.
bool IsInside(const GpuRect& rectangle, const GpuRect& bounds) {
    return rectangle.left >= bounds.left && rectangle.top >= bounds.top && rectangle.right <= bounds.right &&
           rectangle.bottom <= bounds.bottom && rectangle.left < rectangle.right && rectangle.top < rectangle.bottom;
}

// Rectangles that do not overlap give an empty one, right pulled to left and bottom to top, never
// an inverted one.
GpuRect Intersect(const GpuRect& a, const GpuRect& b) {
    GpuRect result{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
    if (result.right < result.left) result.right = result.left;
    if (result.bottom < result.top) result.bottom = result.top;
    return result;
}

}  // namespace Platform::GpuCore
