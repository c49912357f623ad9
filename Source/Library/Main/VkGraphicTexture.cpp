// Graphic textures: the format a picture's textures take, the split of a
// picture into power-of-two textures, the texture sets, and the pieces a
// graphic is drawn with.
#include "Library/Main/VkGraphicInternal.h"

#include <algorithm>
#include <vector>

#include "Library/Main/VkGraphicsDevice.h"
#include "Library/Main/VkMemory.h"
#include "Library/Main/VkScreenSettings.h"

namespace Velkor {
namespace {

using Platform::GpuFormat;
using Platform::GpuPool;
using Platform::kGpuOk;

// A set of more textures than this is refused like a set that does not fit
// in memory.
constexpr int64_t kMaxTextureBlocks = 65536;

// ---- Texture formats -------------------------------------------------------------------------

// Slots 14-24: render targets of one, two or four integer or float channels.
int ChannelFormatSlot(const TEXTURE_FORMAT_REQUEST& request) {
    // offset is 0 for 8-bit integer channels, 1 for other integer widths, 2 for 16-bit floats and
    // 3 for other floats. For example, two 16-bit float channels give 21 + 2 = 23.
    int bits = request.bitsPerChannel;
    bool floats = request.floatFlag;
    int offset = !floats && bits == 8 ? 0 : !floats ? 1 : bits == 16 ? 2 : 3;
    switch (request.channelCount) {
        case 1: return 17 + offset;
        case 2: return 21 + offset;
        case 0:
        // Four channels (or none given) use 14-16, so four 8-bit integer channels have no slot and
        // give -1.
        case 4: return offset == 0 ? -1 : 13 + offset;
        default: return -1;
    }
}

// -1 when no slot can hold the request.
int ChooseFormatSlot(const TEXTURE_FORMAT_REQUEST& request) {
    // Any depth other than 16, including 0, counts as deep.
    bool deep = request.colourDepth != 16;
    // The order sets precedence. Compression types 1-5 take slots 6-10 even for render targets;
    // then drawable requests with floats or a channel count; then other drawables 11-13; then
    // alpha channel 2/3, alpha test 4/5 and plain 0/1. For example, a 16-bit non-drawable
    // alpha-test request gives 4.
    if (request.compressedType >= 1 && request.compressedType <= 5) return 5 + request.compressedType;
    if (request.drawable && (request.floatFlag || request.channelCount)) return ChannelFormatSlot(request);
    if (request.drawable) return request.alphaChannel || request.alphaTest ? 13 : deep ? 12 : 11;
    if (request.alphaChannel) return deep ? 3 : 2;
    if (request.alphaTest) return deep ? 5 : 4;
    return deep ? 1 : 0;
}

// Counts halvings until both sides reach 1. For example, 8 x 2 goes 4 x 1, 2 x 1, 1 x 1, giving 4
// levels. Sizes of 1 or less give 1.
int FullMipChain(int width, int height) {
    int levels = 1;
    for (; width > 1 || height > 1; ++levels) {
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
    return levels;
}

// 0 gives one level, -1 the full chain, n n levels (at most the full chain).
int MipLevelsFor(int setting, int width, int height) {
    int chain = FullMipChain(width, height);
    if (setting == 0) return 1;
    if (setting < 0) return chain;
    // For example, a setting of 3 on 8 x 2 gives min(3, 4) = 3.
    return std::min(setting, chain);
}

// ---- Splitting into textures -----------------------------------------------------------------

struct BLOCK_PLAN {
    // Position of the block in the picture and the size of the texture that holds it.
    int x, y, textureWidth, textureHeight;
};

// Comparing against value / 2 keeps power from doubling past the int range. For example, 600 gives
// 512, and any value below 2 gives 1.
int LargestPowerOfTwoAtMost(int value) {
    int power = 1;
    while (power <= value / 2) power *= 2;
    return power;
}

std::vector<int> SplitAxis(int maximum, int size, bool forcePowerOfTwo) {
    // The first call only counts, since its capacity is 0; the second fills a vector of exactly
    // that size.
    std::vector<int> blocks(size_t(SplitTextureAxis(maximum, size, forcePowerOfTwo, nullptr, 0)));
    SplitTextureAxis(maximum, size, forcePowerOfTwo, blocks.data(), int(blocks.size()));
    return blocks;
}

// A block that is not square becomes squares of its shorter side; squares
// that start beyond the picture would hold nothing and are left out.
void AddPlannedBlock(std::vector<BLOCK_PLAN>& plan, const BLOCK_PLAN& block, int width, int height,
                     bool squareOnly) {
    if (!squareOnly || block.textureWidth == block.textureHeight) {
        plan.push_back(block);
        return;
    }
    int side = std::min(block.textureWidth, block.textureHeight);
    bool across = block.textureWidth > block.textureHeight;
    // For example, a 256 x 64 block at x 0 of a picture 150 wide yields 64-squares at x 0, 64 and
    // 128; the one at 192 starts beyond the picture and ends the loop.
    for (int offset = 0; offset < std::max(block.textureWidth, block.textureHeight); offset += side) {
        BLOCK_PLAN square{block.x + (across ? offset : 0), block.y + (across ? 0 : offset), side, side};
        if (square.x >= width || square.y >= height) break;
        plan.push_back(square);
    }
}

// The blocks, row by row; false when there would be too many.
bool PlanTextureBlocks(int width, int height, int maximum, bool forcePowerOfTwo, std::vector<BLOCK_PLAN>* plan) {
    // The grid is counted before anything is split, and multiplied in 64 bits, so a huge picture
    // is refused without building vectors.
    int64_t columnCount = SplitTextureAxis(maximum, width, forcePowerOfTwo, nullptr, 0);
    int64_t rowCount = SplitTextureAxis(maximum, height, forcePowerOfTwo, nullptr, 0);
    if (columnCount * rowCount > kMaxTextureBlocks) return false;
    std::vector<int> columns = SplitAxis(maximum, width, forcePowerOfTwo);
    std::vector<int> rows = SplitAxis(maximum, height, forcePowerOfTwo);
    bool squareOnly = QueryDeviceLimits().squareOnly;
    // x and y advance by the size of the column or row just placed, so each block starts where the
    // previous one ended.
    for (int y = 0, row = 0; row < int(rows.size()); y += rows[size_t(row++)])
        for (int x = 0, column = 0; column < int(columns.size()); x += columns[size_t(column++)]) {
            AddPlannedBlock(*plan, {x, y, columns[size_t(column)], rows[size_t(row)]}, width, height, squareOnly);
            // Square splitting can add more blocks than the grid count, so the limit is checked
            // again as blocks are added.
            if (int64_t(plan->size()) > kMaxTextureBlocks) return false;
        }
    return true;
}

// ---- Texture sets ----------------------------------------------------------------------------

TEXTURE_SET* AllocateTextureSet(const std::vector<BLOCK_PLAN>& plan) {
    // The size counts one block inside TEXTURE_SET itself and adds room for the rest, so an empty
    // plan still gets that one. Zeroed memory leaves every texture and surface pointer null and
    // referenceCount 0.
    size_t bytes = sizeof(TEXTURE_SET) + (std::max<size_t>(plan.size(), 1) - 1) * sizeof(TEXTURE_BLOCK);
    auto* set = static_cast<TEXTURE_SET*>(AllocateZeroedMemory(bytes, kGraphicSourceName, __LINE__));
    if (!set) return nullptr;
    set->blockCount = int(plan.size());
    TEXTURE_BLOCK* blocks = set->blocks;
    for (size_t i = 0; i < plan.size(); ++i) {
        blocks[i].x = plan[i].x;
        blocks[i].y = plan[i].y;
        blocks[i].textureWidth = plan[i].textureWidth;
        blocks[i].textureHeight = plan[i].textureHeight;
    }
    return set;
}

void SetUsedSizes(TEXTURE_SET& set) {
    TEXTURE_BLOCK* blocks = set.blocks;
    for (int i = 0; i < set.blockCount; ++i) {
        // The picture texels the block really holds. For example, a 600-wide picture in a 128-wide
        // texture at x 512 uses 88 columns.
        blocks[i].usedWidth = std::min(blocks[i].textureWidth, set.width - blocks[i].x);
        blocks[i].usedHeight = std::min(blocks[i].textureHeight, set.height - blocks[i].y);
    }
}

// Managed textures are refused by the extended system object and by render
// targets.
GpuPool PoolFor(const TEXTURE_SET& set) {
    bool managed = set.request.managedPool && !set.request.drawable && !IsExtendedSystemObject();
    return managed ? GpuPool::Managed : GpuPool::Default;
}

// ---- Draw pieces -----------------------------------------------------------------------------

bool OverlapBlock(const GRAPHIC_RECORD& graphic, const TEXTURE_BLOCK& block, SPAN* across, SPAN* down) {
    // Tests against the block's used area, not its whole texture, so padding beyond the picture
    // never yields a piece.
    return OverlapSpan(graphic.x, graphic.width, block.x, block.usedWidth, across) &&
           OverlapSpan(graphic.y, graphic.height, block.y, block.usedHeight, down);
}

// dest is measured from the graphic's top-left and texel from the block's. The texture coordinates
// divide by the whole texture size, so an 88-texel piece of a 128-texel texture spans u 0 to
// 0.6875. Corners go top-left, top-right, bottom-left, bottom-right.
void FillPiece(DRAW_PIECE& piece, const SPAN& across, const SPAN& down, TEXTURE_BLOCK* block, int graphicWidth,
               int graphicHeight) {
    piece.destX = across.dest;
    piece.destY = down.dest;
    piece.texelX = across.texel;
    piece.texelY = down.texel;
    piece.width = across.length;
    piece.height = down.length;
    piece.block = block;
    float textureWidth = float(block->textureWidth), textureHeight = float(block->textureHeight);
    float left = float(across.dest), top = float(down.dest);
    float right = left + float(across.length), bottom = top + float(down.length);
    float u0 = float(across.texel) / textureWidth, u1 = float(across.texel + across.length) / textureWidth;
    float v0 = float(down.texel) / textureHeight, v1 = float(down.texel + down.length) / textureHeight;
    piece.corners[0] = {left, top, u0, v0};
    piece.corners[1] = {right, top, u1, v0};
    piece.corners[2] = {left, bottom, u0, v1};
    piece.corners[3] = {right, bottom, u1, v1};
    // On or above the line from the graphic's bottom-left to its top-right.
    float width = float(graphicWidth), height = float(graphicHeight);
    // For example, in a 100 x 50 graphic the corner (100, 0) gives 0 <= 50 - 100 * 50 / 100 = 0,
    // so flag 1. The corner (100, 50) gives 50 <= 0, so flag 0.
    for (int i = 0; i < 4; ++i)
        piece.cornerFlags[i] = piece.corners[i].y <= height - piece.corners[i].x * height / width ? 1 : 0;
}

int CountOverlappingBlocks(const GRAPHIC_RECORD& graphic) {
    const TEXTURE_BLOCK* blocks = graphic.textureSet->blocks;
    int count = 0;
    SPAN across, down;
    for (int i = 0; i < graphic.textureSet->blockCount; ++i)
        if (OverlapBlock(graphic, blocks[i], &across, &down)) ++count;
    return count;
}

}  // namespace

// ---- Texture formats -------------------------------------------------------------------------

int CompressedTypeOf(GpuFormat format) {
    // The numbers match the compressedType that ChooseFormatSlot turns into slots 6-10, and the
    // picture formatType compared in WriteBlock.
    switch (format) {
        case GpuFormat::Dxt1: return 1;
        case GpuFormat::Dxt2: return 2;
        case GpuFormat::Dxt3: return 3;
        case GpuFormat::Dxt4: return 4;
        case GpuFormat::Dxt5: return 5;
        default: return 0;
    }
}

// Only these six uncompressed formats are described; for any other format the result is false and
// pixelFormat is not written.
bool DescribeTextureFormat(GpuFormat format, PIXEL_FORMAT* pixelFormat) {
    struct MASKS {
        GpuFormat format;
        int bits;
        uint32_t red, green, blue, alpha;
    };
    static constexpr MASKS kMasks[] = {
        {GpuFormat::A8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        {GpuFormat::X8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0},
        {GpuFormat::R5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0},
        {GpuFormat::X1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0},
        {GpuFormat::A1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
        {GpuFormat::A4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000},
    };
    for (const MASKS& masks : kMasks)
        if (masks.format == format) {
            MakePixelFormat(pixelFormat, masks.bits, masks.red, masks.green, masks.blue, masks.alpha, 0, 0, 0);
            return true;
        }
    return false;
}

// The setting lowers the device's limit; a power of two either way, so that
// the split keeps every texture a power of two.
int TextureSizeLimit(const GRAPHIC_CREATE_SETTINGS& settings) {
    // A setting of 0 or less keeps the device limit. For example, a 4096 device with a setting of
    // 600 gives 600, rounded down to 512; a limit of 0 becomes 1.
    int limit = QueryDeviceLimits().maxTextureSize;
    if (settings.maximumTextureSize > 0) limit = std::min(limit, settings.maximumTextureSize);
    return LargestPowerOfTwoAtMost(std::max(limit, 1));
}

// The -1 of ChooseFormatSlot becomes Unknown, which callers treat as no format.
GpuFormat FormatOfSlot(int slot) { return slot < 0 ? GpuFormat::Unknown : QueryTextureFormat(slot); }

TEXTURE_FORMAT_REQUEST MakeFormatRequest(const GRAPHIC_CREATE_SETTINGS& settings, bool alphaChannel, int width,
                                         int height, int ownMipLevels, int compressedType) {
    TEXTURE_FORMAT_REQUEST request{};
    request.hardware = 1;
    request.alphaChannel = alphaChannel;
    request.drawable = settings.drawable;
    request.managedPool = settings.managedTextures;
    request.compressedType = uint8_t(compressedType);
    int chain = FullMipChain(width, height);
    // The picture's own levels win when it has more than one, capped at the full chain; otherwise
    // the mipLevels setting decides.
    request.mipLevels =
        uint8_t(ownMipLevels > 1 ? std::min(ownMipLevels, chain) : MipLevelsFor(settings.mipLevels, width, height));
    // Alpha test is requested only for pictures without an alpha channel.
    request.alphaTest = settings.alphaTestForTransparentColour && !alphaChannel;
    request.floatFlag = settings.floatFormat;
    // An explicit depth wins; otherwise alpha pictures get 32 and others the screen's colour bits.
    int depth = settings.colourDepth != 0 ? settings.colourDepth : alphaChannel ? 32 : QueryScreenSettings().colourBits;
    request.colourDepth = uint8_t(depth);
    request.channelCount = uint8_t(settings.channelCount);
    request.bitsPerChannel = uint8_t(settings.bitsPerChannel);
    request.forcedAlpha32 = settings.forcedAlpha32;
    request.multiSampleType = uint8_t(settings.multiSampleType);
    request.multiSampleQuality = uint8_t(settings.multiSampleQuality);
    return request;
}

// ---- Texture sets ----------------------------------------------------------------------------

void ReleaseSetTextures(TEXTURE_SET* set) {
    // Releases every block's GPU objects but keeps the set's memory and block layout.
    if (!set) return;
    TEXTURE_BLOCK* blocks = set->blocks;
    for (int i = 0; i < set->blockCount; ++i) {
        for (Platform::GpuSurface*& surface : blocks[i].surfaces) ReleaseObject(surface);
        ReleaseObject(blocks[i].multiSampleSurface);
        ReleaseObject(blocks[i].depthSurface);
        ReleaseObject(blocks[i].texture);
    }
}

void ReleaseTextureSet(TEXTURE_SET* set) {
    // Reference counted: the textures and memory go only when the count falls to 0. Null is
    // ignored.
    if (!set || --set->referenceCount > 0) return;
    ReleaseSetTextures(set);
    FreeMemory(set);
}

// Blocks that already have a texture are skipped, so a second call continues after an earlier
// failure. Every block gets the same format and level count, render-target usage for drawables and
// the pool from PoolFor. The first failure returns -1 and keeps the textures made so far.
int CreateTextureSetTextures(TEXTURE_SET* set) {
    GpuFormat format = FormatOfSlot(set->formatSlot);
    if (format == GpuFormat::Unknown) {
        AddLogText("指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    Platform::GpuDevice* device = QueryGraphicsDevice();
    uint32_t usage = set->request.drawable ? Platform::kGpuUsageRenderTarget : 0;
    TEXTURE_BLOCK* blocks = set->blocks;
    for (int i = 0; i < set->blockCount; ++i) {
        TEXTURE_BLOCK& block = blocks[i];
        if (block.texture) continue;
        if (!device || device->CreateTexture(uint32_t(block.textureWidth), uint32_t(block.textureHeight),
                                             uint32_t(set->mipLevels), usage, format, PoolFor(*set),
                                             &block.texture) != kGpuOk) {
            block.texture = nullptr;
            AddLogText("テクスチャの作成に失敗しました\n");
            return -1;
        }
        // Level 0's surface is kept in surfaces[0] with the texture.
        if (block.texture->GetSurfaceLevel(0, &block.surfaces[0]) != kGpuOk) {
            block.surfaces[0] = nullptr;
            AddLogText("テクスチャのサーフェスアドレスの取得に失敗しました\n");
            return -1;
        }
    }
    return 0;
}

// ---- Draw pieces -----------------------------------------------------------------------------

bool OverlapSpan(int graphicStart, int graphicLength, int blockStart, int blockUsed, SPAN* span) {
    // begin and end bound the part both ranges share. For example, graphic 100 + 300 and block 256
    // + 256 give begin 256 and end 400, so the span is {156, 0, 144}. dest is measured from the
    // first range and texel from the second.
    int begin = std::max(graphicStart, blockStart);
    int end = std::min(graphicStart + graphicLength, blockStart + blockUsed);
    if (end <= begin) return false;
    *span = {begin - graphicStart, begin - blockStart, end - begin};
    return true;
}

int BuildDrawPieces(int handle) {
    // Blocks are counted first, so the record can be sized before any piece is written; a graphic
    // with no overlapping block is a failure.
    GRAPHIC_RECORD* graphic = FindGraphic(handle, HandleUse::EvenWhileLoading);
    int count = graphic && graphic->textureSet ? CountOverlappingBlocks(*graphic) : 0;
    if (count == 0) {
        AddLogText("テクスチャ描画情報の作成に失敗しました\n");
        return -1;
    }
    if (count > kPiecesInRecord) {
        // Room for kPiecesInRecord pieces is part of the record itself; only the extra pieces are
        // added to its size.
        int size = int(sizeof(GRAPHIC_RECORD) + size_t(count - kPiecesInRecord) * sizeof(DRAW_PIECE));
        if (ResizeHandleRecord(handle, size) != 0) {
            AddLogText("画像描画情報格納用メモリの確保に失敗しました\n");
            return -1;
        }
        // Looked up again because resizing may move the record.
        graphic = FindGraphic(handle, HandleUse::EvenWhileLoading);
    }
    TEXTURE_BLOCK* blocks = graphic->textureSet->blocks;
    DRAW_PIECE* pieces = graphic->pieces;
    int piece = 0;
    SPAN across, down;
    for (int i = 0; i < graphic->textureSet->blockCount; ++i)
        if (OverlapBlock(*graphic, blocks[i], &across, &down))
            FillPiece(pieces[piece++], across, down, &blocks[i], graphic->width, graphic->height);
    graphic->pieceCount = count;
    return 0;
}

int SetUpTextures(const GRAPHIC_CREATE_SETTINGS& settings, int handle, const TEXTURE_FORMAT_REQUEST& request,
                  int width, int height) {
    // The set is planned, allocated and filled in, then attached to the graphic before its
    // textures are made, so the graphic keeps the set even when texture creation fails. Only
    // drawable sets may use textures that are not a power of two.
    GRAPHIC_RECORD* graphic = FindGraphic(handle, HandleUse::EvenWhileLoading);
    if (!graphic) return -1;
    if (!QueryGraphicsDevice()) {
        AddLogText("テクスチャの作成に失敗しました\n");
        return -1;
    }
    std::vector<BLOCK_PLAN> plan;
    TEXTURE_SET* set = nullptr;
    if (PlanTextureBlocks(width, height, TextureSizeLimit(settings), !request.drawable, &plan))
        set = AllocateTextureSet(plan);
    if (!set) {
        AddLogText("グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
        return -1;
    }
    set->referenceCount = 1;
    set->formatSlot = ChooseFormatSlot(request);
    set->request = request;
    // Only the low 24 colour bits are kept.
    set->transparentColour = settings.transparentColour & 0xFFFFFF;
    set->transparentTest = settings.transparentColourOff ? 0 : 1;
    set->width = width;
    set->height = height;
    set->mipLevels = request.mipLevels;
    SetUsedSizes(*set);
    graphic->textureSet = set;
    graphic->x = graphic->y = 0;
    graphic->width = width;
    graphic->height = height;
    if (CreateTextureSetTextures(set) != 0) return -1;
    return BuildDrawPieces(handle);
}

int GraphicTextureFlags(const GRAPHIC_RECORD& graphic) {
    if (!graphic.textureSet) return 0;
    int slot = graphic.textureSet->formatSlot;
    // The compressed slots count too: 7-10 as alpha channel and 6 as alpha test.
    bool alphaChannel = slot == 2 || slot == 3 || (slot >= 7 && slot <= 10) || slot == 13;
    bool alphaTest = slot == 4 || slot == 5 || slot == 6;
    return (alphaChannel ? kTextureAlphaChannel : 0) | (alphaTest ? kTextureAlphaTest : 0);
}

// ---- Splitting -------------------------------------------------------------------------------

int SplitTextureAxis(int maximum, int size, bool forcePowerOfTwo, int* blocks, int capacity) {
    int count = 0;
    auto add = [&](int block) {
        if (count < capacity) blocks[count] = block;
        ++count;
    };
    const DEVICE_LIMITS& limits = QueryDeviceLimits();
    // When sizes need not be powers of two, an axis that fits takes one block of exactly its size.
    if (!forcePowerOfTwo && (!limits.powerOfTwoRequired || limits.nonPowerOfTwoConditional) && size <= maximum) {
        add(size);
        return count;
    }
    if (size <= 1 || maximum < 1) {
        add(1);
        return count;
    }
    // maximum is halved until it is at most size. If twice that still fits, one power-of-two block
    // covers the whole axis; for example, size 600 with maximum 1024 gives one 1024 block.
    int e = maximum;
    while (e > 1 && e > size) e /= 2;
    if (2 * int64_t(e) <= maximum) {
        add(e == size ? e : 2 * e);
        return count;
    }
    int last = 0, beforeLast = 0;
    // Otherwise the blocks start at maximum and shrink to the largest power of two not above the
    // rest. When the rest after a block is over three quarters of it, that block is doubled and
    // ends the axis. For example, 600 with maximum 512 gives 512, 64, 16, 8, and 700 gives 512,
    // 128, 64, covering 704.
    for (int rest = size;;) {
        int block = e;
        rest -= e;
        if (rest > 0 && rest > 3 * e / 4 && e < maximum) block = 2 * e;
        add(block);
        beforeLast = last;
        last = block;
        if (rest <= 0 || block > e) break;
        while (rest < e && e > 1) e /= 2;
    }
    // Two equal last blocks that fit one texture become that texture.
    if (count >= 2 && last == beforeLast && 2 * int64_t(last) <= maximum) {
        --count;
        if (count - 1 < capacity) blocks[count - 1] = 2 * last;
    }
    return count;
}

}  // namespace Velkor
