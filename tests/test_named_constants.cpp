// The named values of the public header against what the library does with
// them: every key code the keyboard produces has its name, and each blend
// mode, play type, draw target, font type, filter and comparison draws or
// plays what its name says. MakeColour's values draw as their colour.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessGraphics.h"
#include "Library/Main/Velkor.h"
#include "Library/Main/VkInput.h"
#include "Library/Main/Windows/VkWindow.h"
#include "PictureFiles.h"
#include "Platform/Testing.h"
#include "TemporaryDirectory.h"

namespace {

using namespace Velkor;
using namespace TestPictures;
namespace Testing = Platform::Testing;

// ---- Keys and buttons ----------------------------------------------------------------------

// Each name with the platform's virtual key of the key it names.
struct NamedKey {
    // The library's name for the key.
    int code;
    // The platform's key number that should make that name read as down.
    int virtualKey;
};

// Letters map to their uppercase character and digits to '0' + i, and numpad and function keys
// take consecutive runs. Return and NumpadEnter share 13, so that one key must set both names.
std::vector<NamedKey> NamedKeys() {
    std::vector<NamedKey> keys;
    const int letters[] = {Key::A, Key::B, Key::C, Key::D, Key::E, Key::F, Key::G, Key::H, Key::I,
                           Key::J, Key::K, Key::L, Key::M, Key::N, Key::O, Key::P, Key::Q, Key::R,
                           Key::S, Key::T, Key::U, Key::V, Key::W, Key::X, Key::Y, Key::Z};
    for (int i = 0; i < 26; ++i) keys.push_back({letters[i], 'A' + i});
    const int digits[] = {Key::Digit0, Key::Digit1, Key::Digit2, Key::Digit3, Key::Digit4,
                          Key::Digit5, Key::Digit6, Key::Digit7, Key::Digit8, Key::Digit9};
    const int numpad[] = {Key::Numpad0, Key::Numpad1, Key::Numpad2, Key::Numpad3, Key::Numpad4,
                          Key::Numpad5, Key::Numpad6, Key::Numpad7, Key::Numpad8, Key::Numpad9};
    for (int i = 0; i < 10; ++i) {
        keys.push_back({digits[i], '0' + i});
        keys.push_back({numpad[i], 96 + i});
    }
    const int functionKeys[] = {Key::F1, Key::F2, Key::F3, Key::F4,  Key::F5,  Key::F6,
                                Key::F7, Key::F8, Key::F9, Key::F10, Key::F11, Key::F12};
    for (int i = 0; i < 12; ++i) keys.push_back({functionKeys[i], 112 + i});
    const NamedKey others[] = {
        {Key::Escape, 27},         {Key::Backspace, 8},      {Key::Tab, 9},            {Key::Return, 13},
        {Key::NumpadEnter, 13},    {Key::Space, 32},         {Key::Minus, 189},        {Key::Circumflex, 222},
        {Key::Yen, 220},           {Key::At, 192},           {Key::LeftBracket, 219},  {Key::RightBracket, 221},
        {Key::Semicolon, 187},     {Key::Colon, 186},        {Key::Comma, 188},        {Key::Period, 190},
        {Key::Slash, 191},         {Key::Backslash, 226},    {Key::LeftShift, 160},    {Key::RightShift, 161},
        {Key::LeftControl, 162},   {Key::RightControl, 163}, {Key::LeftAlt, 164},      {Key::RightAlt, 165},
        {Key::CapsLock, 20},       {Key::ScrollLock, 145},   {Key::Pause, 19},         {Key::Insert, 45},
        {Key::Delete, 46},         {Key::Home, 36},          {Key::End, 35},           {Key::PageUp, 33},
        {Key::PageDown, 34},       {Key::Left, 37},          {Key::Up, 38},            {Key::Right, 39},
        {Key::Down, 40},           {Key::NumpadMultiply, 106}, {Key::NumpadAdd, 107},  {Key::NumpadSubtract, 109},
        {Key::NumpadDecimal, 110}, {Key::NumpadDivide, 111},
    };
    keys.insert(keys.end(), std::begin(others), std::end(others));
    return keys;
}

class KeysAndButtons : public testing::Test {
protected:
    // Window and input settings are restored before start-up so earlier tests' choices do not
    // carry over. The log is turned off, and the manual clock controls when keys are read.
    void SetUp() override {
        ASSERT_TRUE(Testing::UseHeadlessWindowSystem());
        RestoreDefaultWindowSettings();
        RestoreDefaultInputSettings();
        ChangeWindowMode(1);
        SetLogFileEnabled(0);
        Testing::UseManualClock(1000);
        ASSERT_EQ(StartLibrary(), 0);
    }
    void TearDown() override {
        EndLibrary();
        SetLogFileEnabled(1);
        Testing::UseRealClock();
    }
    // Key reads happen at most once a millisecond.
    static std::set<int> CodesDownWith(int virtualKey) {
        Testing::InjectKey(virtualKey, true);
        Testing::AdvanceClock(1);
        std::set<int> down;
        for (int code = 0; code < 256; ++code)
            if (IsKeyDown(code)) down.insert(code);
        Testing::InjectKey(virtualKey, false);
        Testing::AdvanceClock(1);
        return down;
    }
};

// Keys with no name map to an empty set through operator[], so they must set no code at all. The
// three mouse buttons are skipped because they are checked as buttons below.
TEST_F(KeysAndButtons, EveryKeyCodeTheKeyboardMakesHasItsKeysName) {
    std::map<int, std::set<int>> namesByVirtualKey;
    for (const NamedKey& key : NamedKeys()) namesByVirtualKey[key.virtualKey].insert(key.code);
    for (int virtualKey = 0; virtualKey < 256; ++virtualKey) {
        if (virtualKey == Platform::kKeyLeftButton || virtualKey == Platform::kKeyRightButton ||
            virtualKey == Platform::kKeyMiddleButton)
            continue;
        SCOPED_TRACE("virtual key " + std::to_string(virtualKey));
        EXPECT_EQ(CodesDownWith(virtualKey), namesByVirtualKey[virtualKey]);
    }
}

// With one button held, ReadMouseButtons must return exactly that button's name.
TEST_F(KeysAndButtons, MouseButtonNamesAreTheirBits) {
    const NamedKey buttons[] = {{MouseButton::Left, Platform::kKeyLeftButton},
                                {MouseButton::Right, Platform::kKeyRightButton},
                                {MouseButton::Middle, Platform::kKeyMiddleButton}};
    for (const NamedKey& button : buttons) {
        SCOPED_TRACE(button.code);
        Testing::InjectMouseButton(button.virtualKey, true);
        Testing::AdvanceClock(1);
        EXPECT_EQ(ReadMouseButtons(), button.code);
        Testing::InjectMouseButton(button.virtualKey, false);
        Testing::AdvanceClock(1);
    }
}

// ---- Drawing -------------------------------------------------------------------------------------

class NamedDrawing : public testing::Test {
protected:
    void SetUp() override { Start(); }
    // Returns the GPU back end to automatic choice, since BlendModes selects one.
    void TearDown() override {
        EndLibrary();
        SetLogFileEnabled(1);
        Testing::UseGpuBackEnd(Platform::GpuBackEnd::Automatic);
    }
    // Static so that BlendModes can call it after choosing a back end; the back buffer is the
    // target every drawing test starts from.
    static void Start() {
        SetLogFileEnabled(0);
        SetScreenColourBits(32);
        ASSERT_EQ(StartLibrary(), 0);
        ASSERT_EQ(SelectDrawTarget(DrawTarget::BackBuffer), 0);
    }
    // A static counter gives every picture a new file name. The handle is -1 when loading fails.
    static int LoadPng(int width, int height, const Pattern& pattern) {
        static int count = 0;
        std::string name = "picture" + std::to_string(count++) + ".png";
        WriteFile(name, PngBytes(width, height, pattern));
        return LoadGraphicFile(name.c_str(), 0);
    }
    // The frame is read after presenting, so it is what the window shows.
    static Testing::WindowFrame Present() {
        PresentFrame();
        return Testing::ReadWindowFrame();
    }
    // Picks a channel from a 0xRRGGBB pixel: index 0 is red, 1 green and 2 blue. For example,
    // 0x0A141E at index 1 gives 0x14 = 20.
    static int Channel(uint32_t pixel, int index) { return int(pixel >> (16 - 8 * index) & 0xFF); }

    // Constructed before SetUp runs, so the headless platform is in place when the library starts.
    HeadlessGraphics platform_{"constants"};
};

// A source of colour S and alpha 128 drawn with the parameter 200 over the
// destination D, channel by channel (values 0-1).
struct BlendCase {
    int mode;
    const char* name;
    // Maps source and destination channels in 0-1 to the expected result before clamping.
    std::function<double(double s, double d)> result;
};

class BlendModes : public NamedDrawing, public testing::WithParamInterface<Platform::GpuBackEnd> {
protected:
    void SetUp() override {
        // The GL back end needs a context this machine may not make, and then the test is skipped
        // with the reason.
        if (GetParam() == Platform::GpuBackEnd::Gl) {
            std::string whyNot;
            if (!Testing::CanMakeGpuGlContext(&whyNot)) GTEST_SKIP() << whyNot;
        }
        Testing::UseGpuBackEnd(GetParam());
        Start();
    }
};

TEST_P(BlendModes, EachDrawsWhatItsNameSays) {
    // alpha ≈ 0.502, p ≈ 0.784 and a = alpha × p ≈ 0.394. For Alpha on red, the result is 20 ×
    // 0.394 + 100 × 0.606 ≈ 68.5. times4 caps four times the source at 1.
    const double alpha = 128 / 255.0, p = 200 / 255.0, a = alpha * p;
    auto times4 = [](double s) { return std::min(1.0, 4 * s); };
    const BlendCase cases[] = {
        {BlendMode::None, "None", [&](double s, double d) { return s * alpha + d * (1 - alpha); }},
        {BlendMode::Alpha, "Alpha", [&](double s, double d) { return s * a + d * (1 - a); }},
        {BlendMode::Add, "Add", [&](double s, double d) { return d + s * a; }},
        {BlendMode::Subtract, "Subtract", [&](double s, double d) { return d - s * a; }},
        {BlendMode::Multiply, "Multiply", [&](double s, double d) { return d * s; }},
        {BlendMode::Add2, "Add2", [&](double s, double d) { return d + s * a; }},
        {BlendMode::Opaque, "Opaque", [&](double s, double) { return s; }},
        {BlendMode::Opaque2, "Opaque2", [&](double s, double) { return s; }},
        {BlendMode::KeepDestination, "KeepDestination", [&](double, double d) { return d; }},
        {BlendMode::Invert, "Invert", [&](double s, double d) { return s * (1 - d); }},
        {BlendMode::AlphaInverted, "AlphaInverted", [&](double s, double d) { return (1 - s) * a + d * (1 - a); }},
        {BlendMode::MultiplyAlpha, "MultiplyAlpha", [&](double s, double d) { return d * (s * a + 1 - a); }},
        {BlendMode::AlphaTimes4, "AlphaTimes4", [&](double s, double d) { return times4(s) * a + d * (1 - a); }},
        {BlendMode::AddTimes4, "AddTimes4", [&](double s, double d) { return d + times4(s) * a; }},
        {BlendMode::Copy, "Copy", [&](double s, double) { return s; }},
        {BlendMode::PremultipliedAlphaUnfaded, "PremultipliedAlphaUnfaded",
         [&](double s, double d) { return s + d * (1 - a); }},
        {BlendMode::Subtract2, "Subtract2", [&](double s, double d) { return d - s * a; }},
        {BlendMode::PremultipliedAlpha, "PremultipliedAlpha", [&](double s, double d) { return s * p + d * (1 - a); }},
        {BlendMode::PremultipliedAdd, "PremultipliedAdd", [&](double s, double d) { return d + s * p; }},
        {BlendMode::PremultipliedSubtract, "PremultipliedSubtract", [&](double s, double d) { return d - s * p; }},
        {BlendMode::PremultipliedAlphaInverted, "PremultipliedAlphaInverted",
         [&](double s, double d) { return (1 - s) * p + d * (1 - a); }},
        {BlendMode::PremultipliedAlphaTimes4, "PremultipliedAlphaTimes4",
         [&](double s, double d) { return times4(s) * p + d * (1 - a); }},
        {BlendMode::PremultipliedAddTimes4, "PremultipliedAddTimes4",
         [&](double s, double d) { return d + times4(s) * p; }},
    };
    // Keeps the table in step with the 23 modes it claims to cover.
    ASSERT_EQ(std::size(cases), 23u) << "every mode of the blend table";
    const int source[3] = {20, 60, 120}, destination[3] = {100, 150, 200};
    int graphic = LoadPng(4, 4, [&](int, int) {
        return Rgba{uint8_t(source[0]), uint8_t(source[1]), uint8_t(source[2]), 128};
    });
    ASSERT_NE(graphic, -1);
    // Each case clears to the destination colour first, and the mode goes back to None afterwards
    // so it does not affect the next clear. Pixel (1, 1) lies inside the 4×4 graphic.
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetBackgroundColour(destination[0], destination[1], destination[2]);
        ClearDrawTarget(nullptr);
        SetBlendMode(c.mode, 200);
        DrawGraphic(0, 0, graphic, 1);
        SetBlendMode(BlendMode::None, 0);
        uint32_t drawn = Present().At(1, 1);
        for (int i = 0; i < 3; ++i) {
            // The expected value is clamped to 0-1 and scaled to 0-255, with three levels of
            // tolerance for rounding in either back end.
            double expected = std::clamp(c.result(source[i] / 255.0, destination[i] / 255.0), 0.0, 1.0) * 255;
            EXPECT_NEAR(Channel(drawn, i), expected, 3.0) << "channel " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, BlendModes, testing::Values(Platform::GpuBackEnd::Cpu, Platform::GpuBackEnd::Gl),
                         [](const testing::TestParamInfo<Platform::GpuBackEnd>& info) {
                             // Names the instances Cpu and Gl.
                             return info.param == Platform::GpuBackEnd::Cpu ? "Cpu" : "Gl";
                         });

// The front and back buffers both report the 640×480 screen size.
TEST_F(NamedDrawing, ScreenTargetsAreTheScreenAndTheBackBufferShowsOnPresent) {
    for (int target : {DrawTarget::BackBuffer, DrawTarget::FrontBuffer}) {
        SCOPED_TRACE(target);
        int width = 0, height = 0;
        ASSERT_EQ(SelectDrawTarget(target), 0);
        ASSERT_EQ(QueryGraphicSize(target, &width, &height), 0);
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 480);
    }
    // For each target, the black frame is presented and the target is cleared to (10, 20, 30). The
    // window still shows black until the next present, and after it shows 0x0A141E.
    for (int target : {DrawTarget::BackBuffer, DrawTarget::WorkScreen, DrawTarget::SpareScreen}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(SelectDrawTarget(target), 0);
        SetBackgroundColour(0, 0, 0);
        ClearDrawTarget(nullptr);
        Present();
        SetBackgroundColour(10, 20, 30);
        ClearDrawTarget(nullptr);
        EXPECT_EQ(Testing::ReadWindowFrame().At(5, 5), 0u) << "not shown before the present";
        EXPECT_EQ(Present().At(5, 5), 0x0A141Eu);
    }
}

TEST_F(NamedDrawing, FontTypesDrawTheirLevelsAndEdges) {
    struct Case {
        int type;
        bool greys, edge;
    };
    const Case cases[] = {
        {FontType::Plain, false, false},         {FontType::PlainEdge, false, true},
        {FontType::Antialiased, true, false},    {FontType::AntialiasedEdge, true, true},
        {FontType::Supersampled4, true, false},  {FontType::Supersampled4Edge, true, true},
        {FontType::Supersampled8, true, false},  {FontType::Supersampled8Edge, true, true},
    };
    // The glyphs are drawn white with a red edge colour on black. Plain types give only white,
    // edge types add red, and antialiased or supersampled types add other levels.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        int font = CreateFontToHandle(nullptr, 32, -1, c.type, -1, -1, 0);
        ASSERT_NE(font, -1);
        SetBackgroundColour(0, 0, 0);
        ClearDrawTarget(nullptr);
        DrawTextWithFont(10, 10, "W@", MakeColour(255, 255, 255), font, MakeColour(255, 0, 0), 0);
        Testing::WindowFrame frame = Present();
        size_t white = 0, red = 0, other = 0;
        for (uint32_t pixel : frame.pixels) {
            if (pixel == 0xFFFFFF)
                ++white;
            else if (pixel == 0xFF0000)
                ++red;
            else if (pixel != 0)
                ++other;
        }
        EXPECT_GT(white + other, 0u) << "the glyphs show";
        EXPECT_EQ(red > 0, c.edge);
        EXPECT_EQ(other > 0, c.greys);
        DeleteFont(font);
    }
}

TEST_F(NamedDrawing, FiltersSampleAsNamed) {
    // Two pixels, dark on the left and light on the right, drawn 16 times as large and centred at
    // (100, 100), so row 100 from 84 to 115 spans the image.
    int graphic = LoadPng(2, 1, [](int x, int) { return x ? Rgba{250, 250, 250, 255} : Rgba{10, 10, 10, 255}; });
    for (int filter : {Filter::Nearest, Filter::Bilinear, Filter::Anisotropic}) {
        SCOPED_TRACE(filter);
        ClearDrawTarget(nullptr);
        SetDrawFilterMode(filter);
        DrawGraphicRotated(100, 100, 16.0, 0.0, graphic, 0, 0);
        Testing::WindowFrame frame = Present();
        int between = 0;
        for (int x = 84; x < 116; ++x) {
            int level = Channel(frame.At(x, 100), 0);
            // Any level other than the two source levels must come from filtering; Nearest alone
            // should give none.
            if (level != 10 && level != 250) ++between;
        }
        EXPECT_EQ(between > 0, filter != Filter::Nearest);
    }
}

TEST_F(NamedDrawing, ComparisonsDrawThePixelsWhoseAlphaCompares) {
    struct Case {
        int function;
        std::vector<bool> drawn;  // alpha 64, 128, 192 against 128
    };
    const Case cases[] = {
        {Compare::Never, {false, false, false}},  {Compare::Less, {true, false, false}},
        {Compare::Equal, {false, true, false}},   {Compare::LessEqual, {true, true, false}},
        {Compare::Greater, {false, false, true}}, {Compare::NotEqual, {true, false, true}},
        {Compare::GreaterEqual, {false, true, true}}, {Compare::Always, {true, true, true}},
    };
    // Three white pixels with alpha 64, 128 and 192 over black, tested against 128; a pixel counts
    // as drawn when it is not black.
    int graphic = LoadPng(3, 1, [](int x, int) { return Rgba{255, 255, 255, uint8_t(64 * (x + 1))}; });
    SetBackgroundColour(0, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        ClearDrawTarget(nullptr);
        SetAlphaTest(c.function, 128);
        DrawGraphic(0, 0, graphic, 1);
        Testing::WindowFrame frame = Present();
        for (int x = 0; x < 3; ++x) EXPECT_EQ(frame.At(x, 0) != 0, c.drawn[size_t(x)]) << "alpha " << 64 * (x + 1);
    }
}

// ---- Colours -----------------------------------------------------------------------------------

class Colours : public testing::Test {
protected:
    void SetUp() override { SetLogFileEnabled(0); }
    void TearDown() override {
        EndLibrary();
        SetLogFileEnabled(1);
    }
    HeadlessGraphics platform_{"colours"};
};

TEST_F(Colours, MadeColoursDrawAsTheirComponentsOnBothDepths) {
    struct Case {
        int bits;
        int red, green, blue;
        uint32_t drawn;
    };
    // Out-of-range components are expected as 255 and 0. The 16-bit cases use only full or zero
    // components, so the drawn colour can be matched exactly.
    const Case cases[] = {
        {32, 200, 100, 50, 0xC86432}, {32, 1, 2, 3, 0x010203}, {32, 300, -4, 255, 0xFF00FF},
        {16, 255, 0, 255, 0xFF00FF},  {16, 0, 255, 0, 0x00FF00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits");
        // Sets the desktop to the case's depth.
        Testing::SetHeadlessDesktop(1920, 1080, c.bits);
        SetScreenColourBits(c.bits);
        // The value made before start-up must match the one made after it.
        int before = MakeColour(c.red, c.green, c.blue);
        ASSERT_EQ(StartLibrary(), 0);
        int colour = MakeColour(c.red, c.green, c.blue);
        EXPECT_EQ(colour, before) << "the format start-up gives";
        SelectDrawTarget(DrawTarget::BackBuffer);
        ClearDrawTarget(nullptr);
        DrawTextLine(0, 0, "W", colour, 0);
        PresentFrame();
        Testing::WindowFrame frame = Testing::ReadWindowFrame();
        // The colour only has to appear somewhere in the frame, since the glyph's position is not
        // checked.
        EXPECT_NE(std::find(frame.pixels.begin(), frame.pixels.end(), c.drawn), frame.pixels.end());
        EndLibrary();
    }
}

// ---- Sound ----------------------------------------------------------------------------------------

// A mono 8-bit 44100 Hz wave file of `count` samples that are never silence.
std::vector<uint8_t> ShortWave(uint32_t count) {
    // The RIFF size is left zero until the samples are in; the four-byte data length follows.
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                 16,  0,   0,   0,   1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x44, 0xAC, 0, 0,
                                 1,   0,   8,   0,   'd', 'a', 't', 'a'};
    for (int i = 0; i < 4; ++i) file.push_back(uint8_t(count >> (8 * i)));
    // The samples cycle from 160 to 199.
    for (uint32_t i = 0; i < count; ++i) file.push_back(uint8_t(160 + i % 40));
    // The RIFF size is the file size minus eight, copied in host byte order.
    uint32_t riff = uint32_t(file.size() - 8);
    memcpy(&file[4], &riff, 4);
    return file;
}

class PlayTypes : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Testing::UseHeadlessWindowSystem());
        RestoreDefaultWindowSettings();
        ChangeWindowMode(1);
        SetLogFileEnabled(0);
        Testing::SetLogicalProcessorCount(1);
        // With manual output, the sound moves on only when the test calls AdvanceAudio.
        Testing::UseAudioOutput(Testing::AudioOutput::Manual);
        ASSERT_EQ(StartLibrary(), 0);
        sound_ = LoadSoundFromMemory(wave_.data(), uint32_t(wave_.size()), -1);
        ASSERT_NE(sound_, -1);
    }
    void TearDown() override {
        EndLibrary();
        SetLogFileEnabled(1);
        Testing::UseAudioOutput(Testing::AudioOutput::Device);
        Testing::SetLogicalProcessorCount(0);
    }
    TemporaryDirectory folder_{"playtypes"};
    // 4410 samples are a tenth of a second at 44100 Hz.
    std::vector<uint8_t> wave_ = ShortWave(4410);
    int sound_ = -1;
};

TEST_F(PlayTypes, BackgroundPlaysOnceAndLoopUntilHalted) {
    // Background returns while the sound plays; advancing three lengths ends it. Loop is still
    // playing after the same advance until HaltSound stops it.
    ASSERT_EQ(StartSound(sound_, PlayType::Background, 1), 0);
    EXPECT_EQ(QuerySoundPlaying(sound_), 1) << "returns while it plays";
    ASSERT_TRUE(Testing::AdvanceAudio(3 * 4410));
    EXPECT_EQ(QuerySoundPlaying(sound_), 0) << "played once";
    ASSERT_EQ(StartSound(sound_, PlayType::Loop, 1), 0);
    ASSERT_TRUE(Testing::AdvanceAudio(3 * 4410));
    EXPECT_EQ(QuerySoundPlaying(sound_), 1) << "still playing after three lengths";
    EXPECT_EQ(HaltSound(sound_), 0);
}

TEST_F(PlayTypes, WaitReturnsOnceTheSoundHasEnded) {
    std::atomic<bool> returned{false};
    // Wait does not return until the sound ends, so this thread keeps feeding audio in 441-sample
    // steps until the call has returned.
    std::thread output([&] {
        while (!returned) {
            Testing::AdvanceAudio(441);
            usleep(200);
        }
    });
    EXPECT_EQ(StartSound(sound_, PlayType::Wait, 1), 0);
    EXPECT_EQ(QuerySoundPlaying(sound_), 0);
    returned = true;
    output.join();
}

}  // namespace
