// Glyph outlines of the font piece: the 2000 most frequent kanji at 16
// pixels, each rendered for the first time as a glyph cache asks for it (the
// size, then the bitmap), in the three forms; and the making of a font.
#include <benchmark/benchmark.h>

#include <vector>

#include "Platform/Font/Font.h"
#include "kanji_frequency.h"

namespace {

constexpr int kKanjiCount = 2000;

Platform::FontRequest DefaultFontRequest() {
    Platform::FontRequest request;
    request.faceName = "ＭＳ ゴシック";
    request.height = 16;
    request.weight = 600;
    request.charset = Platform::FontCharset::ShiftJis;
    request.quality = Platform::FontQuality::NonAntialiased;
    request.pitch = Platform::FontPitch::Fixed;
    return request;
}

void BM_FirstTimeKanjiGlyphs(benchmark::State& state) {
    static const std::vector<uint32_t> kanji = KanjiFrequency::MostFrequentKanji(kKanjiCount);
    if (kanji.size() != size_t(kKanjiCount)) {
        state.SkipWithError("the kanji dictionary (scripts/install-deps) is missing");
        return;
    }
    auto format = Platform::GlyphFormat(state.range(0));
    Platform::Font* font = Platform::CreateFont(DefaultFontRequest());
    Platform::DrawingContext* context = Platform::CreateMemoryContext();
    Platform::SelectFont(context, font);
    std::vector<uint8_t> buffer(4096);
    int64_t rendered = 0;
    for (auto _ : state) {
        for (uint32_t code : kanji) {
            Platform::GlyphMetrics metrics;
            uint32_t size = Platform::GetGlyphOutline(context, code, format, &metrics, 0, nullptr,
                                                      &Platform::kIdentityGlyphMatrix);
            if (size == Platform::kGlyphOutlineError || size > buffer.size()) continue;
            rendered += Platform::GetGlyphOutline(context, code, format, &metrics, size, buffer.data(),
                                                  &Platform::kIdentityGlyphMatrix) == size;
        }
    }
    // Glyphs a face lacks would not count.
    state.SetItemsProcessed(rendered);
    Platform::DeleteMemoryContext(context);
    Platform::DeleteFont(font);
}
BENCHMARK(BM_FirstTimeKanjiGlyphs)
    ->ArgName("form")
    ->Arg(int(Platform::GlyphFormat::Bitmap))
    ->Arg(int(Platform::GlyphFormat::Grey17))
    ->Arg(int(Platform::GlyphFormat::Grey65))
    ->Unit(benchmark::kMillisecond);

void BM_CreateDefaultFont(benchmark::State& state) {
    for (auto _ : state) {
        Platform::Font* font = Platform::CreateFont(DefaultFontRequest());
        benchmark::DoNotOptimize(font);
        Platform::DeleteFont(font);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateDefaultFont)->Unit(benchmark::kMicrosecond);

}  // namespace
