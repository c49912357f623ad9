// Glyph outlines of the font piece: the 2000 most frequent kanji at 16
// pixels, each rendered for the first time as a glyph cache asks for it (the
// size, then the bitmap), in the three forms; and the making of a font.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Font.h"

namespace {

// The kanji dictionary of install-deps: one kanji a line, its JIS X 0208
// code in hex as the second field and its frequency rank as "F<rank>".
constexpr const char* kKanjiDictionary = "/usr/share/edict/kanjidic";
constexpr int kKanjiCount = 2000;

// A JIS X 0208 row/cell code as the CP932 character code the library passes.
uint32_t Cp932Code(uint32_t jis) {
    uint32_t row = jis >> 8, cell = jis & 0xFF;
    uint32_t lead = (row + 1) / 2 + (row <= 0x5E ? 0x70 : 0xB0);
    uint32_t trail = row % 2 ? cell + (cell >= 0x60 ? 0x20 : 0x1F) : cell + 0x7E;
    return lead << 8 | trail;
}

// The most frequent kanji first; empty when the dictionary is missing.
std::vector<uint32_t> MostFrequentKanji() {
    std::ifstream dictionary(kKanjiDictionary);
    std::vector<std::pair<int, uint32_t>> ranked;
    std::string line;
    while (std::getline(dictionary, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string kanji, jis, field;
        fields >> kanji >> jis;
        while (fields >> field) {
            if (field.size() < 2 || field[0] != 'F' || !isdigit(static_cast<unsigned char>(field[1]))) continue;
            int rank = std::stoi(field.substr(1));
            if (rank <= kKanjiCount) ranked.push_back({rank, Cp932Code(uint32_t(std::stoul(jis, nullptr, 16)))});
        }
    }
    std::sort(ranked.begin(), ranked.end());
    std::vector<uint32_t> codes;
    for (const auto& entry : ranked) codes.push_back(entry.second);
    return codes;
}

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
    static const std::vector<uint32_t> kanji = MostFrequentKanji();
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
