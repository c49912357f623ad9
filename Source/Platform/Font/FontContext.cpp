// Memory drawing contexts: the selected font's metrics and glyph outlines,
// and text drawn into a selected grey bitmap.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "Platform/Font/FontInternal.h"
#include "Platform/System/System.h"

namespace Platform {
namespace {

// Bitmaps beyond this many pixels are refused.
constexpr int64_t kMaxGreyBitmapPixels = int64_t(64) << 20;
// The top of the Grey65 scale. Composite divides by it, and a set pixel of a 1-bit glyph counts as
// this full coverage.
constexpr int kFullCoverage = 64;

// Pixels shared through shared_ptr by the GreyBitmap and by every context that selected it. levels
// holds pitch * height bytes, where pitch is the width rounded up to 4 (width 5 gives pitch 8).
struct GreyPixels {
    int width = 0, height = 0, pitch = 0;
    std::vector<uint8_t> levels;
};

// The last glyph a context rendered: callers ask for the size first and
// then for the bitmap of the same glyph.
struct LastGlyph {
    // Cleared by SelectFont and before each new render, so a render that fails, or one from
    // another font, is never served from here.
    bool valid = false;
    char32_t character = 0;
    GlyphFormat format = GlyphFormat::Bitmap;
    GlyphMatrix matrix{};
    RenderedGlyph glyph;
};

bool SameMatrix(const GlyphMatrix& a, const GlyphMatrix& b) {
    return a.xx == b.xx && a.xy == b.xy && a.yx == b.yx && a.yy == b.yy;
}

}  // namespace

// Because the bitmap holds its pixels through shared_ptr, a context that selected it keeps drawing
// into them after DeleteGreyBitmap.
struct GreyBitmap {
    std::shared_ptr<GreyPixels> pixels;
};

struct DrawingContext {
    // Shared with the Font it came from, which keeps the instance alive after DeleteFont while it
    // is still selected here.
    std::shared_ptr<FontInstance> font;
    std::shared_ptr<GreyPixels> bitmap;
    uint8_t textLevel = 0;
    uint8_t backgroundLevel = 255;
    bool opaqueBackground = true;
    LastGlyph last;
};

DrawingContext* CreateMemoryContext() {
    if (MemoryContextFails()) return nullptr;
    return NewCounted<DrawingContext>(FontObject::Context);
}

void DeleteMemoryContext(DrawingContext* context) { DeleteCounted(FontObject::Context, context); }

bool SelectFont(DrawingContext* context, Font* font) {
    if (!context || !font || FontSelectionFails()) return false;
    // The cached glyph was rendered with the previous font, so it must not answer for this one.
    context->font = font->instance;
    context->last.valid = false;
    return true;
}

bool GetTextMetrics(DrawingContext* context, TextMetrics* metrics) {
    if (!context || !context->font || !metrics) return false;
    *metrics = context->font->metrics;
    return true;
}

// ---- Glyph outlines -----------------------------------------------------------

namespace {

// Returns the cached glyph when the character, format and matrix all match, so a size query
// followed by a bitmap query renders only once. Otherwise it renders straight into last.glyph,
// which is why the cache is marked invalid first.
const RenderedGlyph* RenderForContext(DrawingContext* context, char32_t character, GlyphFormat format,
                                      const GlyphMatrix& matrix) {
    LastGlyph& last = context->last;
    if (last.valid && last.character == character && last.format == format && SameMatrix(last.matrix, matrix))
        return &last.glyph;
    last.valid = false;
    if (!RenderGlyph(*context->font, character, format, matrix, &last.glyph)) return nullptr;
    last.valid = true;
    last.character = character;
    last.format = format;
    last.matrix = matrix;
    return &last.glyph;
}

// `failureKey` is what a test names the glyph by to make it fail.
uint32_t OutlineOf(DrawingContext* context, uint32_t failureKey, char32_t character, GlyphFormat format,
                   GlyphMetrics* metrics, uint32_t bufferSize, void* buffer, const GlyphMatrix* matrix) {
    if (!context || !context->font || !metrics || !matrix) return kGlyphOutlineError;
    // A buffer of size 0 counts as a size query, the same as no buffer.
    bool withBuffer = buffer && bufferSize > 0;
    if (GlyphOutlineFails(failureKey, withBuffer)) return kGlyphOutlineError;
    const RenderedGlyph* glyph = RenderForContext(context, character, format, *matrix);
    if (!glyph) return kGlyphOutlineError;
    uint32_t size = uint32_t(glyph->bitmap.size());
    // Checked before metrics are written, so a buffer that is too small leaves both the buffer and
    // the metrics untouched. The size includes each row's padding.
    if (withBuffer && bufferSize < size) return kGlyphOutlineError;
    *metrics = glyph->metrics;
    if (withBuffer && size > 0) memcpy(buffer, glyph->bitmap.data(), size);
    return size;
}

}  // namespace

uint32_t GetGlyphOutline(DrawingContext* context, uint32_t code, GlyphFormat format, GlyphMetrics* metrics,
                         uint32_t bufferSize, void* buffer, const GlyphMatrix* matrix) {
    char32_t character;
    // A code such as (lead << 8) | trail is mapped from CP932 before the context is looked at. An
    // unmapped code fails here.
    if (!Cp932CodeToUnicode(code, &character)) return kGlyphOutlineError;
    return OutlineOf(context, code, character, format, metrics, bufferSize, buffer, matrix);
}

uint32_t GetCharacterOutline(DrawingContext* context, char32_t character, GlyphFormat format, GlyphMetrics* metrics,
                             uint32_t bufferSize, void* buffer, const GlyphMatrix* matrix) {
    // A Unicode character is its own failure key.
    return OutlineOf(context, character, character, format, metrics, bufferSize, buffer, matrix);
}

// ---- Grey bitmaps and text ----------------------------------------------------

GreyBitmap* CreateGreyBitmap(int width, int height, uint8_t** pixels) {
    // The product is formed in 64 bits so large sizes cannot overflow int. 8192 x 8192 is exactly
    // 64 << 20 pixels and is still accepted.
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxGreyBitmapPixels) return nullptr;
    if (GreyBitmapFails()) return nullptr;
    auto made = std::make_shared<GreyPixels>();
    made->width = width;
    made->height = height;
    made->pitch = (width + 3) / 4 * 4;
    // Zero is black, so a new bitmap starts black.
    made->levels.assign(size_t(made->pitch) * size_t(height), 0);
    if (pixels) *pixels = made->levels.data();
    return NewCounted<GreyBitmap>(FontObject::Bitmap, std::move(made));
}

void DeleteGreyBitmap(GreyBitmap* bitmap) { DeleteCounted(FontObject::Bitmap, bitmap); }

bool SelectGreyBitmap(DrawingContext* context, GreyBitmap* bitmap) {
    if (!context || !bitmap) return false;
    context->bitmap = bitmap->pixels;
    return true;
}

void SetTextLevels(DrawingContext* context, uint8_t text, uint8_t background, bool opaqueBackground) {
    if (!context) return;
    context->textLevel = text;
    context->backgroundLevel = background;
    context->opaqueBackground = opaqueBackground;
}

namespace {

bool Characters(const char* text, int length, std::u32string* characters) {
    // A null text is accepted only with length 0. A negative length is refused.
    if (length < 0 || (!text && length > 0)) return false;
    return NarrowToUtf32(std::string_view(text ? text : "", size_t(length)), characters);
}

// Characters without a glyph add nothing, matching DrawText, which neither draws nor advances
// them.
int Advance(const FontInstance& font, const std::u32string& characters) {
    int width = 0;
    for (char32_t character : characters) {
        int advance;
        if (GlyphAdvance(font, character, &advance)) width += advance;
    }
    return width;
}

// Fills the half-open rectangle clamped to the bitmap. 64-bit bounds keep x + advance from
// overflowing. A left edge of -3 becomes 0.
void FillRectangle(GreyPixels* target, int64_t left, int64_t top, int64_t right, int64_t bottom, uint8_t level) {
    left = std::max<int64_t>(left, 0), top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, target->width), bottom = std::min<int64_t>(bottom, target->height);
    // An empty or inverted rectangle writes no rows.
    for (int64_t y = top; y < bottom && left < right; ++y)
        memset(&target->levels[size_t(y) * target->pitch + size_t(left)], level, size_t(right - left));
}

// Coverage 0 to 64 of the glyph's pixel (1-bit glyphs: 0 or 64).
int Coverage(const RenderedGlyph& glyph, GlyphFormat format, uint32_t x, uint32_t y) {
    // The row pitch is recovered from the bitmap size. Composite calls this only for glyphs with
    // rows, so the height is never 0.
    uint32_t pitch = uint32_t(glyph.bitmap.size() / glyph.metrics.blackBoxHeight);
    const uint8_t* row = &glyph.bitmap[size_t(y) * pitch];
    // The most significant bit comes first. For x = 10 that is byte 1, bit 5.
    if (format == GlyphFormat::Bitmap) return (row[x / 8] >> (7 - x % 8) & 1) * kFullCoverage;
    return row[x];
}

// Blends the text level over the target where the glyph covers it; the
// glyph's top-left pixel lands at (left, top).
void Composite(GreyPixels* target, const RenderedGlyph& glyph, GlyphFormat format, int64_t left, int64_t top,
               uint8_t text) {
    for (uint32_t y = 0; y < glyph.metrics.blackBoxHeight; ++y) {
        int64_t targetY = top + y;
        if (targetY < 0 || targetY >= target->height) continue;
        for (uint32_t x = 0; x < glyph.metrics.blackBoxWidth; ++x) {
            int64_t targetX = left + x;
            if (targetX < 0 || targetX >= target->width) continue;
            int coverage = Coverage(glyph, format, x, y);
            uint8_t& pixel = target->levels[size_t(targetY) * target->pitch + size_t(targetX)];
            // This is a rounded linear blend. Coverage 64 gives the text level and coverage 0
            // keeps the pixel. Pixel 255, text 0 and coverage 32 give (8160 + 32) / 64 = 128.
            pixel = uint8_t((pixel * (kFullCoverage - coverage) + text * coverage + kFullCoverage / 2) / kFullCoverage);
        }
    }
}

}  // namespace

bool DrawText(DrawingContext* context, int x, int y, const char* text, int length) {
    std::u32string characters;
    if (!context || !context->font || !context->bitmap || !Characters(text, length, &characters)) return false;
    const FontInstance& font = *context->font;
    GreyPixels* target = context->bitmap.get();
    // The background is filled before any glyph, over the advance sum by the font height from (x,
    // y), the same width GetTextExtent reports.
    if (context->opaqueBackground) {
        FillRectangle(target, x, y, int64_t(x) + Advance(font, characters), int64_t(y) + font.metrics.height,
                      context->backgroundLevel);
    }
    // Grey65's 0 to 64 range matches kFullCoverage, so the grey levels need no rescaling.
    GlyphFormat format = font.quality == FontQuality::Antialiased ? GlyphFormat::Grey65 : GlyphFormat::Bitmap;
    int64_t pen = x;
    // y is the top of the line. A glyph's top row then lands at baseline - originY, because
    // originY counts upwards.
    int64_t baseline = int64_t(y) + font.metrics.ascent;
    RenderedGlyph glyph;
    for (char32_t character : characters) {
        // This renders outside the context's cache, so drawing leaves a pending size and bitmap
        // query pair intact.
        if (!RenderGlyph(font, character, format, kIdentityGlyphMatrix, &glyph)) continue;
        // Glyphs without ink, such as a space, skip compositing, which would divide by their zero
        // height, but they still advance the pen.
        if (glyph.metrics.blackBoxHeight > 0)
            Composite(target, glyph, format, pen + glyph.metrics.originX, baseline - glyph.metrics.originY,
                      context->textLevel);
        pen += glyph.metrics.cellIncrementX;
    }
    return true;
}

bool GetTextExtent(DrawingContext* context, const char* text, int length, TextExtent* extent) {
    std::u32string characters;
    if (!context || !context->font || !extent || !Characters(text, length, &characters)) return false;
    // This width equals the extent that DrawText fills with the background.
    extent->width = Advance(*context->font, characters);
    extent->height = context->font->metrics.height;
    return true;
}

}  // namespace Platform
