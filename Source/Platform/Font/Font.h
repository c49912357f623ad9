// The font piece of the platform layer: fonts made from the installed faces
// (found through fontconfig, drawn by FreeType), memory drawing contexts a
// font is selected into, text metrics, glyph outlines as 1-bit and grey
// bitmaps, text drawn into 8-bit grey bitmaps, and the families installed for
// a character set.
//
// Texts (face names, family names, drawn text) are narrow text: CP932, or
// UTF-8 once a program asked for it (System.h). A character code is (lead <<
// 8) | trail for a two-byte character and the byte itself for a one-byte
// one, read as code page 932 whatever the font's character set; the
// character calls take a Unicode character instead.
//
// Sizes are whole pixels. Vertical positions of glyphs count upwards from the
// baseline; bitmaps are stored top row first. A font and the contexts using it
// belong to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform {

// ---- Fonts -------------------------------------------------------------------

enum class FontCharset { Default, ShiftJis, Hangul, ChineseBig5, Gb2312 };
// Antialiased quality draws grey text (DrawText); the others draw 1-bit text.
enum class FontQuality { Default, NonAntialiased, Antialiased };
// Among faces that are not named, fixed pitch prefers monospaced ones.
enum class FontPitch { Default, Fixed, Variable };

inline constexpr int kFontWeightNormal = 400;
inline constexpr int kFontWeightMax = 1000;
// Heights beyond this are refused.
inline constexpr int kFontHeightMax = 4096;

struct FontRequest {
    // Above 0: the cell height, ascent + descent. Below 0: the em height
    // (ascent + descent then follow from the face). 0 is refused.
    int height = 0;
    // 0 or less: normal (400); above 1000: 1000. Above the face's own
    // weight the outlines are emboldened.
    int weight = 0;
    // Without an italic face the outlines are slanted.
    bool italic = false;
    FontCharset charset = FontCharset::Default;
    FontQuality quality = FontQuality::Default;
    FontPitch pitch = FontPitch::Default;
    // Null or empty: no face named. "ＭＳ ゴシック" and "MS Gothic" stand for
    // IPAGothic.
    const char* faceName = nullptr;
};

// Which face a request gets:
// - A named character set needs a face that covers it: the named face when it
//   is installed and covers the set (refused when it is installed and does
//   not), else the best installed face that covers the set; refused when no
//   face covers it.
// - The default character set takes the named face when it is installed,
//   else fontconfig's best match for the name, preferring Japanese faces as
//   the system's code page is 932; refused only when no face is installed.
// Null when refused, when the face name is not valid narrow text, or when the
// height is 0 or beyond kFontHeightMax either way.
struct Font;
Font* CreateFont(const FontRequest& request);
// A font still selected into a context lives on until the context lets go
// of it.
void DeleteFont(Font* font);

// ---- Memory drawing contexts ------------------------------------------------

struct DrawingContext;
// Null when it cannot be made.
DrawingContext* CreateMemoryContext();
void DeleteMemoryContext(DrawingContext* context);
// The context's font from now on; false (the selection unchanged) when it
// cannot be selected.
bool SelectFont(DrawingContext* context, Font* font);

// The selected font's metrics in whole pixels: height = ascent + descent; the
// em height is height - internalLeading.
struct TextMetrics {
    int height;
    int ascent;
    int descent;
    int internalLeading;  // the part of the height above the em
    int externalLeading;  // the face's gap between lines, outside the height
    int averageCharWidth;
    // The widest advance of the face, with the widening of emboldening and
    // slanting. A few glyphs (marks, wide symbols) reach beyond it, or beyond
    // the ascent or descent: their black box says so.
    int maxCharWidth;
    int weight;  // as made: the face's own, or the one emboldened to
    bool italic;
    FontCharset charset;
};
// false without a selected font.
bool GetTextMetrics(DrawingContext* context, TextMetrics* metrics);

// ---- Glyph outlines -----------------------------------------------------------

enum class GlyphFormat {
    Bitmap,  // 1 bit a pixel, most significant bit first
    Grey17,  // a byte a pixel, 0 to 16
    Grey65,  // a byte a pixel, 0 to 64
};

// 16.16 fixed point. Applied to the outline (y upwards) and the advance:
// x' = xx * x + xy * y, y' = yx * x + yy * y.
struct GlyphMatrix {
    int32_t xx, xy, yx, yy;
};
inline constexpr GlyphMatrix kIdentityGlyphMatrix{0x10000, 0, 0, 0x10000};

struct GlyphMetrics {
    // The outline's extent rounded out to whole pixels; 0 x 0 for a glyph
    // without ink (a space). The same for the three formats.
    uint32_t blackBoxWidth;
    uint32_t blackBoxHeight;
    int32_t originX;  // left edge of the black box from the pen
    int32_t originY;  // top edge of the black box above the baseline
    int16_t cellIncrementX;  // the advance to the next pen position
    int16_t cellIncrementY;
};

inline constexpr uint32_t kGlyphOutlineError = 0xFFFFFFFFu;
// Fills the metrics and, with a buffer, the bitmap: black box height rows,
// each padded to a multiple of 4 bytes, top row first. Without a buffer (or
// with size 0) returns the bytes the bitmap needs (0 for a glyph without
// ink); with one returns the bytes written. kGlyphOutlineError when no font
// is selected, the code is not a CP932 character, the face has no glyph for
// it, the matrix is null, or the buffer is smaller than the bitmap (nothing
// is written then).
uint32_t GetGlyphOutline(DrawingContext* context, uint32_t code, GlyphFormat format, GlyphMetrics* metrics,
                         uint32_t bufferSize, void* buffer, const GlyphMatrix* matrix);
// The same for a Unicode character.
uint32_t GetCharacterOutline(DrawingContext* context, char32_t character, GlyphFormat format, GlyphMetrics* metrics,
                             uint32_t bufferSize, void* buffer, const GlyphMatrix* matrix);

// ---- Text drawn into grey bitmaps -------------------------------------------

// An 8-bit bitmap, top row first, rows padded to a multiple of 4 bytes; a
// pixel is a grey level, 0 black to 255 white. Made black. Null when the
// size is not positive or too large.
struct GreyBitmap;
GreyBitmap* CreateGreyBitmap(int width, int height, uint8_t** pixels);
void DeleteGreyBitmap(GreyBitmap* bitmap);
// The bitmap DrawText draws into; false when it cannot be selected.
bool SelectGreyBitmap(DrawingContext* context, GreyBitmap* bitmap);

// The levels DrawText uses; with an opaque background the text's extent is
// filled with the background first. A new context draws black (0) on an
// opaque white (255).
void SetTextLevels(DrawingContext* context, uint8_t text, uint8_t background, bool opaqueBackground);

// Draws the text with its top-left corner at (x, y), clipped to the bitmap,
// from the same glyphs GetGlyphOutline gives: 1-bit, or grey for an
// antialiased font. Characters the face lacks draw nothing and do not
// advance. false without a font or a bitmap, or for text that is not valid
// narrow text.
bool DrawText(DrawingContext* context, int x, int y, const char* text, int length);

struct TextExtent {
    int width;   // the sum of the advances
    int height;  // the font's height
};
// false without a font, or for text that is not valid narrow text.
bool GetTextExtent(DrawingContext* context, const char* text, int length, TextExtent* extent);

// ---- Faces held in memory ----------------------------------------------------

// Adds the scalable faces of a TrueType or OpenType file held in memory (the
// bytes are copied): from now on CreateFont finds them by their family
// names before the installed faces, and EnumerateFontFamilies lists them.
// An id for RemoveMemoryFaces, or 0 when the bytes hold no scalable face.
int AddMemoryFaces(const void* bytes, size_t size);
// Forgets the faces of the id; fonts already made from them stay usable.
void RemoveMemoryFaces(int id);

// ---- Families ----------------------------------------------------------------

// Called once for each family name that a font of the character set can be
// made with, as narrow text (names it cannot hold are left out); return false
// to stop. The default set lists every family; a named set the families that
// cover it, and the substituted names whose face does. Vertical-writing
// faces ("@" names) are never listed.
using FontFamilyCallback = bool (*)(const char* family, void* context);
void EnumerateFontFamilies(FontCharset charset, FontFamilyCallback callback, void* context);

}  // namespace Platform
