// Tonvia's road on the headless platform, one frame at a time: a picture is
// dropped and shown with the buttons, dim and bright under the mouse, the
// status lines show its name and size, the play button plays it
// to its end on the manual audio output, the button goes dark again, and the
// save button writes the wave file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Library/Main/Velkor.h"
#include "Library/Main/Windows/VkWindow.h"
#include "Platform/Testing.h"
#include "Platform/Window/Window.h"
#include "TonviaApp.h"

namespace {

namespace Testing = Platform::Testing;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Pixel {
    int red, green, blue;
};

// A 24-bit bottom-up BMP of the rows given top to bottom.
Bytes Bitmap(const std::vector<std::vector<Pixel>>& rows) {
    int width = int(rows[0].size()), height = int(rows.size());
    int stride = (width * 3 + 3) & ~3;
    Bytes file(54 + size_t(stride) * height, 0);
    auto put32 = [&](size_t at, uint32_t value) { memcpy(&file[at], &value, 4); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, uint32_t(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    file[26] = 1;
    file[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* at = &file[54 + size_t(height - 1 - y) * stride + size_t(x) * 3];
            at[0] = uint8_t(rows[y][x].blue);
            at[1] = uint8_t(rows[y][x].green);
            at[2] = uint8_t(rows[y][x].red);
        }
    return file;
}

// The tone loop written out plainly: a quarter second of square wave per
// pixel, rows top to bottom, behind the 44-byte header.
Bytes ExpectedWaveImage(const std::vector<std::vector<Pixel>>& rows) {
    const double pi = 3.14159265358979, step = 1 / 44100.0;
    Bytes samples;
    for (const auto& row : rows)
        for (const Pixel& pixel : row) {
            double pitch = std::pow(2.0, (pixel.red / 10 - 12) * 0.08333333333333333);
            double vibrato = ((pixel.green / 10 - 12) * 2.0) * pi * step;
            int amplitude = 127 - pixel.blue / 5;
            double p = 0.0, q = 0.0;
            for (int i = 0; i < 11025; ++i) {
                double sign = std::sin(p) >= 0.0 ? 1.0 : -1.0;
                samples.push_back(uint8_t(int(amplitude * sign + 128.0)));
                p += ((((std::sin(q) * 10.0) + 441.0) * pitch) * 2.0) * pi * step;
                q += vibrato;
            }
        }
    const uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                16,  0,   0,   0,   1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x44, 0xAC, 0, 0,
                                1,   0,   8,   0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
    Bytes file(sizeof header + samples.size());
    memcpy(file.data(), header, sizeof header);
    memcpy(file.data() + sizeof header, samples.data(), samples.size());
    uint32_t riff = uint32_t(36 + samples.size()), data = uint32_t(samples.size());
    memcpy(&file[4], &riff, 4);
    memcpy(&file[40], &data, 4);
    return file;
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class TonviaRoad : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velkor-road-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        previous_ = fs::current_path();
        // The button pictures, where the program looks for them.
        fs::copy(fs::path(VELKOR_SOURCE_DIR) / "data", folder_ / "data", fs::copy_options::recursive);
        fs::current_path(folder_);
        ASSERT_TRUE(Testing::UseHeadlessWindowSystem());
        Velkor::RestoreDefaultWindowSettings();
        Testing::UseAudioOutput(Testing::AudioOutput::Manual);
        Testing::UseHeadlessMessageBox();
    }
    void TearDown() override {
        Velkor::EndLibrary();
        Testing::UseAudioOutput(Testing::AudioOutput::Device);
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }

    // Runs frames until the program shows what is asked, at most `limit`.
    template <typename Done>
    bool RunUntil(Done done, int limit = 20) {
        for (int frame = 0; frame < limit; ++frame) {
            if (!program_.IsRunning()) return false;
            program_.RunFrame();
            if (done(program_.Observe())) return true;
        }
        return false;
    }

    // The key and button state is read at most once a millisecond.
    static void LetStateRefresh() { usleep(2000); }

    void MoveMouse(int x, int y) {
        Platform::Rect client = Platform::ClientRectangle(Velkor::QueryMainWindow());
        Testing::InjectCursorPosition(client.left + x, client.top + y);
        LetStateRefresh();
        program_.RunFrame();
    }

    // A button picture's pixel as the library decodes it, 0x00RRGGBB.
    static uint32_t ButtonTexel(const char* path, int x, int y) {
        int image = Velkor::LoadSoftImageFile(path);
        int red = 0, green = 0, blue = 0, alpha = 0;
        Velkor::ReadSoftImagePixel(image, x, y, &red, &green, &blue, &alpha);
        Velkor::ReleaseSoftImage(image);
        return uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
    }
    // Tint 128: each channel times 128 / 255, rounded.
    static uint32_t Dimmed(uint32_t colour) {
        uint32_t result = 0;
        for (int shift = 0; shift < 24; shift += 8)
            result |= ((colour >> shift & 0xFF) * 128 * 2 + 255) / 510 << shift;
        return result;
    }

    // A click: pressed in one frame, released in the next, at a point of the
    // client area.
    void Click(int x, int y) {
        Platform::Rect client = Platform::ClientRectangle(Velkor::QueryMainWindow());
        Testing::InjectCursorPosition(client.left + x, client.top + y);
        Testing::InjectMouseButton(1, true);
        LetStateRefresh();
        program_.RunFrame();
        Testing::InjectMouseButton(1, false);
        LetStateRefresh();
        program_.RunFrame();
    }

    fs::path folder_, previous_;
    Tonvia::Program program_;
};

TEST_F(TonviaRoad, DropPlaySave) {
    const std::vector<std::vector<Pixel>> rows = {{{255, 0, 0}, {120, 120, 0}}, {{0, 0, 255}, {40, 200, 90}}};
    {
        Bytes bitmap = Bitmap(rows);
        std::ofstream(folder_ / "pic.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bitmap.data()),
                                                                 std::streamsize(bitmap.size()));
    }
    const Bytes expected = ExpectedWaveImage(rows);

    ASSERT_EQ(program_.SetUp(), 0);
    ASSERT_TRUE(program_.IsRunning());
    program_.RunFrame();
    EXPECT_FALSE(program_.Observe().loaded);

    ASSERT_TRUE(Testing::InjectDroppedFiles({(folder_ / "pic.bmp").string()}));
    ASSERT_TRUE(RunUntil([](const Tonvia::FrameState& state) { return state.loaded; }));
    Tonvia::FrameState state = program_.Observe();
    EXPECT_EQ(state.outputName, "pic.bmp.wav");
    EXPECT_EQ(state.dataSize, 44u + 4 * 11025);
    EXPECT_FALSE(state.playing);
    ASSERT_NE(state.sound, -1);

    // The picture fills 300 x 300 pixels centred on (320, 240), each of its
    // four pixels a 150 x 150 block; the buttons are dim.
    Testing::WindowFrame frame = Testing::ReadWindowFrame();
    const struct {
        int x, y;
        uint32_t colour;
    } blocks[] = {{170, 90, 0xFF0000}, {469, 90, 0x787800}, {170, 389, 0x0000FF}, {469, 389, 0x28C85A},
                  {319, 239, 0xFF0000}, {320, 240, 0x28C85A}};
    for (const auto& block : blocks)
        EXPECT_EQ(frame.At(block.x, block.y), block.colour) << "(" << block.x << ", " << block.y << ")";
    EXPECT_EQ(frame.At(169, 90), 0u);
    EXPECT_EQ(frame.At(470, 389), 0u);
    const uint32_t playTexel = ButtonTexel("data\\play.jpg", 60, 30), saveTexel = ButtonTexel("data\\save.jpg", 10, 5);
    EXPECT_EQ(frame.At(195 + 60, 410 + 30), Dimmed(playTexel));
    EXPECT_EQ(frame.At(325 + 10, 410 + 5), Dimmed(saveTexel));
    MoveMouse(200, 420);
    frame = Testing::ReadWindowFrame();
    EXPECT_EQ(frame.At(195 + 60, 410 + 30), playTexel) << "bright under the mouse";
    EXPECT_EQ(frame.At(325 + 10, 410 + 5), Dimmed(saveTexel));

    // Play: a click on the button's bottom-right corner.
    Testing::ReadMixedAudio();
    Click(315, 470);
    ASSERT_TRUE(program_.Observe().playing);
    EXPECT_EQ(Velkor::QuerySoundPlaying(state.sound), 1);
    Bytes played;
    ASSERT_TRUE(RunUntil(
        [&](const Tonvia::FrameState& frame) {
            if (!frame.playing) return true;
            Testing::AdvanceAudio(4410);
            for (size_t i = 0; auto sample : Testing::ReadMixedAudio())
                if (i++ % 2 == 0) played.push_back(uint8_t(sample / 256 + 128));
            return false;
        },
        30))
        << "the play button goes dark once the sound has ended";
    ASSERT_GE(played.size(), 44100u);
    EXPECT_TRUE(Bytes(played.begin(), played.begin() + 44100) == Bytes(expected.begin() + 44, expected.end()))
        << "what was heard is the wave image";
    EXPECT_EQ(Velkor::QuerySoundPlaying(state.sound), 0);

    Click(325, 470);
    EXPECT_EQ(Testing::LastMessageBoxText(), "wavファイルを生成しました");
    EXPECT_EQ(Testing::LastMessageBoxCaption(), "Info");
    Bytes saved = ReadFile(folder_ / "pic.bmp.wav");
    EXPECT_EQ(saved.size(), expected.size());
    EXPECT_TRUE(saved == expected);

    // A save that cannot replace what holds the name says so and keeps it.
    std::filesystem::remove(folder_ / "pic.bmp.wav");
    std::filesystem::create_directory(folder_ / "pic.bmp.wav");
    Click(325, 470);
    EXPECT_EQ(Testing::LastMessageBoxText(), "wavファイルを書き込めませんでした");
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "pic.bmp.wav"));

    Testing::InjectKey(27, true);
    LetStateRefresh();
    RunUntil([](const Tonvia::FrameState&) { return false; }, 3);
    EXPECT_FALSE(program_.IsRunning()) << "Escape ends the loop";
    program_.ShutDown();
}

// A refusal stays under the prompt only until the next drop, whatever that
// drop turns out to be.
TEST_F(TonviaRoad, EachDropClearsTheLastRefusal) {
    const std::vector<std::vector<Pixel>> tooLarge(600, std::vector<Pixel>(700, Pixel{10, 20, 30}));
    Bytes bitmap = Bitmap(tooLarge);
    std::ofstream(folder_ / "large.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bitmap.data()), std::streamsize(bitmap.size()));
    std::ofstream(folder_ / "notes.txt") << "no picture";

    ASSERT_EQ(program_.SetUp(), 0);
    Testing::InjectKey(27, false);  // as a test before may have left it
    LetStateRefresh();
    program_.RunFrame();
    ASSERT_TRUE(Testing::InjectDroppedFiles({(folder_ / "large.bmp").string()}));
    ASSERT_TRUE(RunUntil([](const Tonvia::FrameState& state) { return !state.refusal.empty(); }));
    EXPECT_FALSE(program_.Observe().loaded);
    EXPECT_NE(program_.Observe().refusal.find("700x600"), std::string::npos) << program_.Observe().refusal;

    ASSERT_TRUE(Testing::InjectDroppedFiles({(folder_ / "notes.txt").string()}));
    EXPECT_TRUE(RunUntil([](const Tonvia::FrameState& state) { return state.refusal.empty(); }))
        << "still shown: " << program_.Observe().refusal;
    EXPECT_FALSE(program_.Observe().loaded);
    program_.ShutDown();
}

// A picture named on the command line is there from the first frame, as if
// it had been dropped; one that cannot be read leaves the empty screen.
TEST_F(TonviaRoad, StartsWithThePictureGiven) {
    Bytes bitmap = Bitmap({{{255, 0, 0}, {0, 0, 255}}});
    std::ofstream(folder_ / "pic.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bitmap.data()), std::streamsize(bitmap.size()));
    std::ofstream(folder_ / "notes.txt") << "no picture";
    const struct {
        const char* name;
        bool loaded;
        const char* outputName;
        size_t dataSize;
    } cases[] = {{"pic.bmp", true, "pic.bmp.wav", 44 + 2 * 11025}, {"notes.txt", false, "", 0}};
    for (const auto& given : cases) {
        SCOPED_TRACE(given.name);
        Tonvia::Program program;
        ASSERT_EQ(program.SetUp((folder_ / given.name).string()), 0);
        ASSERT_TRUE(program.IsRunning());
        program.RunFrame();
        Tonvia::FrameState state = program.Observe();
        EXPECT_EQ(state.loaded, given.loaded);
        EXPECT_EQ(state.outputName, given.outputName);
        EXPECT_EQ(state.dataSize, given.dataSize);
        // The left half of the picture is red where it is drawn.
        uint32_t shown = Testing::ReadWindowFrame().At(200, 240);
        EXPECT_EQ(shown == 0xFF0000, given.loaded) << std::hex << shown;
        program.ShutDown();
    }
}

}  // namespace
