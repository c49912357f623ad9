// Graphic handles: pictures cut into power-of-two textures, the pieces they
// are drawn with, the transfer of pixels into the textures (with the edge
// texels repeated for filtering and the staging textures that fill
// default-pool ones), the sources graphics are rebuilt from after a device
// loss, and deletion.
#include "VkGraphic.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Velkor.h"
#include "VkFile.h"
#include "VkGraphicsDevice.h"
#include "VkImageLoad.h"
#include "VkLibraryState.h"
#include "VkLog.h"
#include "VkMemory.h"
#include "VkScreenSettings.h"
#include "VkSoftImage.h"

namespace Velkor {
namespace {

using Platform::GpuFormat;
using Platform::GpuLockedRect;
using Platform::GpuPool;
using Platform::GpuRect;
using Platform::kGpuOk;

constexpr char kSourceName[] = "Source\\Library\\Main\\VkGraphics";
constexpr int kMaxGraphics = 32768;
constexpr int kStagingBusyLimit = 16;
// A set of more textures than this is refused like a set that does not fit
// in memory.
constexpr int64_t kMaxTextureBlocks = 65536;

struct STAGING_CACHE {
    STAGING_ENTRY textures[kStagingCapacity];
    STAGING_ENTRY surfaces[kStagingCapacity];
    // The entries are listed with the first creation failure only.
    bool failureListed;
};

struct GRAPHIC_STATE {
    GRAPHIC_CREATE_SETTINGS settings = DefaultGraphicCreateSettings();
    STAGING_CACHE staging = {};
    // The staging cache goes with the last graphic, before the device does.
    int liveGraphics = 0;
    GraphicDeletionWatch deletionWatch = nullptr;
};
GRAPHIC_STATE graphicState;

GRAPHIC_RECORD* FindGraphic(int handle, HandleUse use = HandleUse::Ready) {
    return FindValidRecord<GRAPHIC_RECORD>(handle, kGraphicHandle, use);
}

bool IsUsableSize(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width * height * 4 <= kMaxPixelBytes;
}

bool IsUsablePicture(const PIXEL_IMAGE* picture) {
    return picture && picture->pixels && IsUsableSize(picture->width, picture->height);
}

// The path against the file table's current directory.
std::string FullPathOfFile(const char* path) {
    char directory[kDirectoryBufferSize] = {};
    FileAccessOps().QueryDirectory(directory);
    return FullPathOf(path, directory, false);
}

// ---- Texture formats ----------------------------------------------------------------

int CompressedTypeOf(GpuFormat format) {
    switch (format) {
        case GpuFormat::Dxt1: return 1;
        case GpuFormat::Dxt2: return 2;
        case GpuFormat::Dxt3: return 3;
        case GpuFormat::Dxt4: return 4;
        case GpuFormat::Dxt5: return 5;
        default: return 0;
    }
}

// The layout of a texture format as a picture format; false for formats
// that pictures are not converted into.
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

// Slots 14-24: render targets of one, two or four integer or float channels.
int ChannelFormatSlot(const TEXTURE_FORMAT_REQUEST& request) {
    int bits = request.bitsPerChannel;
    bool floats = request.floatFlag;
    int offset = !floats && bits == 8 ? 0 : !floats ? 1 : bits == 16 ? 2 : 3;
    switch (request.channelCount) {
        case 1: return 17 + offset;
        case 2: return 21 + offset;
        case 0:
        case 4: return offset == 0 ? -1 : 13 + offset;
        default: return -1;
    }
}

// -1 when no slot can hold the request.
int ChooseFormatSlot(const TEXTURE_FORMAT_REQUEST& request) {
    bool deep = request.colourDepth != 16;
    if (request.compressedType >= 1 && request.compressedType <= 5) return 5 + request.compressedType;
    if (request.drawable && (request.floatFlag || request.channelCount)) return ChannelFormatSlot(request);
    if (request.drawable) return request.alphaChannel || request.alphaTest ? 13 : deep ? 12 : 11;
    if (request.alphaChannel) return deep ? 3 : 2;
    if (request.alphaTest) return deep ? 5 : 4;
    return deep ? 1 : 0;
}

GpuFormat FormatOfSlot(int slot) { return slot < 0 ? GpuFormat::Unknown : QueryTextureFormat(slot); }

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
    return std::min(setting, chain);
}

TEXTURE_FORMAT_REQUEST MakeFormatRequest(const GRAPHIC_CREATE_SETTINGS& settings, bool alphaChannel, int width,
                                         int height, int ownMipLevels, int compressedType) {
    TEXTURE_FORMAT_REQUEST request{};
    request.hardware = 1;
    request.alphaChannel = alphaChannel;
    request.drawable = settings.drawable;
    request.managedPool = settings.managedTextures;
    request.compressedType = uint8_t(compressedType);
    int chain = FullMipChain(width, height);
    request.mipLevels =
        uint8_t(ownMipLevels > 1 ? std::min(ownMipLevels, chain) : MipLevelsFor(settings.mipLevels, width, height));
    request.alphaTest = settings.alphaTestForTransparentColour && !alphaChannel;
    request.floatFlag = settings.floatFormat;
    int depth = settings.colourDepth != 0 ? settings.colourDepth : alphaChannel ? 32 : QueryScreenSettings().colourBits;
    request.colourDepth = uint8_t(depth);
    request.channelCount = uint8_t(settings.channelCount);
    request.bitsPerChannel = uint8_t(settings.bitsPerChannel);
    request.forcedAlpha32 = settings.forcedAlpha32;
    request.multiSampleType = uint8_t(settings.multiSampleType);
    request.multiSampleQuality = uint8_t(settings.multiSampleQuality);
    return request;
}

// ---- Splitting into textures -----------------------------------------------------------

struct BLOCK_PLAN {
    int x, y, textureWidth, textureHeight;
};

int LargestPowerOfTwoAtMost(int value) {
    int power = 1;
    while (power <= value / 2) power *= 2;
    return power;
}

// The setting lowers the device's limit; a power of two either way, so that
// the split keeps every texture a power of two.
int TextureSizeLimit(const GRAPHIC_CREATE_SETTINGS& settings) {
    int limit = QueryDeviceLimits().maxTextureSize;
    if (settings.maximumTextureSize > 0) limit = std::min(limit, settings.maximumTextureSize);
    return LargestPowerOfTwoAtMost(std::max(limit, 1));
}

std::vector<int> SplitAxis(int maximum, int size, bool forcePowerOfTwo) {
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
    for (int offset = 0; offset < std::max(block.textureWidth, block.textureHeight); offset += side) {
        BLOCK_PLAN square{block.x + (across ? offset : 0), block.y + (across ? 0 : offset), side, side};
        if (square.x >= width || square.y >= height) break;
        plan.push_back(square);
    }
}

// The blocks, row by row; false when there would be too many.
bool PlanTextureBlocks(int width, int height, int maximum, bool forcePowerOfTwo, std::vector<BLOCK_PLAN>* plan) {
    int64_t columnCount = SplitTextureAxis(maximum, width, forcePowerOfTwo, nullptr, 0);
    int64_t rowCount = SplitTextureAxis(maximum, height, forcePowerOfTwo, nullptr, 0);
    if (columnCount * rowCount > kMaxTextureBlocks) return false;
    std::vector<int> columns = SplitAxis(maximum, width, forcePowerOfTwo);
    std::vector<int> rows = SplitAxis(maximum, height, forcePowerOfTwo);
    bool squareOnly = QueryDeviceLimits().squareOnly;
    for (int y = 0, row = 0; row < int(rows.size()); y += rows[size_t(row++)])
        for (int x = 0, column = 0; column < int(columns.size()); x += columns[size_t(column++)]) {
            AddPlannedBlock(*plan, {x, y, columns[size_t(column)], rows[size_t(row)]}, width, height, squareOnly);
            if (int64_t(plan->size()) > kMaxTextureBlocks) return false;
        }
    return true;
}

// ---- Texture sets --------------------------------------------------------------------------

TEXTURE_SET* AllocateTextureSet(const std::vector<BLOCK_PLAN>& plan) {
    size_t bytes = sizeof(TEXTURE_SET) + (std::max<size_t>(plan.size(), 1) - 1) * sizeof(TEXTURE_BLOCK);
    auto* set = static_cast<TEXTURE_SET*>(AllocateZeroedMemory(bytes, kSourceName, __LINE__));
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
        blocks[i].usedWidth = std::min(blocks[i].textureWidth, set.width - blocks[i].x);
        blocks[i].usedHeight = std::min(blocks[i].textureHeight, set.height - blocks[i].y);
    }
}

template <class Object>
void ReleaseObject(Object*& object) {
    if (object) object->Release();
    object = nullptr;
}

void ReleaseSetTextures(TEXTURE_SET* set) {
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
    if (!set || --set->referenceCount > 0) return;
    ReleaseSetTextures(set);
    FreeMemory(set);
}

// Managed textures are refused by the extended system object and by render
// targets.
GpuPool PoolFor(const TEXTURE_SET& set) {
    bool managed = set.request.managedPool && !set.request.drawable && !IsExtendedSystemObject();
    return managed ? GpuPool::Managed : GpuPool::Default;
}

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
        if (block.texture->GetSurfaceLevel(0, &block.surfaces[0]) != kGpuOk) {
            block.surfaces[0] = nullptr;
            AddLogText("テクスチャのサーフェスアドレスの取得に失敗しました\n");
            return -1;
        }
    }
    return 0;
}

// ---- Draw pieces ------------------------------------------------------------------------------

// Where a block's used part overlaps the graphic along one axis.
struct SPAN {
    int dest, texel, length;
};

bool OverlapSpan(int graphicStart, int graphicLength, int blockStart, int blockUsed, SPAN* span) {
    int begin = std::max(graphicStart, blockStart);
    int end = std::min(graphicStart + graphicLength, blockStart + blockUsed);
    if (end <= begin) return false;
    *span = {begin - graphicStart, begin - blockStart, end - begin};
    return true;
}

bool OverlapBlock(const GRAPHIC_RECORD& graphic, const TEXTURE_BLOCK& block, SPAN* across, SPAN* down) {
    return OverlapSpan(graphic.x, graphic.width, block.x, block.usedWidth, across) &&
           OverlapSpan(graphic.y, graphic.height, block.y, block.usedHeight, down);
}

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

int BuildDrawPieces(int handle) {
    GRAPHIC_RECORD* graphic = FindGraphic(handle, HandleUse::EvenWhileLoading);
    int count = graphic && graphic->textureSet ? CountOverlappingBlocks(*graphic) : 0;
    if (count == 0) {
        AddLogText("テクスチャ描画情報の作成に失敗しました\n");
        return -1;
    }
    if (count > kPiecesInRecord) {
        int size = int(sizeof(GRAPHIC_RECORD) + size_t(count - kPiecesInRecord) * sizeof(DRAW_PIECE));
        if (ResizeHandleRecord(handle, size) != 0) {
            AddLogText("画像描画情報格納用メモリの確保に失敗しました\n");
            return -1;
        }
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

// Steps shared by pictures and empty graphics: the set, its textures and
// the pieces.
int SetUpTextures(const GRAPHIC_CREATE_SETTINGS& settings, int handle, const TEXTURE_FORMAT_REQUEST& request,
                  int width, int height) {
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

// ---- Staging cache ----------------------------------------------------------------------------

STAGING_ENTRY* StagingEntries(StagingKind kind) {
    return kind == StagingKind::Texture ? graphicState.staging.textures : graphicState.staging.surfaces;
}

bool IsHeld(const STAGING_ENTRY& entry) { return entry.texture || entry.surface; }

void ReleaseStagingEntry(STAGING_ENTRY& entry) {
    ReleaseObject(entry.texture);
    ReleaseObject(entry.surface);
    entry = {};
}

void ReleaseStagingCache() {
    for (STAGING_ENTRY& entry : graphicState.staging.textures) ReleaseStagingEntry(entry);
    for (STAGING_ENTRY& entry : graphicState.staging.surfaces) ReleaseStagingEntry(entry);
}

STAGING_ENTRY* LeastUsedIdleEntry(STAGING_ENTRY* entries) {
    STAGING_ENTRY* least = nullptr;
    for (int i = 0; i < kStagingCapacity; ++i)
        if (!entries[i].busy && (!least || entries[i].useCount < least->useCount)) least = &entries[i];
    return least;
}

void LogStagingFailure(StagingKind kind, Platform::GpuResult result, int width, int height, int formatSlot) {
    ALLOCATION_TOTALS totals = QueryAllocationTotals();
    AddLogFormatted("メモリ%sの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d 総メモリ確保数:%d "
                    "総確保メモリサイズ:%dByte(%dKByte)",
                    kind == StagingKind::Texture ? "テクスチャ" : "サーフェス", uint32_t(result), width, height,
                    formatSlot, totals.blockCount, int(totals.totalSize), int(totals.totalSize / 1024));
    if (graphicState.staging.failureListed) return;
    graphicState.staging.failureListed = true;
    const STAGING_ENTRY* entries = StagingEntries(kind);
    int held = int(std::count_if(entries, entries + kStagingCapacity, IsHeld));
    AddLogFormatted("非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：%d", held);
    for (int i = 0; i < kStagingCapacity; ++i)
        if (IsHeld(entries[i]))
            AddLogFormatted("No%d. UseFlag:%d UseCount:%d CubeMap:%d SizeX:%d SizeY:%d MipMapCount:%d Format:%d", i,
                            entries[i].busy ? 1 : 0, entries[i].useCount, 0, entries[i].width, entries[i].height,
                            entries[i].mipLevels, entries[i].formatSlot);
}

bool MakeStagingObject(StagingKind kind, STAGING_ENTRY& entry) {
    Platform::GpuDevice* device = QueryGraphicsDevice();
    Platform::GpuResult result = Platform::kGpuErrorInvalidCall;
    if (device && kind == StagingKind::Texture)
        result = device->CreateTexture(uint32_t(entry.width), uint32_t(entry.height), uint32_t(entry.mipLevels),
                                       Platform::kGpuUsageDynamic, entry.format, GpuPool::SystemMemory,
                                       &entry.texture);
    else if (device)
        result = device->CreateOffscreenPlainSurface(uint32_t(entry.width), uint32_t(entry.height), entry.format,
                                                     GpuPool::SystemMemory, &entry.surface);
    if (result == kGpuOk) return true;
    entry.texture = nullptr;
    entry.surface = nullptr;
    LogStagingFailure(kind, result, entry.width, entry.height, entry.formatSlot);
    return false;
}

// Takes a staging entry, pumping messages while every one of its kind is
// busy; null when it cannot be made or the program ends meanwhile.
STAGING_ENTRY* TakeStagingEntryWaiting(StagingKind kind, int width, int height, int formatSlot, int mipLevels) {
    for (;;) {
        STAGING_ENTRY* entry = nullptr;
        StagingTake take = TakeStagingEntry(kind, width, height, formatSlot, mipLevels, &entry);
        if (take != StagingTake::AllBusy) return entry;
        if (PumpWindowMessages() == -1 || IsProcessEndRequested()) return nullptr;
        Platform::Sleep(1);
    }
}

// ---- Filling textures --------------------------------------------------------------------------

// How the levels of one block are written: into the texture itself, into a
// staging texture sent whole, or into staging surfaces sent by rectangle.
enum class WritePath { Lock, StagingTexture, StagingSurface };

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
    STAGING_ENTRY* stagingSurface;
};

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
    return static_cast<uint8_t*>(locked.bits) + int64_t(y) * locked.pitch + int64_t(x) * bytesPerPixel;
}

// The last column and row of the content again beyond it, and the corner
// from its diagonal neighbour, so that filtering at the picture's edge sees
// edge texels instead of undefined ones.
void RepeatEdges(const GpuLockedRect& locked, int bytesPerPixel, int contentWidth, int contentHeight,
                 bool extraColumn, bool extraRow) {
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
        open.rect = content;
        result = level ? HalveIntoLevel(open, above, aboveShape, textureFormat)
                       : ConvertIntoLevel(open, textureFormat, source, sourceRect);
        RepeatEdges(open.locked, textureFormat.bytesPerPixel, content.right - content.left,
                    content.bottom - content.top, written.right > content.right, written.bottom > content.bottom);
        open.rect = written;
        if (level && UnlockLevel(write, above) != 0) result = -1;
        above = open;
        aboveShape = shape;
    }
    if (above.locked.bits && UnlockLevel(write, above) != 0) result = -1;
    return result;
}

int64_t CompressedLevelBytes(const PIXEL_IMAGE& picture, int level) {
    int64_t bytes = ImageDataSize({picture.format, picture.width, picture.height, 0, nullptr, 1, 0});
    for (int i = 0; i < level; ++i) bytes = std::max<int64_t>(bytes / 4, 8);
    return bytes;
}

// A compressed picture of the texture's own format and size goes in byte
// for byte, level by level as far as the picture has them.
int CopyCompressedLevels(const BLOCK_WRITE& write, const PIXEL_IMAGE& picture) {
    int levels = std::min<int>(int(write.block->texture->GetLevelCount()), std::max(picture.mipLevels, 1));
    int64_t available = ImageDataSize(picture), offset = 0;
    for (int level = 0; level < levels; ++level) {
        Platform::GpuSurfaceDescription description;
        write.block->texture->GetLevelDesc(uint32_t(level), &description);
        GpuRect whole{0, 0, int32_t(description.width), int32_t(description.height)};
        int64_t bytes = CompressedLevelBytes(picture, level);
        OPEN_LEVEL open;
        if (offset + bytes > available || LockLevel(write, level, whole, &open) != 0) return -1;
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
    if (description.pool == GpuPool::Default) write.path = whole ? WritePath::StagingTexture : WritePath::StagingSurface;
    if (write.path == WritePath::StagingTexture) {
        write.stagingTexture = TakeStagingEntryWaiting(StagingKind::Texture, block.textureWidth, block.textureHeight,
                                                       set.formatSlot, int(block.texture->GetLevelCount()));
        if (!write.stagingTexture) return -1;
    }
    int result = -1;
    PIXEL_FORMAT textureFormat;
    int compressedType = CompressedTypeOf(description.format);
    const PIXEL_IMAGE& picture = *source.picture;
    if (compressedType == 0 && DescribeTextureFormat(description.format, &textureFormat))
        result = WriteBlockLevels(write, textureFormat, source, content, sourceRect);
    else if (compressedType != 0 && picture.format.formatType == compressedType && whole &&
             picture.width == block.textureWidth && picture.height == block.textureHeight)
        result = CopyCompressedLevels(write, picture);
    else if (compressedType != 0)
        AddLogText("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
    if (write.stagingTexture) {
        Platform::GpuDevice* device = QueryGraphicsDevice();
        if (result == 0 && (!device || device->UpdateTexture(write.stagingTexture->texture, block.texture) != kGpuOk))
            result = -1;
        GiveBackStagingEntry(write.stagingTexture);
    }
    return result;
}

// ---- Transfers ------------------------------------------------------------------------------

// A copy of a block-compressed picture expanded to 32 bits; the original
// (a soft image's, or kept for rebuilding) stays as it is.
int MakeExpandedCopy(const PIXEL_IMAGE& picture, PIXEL_IMAGE* copy) {
    int64_t bytes = ImageDataSize(picture);
    if (bytes <= 0) return -1;
    *copy = picture;
    copy->pixels = static_cast<uint8_t*>(AllocateMemory(size_t(bytes), kSourceName, __LINE__));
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

// The picture as ConvertPixels reads it: itself, or an expanded copy.
const PIXEL_IMAGE* Readable(const PIXEL_IMAGE* picture, PIXEL_IMAGE* copy) {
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

bool ClipTransfer(const GRAPHIC_RECORD& graphic, const PIXEL_IMAGE& picture, const PIXEL_IMAGE* alpha,
                  const PIXEL_RECT& rectangle, int destX, int destY, CLIPPED_TRANSFER* clipped) {
    int64_t left = rectangle.left, top = rectangle.top, right = rectangle.right, bottom = rectangle.bottom;
    int64_t x = destX, y = destY;
    int64_t pictureWidth = alpha ? std::min(picture.width, alpha->width) : picture.width;
    int64_t pictureHeight = alpha ? std::min(picture.height, alpha->height) : picture.height;
    int64_t skipX = std::max({int64_t(0), -left, -x}), skipY = std::max({int64_t(0), -top, -y});
    left += skipX;
    x += skipX;
    top += skipY;
    y += skipY;
    int64_t width = std::min({right, pictureWidth}) - left;
    int64_t height = std::min({bottom, pictureHeight}) - top;
    width = std::min(width, int64_t(graphic.width) - x);
    height = std::min(height, int64_t(graphic.height) - y);
    if (width <= 0 || height <= 0) return false;
    *clipped = {int(left), int(top), int(graphic.x + x), int(graphic.y + y), int(width), int(height)};
    return true;
}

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
    if (!ClipTransfer(*graphic, *picture, alpha, rectangle, destX, destY, &clipped)) return 0;
    TEXTURE_SET& set = *graphic->textureSet;
    PIXEL_IMAGE expanded{}, expandedAlpha{};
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

// ---- Creation from pictures ------------------------------------------------------------------

uint32_t TopLeftColour(PIXEL_IMAGE* picture) {
    int red = 0, green = 0, blue = 0;
    ReadPixel(picture, 0, 0, &red, &green, &blue, nullptr);
    return uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
}

// Pictures made along the way (expanded, or with alpha from the transparent
// colour); freed when the graphic is made.
struct WORK_PICTURES {
    PIXEL_IMAGE expanded, alphaMade;
};

int BuildGraphicFromImages(GRAPHIC_CREATE_SETTINGS& settings, int handle, PIXEL_IMAGE* picture,
                           PIXEL_IMAGE* alphaPicture, WORK_PICTURES& work) {
    if (!IsUsablePicture(picture) || (alphaPicture && !alphaPicture->pixels)) return -1;
    bool readsPixels = settings.transparentFromTopLeft || settings.alphaFromTransparentColour;
    if (readsPixels && picture->format.formatType != 0) {
        if (MakeExpandedCopy(*picture, &work.expanded) != 0) return -1;
        picture = &work.expanded;
    }
    if (settings.transparentFromTopLeft) settings.transparentColour = TopLeftColour(picture);
    if (settings.alphaFromTransparentColour && !settings.transparentColourOff) {
        if (MakeAlphaFromTransparentColour(picture, settings.transparentColour, &work.alphaMade) != 0) {
            AddLogText("グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
            return -1;
        }
        picture = &work.alphaMade;
    }
    ComputeUnusedMask(&picture->format);
    if (alphaPicture) ComputeUnusedMask(&alphaPicture->format);
    if (!AreGraphicsStarted()) return -1;
    if (alphaPicture && (alphaPicture->width != picture->width || alphaPicture->height != picture->height)) return -1;
    bool alphaChannel = picture->format.alphaWidth != 0 || alphaPicture;
    TEXTURE_FORMAT_REQUEST request = MakeFormatRequest(settings, alphaChannel, picture->width, picture->height,
                                                       picture->mipLevels, picture->format.formatType);
    if (SetUpTextures(settings, handle, request, picture->width, picture->height) != 0) return -1;
    return TransferImageToGraphic(picture, alphaPicture, 0, 0, handle, settings.transparentColourOff ? 0 : 1);
}

// ---- Restore sources ---------------------------------------------------------------------------

void ReleaseRestoreSource(RESTORE_SOURCE*& source) {
    if (source && --source->referenceCount == 0) FreeMemory(source->block);
    source = nullptr;
}

size_t AlignedSize(size_t bytes) { return (bytes + 15) & ~size_t(15); }

RESTORE_SOURCE* AllocateRestoreSource(size_t dataBytes, const char* failureLine) {
    size_t headerBytes = AlignedSize(sizeof(RESTORE_SOURCE));
    auto* source = static_cast<RESTORE_SOURCE*>(AllocateZeroedMemory(headerBytes + dataBytes, kSourceName, __LINE__));
    if (!source) {
        AddLogText(failureLine);
        return nullptr;
    }
    source->block = source;
    return source;
}

uint8_t* RestoreData(RESTORE_SOURCE* source) {
    return reinterpret_cast<uint8_t*>(source) + AlignedSize(sizeof(RESTORE_SOURCE));
}

RESTORE_SOURCE* KeepFilePath(const char* path) {
    std::string full = FullPathOfFile(path);
    RESTORE_SOURCE* source = AllocateRestoreSource(
        full.size() + 1, "転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n");
    if (!source) return nullptr;
    source->filePath = reinterpret_cast<char*>(RestoreData(source));
    memcpy(source->filePath, full.c_str(), full.size() + 1);
    return source;
}

RESTORE_SOURCE* KeepFileImages(const RESTORE_REQUEST& request) {
    RESTORE_SOURCE* source =
        AllocateRestoreSource(AlignedSize(request.fileImageSize) + request.alphaFileImageSize,
                              "転送する画像データを保存するメモリ領域の確保に失敗しました\n");
    if (!source) return nullptr;
    uint8_t* data = RestoreData(source);
    memcpy(data, request.fileImage, request.fileImageSize);
    source->fileImage = data;
    source->fileImageSize = request.fileImageSize;
    if (request.alphaFileImage) {
        uint8_t* alpha = data + AlignedSize(request.fileImageSize);
        memcpy(alpha, request.alphaFileImage, request.alphaFileImageSize);
        source->alphaFileImage = alpha;
        source->alphaFileImageSize = request.alphaFileImageSize;
    }
    return source;
}

int64_t PixelBytes(const PIXEL_IMAGE* picture) { return picture ? std::max<int64_t>(ImageDataSize(*picture), 0) : 0; }

// A picture record and its pixels copied to `at`; gives the bytes taken.
size_t CopyPicture(const PIXEL_IMAGE& picture, uint8_t* at, PIXEL_IMAGE** kept) {
    auto* record = reinterpret_cast<PIXEL_IMAGE*>(at);
    size_t recordBytes = AlignedSize(sizeof(PIXEL_IMAGE));
    size_t pixelBytes = size_t(PixelBytes(&picture));
    *record = picture;
    record->pixels = at + recordBytes;
    memcpy(record->pixels, picture.pixels, pixelBytes);
    *kept = record;
    return recordBytes + AlignedSize(pixelBytes);
}

RESTORE_SOURCE* KeepPictures(const RESTORE_REQUEST& request) {
    size_t recordBytes = AlignedSize(sizeof(PIXEL_IMAGE));
    size_t bytes = recordBytes + AlignedSize(size_t(PixelBytes(request.picture)));
    if (request.alphaPicture) bytes += recordBytes + AlignedSize(size_t(PixelBytes(request.alphaPicture)));
    RESTORE_SOURCE* source =
        AllocateRestoreSource(bytes, "転送する基本イメージを保存するメモリ領域の確保に失敗しました\n");
    if (!source) return nullptr;
    uint8_t* at = RestoreData(source);
    at += CopyPicture(*request.picture, at, &source->picture);
    if (request.alphaPicture) CopyPicture(*request.alphaPicture, at, &source->alphaPicture);
    return source;
}

// ---- Rebuilding ------------------------------------------------------------------------------

// The pictures decoded for the graphic before, reused by the next graphic
// from the same file or file image.
struct DECODED_SOURCE {
    bool held;
    bool loaded;
    std::string path;
    const void* fileImage;
    uint32_t fileImageSize;
    int mirror;
    PIXEL_IMAGE picture, alphaPicture;
    bool hasAlpha;
};

void DiscardDecoded(DECODED_SOURCE& decoded) {
    DiscardImage(&decoded.picture);
    DiscardImage(&decoded.alphaPicture);
    decoded = {};
}

bool DecodesAgain(const DECODED_SOURCE& decoded, const RESTORE_SOURCE& source) {
    if (!decoded.held || decoded.mirror != source.mirror) return true;
    if (source.filePath) return decoded.path != source.filePath;
    return decoded.fileImage != source.fileImage || decoded.fileImageSize != source.fileImageSize;
}

void Decode(DECODED_SOURCE& decoded, const RESTORE_SOURCE& source) {
    DiscardDecoded(decoded);
    decoded.held = true;
    decoded.path = source.filePath ? source.filePath : "";
    decoded.fileImage = source.fileImage;
    decoded.fileImageSize = source.fileImageSize;
    decoded.mirror = source.mirror;
    IMAGE_LOADING_PARAMS params;
    PrepareLoadParams(&params);
    int result = LoadPixelImageWithAlpha(params, source.filePath, source.fileImage, source.fileImageSize,
                                         source.filePath ? 0 : 1, source.alphaFileImage, source.alphaFileImageSize,
                                         source.filePath ? 0 : 1, &decoded.picture, &decoded.alphaPicture,
                                         source.mirror);
    decoded.loaded = result != -1;
    decoded.hasAlpha = result == 0;
}

void RestoreGraphic(int handle, DECODED_SOURCE& decoded) {
    GRAPHIC_RECORD* graphic = FindGraphic(handle);
    if (!graphic || !graphic->restoreSource || !graphic->textureSet) return;
    const RESTORE_SOURCE& source = *graphic->restoreSource;
    PIXEL_IMAGE* picture = source.picture;
    PIXEL_IMAGE* alpha = source.alphaPicture;
    if (!picture) {
        if (DecodesAgain(decoded, source)) Decode(decoded, source);
        if (!decoded.loaded) {
            if (source.filePath)
                AddLogFormatted("ファイル:%s がロードできませんでした", source.filePath);
            else
                AddLogText("メモリからの画像データのローができませんでした\n");
            return;
        }
        picture = &decoded.picture;
        alpha = decoded.hasAlpha ? &decoded.alphaPicture : nullptr;
    }
    TransferImageToGraphic(picture, alpha, graphic->restoreX, graphic->restoreY, handle,
                           graphic->textureSet->transparentTest);
}

// ---- The handle type ---------------------------------------------------------------------------

int OnGraphicCreated(HANDLE_HEADER* header) {
    static_cast<GRAPHIC_RECORD*>(header)->movie = -1;
    ++graphicState.liveGraphics;
    return 0;
}

int OnGraphicDeleted(HANDLE_HEADER* header) {
    auto* graphic = static_cast<GRAPHIC_RECORD*>(header);
    if (graphic->movie != -1) DeleteHandle(graphic->movie);
    if (graphicState.deletionWatch) graphicState.deletionWatch(graphic->handle);
    ReleaseTextureSet(graphic->textureSet);
    graphic->textureSet = nullptr;
    for (void*& buffer : graphic->workBuffers) {
        FreeMemory(buffer);
        buffer = nullptr;
    }
    ReleaseRestoreSource(graphic->restoreSource);
    if (graphic->deleteNotice) *graphic->deleteNotice = 1;
    if (--graphicState.liveGraphics == 0) ReleaseStagingCache();
    return 0;
}

}  // namespace

// ---- Settings -----------------------------------------------------------------------------------

GRAPHIC_CREATE_SETTINGS DefaultGraphicCreateSettings() {
    GRAPHIC_CREATE_SETTINGS settings{};
    settings.alphaTestForTransparentColour = true;
    settings.managedTextures = true;
    return settings;
}

GRAPHIC_CREATE_SETTINGS& GraphicCreateSettings() { return graphicState.settings; }

namespace {
template <class Value>
int StoreSetting(Value& setting, Value value) {
    setting = value;
    return 0;
}
}  // namespace

int SetTransparentColour(int red, int green, int blue) {
    graphicState.settings.transparentColour =
        uint32_t(std::clamp(red, 0, 255)) << 16 | uint32_t(std::clamp(green, 0, 255)) << 8 |
        uint32_t(std::clamp(blue, 0, 255));
    return 0;
}

int SetUseTransparentColour(int flag) { return StoreSetting(graphicState.settings.transparentColourOff, flag == 0); }
int SetTransparentColourFromTopLeft(int flag) {
    return StoreSetting(graphicState.settings.transparentFromTopLeft, flag != 0);
}
int SetAlphaFromTransparentColour(int flag) {
    return StoreSetting(graphicState.settings.alphaFromTransparentColour, flag != 0);
}
int SetUseAlphaTest(int flag) { return StoreSetting(graphicState.settings.alphaTestForTransparentColour, flag != 0); }
int SetManagedTextures(int flag) { return StoreSetting(graphicState.settings.managedTextures, flag != 0); }
int SetKeepGraphicSource(int flag) { return StoreSetting(graphicState.settings.keepNoRestoreSource, flag == 0); }

int SetGraphicColourBits(int colourBits) {
    if (colourBits != 0 && colourBits != 16 && colourBits != 32) return -1;
    return StoreSetting(graphicState.settings.colourDepth, colourBits);
}
int SetGraphicMipLevels(int levels) {
    if (levels < -1) return -1;
    return StoreSetting(graphicState.settings.mipLevels, levels);
}
int SetMaxTextureSize(int size) {
    if (size < 0) return -1;
    return StoreSetting(graphicState.settings.maximumTextureSize, size);
}

// ---- The handle type ------------------------------------------------------------------------------

int RegisterGraphicHandleType() {
    graphicState.staging.failureListed = false;
    return RegisterHandleType(kGraphicHandle, sizeof(GRAPHIC_RECORD), kMaxGraphics, OnGraphicCreated,
                              OnGraphicDeleted, "グラフィック");
}

void SetGraphicDeletionWatch(GraphicDeletionWatch watch) { graphicState.deletionWatch = watch; }

int GraphicTextureFlags(const GRAPHIC_RECORD& graphic) {
    if (!graphic.textureSet) return 0;
    int slot = graphic.textureSet->formatSlot;
    bool alphaChannel = slot == 2 || slot == 3 || (slot >= 7 && slot <= 10) || slot == 13;
    bool alphaTest = slot == 4 || slot == 5 || slot == 6;
    return (alphaChannel ? kTextureAlphaChannel : 0) | (alphaTest ? kTextureAlphaTest : 0);
}

// ---- Making graphics ----------------------------------------------------------------------------

int LoadGraphicFile(const char* path, int /*flag: the same graphic whatever its value*/) {
    if (!path) return -1;
    GRAPHIC_CREATE_SETTINGS settings = graphicState.settings;
    WaitWhileInactive();
    int handle = AllocateHandle(kGraphicHandle, -1);
    if (handle == -1) return -1;
    IMAGE_LOADING_PARAMS params;
    PrepareLoadParams(&params);
    PIXEL_IMAGE picture{}, alpha{};
    int loaded = LoadPixelImageWithAlpha(params, path, nullptr, 0, 0, nullptr, 0, 0, &picture, &alpha, 0);
    if (loaded == -1) {
        // A file that opens but is no picture would be a movie; movies are
        // not played here.
        STREAM_HANDLE stream = params.fileAccess.OpenStream(path, 0, 1, 0);
        if (stream) {
            params.fileAccess.CloseStream(stream);
            AddLogTextFormatted("右記のグラフィックファイルのロードに失敗しました：%s \n", path);
        } else {
            AddLogFormatted("画像ファイル %s がありません", FullPathOfFile(path).c_str());
        }
        DeleteHandle(handle);
        return -1;
    }
    int result = CreateGraphicFromImages(settings, handle, &picture, loaded == 0 ? &alpha : nullptr, 0);
    if (result == 0) {
        RESTORE_REQUEST request;
        request.filePath = path;
        KeepRestoreSource(handle, request);
    }
    DiscardImage(&picture);
    DiscardImage(&alpha);
    return result == 0 ? handle : -1;
}

int MakeGraphicFromSoftImage(int softImage) {
    if (!FindSoftImagePixels(softImage)) return -1;
    GRAPHIC_CREATE_SETTINGS settings = graphicState.settings;
    WaitWhileInactive();
    PIXEL_IMAGE* picture = FindSoftImagePixels(softImage);
    int handle = picture ? AllocateHandle(kGraphicHandle, -1) : -1;
    if (handle == -1 || CreateGraphicFromImages(settings, handle, picture, nullptr, 0) != 0) return -1;
    RESTORE_REQUEST request;
    request.picture = picture;
    KeepRestoreSource(handle, request);
    return handle;
}

int CreateGraphicFromImages(const GRAPHIC_CREATE_SETTINGS& settings, int graphic, PIXEL_IMAGE* picture,
                            PIXEL_IMAGE* alphaPicture, int /*async: loads run on the caller's thread*/) {
    GRAPHIC_CREATE_SETTINGS options = settings;
    WORK_PICTURES work{};
    int result = BuildGraphicFromImages(options, graphic, picture, alphaPicture, work);
    DiscardImage(&work.expanded);
    DiscardImage(&work.alphaMade);
    if (result != 0) DeleteHandle(graphic);
    return result;
}

int MakeEmptyGraphic(const GRAPHIC_CREATE_SETTINGS& settings, int width, int height) {
    WaitWhileInactive();
    int handle = AllocateHandle(kGraphicHandle, -1);
    if (handle == -1) return -1;
    if (!IsUsableSize(width, height) || !AreGraphicsStarted() ||
        SetUpTextures(settings, handle, MakeFormatRequest(settings, settings.alphaChannel, width, height, 0, 0), width,
                      height) != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

int DeriveGraphic(int sourceX, int sourceY, int width, int height, int sourceGraphic) {
    int handle = AllocateHandle(kGraphicHandle, -1);
    if (handle == -1) return -1;
    GRAPHIC_RECORD* source = FindGraphic(sourceGraphic);
    if (!source || !source->textureSet || sourceX < 0 || sourceY < 0 || sourceX >= source->width ||
        sourceY >= source->height) {
        DeleteHandle(handle);
        return -1;
    }
    GRAPHIC_RECORD* graphic = FindGraphic(handle);
    graphic->textureSet = source->textureSet;
    ++graphic->textureSet->referenceCount;
    graphic->x = source->x + sourceX;
    graphic->y = source->y + sourceY;
    graphic->restoreX = source->restoreX + sourceX;
    graphic->restoreY = source->restoreY + sourceY;
    graphic->width = std::min(width, source->width - sourceX);
    graphic->height = std::min(height, source->height - sourceY);
    RESTORE_REQUEST request;
    request.sourceGraphic = sourceGraphic;
    KeepRestoreSource(handle, request);
    if (BuildDrawPieces(handle) != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

int SetGraphicDeleteNotice(int graphic, int* notice) {
    GRAPHIC_RECORD* record = FindGraphic(graphic);
    if (!record) return -1;
    record->deleteNotice = notice;
    if (notice) *notice = 0;
    return 0;
}

int QueryGraphicSize(int graphic, int* width, int* height) {
    int foundWidth, foundHeight;
    if (graphic == kBackBuffer || graphic == kFrontBuffer) {
        foundWidth = QueryScreenSettings().width;
        foundHeight = QueryScreenSettings().height;
    } else {
        GRAPHIC_RECORD* record = FindGraphic(graphic, HandleUse::EvenWhileLoading);
        if (!record) return -1;
        foundWidth = record->width;
        foundHeight = record->height;
    }
    if (width) *width = foundWidth;
    if (height) *height = foundHeight;
    return 0;
}

int DeleteGraphic(int graphic) {
    if (!FindGraphic(graphic, HandleUse::EvenWhileLoading)) return -1;
    return DeleteHandle(graphic);
}

// ---- Splitting -------------------------------------------------------------------------------------

int SplitTextureAxis(int maximum, int size, bool forcePowerOfTwo, int* blocks, int capacity) {
    int count = 0;
    auto add = [&](int block) {
        if (count < capacity) blocks[count] = block;
        ++count;
    };
    const DEVICE_LIMITS& limits = QueryDeviceLimits();
    if (!forcePowerOfTwo && (!limits.powerOfTwoRequired || limits.nonPowerOfTwoConditional) && size <= maximum) {
        add(size);
        return count;
    }
    if (size <= 1 || maximum < 1) {
        add(1);
        return count;
    }
    int e = maximum;
    while (e > 1 && e > size) e /= 2;
    if (2 * int64_t(e) <= maximum) {
        add(e == size ? e : 2 * e);
        return count;
    }
    int last = 0, beforeLast = 0;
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

// ---- Transfers ------------------------------------------------------------------------------------

int TransferImageToGraphic(PIXEL_IMAGE* picture, PIXEL_IMAGE* alphaPicture, int sourceX, int sourceY, int graphic,
                           int transparentTest) {
    GRAPHIC_RECORD* record = FindGraphic(graphic);
    if (!record) return -1;
    record->restoreX = sourceX;
    record->restoreY = sourceY;
    PIXEL_RECT rectangle{sourceX, sourceY, int(std::min<int64_t>(int64_t(sourceX) + record->width, INT32_MAX)),
                         int(std::min<int64_t>(int64_t(sourceY) + record->height, INT32_MAX))};
    return TransferRect(picture, alphaPicture, rectangle, 0, 0, graphic, transparentTest);
}

int TransferImageRectToGraphic(PIXEL_IMAGE* picture, PIXEL_IMAGE* alphaPicture, const PIXEL_RECT& rectangle,
                               int destX, int destY, int graphic) {
    GRAPHIC_RECORD* record = FindGraphic(graphic);
    if (!AreGraphicsStarted() || !record) return -1;
    record->restoreX = rectangle.left - destX;
    record->restoreY = rectangle.top - destY;
    if (rectangle.right <= rectangle.left || rectangle.bottom <= rectangle.top) return 0;
    return TransferRect(picture, alphaPicture, rectangle, destX, destY, graphic,
                        graphicState.settings.transparentColourOff ? 0 : 1);
}

// ---- Restore sources ------------------------------------------------------------------------------

int KeepRestoreSource(int graphic, const RESTORE_REQUEST& request) {
    if (graphicState.settings.keepNoRestoreSource) return 0;
    GRAPHIC_RECORD* record = FindGraphic(graphic, HandleUse::EvenWhileLoading);
    if (!record) return -1;
    ReleaseRestoreSource(record->restoreSource);
    RESTORE_SOURCE* source = nullptr;
    if (request.sourceGraphic != -1) {
        GRAPHIC_RECORD* from = FindGraphic(request.sourceGraphic, HandleUse::EvenWhileLoading);
        source = from ? from->restoreSource : nullptr;
        if (source) ++source->referenceCount;
        record->restoreSource = source;
        return source ? 0 : -1;
    }
    if (request.filePath)
        source = KeepFilePath(request.filePath);
    else if (request.fileImage)
        source = KeepFileImages(request);
    else if (IsUsablePicture(request.picture))
        source = KeepPictures(request);
    if (!source) return -1;
    source->mirror = request.mirror;
    source->referenceCount = 1;
    record->restoreSource = source;
    return 0;
}

// ---- Staging cache --------------------------------------------------------------------------------

StagingTake TakeStagingEntry(StagingKind kind, int width, int height, int formatSlot, int mipLevels,
                             STAGING_ENTRY** entry) {
    *entry = nullptr;
    STAGING_ENTRY* entries = StagingEntries(kind);
    GpuFormat format = FormatOfSlot(formatSlot);
    STAGING_ENTRY* empty = nullptr;
    int busy = 0;
    for (int i = 0; i < kStagingCapacity; ++i) {
        STAGING_ENTRY& candidate = entries[i];
        if (!IsHeld(candidate)) {
            if (!empty) empty = &candidate;
            continue;
        }
        if (candidate.width != width || candidate.height != height || candidate.format != format ||
            candidate.mipLevels != mipLevels)
            continue;
        if (!candidate.busy) {
            candidate.busy = true;
            ++candidate.useCount;
            *entry = &candidate;
            return StagingTake::Taken;
        }
        if (++busy == kStagingBusyLimit) return StagingTake::AllBusy;
    }
    if (!empty) empty = LeastUsedIdleEntry(entries);
    if (!empty) return StagingTake::AllBusy;
    ReleaseStagingEntry(*empty);
    *empty = {nullptr, nullptr, width, height, formatSlot, format, mipLevels, false, 0};
    if (format == GpuFormat::Unknown || !MakeStagingObject(kind, *empty)) {
        *empty = {};
        return StagingTake::Failed;
    }
    empty->busy = true;
    empty->useCount = 1;
    *entry = empty;
    return StagingTake::Taken;
}

void GiveBackStagingEntry(STAGING_ENTRY* entry) {
    if (entry) entry->busy = false;
}

// ---- Rebuilding ------------------------------------------------------------------------------------

int ReleaseAllGraphicTextures() {
    ReleaseStagingCache();
    for (int handle = NextHandleInSlotOrder(kGraphicHandle, -1); handle != -1;
         handle = NextHandleInSlotOrder(kGraphicHandle, handle)) {
        GRAPHIC_RECORD* graphic = FindGraphic(handle, HandleUse::EvenWhileLoading);
        if (graphic) ReleaseSetTextures(graphic->textureSet);
    }
    return 0;
}

int RecreateAllGraphicTextures() {
    for (int handle = NextHandleInSlotOrder(kGraphicHandle, -1); handle != -1;
         handle = NextHandleInSlotOrder(kGraphicHandle, handle)) {
        GRAPHIC_RECORD* graphic = FindGraphic(handle, HandleUse::EvenWhileLoading);
        if (graphic && graphic->textureSet) CreateTextureSetTextures(graphic->textureSet);
    }
    return 0;
}

int RestoreAllGraphics() {
    AddLogText("グラフィックを復帰します\n");
    DECODED_SOURCE decoded{};
    for (int handle = NextHandleInSlotOrder(kGraphicHandle, -1); handle != -1;
         handle = NextHandleInSlotOrder(kGraphicHandle, handle))
        RestoreGraphic(handle, decoded);
    DiscardDecoded(decoded);
    AddLogText("グラフィックの復帰が完了しました\n");
    return 0;
}

}  // namespace Velkor
