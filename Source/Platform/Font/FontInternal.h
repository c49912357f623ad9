// What the files of the font piece share: the face a request gets
// (fontconfig), a made font (FreeType), the glyphs drawn from it, and the
// failures tests ask for.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Font/Font.h"

namespace Platform {

// The weight a request asks for, 1 to 1000.
inline int RequestedWeight(const FontRequest& request) {
    return request.weight <= 0 ? kFontWeightNormal : std::min(request.weight, kFontWeightMax);
}

// ---- Faces (FontMatch.cpp) --------------------------------------------------

using FaceBytes = std::shared_ptr<const std::vector<uint8_t>>;

// A face in a file, or in bytes added to the memory faces.
struct FaceChoice {
    std::string file;
    FaceBytes bytes;
    int index = 0;
};
// The face for a request whose face name is already UTF-8; false when the
// request is refused (the rules are in Font.h).
bool ChooseFace(const FontRequest& request, const std::string& faceName, FaceChoice* choice);

// Family names compare as fontconfig compares them: blanks and ASCII case
// do not count.
bool SameFamily(const char* a, const char* b);

// ---- Faces held in memory (FontMemory.cpp) ---------------------------------------

// The memory face of the family that best fits the request; false when none
// has the family name or it lacks the language (null: any).
bool ChooseMemoryFace(const FontRequest& request, const std::string& family, const char* language,
                      FaceChoice* choice);
// The memory faces' family names (UTF-8) that cover the language (null: any).
std::vector<std::string> MemoryFamilies(const char* language);

// ---- Made fonts (FontFace.cpp) ------------------------------------------------

// The slant of synthetic italics, tan 12 degrees: x moves right by this
// much of y above the baseline.
inline constexpr double kSyntheticSlant = 0.2126;

struct FontInstance {
    FontInstance() = default;
    FontInstance(const FontInstance&) = delete;
    FontInstance& operator=(const FontInstance&) = delete;
    ~FontInstance();

    FT_Face face = nullptr;
    FaceBytes bytes;  // a memory face's bytes, which must outlive the face
    TextMetrics metrics{};
    FontQuality quality = FontQuality::Default;
    FT_Pos emboldening = 0;  // 26.6 pixels added to each stroke's width; 0 for none
    bool slanted = false;    // italic asked of a face that is not
};

struct Font {
    std::shared_ptr<FontInstance> instance;
};

std::shared_ptr<FontInstance> MakeFontInstance(const FontRequest& request, const FaceChoice& choice);
FT_Library FreeTypeLibrary();
// Faces are opened and closed under this lock: FreeType's library object is
// shared by every font.
std::mutex& FaceMutex();

// ---- Glyphs (FontGlyphs.cpp) ----------------------------------------------------

struct RenderedGlyph {
    GlyphMetrics metrics{};
    std::vector<uint8_t> bitmap;  // rows padded to 4 bytes, in the glyph's format
};

// Loads, synthesizes, transforms and rasterizes one glyph; false when the
// face has no glyph for the character or the bitmap would be too large.
bool RenderGlyph(const FontInstance& font, char32_t character, GlyphFormat format, const GlyphMatrix& matrix,
                 RenderedGlyph* glyph);
// The advance alone, without rasterizing; false as RenderGlyph.
bool GlyphAdvance(const FontInstance& font, char32_t character, int* advance);

// ---- Test controls (FontTesting.cpp) --------------------------------------------

// Each takes one of the failures a test asked for, if any.
bool FontCreationFails();
bool MemoryContextFails();
bool FontSelectionFails();
bool GreyBitmapFails();
bool GlyphOutlineFails(uint32_t code, bool withBuffer);

enum class FontObject { Font, Context, Bitmap };
void NoteFontObject(FontObject kind, int change);

// The objects handed out, counted for the tests.
template <typename Object, typename... Parts>
Object* NewCounted(FontObject kind, Parts&&... parts) {
    NoteFontObject(kind, +1);
    return new Object{std::forward<Parts>(parts)...};
}
template <typename Object>
void DeleteCounted(FontObject kind, Object* object) {
    if (!object) return;
    NoteFontObject(kind, -1);
    delete object;
}

}  // namespace Platform
