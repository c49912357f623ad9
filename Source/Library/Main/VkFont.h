// Font handles: one platform font at one size and style each, with its
// glyph cache (VkFontCache). The default font, reached through the handle
// value -2, is made from the default-font settings and made again whenever
// they change.
#pragma once

#include <cstdint>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkBaseImage.h"
#include "Library/Main/VkFontCache.h"
#include "Library/Main/VkHandle.h"
#include "Platform/Font/Font.h"

namespace Velkor {

inline constexpr int kDefaultFont = Font::Default;

// Font type bits.
inline constexpr int kFontEdgeBit = 0x01;
inline constexpr int kFontAntialiasBit = 0x02;
inline constexpr int kFontSupersample4Bit = 0x10;
inline constexpr int kFontSupersample8Bit = 0x20;

inline constexpr int kFontFaceNameSize = 256;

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
    CODE_MAP_PAGE* codeMap[kCodeMapPages];  // by code point, a page of them made on first use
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

// What the glyphs are rendered as.
inline bool IsAntialiased(const FONT_RECORD& record) { return (record.renderingType & kFontAntialiasBit) != 0; }
inline bool HasEdge(const FONT_RECORD& record) { return (record.renderingType & kFontEdgeBit) != 0; }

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
// One of the FontType values; other types render no glyph bitmaps.
bool IsKnownFontType(int type);
}  // namespace Velkor
