// Fonts: a FreeType face at the size that makes its ascent + descent the
// requested cell height, with its metrics and the synthesis it needs.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Platform/Font/FontInternal.h"
#include "Platform/System/System.h"

namespace Platform {
namespace {

// A weight difference of 200 (normal to semibold) widens strokes by 1/16 of
// the em: one pixel at 16 pixels, as the default font's weight 600 wants.
constexpr double kEmboldeningPerWeight = 1.0 / 16 / 200;

// The face's own line metrics in font units: ascent and descent (the cell)
// and the gap below it.
struct LineMetrics {
    double ascent, descent, gap, unitsPerEm;
};

LineMetrics LineMetricsOf(FT_Face face) {
    LineMetrics line{double(face->ascender), -double(face->descender), 0, double(face->units_per_EM)};
    if (line.ascent + line.descent <= 0) line = {line.unitsPerEm * 0.8, line.unitsPerEm * 0.2, 0, line.unitsPerEm};
    line.gap = std::max(0.0, face->height - (line.ascent + line.descent));
    return line;
}

const TT_OS2* Os2Table(FT_Face face) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    return os2 && os2->version != 0xFFFF ? os2 : nullptr;
}

int AverageWidthUnits(FT_Face face) {
    const TT_OS2* os2 = Os2Table(face);
    if (os2 && os2->xAvgCharWidth > 0) return os2->xAvgCharWidth;
    return face->max_advance_width / 2;
}

// The face's own weight and slant, read from the face itself: fontconfig's
// answer already carries the synthesis its own configuration would ask for.
int WeightOf(FT_Face face) {
    const TT_OS2* os2 = Os2Table(face);
    if (os2 && os2->usWeightClass >= 100) return std::min<int>(os2->usWeightClass, kFontWeightMax);
    return face->style_flags & FT_STYLE_FLAG_BOLD ? 700 : kFontWeightNormal;
}

bool IsItalic(FT_Face face) { return face->style_flags & FT_STYLE_FLAG_ITALIC; }

// Sets the size and fills the metrics; false when FreeType refuses the size.
bool SizeFace(FontInstance* font, int height, int weight, int faceWeight, bool italic) {
    FT_Face face = font->face;
    LineMetrics line = LineMetricsOf(face);
    double cellUnits = line.ascent + line.descent;
    double pixelsPerEm = height > 0 ? height * line.unitsPerEm / cellUnits : -height;
    int cellHeight = height > 0 ? height : std::max(1, int(std::lround(pixelsPerEm * cellUnits / line.unitsPerEm)));
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(pixelsPerEm * 64)), 72, 72) != 0) return false;
    double scale = pixelsPerEm / line.unitsPerEm;

    font->emboldening = weight > faceWeight ? FT_Pos(std::lround(pixelsPerEm * 64 * (weight - faceWeight) *
                                                                 kEmboldeningPerWeight))
                                            : 0;
    int widening = int((font->emboldening + 63) / 64);
    TextMetrics& metrics = font->metrics;
    metrics.height = cellHeight;
    metrics.ascent = int(std::lround(line.ascent * cellHeight / cellUnits));
    metrics.descent = cellHeight - metrics.ascent;
    metrics.internalLeading = std::max(0, cellHeight - int(std::lround(pixelsPerEm)));
    metrics.externalLeading = int(std::lround(line.gap * scale));
    metrics.averageCharWidth = int(std::lround(AverageWidthUnits(face) * scale)) + widening;
    int slantWidening = font->slanted ? int(std::ceil(metrics.ascent * kSyntheticSlant)) : 0;
    metrics.maxCharWidth = int(std::lround(face->max_advance_width * scale)) + widening + slantWidening;
    metrics.weight = font->emboldening ? weight : faceWeight;
    metrics.italic = italic;
    return true;
}

}  // namespace

std::mutex& FaceMutex() {
    static std::mutex mutex;
    return mutex;
}

FT_Library FreeTypeLibrary() {
    static FT_Library library = [] {
        FT_Library made = nullptr;
        return FT_Init_FreeType(&made) == 0 ? made : nullptr;
    }();
    return library;
}

FontInstance::~FontInstance() {
    std::lock_guard lock(FaceMutex());
    if (face) FT_Done_Face(face);
}

std::shared_ptr<FontInstance> MakeFontInstance(const FontRequest& request, const FaceChoice& choice) {
    auto font = std::make_shared<FontInstance>();
    {
        std::lock_guard lock(FaceMutex());
        FT_Library library = FreeTypeLibrary();
        if (!library) return nullptr;
        font->bytes = choice.bytes;
        FT_Error error = choice.bytes ? FT_New_Memory_Face(library, choice.bytes->data(), FT_Long(choice.bytes->size()),
                                                           choice.index, &font->face)
                                      : FT_New_Face(library, choice.file.c_str(), choice.index, &font->face);
        if (error != 0) return nullptr;
    }
    if (!FT_IS_SCALABLE(font->face)) return nullptr;
    font->quality = request.quality;
    font->slanted = request.italic && !IsItalic(font->face);
    if (!SizeFace(font.get(), request.height, RequestedWeight(request), WeightOf(font->face), request.italic))
        return nullptr;
    font->metrics.charset = request.charset;
    return font;
}

Font* CreateFont(const FontRequest& request) {
    if (FontCreationFails()) return nullptr;
    if (request.height == 0 || request.height < -kFontHeightMax || request.height > kFontHeightMax) return nullptr;
    std::string faceName;
    if (request.faceName && !NarrowToUtf8(request.faceName, &faceName)) return nullptr;
    FaceChoice choice;
    if (!ChooseFace(request, faceName, &choice)) return nullptr;
    std::shared_ptr<FontInstance> instance = MakeFontInstance(request, choice);
    if (!instance) return nullptr;
    return NewCounted<Font>(FontObject::Font, std::move(instance));
}

void DeleteFont(Font* font) { DeleteCounted(FontObject::Font, font); }

}  // namespace Platform
