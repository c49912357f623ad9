// tonvia-convert: turns a picture into Tonvia's wave file without a window,
// for scripts and batch work. It starts only what it uses of the library:
// file access (archives included) and the image decoders, through their
// module headers; the window, graphics and sound are never started.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Files.h"
#include "System.h"
#include "ToneSynthesis.h"
#include "VkFile.h"
#include "VkImageLoad.h"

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

// The pixels as red-green-blue rows, read as Tonvia reads a soft image.
std::vector<uint8_t> RgbRows(Velkor::PIXEL_IMAGE* image) {
    std::vector<uint8_t> rgb(size_t(image->width) * size_t(image->height) * 3);
    size_t at = 0;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x, at += 3) {
            int red = 0, green = 0, blue = 0;
            Velkor::ReadPixel(image, x, y, &red, &green, &blue, nullptr);
            rgb[at] = uint8_t(red);
            rgb[at + 1] = uint8_t(green);
            rgb[at + 2] = uint8_t(blue);
        }
    }
    return rgb;
}

// Writes to a new file beside the output, then renames it over the output,
// so that a failure never leaves a partial file.
bool WriteAtomically(const std::string& output, const Tonvia::WaveImage& wave) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = output + ".partial" + std::to_string(attempt);
        Platform::NativeFile* file = Platform::OpenFile(temporary.c_str(), Platform::FileOpen::CreateNew, false);
        if (!file) continue;
        bool written = Platform::WriteFile(file, wave.data(), wave.size()) == wave.size();
        Platform::CloseFile(file);
        if (written && Platform::RenameFile(temporary.c_str(), output.c_str())) return true;
        Platform::DeleteFile(temporary.c_str());
        return false;
    }
    return false;
}

int Convert(const std::string& picturePath, const std::string& outputPath, const char* pictureArgument,
            const char* outputArgument) {
    Velkor::PIXEL_IMAGE image{};
    if (Velkor::LoadPixelImageFile(picturePath.c_str(), &image) != 0)
        return Fail(std::string("cannot read the picture ") + pictureArgument);
    uint64_t pixels = uint64_t(image.width) * uint64_t(image.height);
    if (pixels > Tonvia::kMostPixels) {
        Velkor::DiscardImage(&image);
        return Fail(std::string(pictureArgument) + " has " + std::to_string(pixels) +
                    " pixels; a WAV file holds the sound of at most " + std::to_string(Tonvia::kMostPixels));
    }
    std::vector<uint8_t> rgb = RgbRows(&image);
    Tonvia::PixelRows rows{image.width, image.height, rgb.data()};
    Tonvia::WaveImage wave;
    Tonvia::WaveResult result = Tonvia::BuildWaveImage(Tonvia::MakeWaveHeaderTemplate(), rows, &wave);
    Velkor::DiscardImage(&image);
    if (result == Tonvia::WaveResult::TooLarge) return Fail(std::string(pictureArgument) + " is too large for a WAV file");
    if (result != Tonvia::WaveResult::Built) return Fail("not enough memory for the sound");
    if (!WriteAtomically(outputPath, wave)) return Fail(std::string("cannot write ") + outputArgument);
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
    // Library paths are CP932; the command line is UTF-8.
    std::string picture, output;
    if (!Platform::Utf8ToCp932(argv[1], &picture)) return Fail(std::string(argv[1]) + ": name has no CP932 form");
    std::string outputArgument = argc == 3 ? argv[2] : "";
    if (argc == 3) {
        if (!Platform::Utf8ToCp932(argv[2], &output)) return Fail(outputArgument + ": name has no CP932 form");
    } else {
        output = Tonvia::OutputBaseName(picture) + ".wav";
        Platform::Cp932ToUtf8(output, &outputArgument);
    }
    Velkor::StartArchiveAccess();
    Velkor::InstallFileAccessOps();
    int status = Convert(picture, output, argv[1], outputArgument.c_str());
    Velkor::EndArchiveAccess();
    return status;
}
