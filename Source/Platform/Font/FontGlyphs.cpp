// Glyphs of a made font: the outline FreeType loads, emboldened, slanted and
// transformed, then rasterized into the 1-bit or a grey form. Every form is
// drawn from the same outline into the same pixel box, so they agree.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <string>

#include "Platform/Font/FontInternal.h"
#include "Platform/System/System.h"

namespace Platform {
namespace {

// Outlines, never the face's own bitmaps (they could be neither emboldened
// nor slanted), hinted for 1-bit output: the default font is 1-bit.
constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO;
// Larger glyphs (an absurd matrix) are refused rather than allocated.
constexpr int64_t kMaxGlyphSide = 1 << 15;
constexpr uint64_t kMaxGlyphBytes = uint64_t(64) << 20;

struct PixelBox {
    int64_t left = 0, bottom = 0, right = 0, top = 0;
    int64_t Width() const { return right - left; }
    int64_t Height() const { return top - bottom; }
};

int64_t FloorToPixel(FT_Pos value) { return value >> 6; }
int64_t CeilToPixel(FT_Pos value) { return (value + 63) >> 6; }

bool IsIdentity(const GlyphMatrix& matrix) {
    return matrix.xx == 0x10000 && matrix.xy == 0 && matrix.yx == 0 && matrix.yy == 0x10000;
}

// Loads the character's outline into the face's glyph slot with the font's
// synthesis and the matrix applied; the advance in 26.6 pixels.
bool LoadOutline(const FontInstance& font, char32_t character, const GlyphMatrix& matrix, FT_Vector* advance) {
    FT_Face face = font.face;
    FT_UInt index = FT_Get_Char_Index(face, character);
    if (index == 0 || FT_Load_Glyph(face, index, kLoadFlags) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    FT_Outline* outline = &slot->outline;
    *advance = slot->advance;
    if (font.emboldening) {
        // Horizontal only, so glyphs keep to the line's ascent and descent.
        // FreeType keeps the left edge and grows strokes to the right.
        FT_Outline_EmboldenXY(outline, font.emboldening, 0);
        advance->x += font.emboldening;
    }
    if (font.slanted) {
        FT_Matrix slant{0x10000, FT_Fixed(kSyntheticSlant * 0x10000), 0, 0x10000};
        FT_Outline_Transform(outline, &slant);
    }
    if (!IsIdentity(matrix)) {
        FT_Matrix transform{matrix.xx, matrix.xy, matrix.yx, matrix.yy};
        FT_Outline_Transform(outline, &transform);
        FT_Vector_Transform(advance, &transform);
    }
    return true;
}

// The outline's extent rounded out to whole pixels; empty without ink.
PixelBox BoxOf(const FT_Outline& outline) {
    if (outline.n_points == 0) return {};
    FT_BBox extent;
    FT_Outline_Get_CBox(&outline, &extent);
    PixelBox box{FloorToPixel(extent.xMin), FloorToPixel(extent.yMin), CeilToPixel(extent.xMax),
                 CeilToPixel(extent.yMax)};
    if (box.Width() <= 0 || box.Height() <= 0) return {};
    return box;
}

uint32_t RowPitch(GlyphFormat format, uint32_t width) {
    return format == GlyphFormat::Bitmap ? (width + 31) / 32 * 4 : (width + 3) / 4 * 4;
}

int16_t WholePixels(FT_Pos value) { return int16_t(std::clamp<FT_Pos>((value + 32) >> 6, INT16_MIN, INT16_MAX)); }

// FreeType's 256 coverage levels to the nearest of the form's levels.
void ReduceLevels(std::vector<uint8_t>* bitmap, int top) {
    for (uint8_t& level : *bitmap) level = uint8_t((level * top + 127) / 255);
}

bool Rasterize(FT_Outline* outline, const PixelBox& box, GlyphFormat format, std::vector<uint8_t>* bitmap) {
    uint32_t width = uint32_t(box.Width()), height = uint32_t(box.Height());
    uint32_t pitch = RowPitch(format, width);
    if (uint64_t(pitch) * height > kMaxGlyphBytes) return false;
    bitmap->assign(size_t(pitch) * height, 0);
    if (bitmap->empty()) return true;
    FT_Outline_Translate(outline, FT_Pos(-box.left * 64), FT_Pos(-box.bottom * 64));
    FT_Bitmap target{};
    target.rows = height;
    target.width = width;
    target.pitch = int(pitch);  // positive: the top row first
    target.buffer = bitmap->data();
    bool oneBit = format == GlyphFormat::Bitmap;
    target.pixel_mode = oneBit ? FT_PIXEL_MODE_MONO : FT_PIXEL_MODE_GRAY;
    target.num_grays = oneBit ? 2 : 256;
    if (FT_Outline_Get_Bitmap(FreeTypeLibrary(), outline, &target) != 0) return false;
    if (!oneBit) ReduceLevels(bitmap, format == GlyphFormat::Grey17 ? 16 : 64);
    return true;
}

}  // namespace

bool RenderGlyph(const FontInstance& font, char32_t character, GlyphFormat format, const GlyphMatrix& matrix,
                 RenderedGlyph* glyph) {
    FT_Vector advance;
    if (!LoadOutline(font, character, matrix, &advance)) return false;
    FT_Outline* outline = &font.face->glyph->outline;
    PixelBox box = BoxOf(*outline);
    if (box.Width() > kMaxGlyphSide || box.Height() > kMaxGlyphSide) return false;
    GlyphMetrics& metrics = glyph->metrics;
    metrics.blackBoxWidth = uint32_t(box.Width());
    metrics.blackBoxHeight = uint32_t(box.Height());
    metrics.originX = int32_t(box.left);
    metrics.originY = int32_t(box.top);
    metrics.cellIncrementX = WholePixels(advance.x);
    metrics.cellIncrementY = WholePixels(advance.y);
    return Rasterize(outline, box, format, &glyph->bitmap);
}

bool GlyphAdvance(const FontInstance& font, char32_t character, int* advance) {
    FT_Vector vector;
    if (!LoadOutline(font, character, kIdentityGlyphMatrix, &vector)) return false;
    *advance = WholePixels(vector.x);
    return true;
}

}  // namespace Platform
