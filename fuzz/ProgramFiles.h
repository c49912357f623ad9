// The pictures and sounds fuzzed programs load: small files of the readers'
// seed corpus, and a few made here in memory (pictures written once to a
// scratch folder, sounds handed over as bytes).
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PictureFiles.h"

namespace FuzzHarness {

// Everything Files() builds once: the scratch folder holding the made pictures, the path lists
// that operations pick from, and sound bytes for loading from memory.
struct ProgramFiles {
    ProgramFiles() = default;
    ProgramFiles(ProgramFiles&&) = default;
    // Removes the scratch folder and all it holds, with any error going to ignored so destruction
    // cannot throw; when mkdtemp failed the folder name is empty and nothing is removed.
    ~ProgramFiles() {
        std::error_code ignored;
        if (!scratchFolder.empty()) std::filesystem::remove_all(scratchFolder, ignored);
    }
    std::string scratchFolder;
    std::vector<std::string> picturePaths;
    std::vector<std::string> soundPaths;
    // One byte image for each soundPaths entry, in the same order, followed by the made wave as
    // the last entry.
    std::vector<std::vector<uint8_t>> soundImages;
};

inline std::string SeedPath(const char* name) { return std::string(VELKOR_SOURCE_DIR "/fuzz/corpus/") + name; }

// A file that cannot be opened gives an empty vector, and that empty image is still kept.
inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A 16-bit stereo PCM wave file of a rising saw tone.
inline std::vector<uint8_t> MakeWaveBytes(int frames) {
    // Four bytes a frame, two 16-bit channels; 3000 frames give 12000 data bytes and a 12044-byte
    // file.
    const uint32_t dataSize = uint32_t(frames) * 4;
    std::vector<uint8_t> wave(44 + dataSize);
    auto put = [&](size_t at, uint32_t value, int count) { TestPictures::Put(wave, at, value, count); };
    std::copy_n("RIFF", 4, wave.begin());
    // The RIFF size counts everything after its first 8 bytes: the 36 remaining header bytes plus
    // the data.
    put(4, 36 + dataSize, 4);
    std::copy_n("WAVEfmt ", 8, wave.begin() + 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, 2, 2);
    put(24, 22050, 4);
    // The byte rate is 22050 frames times 4 bytes, matching the block align of 4 written next.
    put(28, 22050 * 4, 4);
    put(32, 4, 2);
    put(34, 16, 2);
    std::copy_n("data", 4, wave.begin() + 36);
    put(40, dataSize, 4);
    // Multiplying by 0x10001 puts the 16-bit sample in both halves, so both channels match; i =
    // 100 gives 70000 & 0xFFFF = 4464, so the tone rises and wraps back down.
    for (int i = 0; i < frames; ++i) put(44 + size_t(i) * 4, uint32_t((i * 700) & 0xFFFF) * 0x10001u, 4);
    return wave;
}

inline std::vector<std::string> WriteMadePictures(const std::string& folder) {
    using namespace TestPictures;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } pictures[] = {
        {"pattern.bmp", BmpBytes(32, 16, ColourPattern(3))},
        {"dot.bmp", BmpBytes(1, 1, ColourPattern(9))},
        {"checker.bmp", BmpBytes(8, 4, [](int x, int y) {
             return (x + y) % 2 ? Rgba{200, 10, 10, 255} : Rgba{0, 0, 0, 255};
         })},
        {"gradient.png", PngBytes(64, 48, [](int x, int y) {
             return Rgba{uint8_t(x * 4), uint8_t(255 - y * 5), uint8_t(x * y), uint8_t(x * 4 + 2)};
         })},
        {"half.png", PngBytes(4, 4, [](int, int) { return Rgba{255, 255, 255, 128}; })},
    };
    std::vector<std::string> paths;
    for (const auto& picture : pictures) {
        // The path is added to the list before the file is written, even if writing fails.
        paths.push_back(folder + "/" + picture.name);
        WriteFile(paths.back(), picture.bytes);
    }
    return paths;
}

inline const ProgramFiles& Files() {
    static const ProgramFiles files = [] {
        ProgramFiles made;
        std::string folder = "/tmp/velkor-program-XXXXXX";
        // mkdtemp rewrites the trailing XXXXXX in place through the writable buffer and returns
        // null on failure, in which case no pictures are made.
        if (mkdtemp(folder.data())) {
            made.scratchFolder = folder;
            made.picturePaths = WriteMadePictures(folder);
        }
        // Seed pictures come after the made ones, so every run has at least these 11 paths to pick
        // from.
        for (const char* name : {"bmp/rle8.bmp", "bmp/rgb24.bmp", "png/rgba16.png", "png/palette_trns.png",
                                 "png/gray_alpha.png", "jpeg/photo.jpg", "tga/rgba_rle.tga", "dds/dxt1_mips.dds",
                                 "dds/dxt5_cube.dds", "dds/rgba.dds", "no/such.png"})
            made.picturePaths.push_back(SeedPath(name));
        for (const char* name : {"wave/pcm16.wav", "wave/ima-adpcm.wav", "ogg/mono.ogg", "mp3/mpeg1-mono.mp3",
                                 "media/mono.flac", "png/rgb.png"})
            made.soundPaths.push_back(SeedPath(name));
        for (const std::string& path : made.soundPaths) made.soundImages.push_back(ReadWholeFile(path));
        made.soundImages.push_back(MakeWaveBytes(3000));
        return made;
    }();
    return files;
}

}  // namespace FuzzHarness
