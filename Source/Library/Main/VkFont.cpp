// Font handles and their glyph caches. A font is one platform font at one
// size and style; its glyphs are rendered on first use into square cells
// of a cache (a texture with a device, a strip of memory without one) that
// are reused in ring order, oldest first, once all are taken.
#include "Library/Main/VkFont.h"

#include <algorithm>
#include <cstring>

#include "Library/Main/VkGraphic.h"
#include "Library/Main/VkGraphicsDevice.h"
#include "Library/Main/VkImageLoad.h"
#include "Library/Main/VkLibraryState.h"
#include "Library/Main/VkLog.h"
#include "Library/Main/VkMemory.h"
#include "Library/Main/VkScreenSettings.h"
#include "Library/Main/Windows/VkWindow.h"

namespace Velkor {
namespace {

using Platform::GlyphFormat;

constexpr char kSourceName[] = "Source\\Library\\Main\\VkFont";
constexpr char kDefaultFaceName[] = "ＭＳ ゴシック";
constexpr int kMostFontHandles = 40;

// Load settings every font takes: a texture cache with a device, 32-bit
// textures for antialiased fonts, an automatic cache size and a staging
// image cleared to white.
constexpr int kCacheTextureSide = 512;
constexpr int kFewestCachedGlyphs = 10;
constexpr int kMemoryCacheBytes = 0x50000;
constexpr int kFewestMemoryCachedGlyphs = 20;
constexpr uint32_t kGlyphCacheTransparentColour = 0xFF00FF;

constexpr uint32_t kSpace = 0x20;
constexpr uint32_t kFullWidthSpace = 0x8140;

// Settings of the default font; -1 (or an empty face) takes the default.
struct DEFAULT_FONT_SETTINGS {
    char faceName[kFontFaceNameSize] = {};
    int size = -1, thickness = -1, fontType = -1, characterSetIndex = -1, edgeSize = -1, italic = -1;
    int spacing = 0;
};

struct FONT_SYSTEM {
    bool started = false;
    int defaultFont = -1;  // watched: -1 once the font is deleted
    DEFAULT_FONT_SETTINGS settings;
    uint8_t bitCounts[256] = {};
};
FONT_SYSTEM fontSystem;

// ---- Parameters -----------------------------------------------------------------------------------

constexpr bool IsKnownFontType(int type) {
    return type == 0 || type == 1 || type == 2 || type == 3 || type == 18 || type == 19 || type == 34 ||
           type == 35;
}

constexpr int SupersamplingOf(int type) {
    return type & kFontSupersample8Bit ? 8 : type & kFontSupersample4Bit ? 4 : 1;
}

int LibraryCharacterSetIndex() {
    switch (QueryCharacterSet()) {
        case CharacterSet::SimplifiedChinese: return 4;
        case CharacterSet::Korean: return 2;
        case CharacterSet::TraditionalChinese: return 3;
        case CharacterSet::Japanese: break;
    }
    return 1;
}

Platform::FontCharset PlatformCharset(int characterSetIndex) {
    constexpr Platform::FontCharset kCharsets[] = {
        Platform::FontCharset::Default, Platform::FontCharset::ShiftJis, Platform::FontCharset::Hangul,
        Platform::FontCharset::ChineseBig5, Platform::FontCharset::Gb2312};
    return kCharsets[characterSetIndex];
}

FONT_PARAMETERS ResolveParameters(const char* faceName, int size, int thickness, int fontType, int characterSetIndex,
                                  int edgeSize, int italic) {
    FONT_PARAMETERS parameters{};
    if (faceName && strlen(faceName) < sizeof parameters.faceName) strcpy(parameters.faceName, faceName);
    parameters.size = size == -1 ? 16 : size;
    parameters.thickness = thickness == -1 ? 6 : thickness;
    parameters.fontType = fontType == -1 ? 0 : fontType;
    parameters.characterSetIndex = characterSetIndex == -1 ? LibraryCharacterSetIndex() : characterSetIndex;
    // An index outside the table has no character set of its own.
    if (parameters.characterSetIndex < 0 || parameters.characterSetIndex > 4) parameters.characterSetIndex = 0;
    parameters.edgeSize = edgeSize < 0 ? 1 : edgeSize;
    parameters.italic = italic == -1 ? 0 : italic;
    if (parameters.edgeSize > 1) parameters.fontType |= kFontEdgeBit;
    return parameters;
}

bool SameParameters(const FONT_PARAMETERS& a, const FONT_PARAMETERS& b) {
    return strcmp(a.faceName, b.faceName) == 0 && a.size == b.size && a.thickness == b.thickness &&
           a.fontType == b.fontType && a.characterSetIndex == b.characterSetIndex && a.edgeSize == b.edgeSize &&
           a.italic == b.italic;
}

struct FAMILY_SEARCH {
    const char* name;
    bool found;
};

bool IsInstalledFamily(const char* faceName, int characterSetIndex) {
    FAMILY_SEARCH search{faceName, false};
    Platform::EnumerateFontFamilies(
        PlatformCharset(characterSetIndex),
        [](const char* family, void* context) {
            auto* wanted = static_cast<FAMILY_SEARCH*>(context);
            wanted->found = strcmp(family, wanted->name) == 0;
            return !wanted->found;
        },
        &search);
    return search.found;
}

// The character set a font is made with: a named face the set has no face
// of falls back to the default set.
int CharacterSetForFace(const FONT_PARAMETERS& parameters, int givenIndex) {
    if (givenIndex != -1 || parameters.faceName[0] == '\0') return parameters.characterSetIndex;
    return IsInstalledFamily(parameters.faceName, parameters.characterSetIndex) ? parameters.characterSetIndex : 0;
}

// ---- Platform fonts ---------------------------------------------------------------------------------

Platform::Font* CreatePlatformFont(const char* faceName, int height, const FONT_PARAMETERS& parameters,
                                   int characterSetIndex) {
    Platform::FontRequest request;
    request.height = height;
    request.weight = std::clamp(parameters.thickness, 0, 10) * 100;
    request.italic = parameters.italic != 0;
    request.charset = PlatformCharset(characterSetIndex);
    request.quality = Platform::FontQuality::NonAntialiased;
    request.pitch = Platform::FontPitch::Fixed;
    request.faceName = faceName;
    return Platform::CreateFont(request);
}

// A named face in its character set, the default set, then Shift-JIS; the
// default face in the font's set, the default set, then no face at all.
Platform::Font* CreateFontWithRetries(const FONT_PARAMETERS& parameters, int characterSetIndex, int height) {
    const char* face = parameters.faceName;
    if (face[0] != '\0') {
        for (int index : {characterSetIndex, 0, 1})
            if (Platform::Font* font = CreatePlatformFont(face, height, parameters, index)) return font;
        AddLogText("指定のフォントの作成に失敗しました\n");
        return nullptr;
    }
    if (Platform::Font* font = CreatePlatformFont(kDefaultFaceName, height, parameters, characterSetIndex)) return font;
    if (Platform::Font* font = CreatePlatformFont(kDefaultFaceName, height, parameters, 0)) return font;
    if (Platform::Font* font = CreatePlatformFont(nullptr, height, parameters, 0)) return font;
    AddLogText("フォントの作成に失敗しました\n");
    return nullptr;
}

// A memory context holding the font; null when it cannot be made.
Platform::DrawingContext* ContextWithFont(Platform::Font* font) {
    Platform::DrawingContext* context = Platform::CreateMemoryContext();
    if (context && Platform::SelectFont(context, font)) return context;
    Platform::DeleteMemoryContext(context);
    return nullptr;
}

struct MADE_FONT {
    Platform::Font* font;
    Platform::TextMetrics metrics;
    bool outlineAvailable;
};

bool ProbeFont(Platform::Font* font, MADE_FONT* made) {
    Platform::DrawingContext* context = ContextWithFont(font);
    if (!context || !Platform::GetTextMetrics(context, &made->metrics)) {
        Platform::DeleteMemoryContext(context);
        AddLogText("ＤＣの取得に失敗しました\n");
        return false;
    }
    Platform::GlyphMetrics metrics;
    made->outlineAvailable = Platform::GetGlyphOutline(context, kSpace, GlyphFormat::Bitmap, &metrics, 0, nullptr,
                                                       &Platform::kIdentityGlyphMatrix) != Platform::kGlyphOutlineError;
    Platform::DeleteMemoryContext(context);
    made->font = font;
    return true;
}

// The font at the requested height, made once more a little taller when
// the face has leading, so that the characters themselves get the height.
bool MakePlatformFont(FONT_RECORD& record, int characterSetIndex, int height, MADE_FONT* made) {
    Platform::Font* font = CreateFontWithRetries(record.request, characterSetIndex, height);
    if (!font) return false;
    if (!ProbeFont(font, made)) {
        Platform::DeleteFont(font);
        return false;
    }
    record.extraHeight = 0;
    Platform::TextMetrics first = made->metrics;
    int leading = first.internalLeading + first.externalLeading;
    // Leading of the whole height or more leaves nothing to correct.
    if (leading < 1 || leading >= first.height) return true;
    float corrected = float(height) / (1.0f - float(leading) / float(first.height));
    int extra = int(corrected) - height;
    Platform::DeleteFont(font);
    font = CreateFontWithRetries(record.request, characterSetIndex, height + extra);
    if (!font) return false;
    if (!ProbeFont(font, made)) {
        Platform::DeleteFont(font);
        return false;
    }
    record.extraHeight = (made->metrics.height - first.height) / record.supersampling;
    return true;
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
    int64_t width = RoundUp(metrics.maxCharWidth / m + 4 + edge, 8);
    int64_t height = RoundUp(metrics.height / m + 1 + edge, 2);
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

bool IsAntialiased(const FONT_RECORD& record) { return (record.renderingType & kFontAntialiasBit) != 0; }
bool HasEdge(const FONT_RECORD& record) { return (record.renderingType & kFontEdgeBit) != 0; }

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
    record.memoryCacheBits = record.renderingType == 0 ? 1 : 8;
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
    record.textBitmapPitch = int(RoundUp(record.cellSize, 4));
    return record.textBitmap ? 0 : -1;
}

// ---- Creation ---------------------------------------------------------------------------------------------

// The font's type as glyphs are rendered: a type without bitmaps sizes as
// plain, and without outlines antialiased types fall back to their plain
// forms before the cache takes a format for them.
int RenderingTypeOf(int fontType, bool outlineAvailable) {
    if (!IsKnownFontType(fontType)) return 0;
    if (outlineAvailable) return fontType;
    return fontType & kFontEdgeBit;
}

// Beyond the platform's largest height it is refused like any other height
// too large.
int ScaledHeight(int size, int supersampling) {
    int64_t height = int64_t(size) * supersampling;
    return int(std::clamp<int64_t>(height, -Platform::kFontHeightMax - 1, Platform::kFontHeightMax + 1));
}

int BuildFont(int handle, const FONT_PARAMETERS& request, int characterSetIndex) {
    auto* record = FindValidRecord<FONT_RECORD>(handle, kFontHandle);
    if (!record) return -1;
    record->request = request;
    record->characterSetIndex = characterSetIndex;
    record->renderingType = RenderingTypeOf(request.fontType, true);
    record->supersampling = SupersamplingOf(record->renderingType);
    MADE_FONT made{};
    if (!MakePlatformFont(*record, characterSetIndex, ScaledHeight(request.size, record->supersampling), &made))
        return -1;
    if (!made.outlineAvailable && record->supersampling > 1) {
        // Glyphs drawn as text are not reduced: the font is wanted at its size.
        Platform::DeleteFont(made.font);
        record->supersampling = 1;
        if (!MakePlatformFont(*record, characterSetIndex, request.size, &made)) return -1;
    }
    record->font = made.font;
    record->outlineUnavailable = !made.outlineAvailable;
    record->renderingType = RenderingTypeOf(request.fontType, made.outlineAvailable);
    record->edgeSize = HasEdge(*record) ? request.edgeSize : 0;
    record->textureCache = IsHardwareDrawing() ? 1 : 0;
    record->textureDepth = record->textureCache && IsAntialiased(*record) ? 32 : 16;
    if (!SizeCells(*record, made.metrics)) {
        LogCacheFailure(*record);
        return -1;
    }
    if (record->textureCache) {
        // On the device glyphs are drawn from the cache texture only: a font
        // without one could draw nothing.
        SizeTextureCache(*record);
        record->graphicLost = 1;
        if (RestoreGlyphCache(handle) == -1) {
            LogCacheFailure(*record);
            return -1;
        }
    }
    if (record->textureCache ? CreateStagingImage(*record) == -1 : CreateMemoryCache(*record) == -1) return -1;
    if (record->outlineUnavailable && CreateTextBitmap(*record) == -1) return -1;
    ClearGlyphCache(handle);
    record->deletionFlag = nullptr;
    return 0;
}

int CreateFontFromParameters(const FONT_PARAMETERS& request, int characterSetIndex, int wantedHandle) {
    if (!IsMainWindowActive()) WaitWhileInactive();
    int handle = AllocateHandle(kFontHandle, wantedHandle);
    if (handle == -1) return -1;
    if (BuildFont(handle, request, characterSetIndex) != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

int PrepareNewFontRecord(HANDLE_HEADER* header) {
    auto* record = static_cast<FONT_RECORD*>(header);
    record->cacheGraphic = record->edgeGraphic = -1;
    return 0;
}

int ReleaseFontRecord(HANDLE_HEADER* header) {
    auto* record = static_cast<FONT_RECORD*>(header);
    Platform::DeleteFont(record->font);
    FreeMemory(record->memoryCache);
    DeleteCacheGraphics(*record);
    DiscardImage(&record->staging);
    Platform::DeleteGreyBitmap(record->textBitmap);
    if (record->deletionFlag) *record->deletionFlag = 1;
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

uint32_t GlyphCode(uint8_t first, uint8_t second) { return second ? uint32_t(first) << 8 | second : first; }
int CodeMapIndex(const uint8_t* character) { return character[0] | character[1] << 8; }

// The levels glyphs are kept in: 65 in a 32-bit texture cache, 17 in other
// antialiased caches, on and off for plain fonts.
int TopLevelOf(const FONT_RECORD& record) {
    if (!IsAntialiased(record)) return 1;
    return record.textureCache && record.textureDepth == 32 ? 64 : 16;
}

GlyphFormat OutlineFormatOf(const FONT_RECORD& record) {
    if (record.supersampling > 1 || !IsAntialiased(record)) return GlyphFormat::Bitmap;
    return TopLevelOf(record) == 64 ? GlyphFormat::Grey65 : GlyphFormat::Grey17;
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
            out[x] = uint8_t(out[x] + fontSystem.bitCounts[row[firstBit / 8] & mask]);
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

bool IsSpace(uint32_t code) { return code == kSpace || code == kFullWidthSpace; }

// Steps of the outline: its size and metrics, then (unless it is a space
// or the type renders no bitmaps) its bitmap, reduced for supersampling.
bool ShapeFromOutline(RENDER_PASS& pass, uint32_t code, GLYPH_SHAPE* shape) {
    const FONT_RECORD& record = pass.record;
    GlyphFormat format = OutlineFormatOf(record);
    Platform::GlyphMetrics metrics;
    uint32_t size = Platform::GetGlyphOutline(pass.context, code, format, &metrics, 0, nullptr,
                                              &Platform::kIdentityGlyphMatrix);
    if (size == Platform::kGlyphOutlineError) {
        AddLogText("GetGlyphOutline 関数が失敗しました\n");
        return false;
    }
    int m = record.supersampling;
    shape->topLevel = TopLevelOf(record);
    if (IsSpace(code)) {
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
    if (Platform::GetGlyphOutline(pass.context, code, format, &metrics, size, outline,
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
bool ShapeFromText(RENDER_PASS& pass, const uint8_t* character, GLYPH_SHAPE* shape) {
    FONT_RECORD& record = pass.record;
    const char text[2] = {char(character[0]), char(character[1])};
    int length = character[1] ? 2 : 1;
    Platform::TextExtent extent{};
    if (!Platform::GetTextExtent(pass.context, text, length, &extent) ||
        !Platform::DrawText(pass.context, 0, 0, text, length))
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
          originX(cellX + 1 + record.edgeSize),
          originY(cellY + 1 + record.edgeSize),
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
        if (topLevel == 1) return alphaMask >> alphaShift;
        if (alphaWidth == 4) return uint32_t(level == 16 ? 15 : level - 1);
        return uint32_t(level - 1) * 4;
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
        int level17 = topLevel == 1 ? 16 : level;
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
    int room = record.cellSize - 2 * record.edgeSize - (record.textureCache ? 1 : 0);
    shape.width = std::clamp(shape.width, 0, std::max(room, 0));
    shape.height = std::clamp(shape.height, 0, std::max(room, 0));
}

void Evict(GLYPH_CACHE_ENTRY& entry) {
    entry.codeMapEntry->cached = 0;
    entry.codeMapEntry->entry = nullptr;
    entry.inUse = 0;
}

GLYPH_CACHE_ENTRY* RenderGlyph(RENDER_PASS& pass, const uint8_t* character) {
    FONT_RECORD& record = pass.record;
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
    uint32_t code = GlyphCode(character[0], character[1]);
    bool shaped = record.outlineUnavailable ? ShapeFromText(pass, character, &shape)
                                            : ShapeFromOutline(pass, code, &shape);
    if (!shaped) return nullptr;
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
    CODE_MAP_ENTRY& map = record.codeMap[CodeMapIndex(character)];
    entry.xOffset = int16_t(shape.xOffset);
    entry.yOffset = int16_t(shape.yOffset);
    entry.advance = uint16_t(shape.advance + edge);
    entry.width = uint16_t(shape.width + edge);
    entry.height = uint16_t(shape.height + edge);
    entry.inUse = 1;
    entry.codeMapEntry = &map;
    map.cached = 1;
    map.entry = &entry;
    record.nextEntry = record.nextEntry + 1 == record.capacity ? 0 : record.nextEntry + 1;
    return &entry;
}

void FillBitCounts() {
    for (int byte = 0; byte < 256; ++byte) fontSystem.bitCounts[byte] = uint8_t(__builtin_popcount(unsigned(byte)));
}

// ---- The default font ---------------------------------------------------------------------------------------

FONT_PARAMETERS DefaultFontParameters() {
    const DEFAULT_FONT_SETTINGS& s = fontSystem.settings;
    return ResolveParameters(s.faceName, s.size, s.thickness, s.fontType, s.characterSetIndex, s.edgeSize, s.italic);
}

// A font from the parameters the default font had, or from the settings.
void MakeDefaultFont(const FONT_PARAMETERS& parameters, int characterSetIndex) {
    int handle = CreateFontFromParameters(parameters, characterSetIndex, -1);
    fontSystem.defaultFont = handle;
    if (handle == -1) return;
    WatchHandleDeletion(handle, &fontSystem.defaultFont);
    FindValidRecord<FONT_RECORD>(handle, kFontHandle)->spacing = fontSystem.settings.spacing;
}

void MakeDefaultFontFromSettings() {
    FONT_PARAMETERS parameters = DefaultFontParameters();
    MakeDefaultFont(parameters, CharacterSetForFace(parameters, fontSystem.settings.characterSetIndex));
}

// Made again under the same value; whoever watches it keeps watching, and
// learns of it only when it cannot be made again.
void RecreateFont(int handle) {
    auto* old = FindValidRecord<FONT_RECORD>(handle, kFontHandle);
    if (!old) return;
    FONT_PARAMETERS request = old->request;
    int characterSetIndex = old->characterSetIndex, spacing = old->spacing;
    int* watch = old->deletionWatch;
    int* flag = old->deletionFlag;
    old->deletionWatch = nullptr;
    old->deletionFlag = nullptr;
    DeleteHandle(handle);
    if (AllocateHandle(kFontHandle, handle) != handle) {
        if (watch) *watch = -1;
        if (flag) *flag = 1;
        return;
    }
    auto* record = FindValidRecord<FONT_RECORD>(handle, kFontHandle);
    record->deletionWatch = watch;
    record->deletionFlag = flag;
    if (BuildFont(handle, request, characterSetIndex) != 0) {
        DeleteHandle(handle);
        return;
    }
    record->spacing = spacing;
}

}  // namespace

// ---- The font system ------------------------------------------------------------------------------------------

int StartFontSystem() {
    if (fontSystem.started) return -1;
    if (RegisterHandleType(kFontHandle, sizeof(FONT_RECORD), kMostFontHandles, PrepareNewFontRecord, ReleaseFontRecord,
                           "フォント") == -1)
        return -1;
    fontSystem.started = true;
    fontSystem.defaultFont = -1;
    FillBitCounts();
    ResetAllFonts(0);
    return 0;
}

int EndFontSystem() {
    if (!fontSystem.started) return 0;
    DeleteAllHandles(kFontHandle, nullptr);
    UnregisterHandleType(kFontHandle);
    fontSystem.started = false;
    fontSystem.defaultFont = -1;
    return 0;
}

int ResetAllFonts(int end) {
    AddLogText("フォントの初期化を行います\n");
    IndentLog();
    auto* previous = FindValidRecord<FONT_RECORD>(fontSystem.defaultFont, kFontHandle);
    bool hadDefaultFont = previous != nullptr;
    FONT_PARAMETERS parameters{};
    int characterSetIndex = 0;
    if (hadDefaultFont) {
        parameters = previous->request;
        characterSetIndex = previous->characterSetIndex;
    }
    DeleteAllHandles(kFontHandle, nullptr);
    if (!end) {
        if (hadDefaultFont)
            MakeDefaultFont(parameters, characterSetIndex);
        else
            MakeDefaultFontFromSettings();
    }
    OutdentLog();
    AddLogText("フォントの初期化は正常に終了しました\n");
    return 0;
}

int RecreateAllFonts() {
    for (int handle = NextHandleInSlotOrder(kFontHandle, -1); handle != -1;
         handle = NextHandleInSlotOrder(kFontHandle, handle))
        RecreateFont(handle);
    return 0;
}

int EnsureDefaultFont() {
    if (!fontSystem.started) return -1;
    auto* current = FindValidRecord<FONT_RECORD>(fontSystem.defaultFont, kFontHandle);
    if (current && SameParameters(current->request, DefaultFontParameters())) return 0;
    if (current) DeleteHandle(fontSystem.defaultFont);
    MakeDefaultFontFromSettings();
    return fontSystem.defaultFont == -1 ? -1 : 0;
}

void RestoreDefaultFontSettings() { fontSystem.settings = DEFAULT_FONT_SETTINGS(); }

KEPT_FONT_SETTINGS KeepDefaultFontSettings() {
    KEPT_FONT_SETTINGS kept{};
    if (!fontSystem.started) return kept;
    FONT_PARAMETERS& p = kept.parameters;
    kept.kept = QueryFontState(kDefaultFont, p.faceName, &p.size, &p.thickness, &p.fontType, &p.characterSetIndex,
                               &p.edgeSize, &p.italic) == 0;
    kept.spacing = QueryFontSpacing(kDefaultFont);
    return kept;
}

void GiveBackDefaultFontSettings(const KEPT_FONT_SETTINGS& kept) {
    if (!kept.kept) return;
    const FONT_PARAMETERS& p = kept.parameters;
    ConfigureDefaultFont(p.faceName, p.size, p.thickness, p.fontType, p.characterSetIndex, p.edgeSize, p.italic);
    SetDefaultFontSpacing(kept.spacing);
}

// ---- Fonts -------------------------------------------------------------------------------------------------------

FONT_RECORD* FindFont(int font) {
    if (font == kDefaultFont) {
        EnsureDefaultFont();
        font = fontSystem.defaultFont;
    }
    return FindValidRecord<FONT_RECORD>(font, kFontHandle);
}

bool IsLeadByteOfCharacterSet(int characterSetIndex, uint8_t byte) {
    if (characterSetIndex >= 2) return byte >= 0x80;
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

int CreateFontToHandle(const char* faceName, int size, int thickness, int fontType, int characterSetIndex,
                       int edgeSize, int italic, int wantedHandle) {
    FONT_PARAMETERS request =
        ResolveParameters(faceName, size, thickness, fontType, characterSetIndex, edgeSize, italic);
    return CreateFontFromParameters(request, CharacterSetForFace(request, characterSetIndex), wantedHandle);
}

int DeleteFont(int font) {
    FONT_RECORD* record = FindFont(font);
    return record ? DeleteHandle(record->handle) : -1;
}

int ConfigureDefaultFont(const char* faceName, int size, int thickness, int fontType, int characterSetIndex,
                         int edgeSize, int italic) {
    DEFAULT_FONT_SETTINGS& s = fontSystem.settings;
    s.faceName[0] = '\0';
    if (faceName && strlen(faceName) < sizeof s.faceName) strcpy(s.faceName, faceName);
    s.size = size;
    s.thickness = thickness;
    s.fontType = fontType;
    s.characterSetIndex = characterSetIndex;
    s.edgeSize = edgeSize;
    s.italic = italic;
    if (fontSystem.started) EnsureDefaultFont();
    return 0;
}

int SetDefaultFontSpacing(int pixels) {
    fontSystem.settings.spacing = pixels;
    if (auto* record = FindValidRecord<FONT_RECORD>(fontSystem.defaultFont, kFontHandle)) record->spacing = pixels;
    return 0;
}

int SetFontSpacing(int pixels, int font) {
    FONT_RECORD* record = FindFont(font);
    if (!record) return -1;
    record->spacing = pixels;
    return 0;
}

int QueryFontSpacing(int font) {
    FONT_RECORD* record = FindFont(font);
    return record ? record->spacing : -1;
}

int QueryFontSize(int font) {
    FONT_RECORD* record = FindFont(font);
    return record ? record->request.size : -1;
}

int QueryFontState(int font, char* faceName, int* size, int* thickness, int* fontType, int* characterSetIndex,
                   int* edgeSize, int* italic) {
    FONT_RECORD* record = FindFont(font);
    if (!record) return -1;
    const FONT_PARAMETERS& request = record->request;
    if (faceName) strcpy(faceName, request.faceName);
    if (size) *size = request.size;
    if (thickness) *thickness = request.thickness;
    if (fontType) *fontType = request.fontType;
    if (characterSetIndex) *characterSetIndex = record->characterSetIndex;
    if (edgeSize) *edgeSize = request.edgeSize;
    if (italic) *italic = request.italic;
    return 0;
}

int WatchFontDeletion(int font, int* flag) {
    FONT_RECORD* record = FindFont(font);
    if (!record) return -1;
    record->deletionFlag = flag;
    if (flag) *flag = 0;
    return 0;
}

int IsFontHandle(int font) { return FindFont(font) ? 1 : 0; }

// ---- The glyph cache ------------------------------------------------------------------------------------------------

int ClearGlyphCache(int font) {
    FONT_RECORD* record = FindFont(font);
    if (!record) return -1;
    memset(record->codeMap, 0, sizeof record->codeMap);
    memset(record->entries, 0, sizeof record->entries);
    for (int i = 0; i < record->capacity; ++i) record->entries[i].cellIndex = i;
    record->entries[record->capacity].cellIndex = -1;
    record->nextEntry = 0;
    return 0;
}

int RestoreGlyphCache(int font) {
    FONT_RECORD* record = FindFont(font);
    if (!record) return -1;
    if (!record->graphicLost) return 0;
    // What is left of the old cache (the edge half outlives the whole).
    DeleteCacheGraphics(*record);
    record->graphicLost = 0;
    int cache = MakeEmptyGraphic(CacheGraphicSettings(*record), CacheImageWidth(*record), record->textureHeight);
    int edge = -1;
    if (cache != -1 && HasEdge(*record)) {
        edge = DeriveGraphic(record->textureWidth, 0, record->textureWidth, record->textureHeight, cache);
        if (edge == -1) DeleteHandle(cache);
    }
    if (cache == -1 || (HasEdge(*record) && edge == -1)) {
        // Tried again at the next drawing.
        record->graphicLost = 1;
        return -1;
    }
    record->cacheGraphic = cache;
    record->edgeGraphic = edge;
    SetGraphicDeleteNotice(cache, &record->graphicLost);
    return ClearGlyphCache(record->handle);
}

int PrepareGlyphs(const char* text, int limit, int font, uint8_t* characters, int* count) {
    FONT_RECORD* record = FindFont(font);
    if (!record || !text) return -1;
    size_t length = strlen(text);
    if (limit >= 0 && size_t(limit) < length) length = size_t(limit);
    uint8_t batch[kGlyphCapacityLimit * kCharacterBytes];
    int characterCount = 0, batchCount = 0;
    for (size_t at = 0; at < length;) {
        uint8_t first = uint8_t(text[at]), second = 0;
        // A lead byte at the end stands alone, as on its terminator.
        bool pair = IsLeadByteOfCharacterSet(record->characterSetIndex, first) && at + 1 < length;
        if (pair) second = uint8_t(text[at + 1]);
        at += pair ? 2 : 1;
        uint8_t* character = characters + characterCount++ * kCharacterBytes;
        character[0] = first;
        character[1] = second;
        character[2] = 0;
        CODE_MAP_ENTRY& map = record->codeMap[CodeMapIndex(character)];
        if (map.cached != 0 || batchCount == record->capacity) continue;
        map.cached = kListedForRendering;
        memcpy(batch + batchCount++ * kCharacterBytes, character, kCharacterBytes);
    }
    for (int i = 0; i < batchCount; ++i) record->codeMap[CodeMapIndex(batch + i * kCharacterBytes)].cached = 0;
    if (batchCount > 0) RenderGlyphs(record->handle, batchCount, batch);
    if (count) *count = characterCount;
    return characterCount;
}

GLYPH_CACHE_ENTRY* RenderGlyphs(int font, int count, const uint8_t* characters) {
    FONT_RECORD* record = FindFont(font);
    if (!record) return nullptr;
    RENDER_PASS pass{*record, ContextWithFont(record->font), {}, {}};
    if (!pass.context || (record->outlineUnavailable && !Platform::SelectGreyBitmap(pass.context, record->textBitmap)))
        ExitWithFatalError("テキストキャッシュサーフェスのＤＣの取得に失敗しました");
    Platform::GetTextMetrics(pass.context, &pass.metrics);
    if (record->outlineUnavailable) Platform::SetTextLevels(pass.context, 255, 0, true);
    GLYPH_CACHE_ENTRY* last = nullptr;
    for (int i = 0; i < count; ++i)
        if (GLYPH_CACHE_ENTRY* entry = RenderGlyph(pass, characters + i * kCharacterBytes)) last = entry;
    Platform::DeleteMemoryContext(pass.context);
    return last;
}

}  // namespace Velkor
