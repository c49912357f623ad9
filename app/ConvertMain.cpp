// tonvia-convert: turns a picture into Tonvia's wave file without a window,
// for scripts and batch work. The library is never started: pictures are
// read and the file written by the operations that work without a window.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <Velkor/Velkor.h>

#include "ToneSynthesis.h"

namespace {

const char kUsage[] =
    "usage: tonvia-convert PICTURE [OUTPUT.wav]\n"
    "Turns every pixel of PICTURE (BMP, JPEG, PNG, TGA, DDS or raw BGRA), row by row,\n"
    "into a quarter-second tone and writes the mono 8-bit 44100 Hz WAV file. The\n"
    "default OUTPUT is the picture's file name with \".wav\" appended, in the current\n"
    "directory. Nothing is left behind when it fails.\n";

// One line on standard error; the exit code of a failure.
int Fail(const std::string& message) {
    fprintf(stderr, "tonvia-convert: %s\n", message.c_str());
    return 1;
}

// The pixels as red-green-blue rows, as Tonvia reads a soft image.
std::vector<uint8_t> RgbRows(const Velkor::PICTURE_PIXELS& picture) {
    size_t pixels = size_t(picture.width) * size_t(picture.height);
    std::vector<uint8_t> rgb(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) std::copy_n(picture.rgba + i * 4, 3, rgb.data() + i * 3);
    return rgb;
}

int Convert(const std::string& picturePath, const std::string& outputPath, const char* pictureArgument,
            const char* outputArgument) {
    Velkor::PICTURE_PIXELS picture{};
    if (Velkor::LoadPictureFile(picturePath.c_str(), &picture) != 0)
        return Fail(std::string("cannot read the picture ") + pictureArgument);
    uint64_t pixels = uint64_t(picture.width) * uint64_t(picture.height);
    if (pixels > Tonvia::kMostPixels) {
        Velkor::ReleasePicture(&picture);
        return Fail(std::string(pictureArgument) + " has " + std::to_string(pixels) +
                    " pixels; a WAV file holds the sound of at most " + std::to_string(Tonvia::kMostPixels));
    }
    std::vector<uint8_t> rgb = RgbRows(picture);
    Tonvia::PixelRows rows{picture.width, picture.height, rgb.data()};
    Velkor::ReleasePicture(&picture);
    Tonvia::WaveImage wave;
    Tonvia::WaveResult result = Tonvia::BuildWaveImage(Tonvia::MakeWaveHeaderTemplate(), rows, &wave);
    if (result == Tonvia::WaveResult::TooLarge) return Fail(std::string(pictureArgument) + " is too large for a WAV file");
    if (result != Tonvia::WaveResult::Built) return Fail("not enough memory for the sound");
    if (Velkor::WriteFileFromMemory(outputPath.c_str(), wave.data(), int64_t(wave.size())) != 0)
        return Fail(std::string("cannot write ") + outputArgument);
    printf("%s: %zu bytes\n", outputArgument, wave.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 2 || argc > 3) {
        fputs(kUsage, stderr);
        return 2;
    }
    // The command line is UTF-8, as the library's paths are from now on.
    Velkor::SetTextEncoding(Velkor::TextEncoding::Utf8);
    std::string picture = argv[1];
    std::string output = argc == 3 ? argv[2] : Tonvia::OutputBaseName(picture, Tonvia::PathEncoding::Utf8) + ".wav";
    return Convert(picture, output, argv[1], output.c_str());
}
