// The glyph cache of a font: each character, keyed by its Unicode code
// point, is rendered once from the platform's outlines into a square cell of
// a cache (a texture with a device, a strip of memory without one); cells
// are reused in ring order, oldest first, once all are taken. Text of either
// encoding is split here into the characters the cache keys, so CP932 and
// UTF-8 text share one cache.
#pragma once

#include <cstdint>

#include "Library/Main/Velkor.h"
#include "Platform/Font/Font.h"

namespace Velkor {

struct FONT_RECORD;

inline constexpr int kGlyphCapacityLimit = 2024;
// Unicode code points lie below the limit. A CP932 character that has none
// is listed as kUnmappedCharacter with its code: no face has a glyph for it.
inline constexpr char32_t kCharacterLimit = 0x110000;
inline constexpr char32_t kUnmappedCharacter = 0x80000000;
// What broken UTF-8 draws as.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;
inline constexpr char32_t kSpace = 0x20;
inline constexpr char32_t kIdeographicSpace = 0x3000;
// In a texture cache a glyph lies this far in from its cell's corner.
inline constexpr int kCellMargin = 1;
// A memory-cache byte of an 8-bit font: glyph coverage 0 to
// kMemoryFullCoverage, or the mark of an edge pixel.
inline constexpr int kMemoryFullCoverage = 15;
inline constexpr uint8_t kMemoryEdgeMark = 0x80;

struct CODE_MAP_ENTRY;

struct GLYPH_CACHE_ENTRY {
    int16_t inUse;
    int16_t xOffset;  // from the pen to the glyph's left edge
    int16_t yOffset;  // from the top of the line to the glyph's top
    uint16_t advance;  // to the next pen position, edge included
    int cellIndex;
    uint16_t width, height;
    CODE_MAP_ENTRY* codeMapEntry;
};

// cached: 0 not cached, 1 cached; PrepareGlyphs marks a character it has
// listed for rendering with kListedForRendering until its pass ends.
struct CODE_MAP_ENTRY {
    int cached;
    GLYPH_CACHE_ENTRY* entry;
};
inline constexpr int kListedForRendering = 2;

// The code map by code point, in pages made when a character of theirs is
// first cached: text touches few of the 4352.
inline constexpr int kCodeMapPageSize = 256;
inline constexpr int kCodeMapPages = int(kCharacterLimit) / kCodeMapPageSize;
struct CODE_MAP_PAGE {
    CODE_MAP_ENTRY entries[kCodeMapPageSize];
};

// ---- What the font module makes and releases ----------------------------------------------------

// A memory context holding the font; null when it cannot be made.
Platform::DrawingContext* ContextWithFont(Platform::Font* font);
// Sizes the cells from the font's metrics and makes the cache storage (and
// the text bitmap when outlines are unavailable); -1 when it cannot be made
// (logged).
int CreateGlyphCache(FONT_RECORD& record, const Platform::TextMetrics& metrics);
void ReleaseGlyphCache(FONT_RECORD& record);

// ---- Characters and caches ------------------------------------------------------------------------

// Whether the byte starts a two-byte CP932-style character under the
// character set.
bool IsLeadByteOfCharacterSet(int characterSetIndex, uint8_t byte);
// The space and the full-width space: no cell bitmap, only an advance.
bool IsSpaceCharacter(char32_t character);

// The code map's entry of a character; null while its page is not made.
const CODE_MAP_ENTRY* FindCodeMapEntry(const FONT_RECORD& record, char32_t character);
// The cached glyph of a character, or null.
const GLYPH_CACHE_ENTRY* FindCachedGlyph(const FONT_RECORD& record, char32_t character);

// Splits the first min(strlen, limit) bytes (-1: all) of program text into
// characters written to `characters` (room for one per byte): UTF-8
// sequences (U+FFFD for each broken one) in UTF-8 mode, else one- and
// two-byte characters by the font's character set. Renders the new ones in
// one batch. The number of characters, or -1 for a bad font.
int PrepareGlyphs(const char* text, int limit, int font, char32_t* characters, int* count);
// The cache entry written last, or null when none was.
GLYPH_CACHE_ENTRY* RenderGlyphs(int font, int count, const char32_t* characters);
int ClearGlyphCache(int font);
// Makes the cache graphic again once it is gone (and the cache empty).
int RestoreGlyphCache(int font);

}  // namespace Velkor
