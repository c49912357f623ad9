// Tone synthesis against the plain tone loop, kept here as the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "ToneSynthesis.h"

// The reference must round every step as written, like the module itself.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace Tonvia {
namespace {

using Bytes = std::vector<uint8_t>;

// The tone loop as plainly as it can be written: every pixel, row by row,
// two sines a sample, one byte appended at a time.
Bytes LiteralWaveImage(const WaveHeader& header, const PixelRows& pixels) {
    // The wave starts as a copy of the header; its two size fields are patched once every sample
    // has been appended.
    Bytes wave(header.begin(), header.end());
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            // Pixels are row-major with three bytes each; converting to size_t keeps y * width
            // from overflowing int.
            const uint8_t* rgb = pixels.rgb + 3 * (size_t(y) * pixels.width + x);
            int red = rgb[0], green = rgb[1], blue = rgb[2];
            // red / 10 is an integer step from 0 to 25, and subtracting 12 makes it a semitone
            // offset. Red 120 gives 0 and a factor of 1; red 250 gives 13 and a factor of
            // 2^(13/12).
            double pitchFactor = pow(2.0, (red / 10 - 12) * 0.08333333333333333);
            // The green step minus 12 becomes a vibrato rate in Hz, turned into phase per sample
            // at 44100; green 120 gives 0, which means no vibrato.
            double vibratoIncrement = (((green / 10 - 12) * 2.0) * 3.14159265358979) * (1.0 / 44100);
            // Blue 0 gives an amplitude of 127 and blue 255 gives 76; blue / 5 is integer
            // division.
            int amplitude = 127 - blue / 5;
            double p = 0.0, q = 0.0;
            // 11025 samples make a quarter of a second at 44100 samples per second for each pixel.
            for (int n = 0; n < 11025; ++n) {
                // A square wave. sin(0) counts as non-negative, so the first sample of every tone
                // is the high level.
                double s = sin(p) >= 0.0 ? 1.0 : -1.0;
                // Amplitude 127 gives the levels 255 and 1, and amplitude 76 gives 204 and 52.
                wave.push_back(uint8_t(int(amplitude * s + 128.0)));
                // The frequency is (441 + 10 sin q) times pitchFactor. The phase is advanced only
                // after the sample is written, so sample 0 uses p = 0.
                p = p + (((((sin(q) * 10.0) + 441.0) * pitchFactor) * 2.0) * 3.14159265358979) * (1.0 / 44100);
                q = q + vibratoIncrement;
            }
        }
    }
    // The RIFF size counts everything after the first 8 bytes, and the data size everything after
    // the 44-byte header; both are written little-endian at offsets 4 and 40.
    uint32_t riffSize = uint32_t(wave.size() - 8), dataSize = uint32_t(wave.size() - 44);
    for (int i = 0; i < 4; ++i) {
        wave[4 + i] = uint8_t(riffSize >> (8 * i));
        wave[40 + i] = uint8_t(dataSize >> (8 * i));
    }
    return wave;
}

// Rows() points into rgb, so it is valid only while the Picture lives and rgb is not resized.
struct Picture {
    int width = 0, height = 0;
    Bytes rgb;
    PixelRows Rows() const { return {width, height, rgb.data()}; }
};

Picture Filled(int width, int height, uint8_t red, uint8_t green, uint8_t blue) {
    Picture picture{width, height, {}};
    for (int i = 0; i < width * height; ++i) picture.rgb.insert(picture.rgb.end(), {red, green, blue});
    return picture;
}

// A fixed seed makes each random picture the same on every run; each channel keeps the low byte of
// a draw.
Picture Random(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    Picture picture{width, height, Bytes(size_t(3) * width * height)};
    for (uint8_t& channel : picture.rgb) channel = uint8_t(random());
    return picture;
}

uint32_t ReadLittleEndian32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

Bytes Built(const Picture& picture) {
    WaveImage image;
    // EXPECT rather than ASSERT lets the caller still compare whatever the image holds.
    EXPECT_EQ(BuildWaveImage(MakeWaveHeaderTemplate(), picture.Rows(), &image), WaveResult::Built);
    return Bytes(image.data(), image.data() + image.size());
}

// Equality of two wave images, naming the first differing sample's pixel
// rather than printing megabytes.
testing::AssertionResult SameWave(const Bytes& expected, const Bytes& actual) {
    if (expected.size() != actual.size())
        return testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size();
    // Sizes are known to be equal by this point, so std::mismatch cannot read past actual.
    auto [at, _] = std::mismatch(expected.begin(), expected.end(), actual.begin());
    if (at == expected.end()) return testing::AssertionSuccess();
    size_t offset = size_t(at - expected.begin());
    if (offset < kWaveHeaderSize) return testing::AssertionFailure() << "header byte " << offset;
    size_t sample = offset - kWaveHeaderSize;
    // The sample offset divided by kSamplesPerPixel gives the pixel index in row order, and the
    // remainder gives the sample within that tone.
    return testing::AssertionFailure() << "pixel " << sample / kSamplesPerPixel << " sample "
                                       << sample % kSamplesPerPixel << ": " << int(*at) << " expected, "
                                       << int(actual[offset]) << " built";
}

TEST(ToneSynthesis, EveryToneMatchesThePlainLoop) {
    // Column x is red step x, row y green step y % 26; the second band of
    // rows repeats every pair with other channel values within the steps
    // and other loudness, blue 0 and 255 included.
    Picture picture{26, 52, {}};
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            int band = y / 26;
            // Column x covers red step x. Column 25 gives 250 + 9, which the min clamps to 255 and
            // which is still step 25.
            int red = std::min(255, x * 10 + (band ? 9 : (x + y) % 10));
            int green = std::min(255, (y % 26) * 10 + (band ? (x * 3) % 10 : 0));
            int blue = (x * 37 + y * 11) % 256;
            // The second band flips blue, so the values near 255, and 255 itself, are built as
            // well.
            if (band) blue = 255 - (x * 37 + (y - 26) * 11) % 256;
            picture.rgb.insert(picture.rgb.end(), {uint8_t(red), uint8_t(green), uint8_t(blue)});
        }
    }
    Bytes literal = LiteralWaveImage(MakeWaveHeaderTemplate(), picture.Rows());

    // Dropping the kept tones makes the first build compute every tone; the second can then take
    // them from what was kept.
    ForgetTonePatterns();
    EXPECT_TRUE(SameWave(literal, Built(picture))) << "first build";
    EXPECT_TRUE(SameWave(literal, Built(picture))) << "from the kept tones";
}

TEST(ToneSynthesis, RandomPicturesMatchThePlainLoop) {
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {7, 3}, {1, 9}, {13, 2}, {24, 24}};
    unsigned seed = 1;
    for (auto [width, height] : sizes) {
        Picture picture = Random(width, height, seed++);
        EXPECT_TRUE(SameWave(LiteralWaveImage(MakeWaveHeaderTemplate(), picture.Rows()), Built(picture)))
            << width << "x" << height;
    }
}

TEST(ToneSynthesis, TonesFollowRowByRow) {
    Picture picture{2, 2, {250, 0, 0, /**/ 0, 250, 0, /**/ 0, 0, 250, /**/ 120, 120, 120}};
    Bytes wave = Built(picture);
    // Four pixels give a header followed by exactly four tones.
    ASSERT_EQ(wave.size(), kWaveHeaderSize + 4 * kSamplesPerPixel);
    // (0,0), (1,0), (0,1), (1,1): pixel i of the rows is tone i.
    for (int i = 0; i < 4; ++i) {
        // Pixel i alone, sent through the plain loop, must give the samples found at tone slot i
        // of the whole wave.
        Picture single{1, 1, Bytes(picture.rgb.begin() + 3 * i, picture.rgb.begin() + 3 * i + 3)};
        Bytes tone = LiteralWaveImage(MakeWaveHeaderTemplate(), single.Rows());
        EXPECT_TRUE(std::equal(tone.begin() + kWaveHeaderSize, tone.end(),
                               wave.begin() + kWaveHeaderSize + i * kSamplesPerPixel))
            << "tone " << i;
    }
}

TEST(ToneSynthesis, ConcurrentBuildsAgreeWhileTheKeptTonesAreDropped) {
    Picture picture = Random(12, 10, 99);
    Bytes literal = LiteralWaveImage(MakeWaveHeaderTemplate(), picture.Rows());
    ForgetTonePatterns();
    Bytes first, second;
    // One build runs on another thread and one on this one, while a third thread drops the kept
    // tones fifty times; both results must still equal the plain loop.
    std::thread builder([&] { first = Built(picture); });
    std::thread dropper([] {
        for (int i = 0; i < 50; ++i) ForgetTonePatterns();
    });
    second = Built(picture);
    builder.join();
    dropper.join();
    EXPECT_TRUE(SameWave(literal, first));
    EXPECT_TRUE(SameWave(literal, second));
}

TEST(WaveHeaderTemplate, IsPcmMono8Bit44100WithPlaceholderSizes) {
    // The placeholder data size of 176400 is 16 × 11025 samples, and the RIFF size is 36 more.
    const uint8_t expected[kWaveHeaderSize] = {
        'R', 'I', 'F', 'F', 0x34, 0xB1, 0x02, 0x00, 'W', 'A', 'V', 'E',  // 176436
        'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,                      // PCM, mono
        0x44, 0xAC, 0, 0, 0x44, 0xAC, 0, 0, 1, 0, 8, 0,                   // 44100, 44100 B/s
        'd', 'a', 't', 'a', 0x10, 0xB1, 0x02, 0x00};                      // 176400
    WaveHeader header = MakeWaveHeaderTemplate();
    EXPECT_TRUE(std::equal(header.begin(), header.end(), expected));
}

TEST(WaveImage, SizeFieldsFollowThePictureSize) {
    const struct {
        int width, height;
        size_t size;
        uint32_t riffSize, dataSize;
    } cases[] = {
        {1, 1, 11069, 11061, 11025},
        {3, 2, 66194, 66186, 66150},
        {0, 0, 44, 36, 0},
        {0, 7, 44, 36, 0},
        {5, 0, 44, 36, 0},
        {-3, 4, 44, 36, 0},  // no such picture: nothing to sound
    };
    const WaveHeader header = MakeWaveHeaderTemplate();
    for (const auto& c : cases) {
        // The pixels are filled for the clamped size, then the raw width, including -3, is passed
        // on to BuildWaveImage.
        Picture picture = Filled(std::max(c.width, 0), std::max(c.height, 0), 10, 20, 30);
        picture.width = c.width;
        WaveImage image;
        ASSERT_EQ(BuildWaveImage(header, picture.Rows(), &image), WaveResult::Built) << c.width << "x" << c.height;
        ASSERT_EQ(image.size(), c.size);
        EXPECT_EQ(ReadLittleEndian32(image.data() + 4), c.riffSize);
        EXPECT_EQ(ReadLittleEndian32(image.data() + 40), c.dataSize);
        // Apart from the two size fields, every header byte must still equal the template.
        EXPECT_TRUE(std::equal(header.begin(), header.begin() + 4, image.data()));
        EXPECT_TRUE(std::equal(header.begin() + 8, header.begin() + 40, image.data() + 8));
    }
}

TEST(WaveImage, EachPictureStartsFromTheTemplateWhateverCameBefore) {
    // Large then small, then another of the same size, whose image may take
    // over the block of the one before.
    const Picture pictures[] = {Random(4, 3, 7), Filled(1, 1, 255, 0, 0), Filled(1, 1, 0, 0, 255)};
    const WaveHeader header = MakeWaveHeaderTemplate();
    // A single WaveImage is reused, so each build has to rewrite the header and sizes instead of
    // keeping the previous picture's values.
    WaveImage image;
    for (const Picture& picture : pictures) {
        ASSERT_EQ(BuildWaveImage(header, picture.Rows(), &image), WaveResult::Built);
        EXPECT_TRUE(SameWave(LiteralWaveImage(header, picture.Rows()), Bytes(image.data(), image.data() + image.size())))
            << picture.width << "x" << picture.height;
    }
}

// Runs of equal samples: (value, length) in order.
std::vector<std::pair<uint8_t, size_t>> Runs(const uint8_t* samples, size_t count) {
    std::vector<std::pair<uint8_t, size_t>> runs;
    for (size_t i = 0; i < count; ++i) {
        // A new run starts whenever the value changes; the first sample always starts one.
        if (runs.empty() || runs.back().first != samples[i]) runs.push_back({samples[i], 0});
        ++runs.back().second;
    }
    return runs;
}

TEST(ToneSynthesis, SamplesAlternateBetweenTheTwoLevelsOfTheAmplitude) {
    const struct {
        uint8_t red, green, blue;
        uint8_t high, low;
    } cases[] = {
        {255, 0, 0, 255, 1},      // loudest, highest pitch
        {120, 120, 255, 204, 52}, // quietest
        {0, 255, 4, 255, 1},
        {0, 255, 5, 254, 2},
    };
    for (const auto& c : cases) {
        Bytes wave = Built(Filled(1, 1, c.red, c.green, c.blue));
        auto runs = Runs(wave.data() + kWaveHeaderSize, kSamplesPerPixel);
        // More than two runs shows that the wave really alternates between the two levels.
        ASSERT_GT(runs.size(), 2u);
        EXPECT_EQ(runs[0].first, c.high) << "the first sample is 128 + A";
        for (size_t i = 0; i < runs.size(); ++i)
            EXPECT_EQ(runs[i].first, i % 2 ? c.low : c.high) << "run " << i << " of blue " << int(c.blue);
    }
}

TEST(ToneSynthesis, MiddleRedWithoutVibratoIsASteady441HzSquare) {
    // Red 120 and green 120 are both step 12, giving a pitch factor of 1 and no vibrato.
    Bytes wave = Built(Filled(1, 1, 120, 120, 0));
    auto runs = Runs(wave.data() + kWaveHeaderSize, kSamplesPerPixel);
    // 44100 / 441 / 2: fifty samples a half period; the last run is cut.
    EXPECT_EQ(runs.size(), 221u);
    // Accumulated phase rounding can move a switch by one sample, so the cut last run is not
    // checked.
    for (size_t i = 0; i + 1 < runs.size(); ++i) EXPECT_NEAR(double(runs[i].second), 50.0, 1.0) << "run " << i;
}

TEST(ToneSynthesis, RefusesTooManyPixelsBeforeReadingOrAllocating) {
    const struct {
        int width, height;
    } cases[] = {
        {int(kMostPixels) + 1, 1},
        {1000, 390},
        {65536, 65536},  // 2^32 pixels: no wrap-around to a small count
        {2147483647, 2147483647},
    };
    for (auto [width, height] : cases) {
        WaveImage image;
        // The image starts out holding a block, so the test can check that refusal leaves it
        // empty.
        ASSERT_TRUE(image.Allocate(100));
        // No pixels behind the rows: reading one would crash.
        EXPECT_EQ(BuildWaveImage(MakeWaveHeaderTemplate(), {width, height, nullptr}, &image), WaveResult::TooLarge)
            << width << "x" << height;
        EXPECT_TRUE(image.empty());
        EXPECT_EQ(image.data(), nullptr);
    }
}

TEST(WaveImage, AllocationThatCannotBeHadLeavesItEmpty) {
    WaveImage image;
    ASSERT_TRUE(image.Allocate(44));
    // A failed allocation also drops the 44-byte block that was held before.
    EXPECT_FALSE(image.Allocate(SIZE_MAX / 2));
    EXPECT_TRUE(image.empty());
    EXPECT_EQ(image.data(), nullptr);
}

TEST(OutputBaseName, IsTheTextAfterTheLastSeparator) {
    // "ソ" and "表" end in the byte 0x5C, the code of the backslash.
    ASSERT_EQ(std::string("ソ"), std::string("\x83\x5C"));
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\pics\\cat.png", "cat.png"},
        {"/home/user/pics/cat.png", "cat.png"},
        {"cat.png", "cat.png"},
        {"C:\\pics\\", ""},
        {"pics/sub\\cat.png", "cat.png"},
        {"C:\\pics\\ソ", "ソ"},
        {"C:\\表\\ソース.png", "ソース.png"},
        {"ソ表.jpg", "ソ表.jpg"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(OutputBaseName(c.path), c.name) << c.path;
}

TEST(OutputBaseName, WalksUtf8ByteByByte) {
    // "ぁ" is E3 81 81: read as CP932 the two 0x81 would lead, and the second
    // would swallow the "/" after it.
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/tmp/\xE3\x81\x81/cat.png", "cat.png"},
        {"/tmp/Stra\xC3\x9F" "e/gr\xC3\xBC\xC3\x9F" "e.png", "gr\xC3\xBC\xC3\x9F" "e.png"},
        {"C:\\\xE8\xA1\xA8\\x.png", "x.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(OutputBaseName(c.path, PathEncoding::Utf8), c.name) << c.path;
    // The walk without an encoding argument treats the bytes as CP932 and loses the "/" after the
    // second 0x81.
    EXPECT_NE(OutputBaseName(cases[0].path), "cat.png") << "the CP932 walk differs on this path";
}

}  // namespace
}  // namespace Tonvia
