// The glyph caches of the fonts: characters keyed by code point, rendered
// from the platform's outlines into the square cells of a cache texture (a
// strip of memory without a device), and the splitting of program text into
// those characters.
#include "Library/Main/VkFontCache.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Library/Main/VkDraw.h"
#include "Library/Main/VkFont.h"
#include "Library/Main/VkGraphic.h"
#include "Library/Main/VkImageLoad.h"
#include "Library/Main/VkLibraryState.h"
#include "Library/Main/VkLog.h"
#include "Library/Main/VkMemory.h"
#include "Platform/System/System.h"

namespace Velkor {
namespace {

using Platform::GlyphFormat;

constexpr char kSourceName[] = "Source\\Library\\Main\\VkFontCache";

// An automatic cache size: a 512 x 512 texture, grown until it holds the
// fewest glyphs a cache must hold; without a device a strip of about this
// many bytes.
constexpr int kCacheTextureSide = 512;
constexpr int kFewestCachedGlyphs = 10;
constexpr int kMemoryCacheBytes = 0x50000;
constexpr int kFewestMemoryCachedGlyphs = 20;
constexpr uint32_t kGlyphCacheTransparentColour = 0xFF00FF;
// A cell is as wide as the widest glyph and this much more, in steps of
// kCellWidthStep; as high as the line and kCellExtraHeight, in even steps.
constexpr int64_t kCellExtraWidth = 4, kCellWidthStep = 8, kCellExtraHeight = 1, kCellHeightStep = 2;
// Coverage levels: 65 (0-64) in a 32-bit texture cache, 17 (0-16) in other
// antialiased caches, on and off for plain fonts.
constexpr int kTopLevel65 = 64, kTopLevel17 = 16, kTopLevelPlain = 1;
// 65 levels over 8 alpha bits: 252 at full coverage.
constexpr uint32_t kAlphaStep65 = 4;
constexpr int kRowAlignment = 4;  // of the platform's grey bitmaps

// ---- Characters ----------------------------------------------------------------------------------

// The character at `at` in program text of `length` bytes, moving `at` past
// it; never reads at or beyond `length`.
char32_t TakeCharacter(const char* text, size_t length, size_t* at, int characterSetIndex) {
    const char* here = text + *at;
    size_t available = length - *at;
    if (IsUtf8Text()) {
        char32_t character;
        size_t used;
        Platform::DecodeUtf8(here, available, &character, &used);
        *at += used;
        return character;
    }
    uint8_t first = uint8_t(here[0]);
    // A lead byte at the end stands alone, as on its terminator.
    bool pair = IsLeadByteOfCharacterSet(characterSetIndex, first) && available > 1;
    uint32_t code = pair ? uint32_t(first) << 8 | uint8_t(here[1]) : first;
    *at += pair ? 2 : 1;
    char32_t character;
    return Platform::Cp932CodeToUnicode(code, &character) ? character : kUnmappedCharacter | code;
}

// ---- The code map ---------------------------------------------------------------------------------

// The entry of a character, its page made when missing; null for a
// character outside Unicode or when no memory is left.
CODE_MAP_ENTRY* CodeMapEntryFor(FONT_RECORD& record, char32_t character) {
    if (character >= kCharacterLimit) return nullptr;
    CODE_MAP_PAGE*& page = record.codeMap[character / kCodeMapPageSize];
    if (!page) page = static_cast<CODE_MAP_PAGE*>(AllocateZeroedMemory(sizeof(CODE_MAP_PAGE), kSourceName, __LINE__));
    return page ? &page->entries[character % kCodeMapPageSize] : nullptr;
}

void ReleaseCodeMap(FONT_RECORD& record) {
    for (CODE_MAP_PAGE*& page : record.codeMap) {
        FreeMemory(page);
        page = nullptr;
    }
}

// ---- Cache geometry ------------------------------------------------------------------------------------

// Cache entries keep a glyph's sizes and offsets in 16 bits: a larger cell
// could not be described (nor would a cache of such cells fit the pixel cap).
constexpr int64_t kLargestCell = INT16_MAX;

int64_t RoundUp(int64_t value, int64_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// Sizes in 64 bits, as an edge may be any int; false for a cell no cache
// can hold.
bool SizeCells(FONT_RECORD& record, const Platform::TextMetrics& metrics) {
    int64_t m = record.supersampling, edge = 2 * int64_t(record.edgeSize);
    int64_t width = RoundUp(metrics.maxCharWidth / m + kCellExtraWidth + edge, kCellWidthStep);
    int64_t height = RoundUp(metrics.height / m + kCellExtraHeight + edge, kCellHeightStep);
    if (std::max(width, height) > kLargestCell) return false;
    record.cellHeight = int(height);
    record.cellSize = int(std::max(width, height));
    record.lineHeight = int((metrics.height + m - 1) / m + edge);
    return true;
}

// 512 x 512, doubled (the width first while it is not the longer side)
// until it holds the fewest glyphs a cache must hold.
void SizeTextureCache(FONT_RECORD& record) {
    int cell = record.cellSize, width = kCacheTextureSide, height = kCacheTextureSide;
    int64_t capacity = int64_t(width / cell) * (height / cell);
    while (capacity < kFewestCachedGlyphs) {
        if (width <= height)
            width *= 2;
        else
            height *= 2;
        capacity = int64_t(width / cell) * (height / cell);
    }
    record.capacity = int(std::min<int64_t>(capacity, kGlyphCapacityLimit));
    record.textureWidth = width;
    record.textureHeight = height;
    record.rows = height / cell;
}


// A1R5G5B5 for plain fonts (alpha test), A8R8G8B8 or A4R4G4B4 for
// antialiased ones.
PIXEL_FORMAT CacheTextureFormat(const FONT_RECORD& record) {
    PIXEL_FORMAT format;
    if (!IsAntialiased(record))
        MakePixelFormat(&format, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0);
    else if (record.textureDepth == 32)
        MakePixelFormat(&format, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0);
    else
        MakePixelFormat(&format, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0);
    return format;
}

int CacheImageWidth(const FONT_RECORD& record) { return record.textureWidth * (HasEdge(record) ? 2 : 1); }

GRAPHIC_CREATE_SETTINGS CacheGraphicSettings(const FONT_RECORD& record) {
    GRAPHIC_CREATE_SETTINGS settings{};
    bool alpha = IsAntialiased(record);
    settings.transparentColour = kGlyphCacheTransparentColour;
    settings.colourDepth = record.textureDepth;
    settings.alphaChannel = alpha;
    settings.alphaTestForTransparentColour = !alpha;
    settings.managedTextures = true;
    settings.mipLevels = 1;
    return settings;
}

void DeleteCacheGraphics(FONT_RECORD& record) {
    if (record.edgeGraphic != -1) DeleteHandle(record.edgeGraphic);
    if (record.cacheGraphic != -1) DeleteHandle(record.cacheGraphic);
    record.edgeGraphic = record.cacheGraphic = -1;
}

int CreateStagingImage(FONT_RECORD& record) {
    if (CreateImageLike(CacheImageWidth(record), record.textureHeight, CacheTextureFormat(record), &record.staging) ==
        -1) {
        AddLogText("文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
        return -1;
    }
    FillImage(&record.staging, 255, 255, 255, 0);
    return 0;
}

void LogCacheFailure(const FONT_RECORD& record) {
    if (record.textureCache)
        AddLogText("テクスチャ文字キャッシュの作成に失敗しました\n");
    else
        AddLogFormatted("フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
}

int CreateMemoryCache(FONT_RECORD& record) {
    int64_t cell = record.cellSize;
    record.memoryCacheBits = record.renderingType == FontType::Plain ? 1 : 8;
    record.capacity = int(std::clamp<int64_t>(kMemoryCacheBytes / (cell * cell), kFewestMemoryCachedGlyphs,
                                              kGlyphCapacityLimit));
    record.textureWidth = int(cell);
    record.textureHeight = record.capacity * int(cell);
    record.rows = record.capacity;
    record.memoryCachePitch = int((record.memoryCacheBits * cell + 7) / 8);
    int64_t bytes = int64_t(record.memoryCachePitch) * record.textureHeight;
    // A strip beyond the pixel cap is memory not to be had.
    if (bytes <= kMaxPixelBytes)
        record.memoryCache = static_cast<uint8_t*>(AllocateZeroedMemory(size_t(bytes), kSourceName, __LINE__));
    if (!record.memoryCache) {
        LogCacheFailure(record);
        return -1;
    }
    return 0;
}

// Without outlines glyphs are drawn as text into a grey bitmap of one cell.
int CreateTextBitmap(FONT_RECORD& record) {
    record.textBitmap = Platform::CreateGreyBitmap(record.cellSize, record.cellSize, &record.textBitmapPixels);
    record.textBitmapPitch = int(RoundUp(record.cellSize, kRowAlignment));
    return record.textBitmap ? 0 : -1;
}

// ---- Keeping the cache ----------------------------------------------------------------------------

void ClearCache(FONT_RECORD& record) {
    ReleaseCodeMap(record);
    memset(record.entries, 0, sizeof record.entries);
    for (int i = 0; i < record.capacity; ++i) record.entries[i].cellIndex = i;
    record.entries[record.capacity].cellIndex = -1;
    record.nextEntry = 0;
}

int RestoreCache(FONT_RECORD& record) {
    if (!record.graphicLost) return 0;
    // What is left of the old cache (the edge half outlives the whole).
    DeleteCacheGraphics(record);
    record.graphicLost = 0;
    int cache = MakeEmptyGraphic(CacheGraphicSettings(record), CacheImageWidth(record), record.textureHeight);
    int edge = -1;
    if (cache != -1 && HasEdge(record)) {
        edge = DeriveGraphic(record.textureWidth, 0, record.textureWidth, record.textureHeight, cache);
        if (edge == -1) DeleteHandle(cache);
    }
    if (cache == -1 || (HasEdge(record) && edge == -1)) {
        // Tried again at the next drawing.
        record.graphicLost = 1;
        return -1;
    }
    record.cacheGraphic = cache;
    record.edgeGraphic = edge;
    SetGraphicDeleteNotice(cache, &record.graphicLost);
    ClearCache(record);
    return 0;
}

// ---- Rendering glyphs ------------------------------------------------------------------------------------

// A glyph as coverage levels 0 (none) to topLevel (full), one byte a pixel.
struct GLYPH_SHAPE {
    int xOffset, yOffset, width, height, advance;
    const uint8_t* coverage;
    int pitch;
    int topLevel;
};

// Buffers grown as glyphs need them during one rendering pass.
struct GLYPH_BUFFERS {
    uint8_t* outline = nullptr;
    size_t outlineSize = 0;
    uint8_t* coverage = nullptr;
    size_t coverageSize = 0;
    ~GLYPH_BUFFERS() {
        FreeMemory(outline);
        FreeMemory(coverage);
    }
};

uint8_t* GrowBuffer(uint8_t*& buffer, size_t& size, size_t wanted, const char* failure) {
    if (wanted <= size) return buffer;
    FreeMemory(buffer);
    buffer = static_cast<uint8_t*>(AllocateMemory(wanted, kSourceName, __LINE__));
    if (!buffer) ExitWithFatalError(failure);
    size = wanted;
    return buffer;
}

struct RENDER_PASS {
    FONT_RECORD& record;
    Platform::DrawingContext* context;
    Platform::TextMetrics metrics;
    GLYPH_BUFFERS buffers;
};

// The levels glyphs are kept in.
int TopLevelOf(const FONT_RECORD& record) {
    if (!IsAntialiased(record)) return kTopLevelPlain;
    return record.textureCache && record.textureDepth == 32 ? kTopLevel65 : kTopLevel17;
}

GlyphFormat OutlineFormatOf(const FONT_RECORD& record) {
    if (record.supersampling > 1 || !IsAntialiased(record)) return GlyphFormat::Bitmap;
    return TopLevelOf(record) == kTopLevel65 ? GlyphFormat::Grey65 : GlyphFormat::Grey17;
}

int FloorDivide(int value, int divisor) { return value / divisor - (value % divisor < 0 ? 1 : 0); }

// Set bits of each m x m block of the 1-bit outline; blocks start at the
// top of the line, `phase` rows above the outline's first row.
void ReduceOutline(const uint8_t* bits, int pitch, const Platform::GlyphMetrics& metrics, int m, int phase,
                   GLYPH_SHAPE& shape, uint8_t* coverage) {
    int sourceWidth = int(metrics.blackBoxWidth);
    memset(coverage, 0, size_t(shape.width) * size_t(shape.height));
    for (int y = 0; y < int(metrics.blackBoxHeight); ++y) {
        const uint8_t* row = bits + size_t(y) * size_t(pitch);
        uint8_t* out = coverage + size_t((y + phase) / m) * size_t(shape.width);
        for (int x = 0; x < shape.width; ++x) {
            int firstBit = x * m, count = std::min(m, sourceWidth - firstBit);
            auto mask = uint8_t(((1 << count) - 1) << (8 - firstBit % 8 - count));
            out[x] = uint8_t(out[x] + __builtin_popcount(unsigned(row[firstBit / 8] & mask)));
        }
    }
    // 4 x 4 blocks count 0-16, 8 x 8 blocks 0-64.
    int counted = m * m;
    if (counted == shape.topLevel) return;
    for (size_t i = 0, n = size_t(shape.width) * size_t(shape.height); i < n; ++i)
        coverage[i] = uint8_t(counted < shape.topLevel ? coverage[i] * 4 : coverage[i] / 4);
}

void UnpackBits(const uint8_t* bits, int pitch, GLYPH_SHAPE& shape, uint8_t* coverage) {
    for (int y = 0; y < shape.height; ++y)
        for (int x = 0; x < shape.width; ++x)
            coverage[y * shape.width + x] = bits[y * pitch + x / 8] >> (7 - x % 8) & 1;
}

// U+FFFD, in a face that has no glyph for it, draws as "?".
char32_t DrawnCharacter(RENDER_PASS& pass, char32_t character) {
    if (character != kReplacementCharacter) return character;
    Platform::GlyphMetrics metrics;
    bool inFace = Platform::GetCharacterOutline(pass.context, character, GlyphFormat::Bitmap, &metrics, 0, nullptr,
                                                &Platform::kIdentityGlyphMatrix) != Platform::kGlyphOutlineError;
    return inFace ? character : U'?';
}

// Steps of the outline: its size and metrics, then (unless it is a space
// or the type renders no bitmaps) its bitmap, reduced for supersampling.
bool ShapeFromOutline(RENDER_PASS& pass, char32_t character, GLYPH_SHAPE* shape) {
    const FONT_RECORD& record = pass.record;
    GlyphFormat format = OutlineFormatOf(record);
    Platform::GlyphMetrics metrics;
    uint32_t size = Platform::GetCharacterOutline(pass.context, character, format, &metrics, 0, nullptr,
                                                  &Platform::kIdentityGlyphMatrix);
    if (size == Platform::kGlyphOutlineError) {
        AddLogText("GetGlyphOutline 関数が失敗しました\n");
        return false;
    }
    int m = record.supersampling;
    shape->topLevel = TopLevelOf(record);
    if (IsSpaceCharacter(character)) {
        *shape = {0, 0, 0, 0, (metrics.cellIncrementX + m / 2) / m, nullptr, 0, shape->topLevel};
        return true;
    }
    int fromTop = pass.metrics.ascent - metrics.originY;
    int phase = fromTop - FloorDivide(fromTop, m) * m;
    shape->xOffset = (metrics.originX + m / 4) / m;
    shape->yOffset = FloorDivide(fromTop, m);
    shape->width = (int(metrics.blackBoxWidth) + m - 1) / m;
    shape->height = (int(metrics.blackBoxHeight) + phase + m - 1) / m;
    shape->advance = (metrics.cellIncrementX + m / 4) / m;
    shape->coverage = nullptr;
    shape->pitch = shape->width;
    if (!IsKnownFontType(record.request.fontType) || size == 0 || shape->width == 0 || shape->height == 0) return true;

    GLYPH_BUFFERS& buffers = pass.buffers;
    uint8_t* outline = GrowBuffer(buffers.outline, buffers.outlineSize, size,
                                  "アンチエイリアス文字取得用バッファの確保に失敗しました");
    memset(outline, 0, size);
    if (Platform::GetCharacterOutline(pass.context, character, format, &metrics, size, outline,
                                      &Platform::kIdentityGlyphMatrix) == Platform::kGlyphOutlineError) {
        AddLogText("GetGlyphOutline 関数が失敗しました\n");
        return false;
    }
    int pitch = int(size / metrics.blackBoxHeight);
    if (format != GlyphFormat::Bitmap) {
        shape->coverage = outline;
        shape->pitch = pitch;
        return true;
    }
    uint8_t* coverage = GrowBuffer(buffers.coverage, buffers.coverageSize,
                                   size_t(shape->width) * size_t(shape->height),
                                   "文字イメージリサンプリング用バッファの確保に失敗しました");
    if (m > 1)
        ReduceOutline(outline, pitch, metrics, m, phase, *shape, coverage);
    else
        UnpackBits(outline, pitch, *shape, coverage);
    shape->coverage = coverage;
    return true;
}

// Without outlines: the character drawn as text, every lit pixel set.
bool ShapeFromText(RENDER_PASS& pass, char32_t character, GLYPH_SHAPE* shape) {
    FONT_RECORD& record = pass.record;
    std::string utf8, text;
    if (character >= kCharacterLimit) return false;
    Platform::AppendUtf8(character, &utf8);
    if (!Platform::Utf8ToNarrow(utf8, &text)) return false;
    int length = int(text.size());
    Platform::TextExtent extent{};
    if (!Platform::GetTextExtent(pass.context, text.c_str(), length, &extent) ||
        !Platform::DrawText(pass.context, 0, 0, text.c_str(), length))
        return false;
    int width = std::clamp(extent.width, 0, record.cellSize), height = std::clamp(extent.height, 0, record.cellSize);
    uint8_t* coverage = GrowBuffer(pass.buffers.coverage, pass.buffers.coverageSize,
                                   std::max<size_t>(1, size_t(width) * size_t(height)),
                                   "文字イメージリサンプリング用バッファの確保に失敗しました");
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            coverage[y * width + x] = record.textBitmapPixels[y * record.textBitmapPitch + x] != 0;
    *shape = {0, 0, width, height, extent.width, coverage, width, 1};
    return true;
}

// Masks of edge sizes 2, 3 and 4, rows top to bottom; the centre is the
// glyph pixel.
constexpr const char* kEdgeMask2[] = {".###.", "#####", "#####", "#####", ".###."};
constexpr const char* kEdgeMask3[] = {"...#...", ".#####.", ".#####.", "#######", ".#####.", ".#####.", "...#..."};
constexpr const char* kEdgeMask4[] = {"..#####..", ".#######.", "#########", "#########", "#########",
                                      "#########", "#########", ".#######.", "..#####.."};

bool EdgeMaskCovers(int edgeSize, int dx, int dy) {
    const char* const* masks[] = {kEdgeMask2, kEdgeMask3, kEdgeMask4};
    if (edgeSize < 2 || edgeSize > 4) return true;
    return masks[edgeSize - 2][dy + edgeSize][dx + edgeSize] == '#';
}

// Where a glyph's pixels go: a pixel writer over the cell, glyph pixel
// (0, 0) at (originX, originY).
struct CELL_WRITER {
    virtual ~CELL_WRITER() = default;
    virtual void WriteGlyphPixel(int x, int y, int level) = 0;
    virtual void WriteEdgePixel(int x, int y) = 0;
};

// Every glyph pixel marks the mask around it; glyph pixels themselves are
// written after, so that the edge never covers the glyph.
void WriteGlyph(const GLYPH_SHAPE& shape, int edgeSize, bool edge, CELL_WRITER& writer) {
    auto level = [&](int x, int y) { return int(shape.coverage[y * shape.pitch + x]); };
    if (edge) {
        for (int y = 0; y < shape.height; ++y)
            for (int x = 0; x < shape.width; ++x) {
                if (level(x, y) == 0) continue;
                for (int dy = -edgeSize; dy <= edgeSize; ++dy)
                    for (int dx = -edgeSize; dx <= edgeSize; ++dx)
                        if (EdgeMaskCovers(edgeSize, dx, dy)) writer.WriteEdgePixel(x + dx, y + dy);
            }
    }
    for (int y = 0; y < shape.height; ++y)
        for (int x = 0; x < shape.width; ++x)
            if (level(x, y) != 0) writer.WriteGlyphPixel(x, y, level(x, y));
}

// Texture cache: glyph pixels white with alpha in the left half, edge
// pixels opaque white in the right half, transparent where the other is.
struct STAGING_WRITER final : CELL_WRITER {
    PIXEL_IMAGE& image;
    int originX, originY, edgeOffset;
    int topLevel;
    bool edge;
    uint32_t white;
    uint32_t alphaMask;
    int alphaShift, alphaWidth;

    STAGING_WRITER(FONT_RECORD& record, int cellX, int cellY)
        : image(record.staging),
          originX(cellX + kCellMargin + record.edgeSize),
          originY(cellY + kCellMargin + record.edgeSize),
          edgeOffset(record.textureWidth),
          topLevel(TopLevelOf(record)),
          edge(HasEdge(record)) {
        const PIXEL_FORMAT& format = image.format;
        white = format.redMask | format.greenMask | format.blueMask;
        alphaMask = format.alphaMask;
        alphaShift = format.alphaShift;
        alphaWidth = format.alphaWidth;
    }
    void Write(int x, int y, uint32_t code) {
        uint8_t* at = image.pixels + size_t(y) * size_t(image.pitch) + size_t(x) * image.format.bytesPerPixel;
        if (image.format.bytesPerPixel == 4)
            memcpy(at, &code, 4);
        else
            memcpy(at, &code, 2);
    }
    // 17 levels: 16 is alpha 15, 1-15 alpha level - 1; 65 levels: alpha
    // (level - 1) x 4.
    uint32_t Alpha(int level) const {
        if (topLevel == kTopLevelPlain) return alphaMask >> alphaShift;
        if (topLevel == kTopLevel17) return uint32_t(level == kTopLevel17 ? kTopLevel17 - 1 : level - 1);
        return uint32_t(level - 1) * kAlphaStep65;
    }
    void WriteGlyphPixel(int x, int y, int level) override {
        Write(originX + x, originY + y, white | Alpha(level) << alphaShift);
        if (edge) Write(originX + x + edgeOffset, originY + y, 0);
    }
    void WriteEdgePixel(int x, int y) override {
        Write(originX + x + edgeOffset, originY + y, white | alphaMask);
    }
};

// Memory cache: 1-bit rows for plain fonts; bytes of coverage 0-15 (level
// - 1 of 17) or the edge mark for the others.
struct MEMORY_WRITER final : CELL_WRITER {
    uint8_t* cell;
    int pitch, bits, origin, topLevel;

    MEMORY_WRITER(FONT_RECORD& record, int cellY)
        : cell(record.memoryCache + size_t(cellY) * size_t(record.memoryCachePitch)),
          pitch(record.memoryCachePitch),
          bits(record.memoryCacheBits),
          origin(record.edgeSize),
          topLevel(TopLevelOf(record)) {}
    void WriteGlyphPixel(int x, int y, int level) override {
        uint8_t* row = cell + size_t(origin + y) * size_t(pitch);
        if (bits == 1) {
            row[(origin + x) / 8] |= uint8_t(0x80 >> (origin + x) % 8);
            return;
        }
        int level17 = topLevel == kTopLevelPlain ? kTopLevel17 : level;
        row[origin + x] = uint8_t(level17 - 1);
    }
    void WriteEdgePixel(int x, int y) override {
        cell[size_t(origin + y) * size_t(pitch) + size_t(origin + x)] = kMemoryEdgeMark;
    }
};

void ClearCell(FONT_RECORD& record, int cellX, int cellY) {
    int cell = record.cellSize;
    if (!record.textureCache) {
        memset(record.memoryCache + size_t(cellY) * size_t(record.memoryCachePitch), 0,
               size_t(cell) * size_t(record.memoryCachePitch));
        return;
    }
    if (HasEdge(record)) {
        FillImageRect(&record.staging, cellX, cellY, cell, cell, 0, 0, 0, 0);
        FillImageRect(&record.staging, cellX + record.textureWidth, cellY, cell, cell, 0, 0, 0, 0);
    } else {
        FillImageRect(&record.staging, cellX, cellY, cell, cell, 255, 255, 255, 0);
    }
}

void UploadCell(FONT_RECORD& record, int cellX, int cellY) {
    int cell = record.cellSize;
    TransferImageRectToGraphic(&record.staging, nullptr, {cellX, cellY, cellX + cell, cellY + cell}, cellX, cellY,
                               record.cacheGraphic);
    if (!HasEdge(record)) return;
    int rightX = cellX + record.textureWidth;
    TransferImageRectToGraphic(&record.staging, nullptr, {rightX, cellY, rightX + cell, cellY + cell}, rightX, cellY,
                               record.cacheGraphic);
}

// A black box larger than the cell is cut to it: the glyph starts one
// pixel in (texture cache) and its edge must stay inside.
void ClipToCell(const FONT_RECORD& record, GLYPH_SHAPE& shape) {
    int room = record.cellSize - 2 * record.edgeSize - (record.textureCache ? kCellMargin : 0);
    shape.width = std::clamp(shape.width, 0, std::max(room, 0));
    shape.height = std::clamp(shape.height, 0, std::max(room, 0));
}

void Evict(GLYPH_CACHE_ENTRY& entry) {
    entry.codeMapEntry->cached = 0;
    entry.codeMapEntry->entry = nullptr;
    entry.inUse = 0;
}

GLYPH_CACHE_ENTRY* RenderGlyph(RENDER_PASS& pass, char32_t character) {
    FONT_RECORD& record = pass.record;
    CODE_MAP_ENTRY* map = CodeMapEntryFor(record, character);
    if (!map && character < kCharacterLimit) return nullptr;  // no memory for its page
    GLYPH_CACHE_ENTRY& entry = record.entries[record.nextEntry];
    if (entry.inUse) {
        // Drawing collected so far may show the glyph this cell holds: it is
        // sent to the device before the cell changes under it.
        if (record.textureCache) FlushVertexBatch();
        Evict(entry);
    }
    int cellX = entry.cellIndex / record.rows * record.cellSize;
    int cellY = entry.cellIndex % record.rows * record.cellSize;
    ClearCell(record, cellX, cellY);

    GLYPH_SHAPE shape{};
    char32_t drawn = DrawnCharacter(pass, character);
    bool shaped = record.outlineUnavailable ? ShapeFromText(pass, drawn, &shape) : ShapeFromOutline(pass, drawn, &shape);
    if (!shaped || !map) return nullptr;
    ClipToCell(record, shape);
    if (shape.coverage) {
        if (record.textureCache) {
            STAGING_WRITER writer(record, cellX, cellY);
            WriteGlyph(shape, record.edgeSize, HasEdge(record), writer);
        } else {
            MEMORY_WRITER writer(record, cellY);
            WriteGlyph(shape, record.edgeSize, HasEdge(record), writer);
        }
    }
    if (record.textureCache) UploadCell(record, cellX, cellY);

    int edge = 2 * record.edgeSize;
    entry.xOffset = int16_t(shape.xOffset);
    entry.yOffset = int16_t(shape.yOffset);
    entry.advance = uint16_t(shape.advance + edge);
    entry.width = uint16_t(shape.width + edge);
    entry.height = uint16_t(shape.height + edge);
    entry.inUse = 1;
    entry.codeMapEntry = map;
    map->cached = 1;
    map->entry = &entry;
    record.nextEntry = record.nextEntry + 1 == record.capacity ? 0 : record.nextEntry + 1;
    return &entry;
}

}  // namespace

// ---- What the font module makes and releases ----------------------------------------------------

Platform::DrawingContext* ContextWithFont(Platform::Font* font) {
    Platform::DrawingContext* context = Platform::CreateMemoryContext();
    if (context && Platform::SelectFont(context, font)) return context;
    Platform::DeleteMemoryContext(context);
    return nullptr;
}

int CreateGlyphCache(FONT_RECORD& record, const Platform::TextMetrics& metrics) {
    if (!SizeCells(record, metrics)) {
        LogCacheFailure(record);
        return -1;
    }
    if (record.textureCache) {
        // On the device glyphs are drawn from the cache texture only: a font
        // without one could draw nothing.
        SizeTextureCache(record);
        record.graphicLost = 1;
        if (RestoreCache(record) == -1) {
            LogCacheFailure(record);
            return -1;
        }
    }
    if (record.textureCache ? CreateStagingImage(record) == -1 : CreateMemoryCache(record) == -1) return -1;
    if (record.outlineUnavailable && CreateTextBitmap(record) == -1) return -1;
    ClearCache(record);
    return 0;
}

void ReleaseGlyphCache(FONT_RECORD& record) {
    ReleaseCodeMap(record);
    FreeMemory(record.memoryCache);
    record.memoryCache = nullptr;
    DeleteCacheGraphics(record);
    DiscardImage(&record.staging);
    Platform::DeleteGreyBitmap(record.textBitmap);
    record.textBitmap = nullptr;
}

// ---- Characters and caches ------------------------------------------------------------------------

bool IsLeadByteOfCharacterSet(int characterSetIndex, uint8_t byte) {
    if (characterSetIndex >= 2) return byte >= 0x80;
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool IsSpaceCharacter(char32_t character) { return character == kSpace || character == kIdeographicSpace; }

const CODE_MAP_ENTRY* FindCodeMapEntry(const FONT_RECORD& record, char32_t character) {
    if (character >= kCharacterLimit) return nullptr;
    const CODE_MAP_PAGE* page = record.codeMap[character / kCodeMapPageSize];
    return page ? &page->entries[character % kCodeMapPageSize] : nullptr;
}

const GLYPH_CACHE_ENTRY* FindCachedGlyph(const FONT_RECORD& record, char32_t character) {
    const CODE_MAP_ENTRY* map = FindCodeMapEntry(record, character);
    return map && map->cached == 1 ? map->entry : nullptr;
}

int PrepareGlyphs(const char* text, int limit, int font, char32_t* characters, int* count) {
    FONT_RECORD* record = FindFont(font);
    if (!record || !text) return -1;
    size_t length = strlen(text);
    if (limit >= 0 && size_t(limit) < length) length = size_t(limit);
    char32_t batch[kGlyphCapacityLimit];
    int characterCount = 0, batchCount = 0;
    for (size_t at = 0; at < length;) {
        char32_t character = TakeCharacter(text, length, &at, record->characterSetIndex);
        characters[characterCount++] = character;
        if (batchCount == record->capacity) continue;
        if (CODE_MAP_ENTRY* map = CodeMapEntryFor(*record, character)) {
            if (map->cached != 0) continue;
            map->cached = kListedForRendering;
        } else if (std::find(batch, batch + batchCount, character) != batch + batchCount) {
            continue;
        }
        batch[batchCount++] = character;
    }
    for (int i = 0; i < batchCount; ++i)
        if (CODE_MAP_ENTRY* map = CodeMapEntryFor(*record, batch[i])) map->cached = 0;
    if (batchCount > 0) RenderGlyphs(record->handle, batchCount, batch);
    if (count) *count = characterCount;
    return characterCount;
}

GLYPH_CACHE_ENTRY* RenderGlyphs(int font, int count, const char32_t* characters) {
    FONT_RECORD* record = FindFont(font);
    if (!record) return nullptr;
    RENDER_PASS pass{*record, ContextWithFont(record->font), {}, {}};
    if (!pass.context || (record->outlineUnavailable && !Platform::SelectGreyBitmap(pass.context, record->textBitmap)))
        ExitWithFatalError("テキストキャッシュサーフェスのＤＣの取得に失敗しました");
    Platform::GetTextMetrics(pass.context, &pass.metrics);
    if (record->outlineUnavailable) Platform::SetTextLevels(pass.context, 255, 0, true);
    GLYPH_CACHE_ENTRY* last = nullptr;
    for (int i = 0; i < count; ++i)
        if (GLYPH_CACHE_ENTRY* entry = RenderGlyph(pass, characters[i])) last = entry;
    Platform::DeleteMemoryContext(pass.context);
    return last;
}

int ClearGlyphCache(int font) {
    FONT_RECORD* record = FindFont(font);
    if (!record) return -1;
    ClearCache(*record);
    return 0;
}

int RestoreGlyphCache(int font) {
    FONT_RECORD* record = FindFont(font);
    return record ? RestoreCache(*record) : -1;
}

}  // namespace Velkor
