// Replays the committed fuzz corpus through the harnesses of the fuzz
// targets in the normal build: replay_corpus CORPUS_DIR, whose sub-folders
// are named after the targets. Exits non-zero when a folder is missing or
// empty.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "ArchiveHarness.h"
#include "FontHarness.h"
#include "PlayHarness.h"
#include "ProgramHarness.h"
#include "ReaderHarness.h"
#include "SoundHarness.h"
#include "TextHarness.h"

namespace {

using Harness = int (*)(const uint8_t* data, size_t size);

// Binds one reader name at compile time, so each instantiation has the plain Harness signature the
// table stores; the reader is looked up again for every input.
template <const char* kReader>
int RunImageReader(const uint8_t* data, size_t size) {
    return FuzzHarness::RunReader(FuzzHarness::ReaderNamed(kReader), data, size);
}

// Named arrays, since a string literal cannot be a template argument; the same arrays name the
// folders.
constexpr char kBmp[] = "bmp", kJpeg[] = "jpeg", kPng[] = "png", kRaw[] = "raw", kTga[] = "tga", kDds[] = "dds";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: replay_corpus CORPUS_DIR\n");
        return 2;
    }
    const struct {
        const char* folder;
        Harness run;
    } targets[] = {
        // First: each program starts and ends the library itself.
        {"program", FuzzHarness::RunProgram},
        {kBmp, RunImageReader<kBmp>}, {kJpeg, RunImageReader<kJpeg>}, {kPng, RunImageReader<kPng>},
        {kRaw, RunImageReader<kRaw>}, {kTga, RunImageReader<kTga>},   {kDds, RunImageReader<kDds>},
        {"wave", FuzzHarness::RunSoundDecoder}, {"mp3", FuzzHarness::RunSoundDecoder},
        {"ogg", FuzzHarness::RunSoundDecoder},  {"media", FuzzHarness::RunSoundDecoder},
        {"archive", FuzzHarness::RunArchive},   {"play", FuzzHarness::RunPlay},
        {"text", FuzzHarness::RunText},         {"font", FuzzHarness::RunFontFile},
    };
    int failures = 0;
    for (const auto& target : targets) {
        std::filesystem::path folder = std::filesystem::path(argv[1]) / target.folder;
        int files = 0, accepted = 0;
        std::error_code error;
        // With the error_code overload a missing folder throws nothing and yields no entries, so
        // it ends with files at 0 and counts as a failure.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
            ++files;
            // A refusal is only tallied for the printed line; it is never a failure.
            if (target.run(bytes.data(), bytes.size()) == 0) ++accepted;
        }
        printf("%s: %d inputs replayed, %d accepted\n", target.folder, files, accepted);
        if (files == 0) ++failures;
    }
    // RunText starts the library through StartPlayingLibrary and never ends it, so the library is
    // ended once after every folder.
    Velkor::EndLibrary();
    // Exit status 1 when at least one folder had no inputs, apart from the 2 for wrong usage.
    return failures == 0 ? 0 : 1;
}
