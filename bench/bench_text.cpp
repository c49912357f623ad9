// Text through the library on the headless platform: glyphs drawn from a
// warm cache and presented, the 2000 most frequent kanji rendered into the
// cache for the first time, and Tonvia's status lines of one frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "HeadlessLibrary.h"
#include "Library/Main/Velkor.h"
#include "Library/Main/VkFont.h"
#include "kanji_frequency.h"

namespace {

using namespace Velkor;
namespace Testing = Platform::Testing;

constexpr int kKanjiCount = 2000;
// 40 characters: kana, kanji, a full-width mark and ASCII.
constexpr const char kFortyCharacters[] = "ここに画像をドロップ！Now Playing... 漢字かな交じり文の表示速度を";
constexpr int kLinesPerFrame = 12;

int CountCharacters(const char* text) {
    std::vector<char32_t> characters(std::string(text).size());
    return PrepareGlyphs(text, -1, kDefaultFont, characters.data(), nullptr);
}

void BM_WarmGlyphsPresented(benchmark::State& state) {
    HeadlessLibrary library;
    if (!library.Started()) return state.SkipWithError("the library did not start");
    int characters = CountCharacters(kFortyCharacters);
    if (characters != 40) return state.SkipWithError("the string is not 40 characters");
    for (auto _ : state) {
        for (int line = 0; line < kLinesPerFrame; ++line) DrawTextLine(0, line * 20, kFortyCharacters, -1, 0);
        PresentFrame();
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerFrame * characters);
    state.SetLabel("glyphs, 12 lines of 40 a present");
}
BENCHMARK(BM_WarmGlyphsPresented)->Unit(benchmark::kMicrosecond);

// Every kanji through the cache's ring, evicting as it goes.
void BM_FirstTimeKanji(benchmark::State& state) {
    static const std::vector<uint32_t> kanji = KanjiFrequency::MostFrequentKanji(kKanjiCount);
    if (kanji.size() != size_t(kKanjiCount))
        return state.SkipWithError("the kanji dictionary (scripts/install-deps) is missing");
    HeadlessLibrary library;
    if (!library.Started()) return state.SkipWithError("the library did not start");
    int font = CreateFontToHandle(nullptr, 16, -1, int(state.range(0)), -1, -1, 0);
    std::vector<char32_t> characters;
    for (uint32_t code : kanji) {
        char32_t character = 0;
        Platform::Cp932CodeToUnicode(code, &character);
        characters.push_back(character);
    }
    for (auto _ : state) {
        state.PauseTiming();
        ClearGlyphCache(font);
        state.ResumeTiming();
        benchmark::DoNotOptimize(RenderGlyphs(font, kKanjiCount, characters.data()));
    }
    state.SetItemsProcessed(state.iterations() * kKanjiCount);
}
BENCHMARK(BM_FirstTimeKanji)
    ->ArgName("type")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(34)
    ->Unit(benchmark::kMillisecond);

// What Tonvia's frame spends on text with a picture loaded: the emptied
// on-screen log and the two status lines, sent to the device.
void BM_TonviaTextsWarm(benchmark::State& state) {
    HeadlessLibrary library;
    if (!library.Started()) return state.SkipWithError("the library did not start");
    for (auto _ : state) {
        ClearScreenLog();
        DrawTextFormatted(0, 0, -1, "Now Playing... %s", "cat.png.wav");
        DrawTextFormatted(0, 20, -1, "Data Size... %d", 110250044);
        FlushVertexBatch();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("frames");
}
BENCHMARK(BM_TonviaTextsWarm)->Unit(benchmark::kMicrosecond);

}  // namespace
