// The font piece of the platform layer on the installed faces: cell metrics,
// the face substitution and choice, glyph outlines in their three forms,
// synthesis, family lists, text drawn into grey bitmaps, and the failures
// tests can ask for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Font/Font.h"
#include "Platform/Testing.h"

namespace {

using Platform::GlyphFormat;

// Character codes as the library passes them (narrow literals are CP932).
constexpr uint32_t kKan = 0x8ABF;             // 漢
// Two-byte code in the CP932 form, lead byte high; a full-width glyph at 16 pixels advancing by
// the em.
constexpr uint32_t kHiraganaA = 0x82A0;       // あ
// A single-byte code, so it goes through the one-byte path; its advance is half the em, as
// FullAndHalfWidthAdvances checks.
constexpr uint32_t kHalfWidthKanaA = 0xB1;    // ｱ
constexpr uint32_t kFullWidthSpace = 0x8140;  // the ideographic space

// Sets only the fields the tests vary; other request fields keep their FontRequest defaults, and
// quality is set by the caller afterwards where needed. The default set is Shift JIS, so a call
// without a charset asks for a face that covers Japanese.
Platform::FontRequest Request(const char* face, int height, int weight = 400, bool italic = false,
                              Platform::FontCharset charset = Platform::FontCharset::ShiftJis) {
    Platform::FontRequest request;
    request.faceName = face;
    request.height = height;
    request.weight = weight;
    request.italic = italic;
    request.charset = charset;
    return request;
}

// A font selected into a memory context, both released at the end.
class SelectedFont {
public:
    // The font is selected only when both objects were made, so a failed creation leaves Made()
    // false and SelectFont is not called with a null object.
    explicit SelectedFont(const Platform::FontRequest& request)
        : font_(Platform::CreateFont(request)), context_(Platform::CreateMemoryContext()) {
        if (font_ && context_) Platform::SelectFont(context_, font_);
    }
    // The context is released before the font, so the font is no longer selected when it is
    // deleted; FontDeletedWhileSelectedServesItsContextToTheEnd covers the other order.
    ~SelectedFont() {
        Platform::DeleteMemoryContext(context_);
        Platform::DeleteFont(font_);
    }
    // Copies are deleted because each copy would release the same font and context again in its
    // destructor.
    SelectedFont(const SelectedFont&) = delete;
    SelectedFont& operator=(const SelectedFont&) = delete;

    bool Made() const { return font_ && context_; }
    Platform::DrawingContext* Context() const { return context_; }
    // The result of GetTextMetrics is ignored; on failure the metrics stay zero-initialized, so a
    // test comparing height to a positive value fails instead of reading garbage.
    Platform::TextMetrics Metrics() const {
        Platform::TextMetrics metrics{};
        Platform::GetTextMetrics(context_, &metrics);
        return metrics;
    }

private:
    Platform::Font* font_;
    Platform::DrawingContext* context_;
};

// One glyph in one form, read as the library reads it: the size first, then
// the bitmap into a buffer of that size.
struct Glyph {
    bool ok = false;
    uint32_t size = 0;
    Platform::GlyphMetrics metrics{};
    GlyphFormat format = GlyphFormat::Bitmap;
    // Exactly size bytes, row padding included.
    std::vector<uint8_t> bitmap;

    // Every row has the same length, so the total size divided by the black-box height gives the
    // bytes per row; a glyph with no rows, such as a space, gets 0 rather than a division by zero.
    uint32_t Pitch() const { return metrics.blackBoxHeight ? size / metrics.blackBoxHeight : 0; }
    // Coverage of the pixel: 0 or 1 in the 1-bit form, the level in the grey ones.
    int At(uint32_t x, uint32_t y) const {
        // A row starts y whole pitches in, so the padding at the end of each row is stepped over.
        const uint8_t* row = &bitmap[size_t(y) * Pitch()];
        // The bit form packs eight pixels per byte, leftmost in the high bit: pixel 10 is bit 7 -
        // 2 = 5 of byte 1. Grey forms keep one byte per pixel.
        return format == GlyphFormat::Bitmap ? row[x / 8] >> (7 - x % 8) & 1 : row[x];
    }
    // Inked means at least half the form's top level: in the 17-level form level 8 counts (16 >=
    // 16) and level 7 does not; in the bit form any set bit counts.
    bool Inked(uint32_t x, uint32_t y) const { return At(x, y) * 2 >= TopLevel(); }
    // Top coverage per form: 1 for the bit form, 16 for Grey17, 64 for Grey65, so a form named for
    // n levels runs from 0 to n - 1.
    int TopLevel() const { return format == GlyphFormat::Bitmap ? 1 : format == GlyphFormat::Grey17 ? 16 : 64; }
    // Inked pixels of one row, and the leftmost of them (-1 when none).
    int RowInk(uint32_t y) const {
        int count = 0;
        // Only the black-box width is scanned, not the padding at the end of the row.
        for (uint32_t x = 0; x < metrics.blackBoxWidth; ++x) count += Inked(x, y);
        return count;
    }
    // The first inked pixel from the left; the italic test compares it between rows to measure the
    // slant.
    int RowLeftEdge(uint32_t y) const {
        for (uint32_t x = 0; x < metrics.blackBoxWidth; ++x)
            if (Inked(x, y)) return int(x);
        return -1;
    }
};

// Reads a glyph in two calls: a size query with no buffer, then a fetch into a buffer of exactly
// that size. If the size query fails the glyph returns with ok false and an empty bitmap.
Glyph Outline(Platform::DrawingContext* context, uint32_t code, GlyphFormat format,
              const Platform::GlyphMatrix& matrix = Platform::kIdentityGlyphMatrix) {
    Glyph glyph;
    glyph.format = format;
    glyph.size = Platform::GetGlyphOutline(context, code, format, &glyph.metrics, 0, nullptr, &matrix);
    if (glyph.size == Platform::kGlyphOutlineError) return glyph;
    // The buffer is prefilled with 0xCD, so bytes the library leaves unwritten differ from a real
    // bitmap of zeros.
    glyph.bitmap.assign(glyph.size, 0xCD);
    uint32_t written = Platform::GetGlyphOutline(context, code, format, &glyph.metrics, glyph.size,
                                                 glyph.bitmap.data(), &matrix);
    glyph.ok = written == glyph.size;
    return glyph;
}

// The callback is a lambda without captures, so it converts to a plain function pointer, and the
// vector travels through the void* argument. Returning true asks for the next family;
// CallbackStopsTheList shows that false ends the list.
std::vector<std::string> Families(Platform::FontCharset charset) {
    std::vector<std::string> families;
    Platform::EnumerateFontFamilies(
        charset,
        [](const char* family, void* list) {
            static_cast<std::vector<std::string>*>(list)->push_back(family);
            return true;
        },
        &families);
    return families;
}

bool Contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// An installed family without Japanese (fontconfig brings one); empty when
// there is none.
std::string FaceWithoutJapanese() {
    // Returns the first family in the default list that the Shift JIS list lacks; when there are
    // several, the order of the default list decides which.
    std::vector<std::string> japanese = Families(Platform::FontCharset::ShiftJis);
    for (const std::string& family : Families(Platform::FontCharset::Default))
        if (!Contains(japanese, family)) return family;
    return "";
}

// ---- Metrics ----------------------------------------------------------------------

TEST(PlatformFontMetrics, HeightIsTheCellFromTheFacesOwnAscentAndDescent) {
    // IPAGothic: ascender 1802, descender 246 of a 2048-unit em, so its cell
    // is its em.
    struct Case {
        // requested goes into the request; the remaining fields are the metrics expected back.
        const char* face;
        int requested;
        int height, ascent, descent, internalLeading;
    } cases[] = {
        {"IPAGothic", 12, 12, 11, 1, 0}, {"IPAGothic", 16, 16, 14, 2, 0},   {"IPAGothic", 24, 24, 21, 3, 0},
        {"IPAGothic", 32, 32, 28, 4, 0}, {"IPAGothic", -20, 20, 18, 2, 0},  // an em height
    };
    // Worked numbers: at 16, ascent 1802 × 16 / 2048 = 14.08 rounds to 14 and descent 246 × 16 /
    // 2048 = 1.92 rounds to 2, for 16 in all; at 12 the same gives 10.56 → 11 and 1.44 → 1. A
    // request of -20 names the em, and because the cell equals the em it gives 18 and 2, as a cell
    // of 20 would.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.requested));
        SelectedFont font(Request(c.face, c.requested, 400, false, Platform::FontCharset::Default));
        ASSERT_TRUE(font.Made());
        Platform::TextMetrics metrics = font.Metrics();
        EXPECT_EQ(metrics.height, c.height);
        EXPECT_EQ(metrics.ascent, c.ascent);
        EXPECT_EQ(metrics.descent, c.descent);
        // The cell height is exactly ascent plus descent, so rounding neither drops nor adds a
        // pixel between them.
        EXPECT_EQ(metrics.ascent + metrics.descent, metrics.height);
        EXPECT_EQ(metrics.internalLeading, c.internalLeading);
        EXPECT_EQ(metrics.externalLeading, 0);  // no line gap in the face
        // A full-width character advances by the em.
        EXPECT_EQ(Outline(font.Context(), kKan, GlyphFormat::Bitmap).metrics.cellIncrementX,
                  c.height - c.internalLeading);
    }
}

// Average and maximum widths are half and full em: 8 and 16 at 16 pixels. Weight 0 asks for the
// default and reports 400. Weight 600 adds one pixel to each, the sixteenth of the em per 200 of
// weight that HeavierWeightsWidenStrokesToTheRight measures at 64 pixels.
TEST(PlatformFontMetrics, WidthsAreHalfAndFullEmAndGrowWithEmboldening) {
    struct Case {
        int weight;
        int average, maximum, reportedWeight;
    } cases[] = {{400, 8, 16, 400}, {0, 8, 16, 400}, {600, 9, 17, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        SelectedFont font(Request("IPAGothic", 16, c.weight));
        ASSERT_TRUE(font.Made());
        EXPECT_EQ(font.Metrics().averageCharWidth, c.average);
        EXPECT_EQ(font.Metrics().maxCharWidth, c.maximum);
        EXPECT_EQ(font.Metrics().weight, c.reportedWeight);
    }
}

// ---- Which face a request gets ------------------------------------------------------

TEST(PlatformFontFaces, GothicNamesStandForIpaGothic) {
    // The reference bitmap of 'A' comes from the face named directly; every alias must give
    // identical bytes.
    SelectedFont ipaGothic(Request("IPAGothic", 16));
    ASSERT_TRUE(ipaGothic.Made());
    Glyph expected = Outline(ipaGothic.Context(), 'A', GlyphFormat::Bitmap);
    // The full-width Japanese name, the English name and a lowercase spelling all reach IPAGothic,
    // so matching ignores case and accepts either name.
    for (const char* name : {"ＭＳ ゴシック", "MS Gothic", "ms gothic"}) {
        SCOPED_TRACE(name);
        SelectedFont font(Request(name, 16));
        ASSERT_TRUE(font.Made());
        Glyph glyph = Outline(font.Context(), 'A', GlyphFormat::Bitmap);
        EXPECT_EQ(glyph.bitmap, expected.bitmap);
        EXPECT_EQ(glyph.metrics.cellIncrementX, 8);  // half width: not the proportional face
    }
}

// With an explicit set, a named face is made only when it covers that set; an unknown, empty or
// null name falls back to a face that draws kanji. drawsKanji is checked by fetching the kanji
// outline.
TEST(PlatformFontFaces, NamedSetNeedsAFaceThatCoversItDefaultSetTakesTheBestMatch) {
    // The test asserts that such a face exists rather than skipping, because the Latin rows depend
    // on it.
    std::string latin = FaceWithoutJapanese();
    ASSERT_FALSE(latin.empty()) << "no face without Japanese is installed";
    struct Case {
        const char* face;
        Platform::FontCharset charset;
        bool made;
        bool drawsKanji;  // when made
    } cases[] = {
        {"IPAGothic", Platform::FontCharset::ShiftJis, true, true},
        {"IPAGothic", Platform::FontCharset::Hangul, false, false},  // installed, no Korean
        {latin.c_str(), Platform::FontCharset::ShiftJis, false, false},
        {latin.c_str(), Platform::FontCharset::Default, true, false},  // the named face, as it is
        {"No Such Face", Platform::FontCharset::ShiftJis, true, true},  // the best Japanese face
        {"No Such Face", Platform::FontCharset::Default, true, true},   // the system leans Japanese
        {"", Platform::FontCharset::Default, true, true},
        {nullptr, Platform::FontCharset::ShiftJis, true, true},
        {"\x83", Platform::FontCharset::Default, false, false},  // a lead byte alone: not CP932
    };
    for (const Case& c : cases) {
        // The set prints as its integer value; a null face prints as "(null)" because std::string
        // cannot be built from a null pointer.
        SCOPED_TRACE(std::string(c.face ? c.face : "(null)") + " charset " + std::to_string(int(c.charset)));
        SelectedFont font(Request(c.face, 16, 400, false, c.charset));
        // Made() must match before the kanji check, which runs only for fonts that were made.
        ASSERT_EQ(font.Made(), c.made);
        if (c.made) {
            EXPECT_EQ(Outline(font.Context(), kKan, GlyphFormat::Bitmap).ok, c.drawsKanji);
        }
    }
}

TEST(PlatformFontFaces, HeightsOutOfRangeAreRefused) {
    // Zero, one past the largest height in either sign, and INT32_MIN, whose negation does not fit
    // in an int, must all give a null font.
    for (int height : {0, Platform::kFontHeightMax + 1, -Platform::kFontHeightMax - 1, INT32_MIN}) {
        SCOPED_TRACE(height);
        EXPECT_EQ(Platform::CreateFont(Request("IPAGothic", height)), nullptr);
    }
}

// ---- Glyph outlines -------------------------------------------------------------------

struct GlyphCase {
    uint32_t code;
    const char* what;
};
// Covers two-byte Japanese codes, single-byte Latin with and without a descender, and a
// single-byte half-width kana.
constexpr GlyphCase kGlyphCases[] = {
    {kKan, "kanji"}, {kHiraganaA, "hiragana"}, {'A', "Latin capital"}, {'g', "Latin descender"},
    {kHalfWidthKanaA, "half-width kana"},
};
// The bit form at one bit per pixel, then the two grey forms at one byte per pixel with 17 or 65
// levels, as TopLevel reads them.
constexpr GlyphFormat kFormats[] = {GlyphFormat::Bitmap, GlyphFormat::Grey17, GlyphFormat::Grey65};

TEST(PlatformFontGlyphs, EachFormIsPaddedInsideTheCellAndWithinItsLevels) {
    SelectedFont font(Request("IPAGothic", 16));
    ASSERT_TRUE(font.Made());
    Platform::TextMetrics metrics = font.Metrics();
    for (const GlyphCase& c : kGlyphCases) {
        for (GlyphFormat format : kFormats) {
            SCOPED_TRACE(std::string(c.what) + " form " + std::to_string(int(format)));
            Glyph glyph = Outline(font.Context(), c.code, format);
            ASSERT_TRUE(glyph.ok);
            const Platform::GlyphMetrics& m = glyph.metrics;
            ASSERT_GT(m.blackBoxWidth * m.blackBoxHeight, 0u);
            // Rows padded to whole 4-byte units, and no more.
            uint32_t rowBits = m.blackBoxWidth * (format == GlyphFormat::Bitmap ? 1 : 8);
            EXPECT_EQ(glyph.Pitch() % 4, 0u);
            EXPECT_GE(glyph.Pitch() * 8, rowBits);
            EXPECT_LT(glyph.Pitch() * 8, rowBits + 32);
            EXPECT_EQ(glyph.size, glyph.Pitch() * m.blackBoxHeight);
            // Inside the cell: nothing above the ascent or below the descent.
            EXPECT_LE(m.originY, metrics.ascent);
            EXPECT_GE(m.originY - int(m.blackBoxHeight), -metrics.descent);
            EXPECT_GE(m.originX, 0);
            // The right edge may overhang the advance by up to two pixels.
            EXPECT_LE(m.originX + int(m.blackBoxWidth), m.cellIncrementX + 2);
            // highest finds the top coverage level reached; inked counts pixels that are at least
            // half covered, to show the glyph is not blank.
            int highest = 0, inked = 0;
            bool paddingClear = true;
            for (uint32_t y = 0; y < m.blackBoxHeight; ++y) {
                for (uint32_t x = 0; x < m.blackBoxWidth; ++x) {
                    highest = std::max(highest, glyph.At(x, y));
                    inked += glyph.Inked(x, y);
                }
                const uint8_t* row = &glyph.bitmap[size_t(y) * glyph.Pitch()];
                // Padding is read one bit at a time from bit rowBits to the end of the pitch, even
                // in grey forms; there rowBits is a multiple of 8, so this covers whole padding
                // bytes.
                for (uint32_t bit = rowBits; bit < glyph.Pitch() * 8; ++bit)
                    paddingClear &= (row[bit / 8] >> (7 - bit % 8) & 1) == 0;
            }
            EXPECT_TRUE(paddingClear);
            EXPECT_EQ(highest, glyph.TopLevel());  // solid strokes reach full coverage, never more
            // A floor, not an exact count: more inked pixels than half the box's width plus
            // height.
            EXPECT_GT(inked, int(m.blackBoxWidth + m.blackBoxHeight) / 2);
        }
    }
}

TEST(PlatformFontGlyphs, GreyFormsAgreeWithTheOneBitForm) {
    // Both the regular weight and a synthesized bold, so emboldened glyphs must also agree across
    // forms.
    for (int weight : {400, 600}) {
        SelectedFont font(Request("IPAGothic", 16, weight));
        ASSERT_TRUE(font.Made());
        for (const GlyphCase& c : kGlyphCases) {
            Glyph bits = Outline(font.Context(), c.code, GlyphFormat::Bitmap);
            for (GlyphFormat format : {GlyphFormat::Grey17, GlyphFormat::Grey65}) {
                SCOPED_TRACE(std::string(c.what) + " weight " + std::to_string(weight) + " form " +
                             std::to_string(int(format)));
                Glyph grey = Outline(font.Context(), c.code, format);
                ASSERT_TRUE(bits.ok && grey.ok);
                // Box, origin and advance must match exactly, so only the coverage inside the box
                // differs between forms.
                EXPECT_EQ(grey.metrics.blackBoxWidth, bits.metrics.blackBoxWidth);
                EXPECT_EQ(grey.metrics.blackBoxHeight, bits.metrics.blackBoxHeight);
                EXPECT_EQ(grey.metrics.originX, bits.metrics.originX);
                EXPECT_EQ(grey.metrics.originY, bits.metrics.originY);
                EXPECT_EQ(grey.metrics.cellIncrementX, bits.metrics.cellIncrementX);
                // Pixels at least half covered are the set ones, but for a
                // few along the edges.
                int pixels = 0, disagreeing = 0;
                for (uint32_t y = 0; y < bits.metrics.blackBoxHeight; ++y)
                    for (uint32_t x = 0; x < bits.metrics.blackBoxWidth; ++x, ++pixels)
                        disagreeing += grey.Inked(x, y) != bits.Inked(x, y);
                // At most one pixel in ten may differ, for example 15 in a 150-pixel box.
                EXPECT_LE(disagreeing * 10, pixels) << disagreeing << " of " << pixels;
            }
        }
    }
}

TEST(PlatformFontGlyphs, FullAndHalfWidthAdvances) {
    SelectedFont font(Request("IPAGothic", 16));
    ASSERT_TRUE(font.Made());
    struct Case {
        uint32_t code;
        int advance;
    } cases[] = {{kKan, 16}, {kHiraganaA, 16}, {'A', 8}, {kHalfWidthKanaA, 8}, {' ', 8}, {kFullWidthSpace, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Outline(font.Context(), c.code, GlyphFormat::Bitmap).metrics.cellIncrementX, c.advance);
    }
}

TEST(PlatformFontGlyphs, SpacesHaveAnAdvanceAndNoBitmap) {
    SelectedFont font(Request("IPAGothic", 16));
    ASSERT_TRUE(font.Made());
    for (uint32_t code : {uint32_t(' '), kFullWidthSpace}) {
        for (GlyphFormat format : kFormats) {
            SCOPED_TRACE(std::to_string(code) + " form " + std::to_string(int(format)));
            Glyph glyph = Outline(font.Context(), code, format);
            // Both space codes report size 0 and an empty box in every form, yet a positive
            // advance, so callers can lay them out without drawing them.
            EXPECT_EQ(glyph.size, 0u);
            EXPECT_EQ(glyph.metrics.blackBoxWidth, 0u);
            EXPECT_EQ(glyph.metrics.blackBoxHeight, 0u);
            EXPECT_GT(glyph.metrics.cellIncrementX, 0);
            // A buffer with distinct contents shows that a zero-sized glyph writes nothing even
            // when space is offered.
            uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            Platform::GlyphMetrics metrics{};
            EXPECT_EQ(Platform::GetGlyphOutline(font.Context(), code, format, &metrics, sizeof buffer, buffer,
                                                &Platform::kIdentityGlyphMatrix),
                      0u);
            EXPECT_EQ(buffer[0], 1);  // nothing written
        }
    }
}

TEST(PlatformFontGlyphs, SizeQueryAndBuffersSmallerThanTheBitmapAreRefusedUntouched) {
    SelectedFont font(Request("IPAGothic", 16));
    ASSERT_TRUE(font.Made());
    for (GlyphFormat format : kFormats) {
        SCOPED_TRACE(int(format));
        // The kanji bitmap is nonempty, as EachFormIsPaddedInsideTheCellAndWithinItsLevels
        // asserts, so glyph.size - 1 below is a real one-byte shortfall and not an unsigned
        // wraparound.
        Glyph glyph = Outline(font.Context(), kKan, format);
        ASSERT_TRUE(glyph.ok);
        struct Case {
            uint32_t bufferSize;
            bool withBuffer;
            uint32_t result;
        } cases[] = {
            {1000, false, glyph.size},                         // no buffer: the size
            {0, true, glyph.size},                             // size 0: the size
            {glyph.size - 1, true, Platform::kGlyphOutlineError},  // one byte short
            {glyph.size, true, glyph.size},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.bufferSize);
            // Sixteen guard bytes past the bitmap, all 0xCD, catch any write beyond the stated
            // size.
            std::vector<uint8_t> buffer(glyph.size + 16, 0xCD);
            Platform::GlyphMetrics metrics{};
            uint32_t result = Platform::GetGlyphOutline(font.Context(), kKan, format, &metrics, c.bufferSize,
                                                        c.withBuffer ? buffer.data() : nullptr,
                                                        &Platform::kIdentityGlyphMatrix);
            EXPECT_EQ(result, c.result);
            // The leading bytes equal the reference only when a buffer was given, its size was
            // nonzero and the call succeeded; a size query that passes a buffer, or a buffer that
            // is too short, leaves them untouched.
            bool filled = c.withBuffer && c.result != Platform::kGlyphOutlineError && c.bufferSize > 0;
            EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + glyph.size) == glyph.bitmap, filled);
            // The guard bytes must stay 0xCD in every case, the exact-size fetch included.
            EXPECT_TRUE(std::all_of(buffer.begin() + glyph.size, buffer.end(), [](uint8_t b) { return b == 0xCD; }));
            // Metrics are compared only on success; a refused call promises nothing about them.
            if (result != Platform::kGlyphOutlineError) {
                EXPECT_EQ(metrics.blackBoxWidth, glyph.metrics.blackBoxWidth);
            }
        }
    }
}

TEST(PlatformFontGlyphs, CodesTheFaceCannotRenderFail) {
    SelectedFont ipaGothic(Request("IPAGothic", 16));
    // The Latin face is requested with the default set, since a Shift JIS request for it is
    // refused.
    SelectedFont latin(Request(FaceWithoutJapanese().c_str(), 16, 400, false, Platform::FontCharset::Default));
    ASSERT_TRUE(ipaGothic.Made() && latin.Made());
    struct Case {
        Platform::DrawingContext* context;
        uint32_t code;
        const char* why;
    } cases[] = {
        {latin.Context(), kKan, "a face without kanji"},
        {ipaGothic.Context(), 0x81, "a lead byte alone"},
        {ipaGothic.Context(), 0x8100, "a lead byte with no trail"},
        {ipaGothic.Context(), 0xA0, "a byte CP932 leaves unassigned"},
        {ipaGothic.Context(), 0x10000, "more than two bytes"},
    };
    // Each code must fail already at the size query, so no buffer is passed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Platform::GlyphMetrics metrics{};
        EXPECT_EQ(Platform::GetGlyphOutline(c.context, c.code, GlyphFormat::Bitmap, &metrics, 0, nullptr,
                                            &Platform::kIdentityGlyphMatrix),
                  Platform::kGlyphOutlineError);
    }
    Platform::GlyphMetrics metrics{};
    // A null matrix is refused even for a code the face renders.
    EXPECT_EQ(Platform::GetGlyphOutline(ipaGothic.Context(), kKan, GlyphFormat::Bitmap, &metrics, 0, nullptr, nullptr),
              Platform::kGlyphOutlineError);  // no matrix
    // The Latin face still renders a Latin letter, so its kanji failure comes from the code and
    // not from a broken font.
    EXPECT_TRUE(Outline(latin.Context(), 'A', GlyphFormat::Bitmap).ok);
}

TEST(PlatformFontGlyphs, MatrixScalesOutlineAndAdvance) {
    SelectedFont font(Request("IPAGothic", 16));
    ASSERT_TRUE(font.Made());
    Glyph plain = Outline(font.Context(), kKan, GlyphFormat::Grey65);
    // The matrix entries are 16.16 fixed point: 0x20000 is 2.0 in the first entry and 0x10000 is
    // 1.0 in the last. The test expects the horizontal size and the advance to double while the
    // height stays the same.
    Glyph wide = Outline(font.Context(), kKan, GlyphFormat::Grey65, {0x20000, 0, 0, 0x10000});
    ASSERT_TRUE(plain.ok && wide.ok);
    EXPECT_EQ(wide.metrics.cellIncrementX, 2 * plain.metrics.cellIncrementX);
    // The box may be up to two pixels off double, since each edge rounds to whole pixels.
    EXPECT_NEAR(int(wide.metrics.blackBoxWidth), 2 * int(plain.metrics.blackBoxWidth), 2);
    EXPECT_EQ(wide.metrics.blackBoxHeight, plain.metrics.blackBoxHeight);
}

// ---- Synthesis ----------------------------------------------------------------------

// Measured at 64 pixels on the stem of "I", where one pixel is a small part
// of a stroke.
TEST(PlatformFontSynthesis, HeavierWeightsWidenStrokesToTheRight) {
    SelectedFont normal(Request("IPAGothic", 64, 400));
    ASSERT_TRUE(normal.Made());
    Glyph base = Outline(normal.Context(), 'I', GlyphFormat::Bitmap);
    ASSERT_TRUE(base.ok);
    // The middle row of the stem, away from both of its ends.
    uint32_t middle = base.metrics.blackBoxHeight / 2;
    struct Case {
        int weight;
        int widening;  // a sixteenth of the em for each 200 of weight
    } cases[] = {{600, 4}, {800, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        SelectedFont bold(Request("IPAGothic", 64, c.weight));
        ASSERT_TRUE(bold.Made());
        Glyph glyph = Outline(bold.Context(), 'I', GlyphFormat::Bitmap);
        ASSERT_TRUE(glyph.ok);
        // Worked numbers: at 64 pixels a sixteenth of the em is 4, so weight 600 adds 4 inked
        // pixels to the row and 800 adds 8, within one pixel.
        EXPECT_NEAR(glyph.RowInk(middle) - base.RowInk(middle), c.widening, 1);
        // The origin is unchanged while the ink widens, so all of the widening goes to the right.
        EXPECT_EQ(glyph.metrics.originX, base.metrics.originX);
        EXPECT_EQ(glyph.metrics.blackBoxHeight, base.metrics.blackBoxHeight);  // horizontal only
        // The advance grows by exactly the widening, so the next glyph starts after the widened
        // stroke.
        EXPECT_EQ(glyph.metrics.cellIncrementX, base.metrics.cellIncrementX + c.widening);
    }
}

TEST(PlatformFontSynthesis, ItalicWithoutAnItalicFaceSlantsTheOutline) {
    SelectedFont upright(Request("IPAGothic", 64));
    SelectedFont italic(Request("IPAGothic", 64, 400, true));
    ASSERT_TRUE(upright.Made() && italic.Made());
    // The metrics report italic even though the face drawn is the upright one.
    EXPECT_TRUE(italic.Metrics().italic);
    Glyph straight = Outline(upright.Context(), 'I', GlyphFormat::Bitmap);
    Glyph slanted = Outline(italic.Context(), 'I', GlyphFormat::Bitmap);
    ASSERT_TRUE(straight.ok && slanted.ok);
    // Rows two in from the top and three in from the bottom; for the upright glyph their left
    // edges match, so the stem is vertical and any difference in the slanted glyph comes from the
    // slant.
    uint32_t top = 2, bottom = straight.metrics.blackBoxHeight - 3;
    EXPECT_EQ(straight.RowLeftEdge(top), straight.RowLeftEdge(bottom));
    // About 12 degrees: the top row's stem sits right of the bottom row's.
    double lean = slanted.RowLeftEdge(top) - slanted.RowLeftEdge(bottom);
    // 0.2126 is the tangent of 12 degrees: across 60 rows from bottom to top, the top edge sits
    // about 13 pixels to the right of the bottom edge.
    EXPECT_NEAR(lean / (bottom - top), 0.2126, 0.03);
    // Slanting leaves the advance unchanged but widens the widest character, since the slanted top
    // overhangs the cell.
    EXPECT_EQ(slanted.metrics.cellIncrementX, straight.metrics.cellIncrementX);
    EXPECT_GT(italic.Metrics().maxCharWidth, upright.Metrics().maxCharWidth);
}

// ---- Families -----------------------------------------------------------------------

TEST(PlatformFontFamilies, JapaneseFacesForShiftJisEveryFaceForTheDefaultSet) {
    std::vector<std::string> japanese = Families(Platform::FontCharset::ShiftJis);
    std::vector<std::string> all = Families(Platform::FontCharset::Default);
    // Each face appears under both its English and its Japanese name, in both lists.
    for (const char* name : {"IPAGothic", "IPAゴシック", "ＭＳ ゴシック", "MS Gothic"}) {
        EXPECT_TRUE(Contains(japanese, name)) << name;
        EXPECT_TRUE(Contains(all, name)) << name;
    }
    // Every Japanese family is also in the default list, and the default list holds at least one
    // more.
    for (const std::string& name : japanese) EXPECT_TRUE(Contains(all, name)) << name;
    EXPECT_GT(all.size(), japanese.size());
    // Sorting a copy lets adjacent_find catch a family listed twice wherever it appears; no name
    // may begin with '@'.
    for (const std::vector<std::string>* list : {&japanese, &all}) {
        std::vector<std::string> sorted = *list;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a family twice";
        for (const std::string& name : *list) EXPECT_NE(name[0], '@') << name;
    }
}

TEST(PlatformFontFamilies, EveryListedFamilyMakesAFontOfItsSet) {
    // Four East Asian sets. A family listed for a set must create a font with that set, and a
    // named set is refused for faces that do not cover it.
    for (Platform::FontCharset charset : {Platform::FontCharset::ShiftJis, Platform::FontCharset::Hangul,
                                          Platform::FontCharset::ChineseBig5, Platform::FontCharset::Gb2312}) {
        for (const std::string& family : Families(charset)) {
            SCOPED_TRACE(family + " charset " + std::to_string(int(charset)));
            SelectedFont font(Request(family.c_str(), 16, 400, false, charset));
            ASSERT_TRUE(font.Made());
            // Only Shift JIS has a test character here, so only its fonts are checked for drawing.
            if (charset == Platform::FontCharset::ShiftJis) {
                EXPECT_TRUE(Outline(font.Context(), kKan, GlyphFormat::Bitmap).ok);
            }
        }
    }
}

// Returning false from the first call ends the listing, so the count is exactly one, which also
// requires at least one family.
TEST(PlatformFontFamilies, CallbackStopsTheList) {
    int calls = 0;
    Platform::EnumerateFontFamilies(
        Platform::FontCharset::Default,
        [](const char*, void* count) {
            ++*static_cast<int*>(count);
            return false;
        },
        &calls);
    EXPECT_EQ(calls, 1);
}

// ---- Text drawn into grey bitmaps ----------------------------------------------------

struct GreyBitmap {
    // pixels is declared before bitmap, so its nullptr default runs first and CreateGreyBitmap
    // then fills it in; if it were declared after, the default would reset the pointer once the
    // bitmap existed.
    explicit GreyBitmap(int width, int height)
        : bitmap(Platform::CreateGreyBitmap(width, height, &pixels)), width(width), height(height) {}
    ~GreyBitmap() { Platform::DeleteGreyBitmap(bitmap); }
    // Rows are padded to a multiple of 4 bytes: a 22-pixel row takes 24 bytes, so pixel (3, 2) is
    // at 2 × 24 + 3 = 51.
    uint8_t At(int x, int y) const { return pixels[y * ((width + 3) / 4 * 4) + x]; }

    uint8_t* pixels = nullptr;
    Platform::GreyBitmap* bitmap;
    int width, height;
};

// The level a glyph's coverage gives white text over black.
int ExpectedLevel(const Glyph& glyph, int x, int y) {
    // Outside the glyph box the expected level is 0, the black background.
    if (x < 0 || y < 0 || x >= int(glyph.metrics.blackBoxWidth) || y >= int(glyph.metrics.blackBoxHeight)) return 0;
    int coverage = glyph.At(uint32_t(x), uint32_t(y));
    // The bit form maps to 0 or 255; the grey branch scales 0..64 to 0..255 with rounding, so
    // coverage 32 gives (8160 + 32) / 64 = 128.
    return glyph.format == GlyphFormat::Bitmap ? coverage * 255 : (255 * coverage + 32) / 64;
}

TEST(PlatformFontText, DrawsTheSameGlyphsWhiteOnBlackClippedToTheBitmap) {
    struct Case {
        Platform::FontQuality quality;
        GlyphFormat form;
        int x, y;
    } cases[] = {
        {Platform::FontQuality::NonAntialiased, GlyphFormat::Bitmap, 0, 0},
        {Platform::FontQuality::NonAntialiased, GlyphFormat::Bitmap, -5, -4},  // clipped left and top
        {Platform::FontQuality::NonAntialiased, GlyphFormat::Bitmap, 14, 12},  // clipped right and bottom
        {Platform::FontQuality::Antialiased, GlyphFormat::Grey65, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " quality " + std::to_string(int(c.quality)));
        Platform::FontRequest request = Request("IPAGothic", 16);
        request.quality = c.quality;
        SelectedFont font(request);
        GreyBitmap target(22, 22);
        ASSERT_TRUE(font.Made() && target.bitmap);
        ASSERT_TRUE(Platform::SelectGreyBitmap(font.Context(), target.bitmap));
        // Text at level 255 over a background of 0.
        Platform::SetTextLevels(font.Context(), 255, 0, true);
        // "漢" is two CP932 bytes, hence the length of 2.
        ASSERT_TRUE(Platform::DrawText(font.Context(), c.x, c.y, "漢", 2));
        // The outline in the form that matches the quality is the expected image: the bit form for
        // non-antialiased text, the 65-level form for antialiased text.
        Glyph glyph = Outline(font.Context(), kKan, c.form);
        // The y passed to DrawText is the top of the cell, so the glyph's top row lands ascent
        // minus originY below it, and its left column at x plus originX.
        int left = c.x + glyph.metrics.originX, top = c.y + font.Metrics().ascent - glyph.metrics.originY;
        int mismatches = 0;
        // Every pixel of the target is compared, so background, clipped edges and glyph must all
        // match; clipped parts simply do not appear.
        for (int y = 0; y < target.height; ++y)
            for (int x = 0; x < target.width; ++x)
                mismatches += target.At(x, y) != ExpectedLevel(glyph, x - left, y - top);
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(PlatformFontText, OpaqueBackgroundFillsTheExtent) {
    SelectedFont font(Request("IPAGothic", 16));
    GreyBitmap target(40, 20);
    ASSERT_TRUE(font.Made() && target.bitmap);
    Platform::SelectGreyBitmap(font.Context(), target.bitmap);
    Platform::TextExtent extent{};
    // "A ア" is four CP932 bytes: 'A', a space and a two-byte ア. The width is therefore 8 + 8 + 16
    // = 32, and the height is the 16-pixel cell.
    ASSERT_TRUE(Platform::GetTextExtent(font.Context(), "A ア", 4, &extent));
    EXPECT_EQ(extent.width, 8 + 8 + 16);
    EXPECT_EQ(extent.height, 16);
    // Default levels: black text on an opaque white background.
    ASSERT_TRUE(Platform::DrawText(font.Context(), 1, 2, "A ア", 4));
    for (int y = 0; y < target.height; ++y) {
        for (int x = 0; x < target.width; ++x) {
            // Pixels outside the extent keep the bitmap's initial 0; inside it, the opaque
            // background is drawn.
            bool inExtent = x >= 1 && x < 1 + extent.width && y >= 2 && y < 2 + extent.height;
            if (!inExtent) {
                EXPECT_EQ(target.At(x, y), 0) << x << "," << y;
            }
        }
    }
    // Pixel (13, 10) lies in the space's 8-pixel column, which has no ink, so it shows the white
    // background.
    EXPECT_EQ(target.At(1 + 8 + 4, 2 + 8), 255);  // inside the space
}

TEST(PlatformFontText, RefusesWhatItCannotDraw) {
    SelectedFont font(Request("IPAGothic", 16));
    ASSERT_TRUE(font.Made());
    Platform::TextExtent extent{};
    // DrawText fails when no bitmap is selected, rather than drawing nowhere.
    EXPECT_FALSE(Platform::DrawText(font.Context(), 0, 0, "A", 1));  // no bitmap selected
    GreyBitmap target(8, 8);
    Platform::SelectGreyBitmap(font.Context(), target.bitmap);
    EXPECT_FALSE(Platform::DrawText(font.Context(), 0, 0, "\x83", 1));  // not CP932
    // A negative length is refused, while an empty string with length 0 succeeds and draws
    // nothing.
    EXPECT_FALSE(Platform::DrawText(font.Context(), 0, 0, "A", -1));
    EXPECT_FALSE(Platform::GetTextExtent(font.Context(), "\x83", 1, &extent));
    EXPECT_TRUE(Platform::DrawText(font.Context(), 0, 0, "", 0));
    // A context with no font selected answers neither the extent nor the metrics.
    Platform::DrawingContext* bare = Platform::CreateMemoryContext();
    EXPECT_FALSE(Platform::GetTextExtent(bare, "A", 1, &extent));  // no font selected
    Platform::TextMetrics metrics;
    EXPECT_FALSE(Platform::GetTextMetrics(bare, &metrics));
    Platform::DeleteMemoryContext(bare);
    // Zero width, negative height and a 65536-pixel square are all refused.
    for (auto size : {std::pair{0, 8}, std::pair{8, -1}, std::pair{1 << 16, 1 << 16}})
        EXPECT_EQ(Platform::CreateGreyBitmap(size.first, size.second, nullptr), nullptr);
}

// ---- Lifetimes and test controls ---------------------------------------------------------

TEST(PlatformFontObjects, FontDeletedWhileSelectedServesItsContextToTheEnd) {
    // Counts are compared with their values at the start, so objects that other tests left open do
    // not matter.
    Platform::Testing::OpenFontObjects before = Platform::Testing::CountOpenFontObjects();
    Platform::Font* font = Platform::CreateFont(Request("IPAGothic", 16));
    Platform::DrawingContext* context = Platform::CreateMemoryContext();
    ASSERT_TRUE(font && context && Platform::SelectFont(context, font));
    // The font is deleted while still selected; the metrics and outline below show that the
    // context keeps serving it.
    Platform::DeleteFont(font);
    Platform::TextMetrics metrics{};
    EXPECT_TRUE(Platform::GetTextMetrics(context, &metrics));
    EXPECT_EQ(metrics.height, 16);
    EXPECT_TRUE(Outline(context, kKan, GlyphFormat::Bitmap).ok);
    // The font count drops back at once even though the context still uses the font; the context
    // is counted until it is deleted.
    EXPECT_EQ(Platform::Testing::CountOpenFontObjects().fonts, before.fonts);
    EXPECT_EQ(Platform::Testing::CountOpenFontObjects().contexts, before.contexts + 1);
    Platform::DeleteMemoryContext(context);
    EXPECT_EQ(Platform::Testing::CountOpenFontObjects().contexts, before.contexts);
}

class PlatformFontControls : public testing::Test {
protected:
    // Runs after each test, even one that stops at a failed assertion, so injected failures do not
    // carry into later tests.
    void TearDown() override { Platform::Testing::RestoreFontBehaviour(); }
};

TEST_F(PlatformFontControls, CountedFailuresFailThatManyCallsThenPass) {
    using namespace Platform::Testing;
    // Font creation as a caller retries it: two refusals, then a font.
    FailNextFontCreations(2);
    // The two refusals count calls, whatever the request: the second asks for a different set and
    // still fails.
    EXPECT_EQ(Platform::CreateFont(Request("IPAGothic", 16)), nullptr);
    EXPECT_EQ(Platform::CreateFont(Request("IPAGothic", 16, 400, false, Platform::FontCharset::Default)), nullptr);
    // The third creation succeeds; the context SelectedFont also creates is unaffected by the font
    // counter.
    SelectedFont font(Request("IPAGothic", 16));
    ASSERT_TRUE(font.Made());

    FailNextMemoryContexts(1);
    EXPECT_EQ(Platform::CreateMemoryContext(), nullptr);
    Platform::DrawingContext* context = Platform::CreateMemoryContext();
    ASSERT_NE(context, nullptr);
    Platform::DeleteMemoryContext(context);

    // A refused selection leaves the context's font as it was.
    SelectedFont large(Request("IPAGothic", 32));
    ASSERT_TRUE(large.Made());
    // other is created before the selection failure is armed, so the failure lands only on the
    // SelectFont below.
    Platform::Font* other = Platform::CreateFont(Request("IPAGothic", 24));
    FailNextFontSelections(1);
    EXPECT_FALSE(Platform::SelectFont(large.Context(), other));
    // The height stays 32 after the refusal, and the retry then switches the context to 24.
    EXPECT_EQ(large.Metrics().height, 32);
    EXPECT_TRUE(Platform::SelectFont(large.Context(), other));
    EXPECT_EQ(large.Metrics().height, 24);
    // other is still selected in large's context when deleted, the case
    // FontDeletedWhileSelectedServesItsContextToTheEnd covers.
    Platform::DeleteFont(other);

    FailNextGreyBitmaps(1);
    // Only one grey bitmap fails; the next creation, inside GreyBitmap, succeeds.
    EXPECT_EQ(Platform::CreateGreyBitmap(8, 8, nullptr), nullptr);
    GreyBitmap bitmap(8, 8);
    EXPECT_NE(bitmap.bitmap, nullptr);
}

TEST_F(PlatformFontControls, GlyphOutlinesFailForOneCodeOrForAll) {
    SelectedFont font(Request("IPAGothic", 16));
    ASSERT_TRUE(font.Made());
    Platform::GlyphMetrics metrics{};
    // A size query alone, with no buffer, reusing one metrics struct.
    auto sizeQuery = [&](uint32_t code) {
        return Platform::GetGlyphOutline(font.Context(), code, GlyphFormat::Bitmap, &metrics, 0, nullptr,
                                         &Platform::kIdentityGlyphMatrix);
    };
    // For kKan even the size query fails; for kHiraganaA the size still answers and only the fetch
    // of the bitmap fails, as the checks below show.
    Platform::Testing::FailGlyphOutline(kKan, false);
    Platform::Testing::FailGlyphOutline(kHiraganaA, true);
    EXPECT_EQ(sizeQuery(kKan), Platform::kGlyphOutlineError);
    EXPECT_NE(sizeQuery(kHiraganaA), Platform::kGlyphOutlineError);  // the size still answers...
    EXPECT_FALSE(Outline(font.Context(), kHiraganaA, GlyphFormat::Bitmap).ok);  // ...the bitmap does not
    // Codes that were not named keep working.
    EXPECT_TRUE(Outline(font.Context(), 'A', GlyphFormat::Bitmap).ok);

    // No outlines at all: even a space fails, and text is still drawn.
    Platform::Testing::MakeGlyphOutlinesUnavailable(true);
    // Even a space, which has no bitmap, fails its size query.
    EXPECT_EQ(sizeQuery(' '), Platform::kGlyphOutlineError);
    GreyBitmap target(20, 20);
    Platform::SelectGreyBitmap(font.Context(), target.bitmap);
    Platform::SetTextLevels(font.Context(), 255, 0, true);
    // Drawing still succeeds and puts full-level pixels into the target, so DrawText does not
    // depend on the outline calls these controls make fail.
    ASSERT_TRUE(Platform::DrawText(font.Context(), 0, 0, "漢", 2));
    // A 20-pixel row needs no padding, so 20 × 20 bytes cover the whole bitmap.
    EXPECT_TRUE(std::any_of(target.pixels, target.pixels + 20 * 20, [](uint8_t level) { return level == 255; }));

    // Restoring in the middle of the test clears both the per-code failures and the global one;
    // TearDown repeats it.
    Platform::Testing::RestoreFontBehaviour();
    EXPECT_NE(sizeQuery(' '), Platform::kGlyphOutlineError);
    EXPECT_NE(sizeQuery(kKan), Platform::kGlyphOutlineError);
    EXPECT_TRUE(Outline(font.Context(), kHiraganaA, GlyphFormat::Bitmap).ok);
}

}  // namespace
