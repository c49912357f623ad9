// tonvia-convert end to end: the written file is the wave image of the
// picture's pixels, and every refusal is one line on standard error, a
// non-zero exit and no file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Library/Main/VkFile.h"
#include "Library/Main/VkImageLoad.h"
#include "ToneSynthesis.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
    int status;
    std::string output;  // standard output and error
};

// Runs the tool through the shell from `directory`, so relative arguments resolve there.
// TONVIA_CONVERT must expand to a string literal, because it is joined to the literals around it
// by literal concatenation. The directory is wrapped in single quotes so that spaces in it
// survive.
RunResult RunConvert(const std::string& arguments, const std::string& directory) {
    // 2>&1 sends standard error into the captured output, so a refusal message can be compared in
    // full.
    std::string command = "cd '" + directory + "' && " TONVIA_CONVERT " " + arguments + " 2>&1";
    RunResult run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    int status = pclose(pipe);
    // pclose gives a wait status; a run ended by a signal is reported as -1, like a pipe that
    // never opened.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Writes a "BGRA"-tagged file: three 32-bit words in host byte order, then width x height pixels
// of four bytes with the last byte 255. Pixel i holds i*7, i*3 and i*11 taken modulo 256; for
// example, pixel 40 gives 24, 120 and 184.
void WriteRaw(const fs::path& path, int width, int height) {
    std::ofstream raw(path, std::ios::binary);
    uint32_t header[3] = {0x08080808, uint32_t(width), uint32_t(height)};
    raw.write("BGRA", 4);
    raw.write(reinterpret_cast<const char*>(header), sizeof header);
    for (int i = 0; i < width * height; ++i) raw << char(i * 7) << char(i * 3) << char(i * 11) << char(255);
}

// Each test gets a fresh folder under /tmp with an empty "out" inside it, and the whole folder is
// removed afterwards.
class Convert : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so `pattern` then names the folder it created.
        char pattern[] = "/tmp/velkor-convert-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        fs::create_directories(folder_ / "out");
    }
    void TearDown() override { fs::remove_all(folder_); }
    // Files in the output folder, temporary ones included.
    std::vector<std::string> OutputFiles() {
        std::vector<std::string> names;
        // directory_iterator has no fixed order; the tests only compare against one name or
        // against an empty list.
        for (const auto& entry : fs::directory_iterator(folder_ / "out")) names.push_back(entry.path().filename());
        return names;
    }
    fs::path folder_;
};

// The wave image of a picture, built from its pixels as the tool reads them.
std::vector<uint8_t> ExpectedWave(const std::string& picture, bool* built) {
    // Builds the expected bytes in process: the picture's pixels are read row by row as RGB and
    // passed to the same wave builder with the default header template. Archive access is ended
    // before returning.
    Velkor::StartArchiveAccess();
    Velkor::InstallFileAccessOps();
    Velkor::PIXEL_IMAGE image{};
    std::vector<uint8_t> rgb;
    // A return of 0 means the picture loaded; on failure `rgb` stays empty.
    if (Velkor::LoadPixelImageFile(picture.c_str(), &image) == 0) {
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                int r = 0, g = 0, b = 0;
                Velkor::ReadPixel(&image, x, y, &r, &g, &b, nullptr);
                rgb.insert(rgb.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
            }
    }
    Tonvia::WaveImage wave;
    *built = Tonvia::BuildWaveImage(Tonvia::MakeWaveHeaderTemplate(), {image.width, image.height, rgb.data()},
                                    &wave) == Tonvia::WaveResult::Built;
    Velkor::DiscardImage(&image);
    Velkor::EndArchiveAccess();
    // Returns an empty vector when no wave was built, so callers must check *built first.
    return *built ? std::vector<uint8_t>(wave.data(), wave.data() + wave.size()) : std::vector<uint8_t>();
}

TEST_F(Convert, WritesTheWaveImageOfThePixels) {
    WriteRaw(folder_ / "pic.raw", 5, 3);
    bool built = false;
    std::vector<uint8_t> expected = ExpectedWave((folder_ / "pic.raw").string(), &built);
    ASSERT_TRUE(built) << "the tone synthesis made no wave image of a 5 x 3 picture";

    // The picture is given as a quoted absolute path, and the output path is relative to folder_.
    RunResult named = RunConvert("'" + (folder_ / "pic.raw").string() + "' out/named.wav", folder_);
    EXPECT_EQ(named.status, 0) << named.output;
    std::ifstream file(folder_ / "out/named.wav", std::ios::binary);
    std::vector<uint8_t> written{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(written, expected);
    // Only the named file is present, so nothing else, temporary or not, was left in "out".
    EXPECT_EQ(OutputFiles(), std::vector<std::string>{"named.wav"});

    // Run from "out" with no output argument: the default name is the picture's name plus ".wav",
    // placed in the current folder.
    RunResult defaulted = RunConvert("'" + (folder_ / "pic.raw").string() + "'", (folder_ / "out").string());
    EXPECT_EQ(defaulted.status, 0) << defaulted.output;
    EXPECT_TRUE(fs::exists(folder_ / "out/pic.raw.wav"));

    // "missing" does not exist under folder_, so the file cannot be opened; the message quotes the
    // path as it was given.
    RunResult unwritable = RunConvert("pic.raw missing/x.wav", folder_);
    EXPECT_NE(unwritable.status, 0);
    EXPECT_EQ(unwritable.output, "tonvia-convert: cannot write missing/x.wav\n");
}

TEST_F(Convert, NamesCp932CannotHoldAreReadAndWritten) {
    // The test's literals are CP932: these names are written as UTF-8 bytes.
    const std::string picture = "gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\xE3\x81\x81.raw";  // "grüße €ぁ.raw"
    const std::string named = "\xCE\xA9mega.wav";                                      // "Ωmega.wav"
    WriteRaw(folder_ / picture, 4, 2);
    // The same pixels under a name the library's own readers take.
    WriteRaw(folder_ / "pic.raw", 4, 2);
    bool built = false;
    std::vector<uint8_t> expected = ExpectedWave((folder_ / "pic.raw").string(), &built);
    ASSERT_TRUE(built);

    // On success the tool prints one line: the written file's name and its size in bytes.
    RunResult defaulted = RunConvert("'" + (folder_ / picture).string() + "'", (folder_ / "out").string());
    EXPECT_EQ(defaulted.status, 0) << defaulted.output;
    EXPECT_EQ(defaulted.output, picture + ".wav: " + std::to_string(expected.size()) + " bytes\n");
    RunResult explicitName = RunConvert("'" + picture + "' 'out/" + named + "'", folder_);
    EXPECT_EQ(explicitName.status, 0) << explicitName.output;
    // Both outputs must equal the wave of pic.raw, since the two pictures hold the same pixels.
    for (const std::string& name : {picture + ".wav", named}) {
        std::ifstream file(folder_ / "out" / name, std::ios::binary);
        std::vector<uint8_t> written{std::istreambuf_iterator<char>(file), {}};
        EXPECT_EQ(written, expected) << name;
    }
}

TEST_F(Convert, RefusalsLeaveNoFile) {
    std::ofstream(folder_ / "note.txt") << "no picture";
    WriteRaw(folder_ / "huge.raw", 700, 600);  // 420000 pixels: past the RIFF size
    struct Case {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"note.txt out/a.wav", "tonvia-convert: cannot read the picture note.txt\n"},
        {"nothing.png out/a.wav", "tonvia-convert: cannot read the picture nothing.png\n"},
        {"huge.raw out/a.wav",
         "tonvia-convert: huge.raw has 420000 pixels; a WAV file holds the sound of at most 389566\n"},
    };
    // Each refusal must give a non-zero exit and exactly the one expected line.
    for (const Case& c : cases) {
        RunResult run = RunConvert(c.arguments, folder_);
        EXPECT_NE(run.status, 0) << c.arguments;
        EXPECT_EQ(run.output, c.message);
    }
    // None of the three refusals left anything in "out", not even a temporary file.
    EXPECT_TRUE(OutputFiles().empty());
    RunResult help = RunConvert("--help", folder_);
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 tests only whether the help text begins with the usage line.
    EXPECT_EQ(help.output.rfind("usage: tonvia-convert PICTURE [OUTPUT.wav]\n", 0), 0u);
    // Running with no arguments at all is refused.
    EXPECT_NE(RunConvert("", folder_).status, 0);
}

}  // namespace
