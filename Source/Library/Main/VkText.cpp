// Text drawing: a string split into characters, its new glyphs rendered into
// the font's cache in one batch, and each glyph drawn as a rectangle of the
// cache graphic with the text colour as the draw tint (an edge font's edge
// first, in the edge colour). Without a device the glyphs are copied from
// the memory cache into the software screen. Vertical text is the line
// turned a quarter clockwise: characters top to bottom, each glyph turned.
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkColour.h"
#include "Library/Main/VkDraw.h"
#include "Library/Main/VkDrawTarget.h"
#include "Library/Main/VkFont.h"
#include "Library/Main/VkGraphicsDevice.h"
#include "Library/Main/VkLibraryState.h"
#include "Library/Main/VkLog.h"
#include "Library/Main/VkMemory.h"
#include "Library/Main/Windows/VkWindow.h"

namespace Velkor {
namespace {

constexpr char kSourceName[] = "Source\\Library\\Main\\VkText";
// Strings shorter than this keep their character list on the stack.
constexpr size_t kShortTextLength = 257;
constexpr size_t kFormattedTextBuffer = 2048;

uint32_t PackedTint() {
    const uint8_t* tint = QueryDrawSettings().tint;
    return uint32_t(tint[0]) << 16 | uint32_t(tint[1]) << 8 | tint[2];
}

struct TEXT_RUN {
    int font;
    // The line's top-left corner, moved by half the font's extra height:
    // raised for horizontal text, to the left for vertical text.
    int64_t x, y;
    bool vertical;
    uint32_t textColour, edgeColour;
    const char32_t* characters;
    int count;
};

// Where a glyph's cache rectangle goes: its top-left corner on the target,
// and whether it is turned a quarter clockwise.
struct GLYPH_SPOT {
    int x, y;
    bool turned;
};

using GlyphDrawer = void (*)(const FONT_RECORD& font, const GLYPH_CACHE_ENTRY& entry, const GLYPH_SPOT& spot,
                             const TEXT_RUN& run);

void DrawCacheRect(const GLYPH_SPOT& spot, int sourceX, int sourceY, const GLYPH_CACHE_ENTRY& entry, int graphic) {
    if (spot.turned)
        DrawGraphicRectTurned(spot.x, spot.y, sourceX, sourceY, entry.width, entry.height, graphic, 1);
    else
        DrawGraphicRect(spot.x, spot.y, sourceX, sourceY, entry.width, entry.height, graphic, 1, 0);
}

void DrawCachedGlyph(const FONT_RECORD& font, const GLYPH_CACHE_ENTRY& entry, const GLYPH_SPOT& spot,
                     const TEXT_RUN& run) {
    int sourceX = entry.cellIndex / font.rows * font.cellSize + kCellMargin;
    int sourceY = entry.cellIndex % font.rows * font.cellSize + kCellMargin;
    int cacheGraphic = font.cacheGraphic, edgeGraphic = font.edgeGraphic;
    int blendGraphic, blendType, blendParameter1, blendParameter2;
    QueryBlendGraphic(&blendGraphic, &blendType, &blendParameter1, &blendParameter2);
    uint32_t tint = PackedTint();
    SetBlendGraphic(-1, 0, 0, 0);
    if (edgeGraphic != -1) {
        SetDrawTintPacked(run.edgeColour);
        DrawCacheRect(spot, sourceX, sourceY, entry, edgeGraphic);
    }
    SetDrawTintPacked(run.textColour);
    DrawCacheRect(spot, sourceX, sourceY, entry, cacheGraphic);
    SetBlendGraphic(blendGraphic, blendType, blendParameter1, blendParameter2);
    SetDrawTintPacked(tint);
}

uint32_t Mix(uint32_t under, uint32_t over, int coverage) {
    uint32_t mixed = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int a = int(under >> shift & 0xFF), b = int(over >> shift & 0xFF);
        mixed |= uint32_t(a + (b - a) * coverage / kMemoryFullCoverage) << shift;
    }
    return mixed;
}

// The colour of a memory-cache pixel over what is there, or the pixel
// unchanged.
uint32_t MemoryGlyphPixel(const FONT_RECORD& font, const uint8_t* row, int x, uint32_t under, const TEXT_RUN& run) {
    if (font.memoryCacheBits == 1) return row[x / 8] >> (7 - x % 8) & 1 ? run.textColour & 0xFFFFFF : under;
    uint8_t value = row[x];
    if (value == kMemoryEdgeMark) return run.edgeColour & 0xFFFFFF;
    return value ? Mix(under, run.textColour, value) : under;
}

// Software drawing: the glyph copied into the screen image, clipped to the
// draw area; turned, its left column runs along the top.
void DrawMemoryGlyph(const FONT_RECORD& font, const GLYPH_CACHE_ENTRY& entry, const GLYPH_SPOT& spot,
                     const TEXT_RUN& run) {
    PIXEL_IMAGE* screen = QuerySoftwareScreen();
    if (!screen || QueryDrawTarget().target >= 0) return;
    const DRAW_AREA& area = QueryDrawSettings().area;
    size_t cellBytes = size_t(font.cellSize) * size_t(font.memoryCachePitch);
    const uint8_t* cell = font.memoryCache + size_t(entry.cellIndex) * cellBytes;
    for (int row = 0; row < entry.height; ++row) {
        const uint8_t* glyphRow = cell + size_t(row) * size_t(font.memoryCachePitch);
        for (int column = 0; column < entry.width; ++column) {
            int x = spot.turned ? spot.x + entry.height - 1 - row : spot.x + column;
            int y = spot.turned ? spot.y + column : spot.y + row;
            if (x < area.left || x >= area.right || y < area.top || y >= area.bottom) continue;
            auto* pixel = reinterpret_cast<uint32_t*>(screen->pixels + size_t(y) * size_t(screen->pitch)) + x;
            *pixel = MemoryGlyphPixel(font, glyphRow, column, *pixel, run);
        }
    }
}

bool IsBlank(char32_t character, const GLYPH_CACHE_ENTRY& entry) {
    return IsSpaceCharacter(character) || (entry.width == 0 && entry.height == 0);
}

// The glyph's spot with the pen at `pen`, in 64 bits; false when it lies
// wholly outside the draw area (drawn, it would show nothing). Vertical text
// turns the line clockwise about a column the line's height wide: the pen
// runs down and the line's top lies along the column's right edge.
bool PlaceGlyph(const TEXT_RUN& run, const FONT_RECORD& font, const GLYPH_CACHE_ENTRY& entry, double pen,
                GLYPH_SPOT* spot) {
    int64_t along = int64_t(pen) + entry.xOffset;
    int64_t left = run.x + along, top = run.y + entry.yOffset, width = entry.width, height = entry.height;
    if (run.vertical) {
        left = run.x + font.lineHeight - entry.yOffset - entry.height;
        top = run.y + along;
        width = entry.height;
        height = entry.width;
    }
    const DRAW_AREA& area = QueryDrawSettings().area;
    if (left >= area.right || top >= area.bottom || left + width <= area.left || top + height <= area.top)
        return false;
    *spot = {int(left), int(top), run.vertical};
    return true;
}

// Each character from the cache, rendered alone when the batch could not
// keep it; the first that cannot be cached ends the string. Without a drawer
// only the pen moves. Where the pen ends.
double WalkCharacters(const TEXT_RUN& run, GlyphDrawer draw) {
    double pen = 0.0;
    for (int i = 0; i < run.count; ++i) {
        // Drawing can wait for the window, and the device may come back with
        // every font made again under its handle.
        FONT_RECORD* font = FindFont(run.font);
        if (!font) return pen;
        const char32_t* character = run.characters + i;
        const GLYPH_CACHE_ENTRY* entry = FindCachedGlyph(*font, *character);
        if (!entry) entry = RenderGlyphs(run.font, 1, character);
        if (!entry) {
            AddLogFormatted("テキストキャッシュの作成に失敗しました");
            return pen;
        }
        GLYPH_SPOT spot;
        if (draw && !IsBlank(*character, *entry) && PlaceGlyph(run, *font, *entry, pen, &spot))
            draw(*font, *entry, spot, run);
        pen += double(int64_t(entry->advance) + font->spacing);
    }
    return pen;
}

// The character list, one character at most for each byte: on the stack
// for short strings.
class CharacterList {
public:
    explicit CharacterList(size_t length)
        : data_(length < kShortTextLength ? fixed_
                                          : static_cast<char32_t*>(AllocateMemory(length * sizeof(char32_t),
                                                                                  kSourceName, __LINE__))) {}
    ~CharacterList() {
        if (data_ != fixed_) FreeMemory(data_);
    }
    CharacterList(const CharacterList&) = delete;
    CharacterList& operator=(const CharacterList&) = delete;
    char32_t* Data() const { return data_; }

private:
    char32_t fixed_[kShortTextLength - 1];
    char32_t* data_;
};

int DrawThroughCache(int font, int x, int y, const char* text, int colour, int edgeColour, bool vertical) {
    FONT_RECORD* record = FindFont(font);
    if (!record) return -1;
    GlyphDrawer drawer = DrawMemoryGlyph;
    if (record->textureCache) {
        // Without its cache texture nothing could be drawn.
        if (RestoreGlyphCache(font) == -1) {
            AddLogText("テクスチャ文字キャッシュの作成に失敗しました\n");
            return -1;
        }
        drawer = DrawCachedGlyph;
    }
    PIXEL_FORMAT format = ScreenPixelFormat();
    const uint8_t* tint = QueryDrawSettings().tint;
    CharacterList characters(strlen(text));
    if (!characters.Data()) return -1;
    int64_t lift = record->extraHeight / 2;
    TEXT_RUN run{font,
                 vertical ? int64_t(x) - lift : x,
                 vertical ? y : int64_t(y) - lift,
                 vertical,
                 DrawnColour(colour, format, tint),
                 DrawnColour(edgeColour, format, tint),
                 characters.Data(),
                 0};
    if (PrepareGlyphs(text, -1, font, characters.Data(), &run.count) == -1) return -1;
    WalkCharacters(run, drawer);
    return 0;
}

int MeasureThroughCache(int font, const char* text) {
    CharacterList characters(strlen(text));
    if (!characters.Data()) return -1;
    TEXT_RUN run{font, 0, 0, false, 0, 0, characters.Data(), 0};
    if (PrepareGlyphs(text, -1, font, characters.Data(), &run.count) == -1) return -1;
    return int(std::clamp(WalkCharacters(run, nullptr), 0.0, double(INT_MAX)));
}

}  // namespace

int MeasureTextWidth(const char* text, int font) {
    if (!IsLibraryStarted()) return RefuseBeforeStart("MeasureTextWidth");
    if (!text) return LogRefusal("MeasureTextWidth", "text is null");
    FONT_RECORD* record = FindFont(font == -1 ? kDefaultFont : font);
    if (!record) return LogRefusal("MeasureTextWidth", "%d is not a font handle", font);
    return *text ? MeasureThroughCache(record->handle, text) : 0;
}

int DrawTextWithFont(int x, int y, const char* text, int colour, int font, int edgeColour, int vertical) {
    if (font == kDefaultFont) {
        FONT_RECORD* defaultFont = FindFont(kDefaultFont);
        font = defaultFont ? defaultFont->handle : -1;
    }
    if (!text || !*text || QueryDrawSettings().area.empty) return 0;
    if (!FindValidRecord<FONT_RECORD>(font, kFontHandle)) {
        AddLogText("フォントハンドル値が異常です\n");
        return -1;
    }
    if (!IsMainWindowActive()) WaitWhileInactive();
    return DrawThroughCache(font, x, y, text, colour, edgeColour, vertical != 0);
}

int DrawTextLine(int x, int y, const char* text, int colour, int edgeColour) {
    return DrawTextWithFont(x, y, text, colour, kDefaultFont, edgeColour, 0);
}

int DrawTextFormatted(int x, int y, int colour, const char* format, ...) {
    if (!format) return 0;
    char text[kFormattedTextBuffer];
    va_list arguments;
    va_start(arguments, format);
    if (vsnprintf(text, sizeof text, format, arguments) < 0) text[0] = '\0';
    va_end(arguments);
    return DrawTextWithFont(x, y, text, colour, kDefaultFont, 0, 0);
}

}  // namespace Velkor
