// Pixels into a graphic's textures: each texture block's levels written by
// locking it or through staging objects, mip levels halved from the level
// above, edge texels repeated for filtering, compressed pictures copied as
// they are.
#include "Library/Main/VkGraphicInternal.h"

#include <algorithm>
#include <cstring>

#include "Library/Main/VkGraphicsDevice.h"
#include "Library/Main/VkMemory.h"

namespace Velkor {
namespace {

using Platform::GpuFormat;
using Platform::GpuLockedRect;
using Platform::GpuPool;
using Platform::GpuRect;
using Platform::kGpuOk;

// ---- Filling textures ------------------------------------------------------------------------

// How the levels of one block are written: into the texture itself, into a
// staging texture sent whole, or into staging surfaces sent by rectangle.
enum class WritePath { Lock, StagingTexture, StagingSurface };

// stagingTexture is set only on the StagingTexture path.
struct BLOCK_WRITE {
    WritePath path;
    TEXTURE_BLOCK* block;
    int formatSlot;
    STAGING_ENTRY* stagingTexture;
};

// One level open for writing: `locked` addresses the top-left of `rect`.
struct OPEN_LEVEL {
    int level;
    GpuRect rect;
    GpuLockedRect locked;
    // Set only on the StagingSurface path, for the level's duration.
    STAGING_ENTRY* stagingSurface;
};

// The surface path takes a one-level staging surface the size of the whole level and in the set's
// format slot, waiting while all are busy. If locking it fails it is given back at once.
int LockLevel(const BLOCK_WRITE& write, int level, const GpuRect& rect, OPEN_LEVEL* open) {
    *open = {level, rect, {}, nullptr};
    Platform::GpuResult result = Platform::kGpuErrorInvalidCall;
    if (write.path == WritePath::Lock) {
        result = write.block->texture->LockRect(uint32_t(level), &open->locked, &rect, 0);
    } else if (write.path == WritePath::StagingTexture) {
        result = write.stagingTexture->texture->LockRect(uint32_t(level), &open->locked, &rect, 0);
    } else {
        Platform::GpuSurfaceDescription description;
        write.block->texture->GetLevelDesc(uint32_t(level), &description);
        open->stagingSurface = TakeStagingEntryWaiting(StagingKind::Surface, int(description.width),
                                                       int(description.height), write.formatSlot, 1);
        if (!open->stagingSurface) return -1;
        result = open->stagingSurface->surface->LockRect(&open->locked, &rect, 0);
        if (result != kGpuOk) GiveBackStagingEntry(open->stagingSurface);
    }
    if (result == kGpuOk) return 0;
    AddLogText("テクスチャのロックに失敗しました\n");
    return -1;
}

// Unlocks the level; a staging surface goes to its rectangle of the texture.
int UnlockLevel(const BLOCK_WRITE& write, const OPEN_LEVEL& open) {
    // On the surface path the staging surface is unlocked, and its rectangle is copied to the same
    // place on the texture's level. The staging surface is given back whether or not the copy
    // worked.
    if (write.path == WritePath::Lock) return write.block->texture->UnlockRect(uint32_t(open.level)) == kGpuOk ? 0 : -1;
    if (write.path == WritePath::StagingTexture)
        return write.stagingTexture->texture->UnlockRect(uint32_t(open.level)) == kGpuOk ? 0 : -1;
    open.stagingSurface->surface->UnlockRect();
    Platform::GpuSurface* level = nullptr;
    int result = -1;
    if (write.block->texture->GetSurfaceLevel(uint32_t(open.level), &level) == kGpuOk) {
        Platform::GpuPoint at{open.rect.left, open.rect.top};
        if (QueryGraphicsDevice() &&
            QueryGraphicsDevice()->UpdateSurface(open.stagingSurface->surface, &open.rect, level, &at) == kGpuOk)
            result = 0;
        level->Release();
    }
    GiveBackStagingEntry(open.stagingSurface);
    return result;
}

uint8_t* TexelAt(const GpuLockedRect& locked, int x, int y, int bytesPerPixel) {
    // The 64-bit offset keeps row times pitch from overflowing int.
    return static_cast<uint8_t*>(locked.bits) + int64_t(y) * locked.pitch + int64_t(x) * bytesPerPixel;
}

// The last column and row of the content again beyond it, and the corner
// from its diagonal neighbour, so that filtering at the picture's edge sees
// edge texels instead of undefined ones.
void RepeatEdges(const GpuLockedRect& locked, int bytesPerPixel, int contentWidth, int contentHeight,
                 bool extraColumn, bool extraRow) {
    // Positions are relative to the locked rectangle, which begins at the content's top-left. For
    // example, 88 columns of content copy column 87 into column 88.
    if (extraColumn)
        for (int y = 0; y < contentHeight; ++y)
            memcpy(TexelAt(locked, contentWidth, y, bytesPerPixel), TexelAt(locked, contentWidth - 1, y, bytesPerPixel),
                   size_t(bytesPerPixel));
    if (extraRow)
        memcpy(TexelAt(locked, 0, contentHeight, bytesPerPixel), TexelAt(locked, 0, contentHeight - 1, bytesPerPixel),
               size_t(contentWidth) * size_t(bytesPerPixel));
    if (extraColumn && extraRow)
        memcpy(TexelAt(locked, contentWidth, contentHeight, bytesPerPixel),
               TexelAt(locked, contentWidth - 1, contentHeight - 1, bytesPerPixel), size_t(bytesPerPixel));
}

struct LEVEL_SHAPE {
    int width, height;          // of the level
    int usedWidth, usedHeight;  // picture texels in it
};

// The content widened by the edge column and row where the picture ends
// inside the level.
GpuRect WidenedForEdges(const GpuRect& content, const LEVEL_SHAPE& shape) {
    GpuRect rect = content;
    // For example, a used width of 88 in a 128 texture turns a content right of 88 into 89. A
    // picture that fills the level gets no extra column.
    if (content.right == shape.usedWidth && shape.usedWidth < shape.width) ++rect.right;
    if (content.bottom == shape.usedHeight && shape.usedHeight < shape.height) ++rect.bottom;
    return rect;
}

// What the pixels of a transfer are: the picture part for this block.
struct TRANSFER_SOURCE {
    const PIXEL_IMAGE* picture;
    const PIXEL_IMAGE* alphaPicture;
    int transparentTest;
    uint32_t transparentColour;
};

int ConvertIntoLevel(const OPEN_LEVEL& open, const PIXEL_FORMAT& textureFormat, const TRANSFER_SOURCE& source,
                     const PIXEL_RECT& sourceRect) {
    const PIXEL_IMAGE& picture = *source.picture;
    const PIXEL_IMAGE* alpha = source.alphaPicture;
    // The transparent-colour test applies only when the texture has alpha bits and no separate
    // alpha picture gives alpha.
    int transparentTest = source.transparentTest && textureFormat.alphaWidth != 0 && !alpha;
    return ConvertPixels(open.locked.bits, open.locked.pitch, textureFormat, picture.pixels, picture.pitch,
                         picture.format, alpha ? alpha->pixels : nullptr, alpha ? alpha->pitch : 0,
                         alpha ? &alpha->format : nullptr, 0, 0, sourceRect, 0, transparentTest,
                         source.transparentColour, 0, 0, 0, 0, 0);
}

// The texels of the next level that whole 2 x 2 blocks of the written
// rectangle give (a side of 1 halves to itself).
GpuRect HalvedContent(const GpuRect& written, const LEVEL_SHAPE& above) {
    GpuRect content;
    // Rounding left up and right down keeps only the 2 x 2 blocks that lie wholly inside the
    // written rectangle. For example, written columns 3 to 11 give next-level columns 2 to 5, read
    // from 4 to 10.
    content.left = above.width == 1 ? 0 : (written.left + 1) / 2;
    content.right = above.width == 1 ? 1 : written.right / 2;
    content.top = above.height == 1 ? 0 : (written.top + 1) / 2;
    content.bottom = above.height == 1 ? 1 : written.bottom / 2;
    return content;
}

int HalveIntoLevel(const OPEN_LEVEL& open, const OPEN_LEVEL& above, const LEVEL_SHAPE& aboveShape,
                   const PIXEL_FORMAT& textureFormat) {
    int bytesPerPixel = textureFormat.bytesPerPixel;
    GpuRect content = open.rect;
    // The source is twice the content, offset from the top-left of the above level's locked
    // rectangle. A 1-wide or 1-high level above supplies its single column or row.
    int sourceX = aboveShape.width == 1 ? 0 : 2 * content.left;
    int sourceY = aboveShape.height == 1 ? 0 : 2 * content.top;
    int sourceWidth = aboveShape.width == 1 ? 1 : 2 * (content.right - content.left);
    int sourceHeight = aboveShape.height == 1 ? 1 : 2 * (content.bottom - content.top);
    const uint8_t* from = TexelAt(above.locked, sourceX - above.rect.left, sourceY - above.rect.top, bytesPerPixel);
    return HalveImage(textureFormat, from, above.locked.pitch, sourceWidth, sourceHeight, open.locked.bits,
                      open.locked.pitch);
}

LEVEL_SHAPE ShapeOfLevel(const TEXTURE_BLOCK& block, int level, const LEVEL_SHAPE* above) {
    Platform::GpuSurfaceDescription description;
    block.texture->GetLevelDesc(uint32_t(level), &description);
    // Level 0 uses the block's used size; each further level rounds the halved size up. For
    // example, 88 becomes 44, 22, 11, then 6.
    LEVEL_SHAPE shape{int(description.width), int(description.height), block.usedWidth, block.usedHeight};
    if (above) {
        shape.usedWidth = (above->usedWidth + 1) / 2;
        shape.usedHeight = (above->usedHeight + 1) / 2;
    }
    return shape;
}

// Level 0 from the picture, every further level halved from the one above.
int WriteBlockLevels(const BLOCK_WRITE& write, const PIXEL_FORMAT& textureFormat, const TRANSFER_SOURCE& source,
                     const GpuRect& content0, const PIXEL_RECT& sourceRect) {
    const TEXTURE_BLOCK& block = *write.block;
    int levels = int(block.texture->GetLevelCount());
    OPEN_LEVEL above{};
    LEVEL_SHAPE aboveShape{};
    int result = 0;
    // Each level stays locked while the next is halved from it and is unlocked afterwards. The
    // loop stops when halving leaves no content, so smaller levels keep what they had.
    for (int level = 0; level < levels && result == 0; ++level) {
        LEVEL_SHAPE shape = ShapeOfLevel(block, level, level ? &aboveShape : nullptr);
        GpuRect content = level ? HalvedContent(above.rect, aboveShape) : content0;
        if (content.right <= content.left || content.bottom <= content.top) break;
        OPEN_LEVEL open;
        GpuRect written = WidenedForEdges(content, shape);
        if (LockLevel(write, level, written, &open) != 0) {
            result = -1;
            break;
        }
        // Narrowed to the content for HalveIntoLevel, which reads only those texels.
        open.rect = content;
        result = level ? HalveIntoLevel(open, above, aboveShape, textureFormat)
                       : ConvertIntoLevel(open, textureFormat, source, sourceRect);
        RepeatEdges(open.locked, textureFormat.bytesPerPixel, content.right - content.left,
                    content.bottom - content.top, written.right > content.right, written.bottom > content.bottom);
        // Widened again, because the next level halves from what was written and the surface path
        // copies this rectangle.
        open.rect = written;
        if (level && UnlockLevel(write, above) != 0) result = -1;
        above = open;
        aboveShape = shape;
    }
    // The last open level is still locked here, including when a later lock failed.
    if (above.locked.bits && UnlockLevel(write, above) != 0) result = -1;
    return result;
}

int64_t CompressedLevelBytes(const PIXEL_IMAGE& picture, int level) {
    int64_t bytes = ImageDataSize({picture.format, picture.width, picture.height, 0, nullptr, 1, 0});
    // A quarter per level with an 8-byte floor. For example, 2048 bytes give 512, 128, 32, then 8
    // for every further level.
    for (int i = 0; i < level; ++i) bytes = std::max<int64_t>(bytes / 4, 8);
    return bytes;
}

// A compressed picture of the texture's own format and size goes in byte
// for byte, level by level as far as the picture has them.
int CopyCompressedLevels(const BLOCK_WRITE& write, const PIXEL_IMAGE& picture) {
    // Levels stop at whichever of the texture and the picture has fewer.
    int levels = std::min<int>(int(write.block->texture->GetLevelCount()), std::max(picture.mipLevels, 1));
    int64_t available = ImageDataSize(picture), offset = 0;
    for (int level = 0; level < levels; ++level) {
        Platform::GpuSurfaceDescription description;
        write.block->texture->GetLevelDesc(uint32_t(level), &description);
        GpuRect whole{0, 0, int32_t(description.width), int32_t(description.height)};
        int64_t bytes = CompressedLevelBytes(picture, level);
        OPEN_LEVEL open;
        if (offset + bytes > available || LockLevel(write, level, whole, &open) != 0) return -1;
        // Copies row by row of 4 x 4 blocks, 8 bytes each for type 1 and 16 otherwise, because the
        // locked pitch can differ from the picture's row size. For example, a 64 x 64 level has 16
        // rows of 16 blocks. Rows stop when the level's byte count runs out.
        int64_t blockBytes = picture.format.formatType == 1 ? 8 : 16;
        int64_t rowBytes = std::max<int64_t>(whole.right / 4, 1) * blockBytes;
        int64_t rows = std::max<int64_t>(whole.bottom / 4, 1);
        for (int64_t row = 0; row < rows && (row + 1) * rowBytes <= bytes; ++row)
            memcpy(static_cast<uint8_t*>(open.locked.bits) + row * open.locked.pitch,
                   picture.pixels + offset + row * rowBytes, size_t(rowBytes));
        if (UnlockLevel(write, open) != 0) return -1;
        offset += bytes;
    }
    return 0;
}

// Whole means the transfer covers the block's used area, not its full texture.
bool IsWholeBlock(const TEXTURE_BLOCK& block, const GpuRect& content) {
    return content.left == 0 && content.top == 0 && content.right == block.usedWidth &&
           content.bottom == block.usedHeight;
}

int WriteBlock(const TEXTURE_SET& set, TEXTURE_BLOCK& block, const TRANSFER_SOURCE& source, const GpuRect& content,
               const PIXEL_RECT& sourceRect) {
    Platform::GpuSurfaceDescription description;
    if (!block.texture || block.texture->GetLevelDesc(0, &description) != kGpuOk) return -1;
    BLOCK_WRITE write{WritePath::Lock, &block, set.formatSlot, nullptr};
    bool whole = IsWholeBlock(block, content);
    // Textures outside the default pool are locked directly. Default-pool ones are filled through
    // staging: a whole staging texture when the whole block is rewritten, or staging surfaces per
    // level rectangle otherwise.
    if (description.pool == GpuPool::Default) write.path = whole ? WritePath::StagingTexture : WritePath::StagingSurface;
    if (write.path == WritePath::StagingTexture) {
        // The staging texture must match the block texture's size, format slot and level count, so
        // UpdateTexture can send every level.
        write.stagingTexture = TakeStagingEntryWaiting(StagingKind::Texture, block.textureWidth, block.textureHeight,
                                                       set.formatSlot, int(block.texture->GetLevelCount()));
        if (!write.stagingTexture) return -1;
    }
    int result = -1;
    PIXEL_FORMAT textureFormat;
    int compressedType = CompressedTypeOf(description.format);
    const PIXEL_IMAGE& picture = *source.picture;
    // A compressed texture takes only a picture of the same compression and exactly the texture's
    // size, written whole. An uncompressed format outside DescribeTextureFormat's list leaves -1
    // without a log line.
    if (compressedType == 0 && DescribeTextureFormat(description.format, &textureFormat))
        result = WriteBlockLevels(write, textureFormat, source, content, sourceRect);
    else if (compressedType != 0 && picture.format.formatType == compressedType && whole &&
             picture.width == block.textureWidth && picture.height == block.textureHeight)
        result = CopyCompressedLevels(write, picture);
    else if (compressedType != 0)
        AddLogText("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
    if (write.stagingTexture) {
        Platform::GpuDevice* device = QueryGraphicsDevice();
        // The staging texture is sent only when every level was written, and it is given back
        // either way.
        if (result == 0 && (!device || device->UpdateTexture(write.stagingTexture->texture, block.texture) != kGpuOk))
            result = -1;
        GiveBackStagingEntry(write.stagingTexture);
    }
    return result;
}

// ---- Transfers -------------------------------------------------------------------------------

// The picture as ConvertPixels reads it: itself, or an expanded copy.
const PIXEL_IMAGE* Readable(const PIXEL_IMAGE* picture, PIXEL_IMAGE* copy) {
    // formatType 0 is read as it is. Any other type needs an expanded copy, and a failed expansion
    // gives null. Null stays null.
    if (!picture || picture->format.formatType == 0) return picture;
    return MakeExpandedCopy(*picture, copy) == 0 ? copy : nullptr;
}

bool IsCompressedSet(const TEXTURE_SET& set) { return CompressedTypeOf(FormatOfSlot(set.formatSlot)) != 0; }

// A transfer cut to the picture (and alpha picture) and to the graphic:
// `width` x `height` pixels from (sourceX, sourceY) of the picture to
// (setX, setY) of the texture set's picture.
struct CLIPPED_TRANSFER {
    int sourceX, sourceY, setX, setY, width, height;
};

// Works in 64 bits so that offsets near the int limits cannot overflow.
bool ClipTransfer(const GRAPHIC_RECORD& graphic, const PIXEL_IMAGE& picture, const PIXEL_IMAGE* alpha,
                  const PIXEL_RECT& rectangle, int destX, int destY, CLIPPED_TRANSFER* clipped) {
    int64_t left = rectangle.left, top = rectangle.top, right = rectangle.right, bottom = rectangle.bottom;
    int64_t x = destX, y = destY;
    int64_t pictureWidth = alpha ? std::min(picture.width, alpha->width) : picture.width;
    int64_t pictureHeight = alpha ? std::min(picture.height, alpha->height) : picture.height;
    // A negative rectangle start or destination moves both forward by the same amount. For
    // example, left -5 with destX 10 skips 5, giving left 0 and x 15.
    int64_t skipX = std::max({int64_t(0), -left, -x}), skipY = std::max({int64_t(0), -top, -y});
    left += skipX;
    x += skipX;
    top += skipY;
    y += skipY;
    // The width is cut to the picture (and the alpha picture), then to the graphic.
    int64_t width = std::min({right, pictureWidth}) - left;
    int64_t height = std::min({bottom, pictureHeight}) - top;
    width = std::min(width, int64_t(graphic.width) - x);
    height = std::min(height, int64_t(graphic.height) - y);
    if (width <= 0 || height <= 0) return false;
    *clipped = {int(left), int(top), int(graphic.x + x), int(graphic.y + y), int(width), int(height)};
    return true;
}

// OverlapSpan is given the block first, so dest is the offset in the block and texel the offset in
// the transfer. A failed block makes the result -1 but the remaining blocks are still written.
int TransferClipped(TEXTURE_SET& set, const TRANSFER_SOURCE& source, const CLIPPED_TRANSFER& clipped) {
    int result = 0;
    TEXTURE_BLOCK* blocks = set.blocks;
    SPAN across, down;
    for (int i = 0; i < set.blockCount; ++i) {
        TEXTURE_BLOCK& block = blocks[i];
        if (!OverlapSpan(block.x, block.usedWidth, clipped.setX, clipped.width, &across) ||
            !OverlapSpan(block.y, block.usedHeight, clipped.setY, clipped.height, &down))
            continue;
        // across.dest: where the overlap starts in the block; .texel: in the transfer.
        GpuRect content{across.dest, down.dest, across.dest + across.length, down.dest + down.length};
        int sourceX = clipped.sourceX + across.texel, sourceY = clipped.sourceY + down.texel;
        PIXEL_RECT sourceRect{sourceX, sourceY, sourceX + across.length, sourceY + down.length};
        if (WriteBlock(set, block, source, content, sourceRect) != 0) result = -1;
    }
    return result;
}

int TransferRect(PIXEL_IMAGE* picture, PIXEL_IMAGE* alpha, const PIXEL_RECT& rectangle, int destX, int destY,
                 int handle, int transparentTest) {
    GRAPHIC_RECORD* graphic = FindGraphic(handle);
    if (!graphic || !graphic->textureSet || !picture || !picture->pixels || (alpha && !alpha->pixels)) return -1;
    CLIPPED_TRANSFER clipped;
    // Nothing left after clipping counts as success.
    if (!ClipTransfer(*graphic, *picture, alpha, rectangle, destX, destY, &clipped)) return 0;
    TEXTURE_SET& set = *graphic->textureSet;
    PIXEL_IMAGE expanded{}, expandedAlpha{};
    // Compressed sets get the picture unexpanded so WriteBlock can copy it byte for byte; other
    // sets need plain pixels. The alpha picture is always made plain.
    const PIXEL_IMAGE* readable = IsCompressedSet(set) ? picture : Readable(picture, &expanded);
    const PIXEL_IMAGE* readableAlpha = Readable(alpha, &expandedAlpha);
    int result = -1;
    if (readable && (!alpha || readableAlpha)) {
        ComputeUnusedMask(&picture->format);
        if (alpha) ComputeUnusedMask(&alpha->format);
        TRANSFER_SOURCE source{readable, readableAlpha, transparentTest, set.transparentColour};
        result = TransferClipped(set, source, clipped);
    }
    DiscardImage(&expanded);
    DiscardImage(&expandedAlpha);
    return result;
}

}  // namespace

int MakeExpandedCopy(const PIXEL_IMAGE& picture, PIXEL_IMAGE* copy) {
    // A picture of no data size fails before anything is allocated.
    int64_t bytes = ImageDataSize(picture);
    if (bytes <= 0) return -1;
    *copy = picture;
    copy->pixels = static_cast<uint8_t*>(AllocateMemory(size_t(bytes), kGraphicSourceName, __LINE__));
    if (!copy->pixels) {
        *copy = {};
        return -1;
    }
    memcpy(copy->pixels, picture.pixels, size_t(bytes));
    if (ExpandCompressedImage(copy) != 0) {
        DiscardImage(copy);
        return -1;
    }
    return 0;
}

int TransferImageToGraphic(PIXEL_IMAGE* picture, PIXEL_IMAGE* alphaPicture, int sourceX, int sourceY, int graphic,
                           int transparentTest) {
    GRAPHIC_RECORD* record = FindGraphic(graphic);
    if (!record) return -1;
    record->restoreX = sourceX;
    record->restoreY = sourceY;
    // The rectangle is the graphic's size from the source point, clamped so the sum cannot pass
    // INT32_MAX.
    PIXEL_RECT rectangle{sourceX, sourceY, int(std::min<int64_t>(int64_t(sourceX) + record->width, INT32_MAX)),
                         int(std::min<int64_t>(int64_t(sourceY) + record->height, INT32_MAX))};
    return TransferRect(picture, alphaPicture, rectangle, 0, 0, graphic, transparentTest);
}

int TransferImageRectToGraphic(PIXEL_IMAGE* picture, PIXEL_IMAGE* alphaPicture, const PIXEL_RECT& rectangle,
                               int destX, int destY, int graphic) {
    GRAPHIC_RECORD* record = FindGraphic(graphic);
    if (!AreGraphicsStarted() || !record) return -1;
    // The restore point is where the graphic's origin falls in the picture; it is recorded even
    // when the rectangle is empty.
    record->restoreX = rectangle.left - destX;
    record->restoreY = rectangle.top - destY;
    if (rectangle.right <= rectangle.left || rectangle.bottom <= rectangle.top) return 0;
    // The transparent-colour test follows the current creation settings.
    return TransferRect(picture, alphaPicture, rectangle, destX, destY, graphic,
                        GraphicCreateSettings().transparentColourOff ? 0 : 1);
}

}  // namespace Velkor
