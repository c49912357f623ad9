// Tone synthesis: a picture becomes a RIFF/WAVE image (PCM, mono, 8-bit,
// 44100 Hz) in which every pixel, row by row, is a quarter-second
// square-wave tone: pitch from red, vibrato rate from green, loudness from
// blue. Shared by Tonvia and tonvia-convert.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Tonvia {

inline constexpr size_t kWaveHeaderSize = 44;
inline constexpr size_t kSamplesPerPixel = 11025;
// The most pixels whose wave image still fits the 32-bit RIFF size field.
inline constexpr uint64_t kMostPixels = (0xFFFFFFFFull - 36) / kSamplesPerPixel;

using WaveHeader = std::array<uint8_t, kWaveHeaderSize>;

// The 44-byte header every wave image starts from; its two size fields are
// placeholders, overwritten in each wave image, never in the template.
WaveHeader MakeWaveHeaderTemplate();

// A picture's pixels, rows top to bottom, each row left to right, three
// bytes per pixel: red, green, blue.
struct PixelRows {
    int width = 0;
    int height = 0;
    const uint8_t* rgb = nullptr;
};

// The finished file image: header and samples, exactly `size` bytes. Its
// storage is taken once at its final size and never zero-filled first.
class WaveImage {
public:
    WaveImage() = default;
    WaveImage(const WaveImage&) = delete;
    WaveImage& operator=(const WaveImage&) = delete;
    ~WaveImage() { clear(); }
    const uint8_t* data() const { return bytes_; }
    uint8_t* data() { return bytes_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Keeps the block it holds when that has this size already. false when
    // the memory cannot be had; the image is then empty.
    bool Allocate(size_t size);
    void clear();

private:
    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
};

enum class WaveResult {
    Built,
    TooLarge,     // more than kMostPixels pixels
    OutOfMemory,  // the image could not be allocated
};

// Builds the wave image of the pixels: the template, the tone of every pixel
// and the two size fields. Byte-identical to the tone loop of reference
// (sin and pow of the C library in double precision), computed once per
// distinct tone and spread over the processors. On a refusal the image is
// left empty.
WaveResult BuildWaveImage(const WaveHeader& headerTemplate, const PixelRows& pixels, WaveImage* image);

// Drops the tones kept from earlier builds, so that the next build computes
// its tones afresh (tests and benchmarks of a first build).
void ForgetTonePatterns();

// The name the wave image is saved under, without ".wav": the text after the
// last "\" or "/" of the dropped path (the whole path when it has neither).
// A CP932 path keeps its two-byte characters whole; a UTF-8 one is walked
// byte by byte, as its sequences hold no separator byte.
enum class PathEncoding { Cp932, Utf8 };
std::string OutputBaseName(std::string_view droppedPath, PathEncoding encoding = PathEncoding::Cp932);

}  // namespace Tonvia
