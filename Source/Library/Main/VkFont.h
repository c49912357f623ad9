// Font handles and their glyph caches: each font renders a glyph once, from
// the platform's outlines, into a square cell of a cache texture (or of a
// strip of memory without a device) and draws it from there ever after.
// The default font, reached through the handle value -2, is made from the
// default-font settings and made again whenever they change.
#pragma once

#include <cstdint>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkBaseImage.h"
#include "Library/Main/VkHandle.h"
#include "Platform/Font/Font.h"

namespace Velkor {

inline constexpr int kDefaultFont = -2;

// Font type bits.
inline constexpr int kFontEdgeBit = 0x01;
inline constexpr int kFontAntialiasBit = 0x02;
inline constexpr int kFontSupersample4Bit = 0x10;
inline constexpr int kFontSupersample8Bit = 0x20;

inline constexpr int kGlyphCapacityLimit = 2024;
inline constexpr int kCodeMapSize = 65536;
inline constexpr int kFontFaceNameSize = 256;
// A character of a character list: first byte, second byte (0 for a
// one-byte character) and a byte left 0.
inline constexpr int kCharacterBytes = 3;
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

// What a font was asked for, with the defaults applied: the default font is
// compared with the settings on these, and a rebuilt font is made from them.
struct FONT_PARAMETERS {
    char faceName[kFontFaceNameSize];  // empty for the default face
    int size;
    int thickness;            // weight / 100
    int fontType;             // with the edge bit when the edge size is above 1
    int characterSetIndex;    // 0 default, 1 Shift-JIS, 2 Hangul, 3 Big5, 4 GB2312
    int edgeSize;
    int italic;
};

struct FONT_RECORD : HANDLE_HEADER {
    // Outlines failed for a space at creation: glyphs are drawn as text into
    // a grey bitmap instead.
    int outlineUnavailable;
    Platform::GreyBitmap* textBitmap;
    uint8_t* textBitmapPixels;
    int textBitmapPitch;
    int* deletionFlag;  // receives 1 when the font is deleted
    GLYPH_CACHE_ENTRY entries[kGlyphCapacityLimit + 1];  // entry i owns cell i
    CODE_MAP_ENTRY codeMap[kCodeMapSize];  // by (first byte | second byte << 8)
    int nextEntry;
    int capacity;
    uint8_t* memoryCache;  // a strip of cells one cell wide
    int memoryCachePitch;
    int memoryCacheBits;  // 1 or 8
    FONT_PARAMETERS request;
    int cellHeight;
    int extraHeight;  // added by the leading correction; text is centred by half of it
    int spacing;      // extra pixels after every character
    int cellSize;
    // The face's height with the edge on both sides: vertical text turns
    // the line about a column this wide.
    int lineHeight;
    Platform::Font* font;
    // The type glyphs are rendered as: the requested one, plain when the
    // outlines are unavailable, 0 for a type that renders no bitmaps.
    int fontType;
    int renderingType;
    int characterSetIndex;  // what the font was made with
    int edgeSize;           // 0 without the edge bit
    int supersampling;      // 1, 4 or 8
    int textureWidth, textureHeight;  // of the cache (memory: cell size, capacity x cell size)
    int rows;                         // cells per column
    int cacheGraphic;
    int edgeGraphic;   // the right half of the cache graphic for edge fonts
    int graphicLost;   // the cache graphic's delete notice
    PIXEL_IMAGE staging;  // CPU copy of the cache texture where glyphs are built
    int textureDepth;     // 16 or 32
    int darkStaging;
    int textureCache;
};

// ---- The font system (graphics start-up and shutdown) --------------------------------------------

// -1 when already started.
int StartFontSystem();
int EndFontSystem();
// Deletes every font; unless ending, makes the default font again.
int ResetAllFonts(int end);
// After the device was made again: every font under its own handle value.
int RecreateAllFonts();
int EnsureDefaultFont();
// The default-font settings back to a fresh program's.
void RestoreDefaultFontSettings();

// The default font's settings kept over a screen-mode change.
struct KEPT_FONT_SETTINGS {
    bool kept;
    FONT_PARAMETERS parameters;
    int spacing;
};
KEPT_FONT_SETTINGS KeepDefaultFontSettings();
void GiveBackDefaultFontSettings(const KEPT_FONT_SETTINGS& kept);

// ---- Fonts and their caches -------------------------------------------------------------------------

// The record of a font handle (-2: the default font, made first when
// missing); null for anything else.
FONT_RECORD* FindFont(int font);
// Whether the byte starts a two-byte character under the character set.
bool IsLeadByteOfCharacterSet(int characterSetIndex, uint8_t byte);

// Splits the first min(strlen, limit) bytes (-1: all) into characters
// written to `characters` (kCharacterBytes each, room for one per byte),
// and renders the new ones in one batch; the number of characters, or -1.
int PrepareGlyphs(const char* text, int limit, int font, uint8_t* characters, int* count);
// The cache entry written last, or null when none was.
GLYPH_CACHE_ENTRY* RenderGlyphs(int font, int count, const uint8_t* characters);
int ClearGlyphCache(int font);
// Makes the cache graphic again once it is gone (and the cache empty).
int RestoreGlyphCache(int font);

}  // namespace Velkor
