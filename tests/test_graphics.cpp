// Graphics start-up on the headless desktop: the screen the device makes,
// its fall-backs (extended device, format table, missing formats, no
// device at all), device loss, screen-mode changes and the display modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeadlessGraphics.h"
#include "Library/Main/Velkor.h"
#include "Library/Main/VkGraphics.h"
#include "Library/Main/Windows/VkWindow.h"
#include "Platform/Testing.h"

namespace {

using namespace Velkor;
namespace Testing = Platform::Testing;
using Platform::GpuFormat;

// Tests first set the headless desktop, device caps, failures or screen settings, then start the
// library themselves, because what is checked is how start-up reacts to those settings.
class Graphics : public testing::Test {
protected:
    HeadlessGraphics platform_{"graphics"};

    // Takes and clears the debug output gathered so far. Carriage returns are removed so expected
    // lines can end in a bare newline.
    static std::string TakeLog() {
        std::string log = Testing::TakeDebugOutput();
        std::erase(log, '\r');
        return log;
    }
    // Each line is searched from just past the previous match, so the lines must occur in this
    // order without overlapping, with any other output allowed between them. A fatal failure here
    // only leaves this helper, and the caller goes on.
    static void ExpectLinesInOrder(const std::string& log, const std::vector<std::string>& lines) {
        size_t at = 0;
        for (const std::string& line : lines) {
            size_t found = log.find(line, at);
            ASSERT_NE(found, std::string::npos) << "missing: " << line << "\n" << log;
            at = found + line.size();
        }
    }
    // The queue count is checked again after every pump, so messages posted while earlier ones are
    // handled, such as those after an injected activation, are handled too.
    static void PumpAll() {
        while (Platform::CountQueuedMessages() > 0) PumpWindowMessages();
    }

};

TEST_F(Graphics, DefaultScreenTakesTheDesktopsDepth) {
    struct Case {
        int desktopBits;
        GpuFormat format;
        const char* line;
    };
    // Each desktop depth must pick the screen format of the same depth and log its name between
    // the device line and the shader line.
    for (const Case& c : {Case{32, GpuFormat::X8R8G8B8, "画面のフォーマットは D3DFMT_X8R8G8B8 です\n"},
                          Case{16, GpuFormat::R5G6B5, "画面のフォーマットは D3DFMT_R5G6B5 です\n"}}) {
        SCOPED_TRACE(c.desktopBits);
        // The desktop is set again before each start.
        Testing::SetHeadlessDesktop(1920, 1080, c.desktopBits);
        ASSERT_EQ(StartLibrary(), 0);
        EXPECT_TRUE(IsHardwareDrawing());
        EXPECT_EQ(QueryScreenFormat(), c.format);
        EXPECT_EQ(QueryScreenSettings().colourBits, c.desktopBits);
        int width = 0, height = 0;
        // The size is expected to be 640 x 480 even though the desktop is 1920 x 1080.
        EXPECT_EQ(QueryGraphicSize(-2, &width, &height), 0);
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 480);
        ExpectLinesInOrder(TakeLog(), {"IDirect3D9Ex オブジェクトを取得します.... 成功\n",
                                       "IDirect3DDevice9Ex オブジェクトを取得します.... ハードウエア頂点演算を使用します\n",
                                       c.line, "プログラマブルシェーダーを使用しません\n"});
        // The library is ended in each pass so the next depth gets a fresh start.
        EndLibrary();
    }
}

// What the window shows after a clear of part of the screen in the
// background colour.
Testing::WindowFrame ClearCornerAndPresent(int right, int bottom) {
    // Red is set after start-up, so only the cleared rectangle turns red and the rest of the frame
    // keeps what was shown before. The right and bottom edges are exclusive: clearing to (100, 50)
    // makes (99, 49) red and (100, 49) blue.
    SetBackgroundColour(255, 0, 0);
    DRAW_RECT corner{0, 0, right, bottom};
    ClearDrawTarget(&corner);
    PresentFrame();
    return Testing::ReadWindowFrame();
}

// Blue is set before start-up and is expected everywhere outside the cleared corner.
TEST_F(Graphics, ClearsAndPresentsInTheWindow) {
    SetBackgroundColour(0, 0, 255);
    ASSERT_EQ(StartLibrary(), 0);
    Testing::WindowFrame frame = ClearCornerAndPresent(100, 50);
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 480);
    EXPECT_EQ(frame.At(0, 0), 0xFF0000u);
    EXPECT_EQ(frame.At(99, 49), 0xFF0000u);
    EXPECT_EQ(frame.At(100, 49), 0x0000FFu);
    EXPECT_EQ(frame.At(99, 50), 0x0000FFu);
    EXPECT_EQ(frame.At(639, 479), 0x0000FFu);
}

// Window mode is turned off and a 320 x 240 screen is asked for, yet both the screen size read
// back and the window frame are 640 x 480.
TEST_F(Graphics, QuarterScreenIsTheDoubledCornerOfA640By480Screen) {
    ChangeWindowMode(0);
    SetScreenSize(320, 240);
    SetBackgroundColour(0, 0, 255);
    ASSERT_EQ(StartLibrary(), 0);
    int width = 0, height = 0;
    QueryGraphicSize(-2, &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    Testing::WindowFrame frame = ClearCornerAndPresent(160, 120);
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 480);
    // The 160 x 120 red corner of the 320 x 240 part fills a quarter.
    EXPECT_EQ(frame.At(319, 239), 0xFF0000u);
    // One pixel past the doubled corner on either axis is blue.
    EXPECT_EQ(frame.At(320, 239), 0x0000FFu);
    EXPECT_EQ(frame.At(319, 240), 0x0000FFu);
}

// Caps reporting a zero texture width and height must read as 256, both in the device limits and
// in the log.
TEST_F(Graphics, MaximumTextureSizeOfZeroReadsAs256) {
    Testing::GpuCapsSettings caps;
    caps.maxTextureWidth = caps.maxTextureHeight = 0;
    Testing::SetGpuCaps(caps);
    ASSERT_EQ(StartLibrary(), 0);
    EXPECT_EQ(QueryDeviceLimits().maxTextureSize, 256);
    ExpectLinesInOrder(TakeLog(), {"最大テクスチャサイズ　幅:256 高さ:256\n"});
}

// The device offers multisample types in bits 0 and 4 of its mask (0x11), and the settings ask for
// 4. The request is granted only with shader version 0x200; with version 0 the setting reads 0.
TEST_F(Graphics, MultisamplingNeedsShaderModelTwo) {
    struct Case {
        uint32_t shaderVersion;
        int multiSample;
        const char* processing;
    };
    for (const Case& c : {Case{0, 0, "ハードウエア頂点演算を使用します\n"},
                          Case{0x200, 4, "ハードウエア頂点演算を使用します\n"}}) {
        SCOPED_TRACE(c.shaderVersion);
        Testing::GpuCapsSettings caps;
        caps.vertexShaderVersion = caps.pixelShaderVersion = c.shaderVersion;
        caps.multiSampleTypes = 1u | 1u << 4;
        Testing::SetGpuCaps(caps);
        // Resets the settings changed in the previous pass before multisampling is asked for
        // again.
        RestoreDefaultScreenSettings();
        SetMultiSample(4, 0);
        ASSERT_EQ(StartLibrary(), 0);
        EXPECT_EQ(QueryScreenSettings().multiSampleType, c.multiSample);
        std::string log = TakeLog();
        ExpectLinesInOrder(log, {c.processing, "プログラマブルシェーダーを使用しません\n"});
        // The no-emulation line must be logged exactly when the device reports a nonzero shader
        // version.
        EXPECT_EQ(log.find("エミュレーション無し") != std::string::npos, c.shaderVersion != 0) << log;
        EndLibrary();
    }
}

// With shader versions 0x200 and 0x300 reported, start-up still logs that programmable shaders are
// not used, and it logs no failed shader object creation.
TEST_F(Graphics, ShaderModelsOfTheDeviceTryNoShaderObjects) {
    for (uint32_t version : {0x200u, 0x300u}) {
        SCOPED_TRACE(version);
        Testing::GpuCapsSettings caps;
        caps.vertexShaderVersion = caps.pixelShaderVersion = version;
        Testing::SetGpuCaps(caps);
        ASSERT_EQ(StartLibrary(), 0);
        std::string log = TakeLog();
        ExpectLinesInOrder(log, {"プログラマブルシェーダーを使用しません\n"});
        EXPECT_EQ(log.find("シェーダーオブジェクトの作成に失敗しました"), std::string::npos) << log;
        EndLibrary();
    }
}

// When the extended device fails, start-up must fall back to the plain system object and a plain
// device, still with hardware drawing.
TEST_F(Graphics, FailedExtendedDeviceStartsOverWithThePlainObject) {
    Testing::FailGpuStep(Testing::GpuStep::CreateDeviceEx);
    ASSERT_EQ(StartLibrary(), 0);
    EXPECT_TRUE(IsHardwareDrawing());
    EXPECT_FALSE(IsExtendedSystemObject());
    ExpectLinesInOrder(TakeLog(), {"IDirect3D9Ex オブジェクトを取得します.... 成功\n",
                                   "Direct3DDevice9Ex の作成に失敗しました\n",
                                   "IDirect3D9 オブジェクトを取得します.... 成功\n",
                                   "IDirect3DDevice9 オブジェクトを取得します.... ハードウエア頂点演算を使用します\n"});
}

// After six failed plain device creations, the screen is expected at 1024 x 768, larger than the
// 640 x 480 default.
TEST_F(Graphics, DeviceCreationRetriesLargerScreens) {
    // The plain object's two attempts at 640 x 480, at 32 bits and at 800 x 600.
    Testing::FailGpuStep(Testing::GpuStep::CreateDeviceEx);
    Testing::FailGpuStep(Testing::GpuStep::CreateDevice, 6);
    ASSERT_EQ(StartLibrary(), 0);
    EXPECT_TRUE(IsHardwareDrawing());
    int width = 0, height = 0;
    QueryGraphicSize(-2, &width, &height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
}

// Each case withdraws formats from the device and reads which format the given table slot ends up
// with. The log names the fallback format or says that a DXT format cannot be used.
TEST_F(Graphics, FormatTableFallsBackAlongItsCandidates) {
    struct Case {
        const char* name;
        std::vector<GpuFormat> withdrawn;
        int slot;
        GpuFormat expected;
        const char* line;
    };
    const Case cases[] = {
        {"16-bit", {GpuFormat::R5G6B5}, 0, GpuFormat::X1R5G5B5, "16bit カラーフォーマットは D3DFMT_X1R5G5B5 です\n"},
        {"16-bit alpha", {GpuFormat::A4R4G4B4}, 2, GpuFormat::A8R8G8B8,
         "アルファ付き 16bit カラーフォーマットは D3DFMT_A8R8G8B8 です\n"},
        {"16-bit alpha test", {GpuFormat::A1R5G5B5}, 4, GpuFormat::A8R8G8B8,
         "アルファテスト用 16bit カラーフォーマットは D3DFMT_A8R8G8B8 です\n"},
        {"32-bit alpha test", {GpuFormat::A8R8G8B8}, 5, GpuFormat::A1R5G5B5,
         "アルファテスト用 32bit カラーフォーマットは D3DFMT_A1R5G5B5 です\n"},
        {"DXT1 as the alpha-test format", {GpuFormat::Dxt1}, 6, GpuFormat::A1R5G5B5,
         "ＤＸＴ１テクスチャフォーマットは使えません\n"},
        {"DXT5 as the 32-bit alpha format", {GpuFormat::Dxt5}, 10, GpuFormat::A8R8G8B8,
         "ＤＸＴ５テクスチャフォーマットは使えません\n"},
        {"32-bit alpha target", {GpuFormat::A8R8G8B8}, 13, GpuFormat::A4R4G4B4,
         "描画用アルファ付き 32bit カラーフォーマットは D3DFMT_A4R4G4B4 です\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Defaults are restored in each pass so formats withdrawn by earlier cases do not carry
        // over.
        Testing::RestoreGpuDefaults();
        for (GpuFormat format : c.withdrawn) Testing::WithdrawGpuFormat(format);
        ASSERT_EQ(StartLibrary(), 0);
        EXPECT_EQ(QueryTextureFormat(c.slot), c.expected);
        ExpectLinesInOrder(TakeLog(), {c.line});
        EndLibrary();
    }
}

// With both 16-bit formats withdrawn, start-up still succeeds but has no device. Drawing a graphic
// is refused, while clearing and presenting still fill the window with the green background.
TEST_F(Graphics, NoSixteenBitFormatLeavesSoftwareDrawing) {
    Testing::WithdrawGpuFormat(GpuFormat::R5G6B5);
    Testing::WithdrawGpuFormat(GpuFormat::X1R5G5B5);
    SetBackgroundColour(0, 128, 0);
    ASSERT_EQ(StartLibrary(), 0);
    EXPECT_FALSE(IsHardwareDrawing());
    EXPECT_EQ(QueryGraphicsDevice(), nullptr);
    // The device release line must follow the message about the missing 16-bit format.
    ExpectLinesInOrder(TakeLog(), {"使用できる 16bit カラーフォーマットが見つかりませんでした\n",
                                   "Direct3DDevice9 の解放 2\n"});
    // Drawing does nothing; clearing and presenting show the background.
    EXPECT_EQ(DrawGraphic(0, 0, 0x04010000, 0), -1);
    EXPECT_EQ(ClearDrawTarget(nullptr), 0);
    EXPECT_EQ(PresentFrame(), 0);
    Testing::WindowFrame frame = Testing::ReadWindowFrame();
    ASSERT_EQ(frame.width, 640);
    EXPECT_EQ(frame.At(320, 240), 0x008000u);
}

// Without the system module, start-up fails and logs the module's name.
TEST_F(Graphics, MissingSystemModuleFailsStartUp) {
    Testing::HideModule("d3d9.dll");
    EXPECT_EQ(StartLibrary(), -1);
    ExpectLinesInOrder(TakeLog(), {"d3d9.dll の読み込みに失敗しました\n"});
}

// Start-up paces to the display's blank after the last one it saw: a blank
// of the library's previous run, on a clock far ahead, must not be waited
// out millisecond by millisecond.
TEST_F(Graphics, StartedAgainOnAClockBehindTheLastRunItDoesNotWaitForThatRunsBlank) {
    // The first run ends with the clock at 200000 or later, and the second run starts at 1000. A
    // start-up that waited for a blank after the earlier run's time would advance the manual clock
    // to about 200000, far past the 100000 limit.
    Testing::UseManualClock(200000);
    ASSERT_EQ(StartLibrary(), 0);
    ASSERT_EQ(EndLibrary(), 0);
    Testing::UseManualClock(1000);
    ASSERT_EQ(StartLibrary(), 0);
    EXPECT_LT(ReadMillisecondCount(), 100000) << "start-up slept until the clock passed the last run's blank";
}

// A lost device is rebuilt once the window is deactivated, activated again and the messages are
// handled.
TEST_F(Graphics, LostDeviceIsRebuiltWhenTheWindowIsActiveAgain) {
    ASSERT_EQ(StartLibrary(), 0);
    SelectDrawTarget(-2);
    // before is used only while the old device is still current, before the rebuild.
    Platform::GpuDevice* before = QueryGraphicsDevice();
    Testing::LoseGpuDevices();
    // The loss must show in the old device's cooperative level before the rebuild is triggered.
    ASSERT_NE(before->TestCooperativeLevel(), Platform::kGpuOk);
    Testing::InjectActivation(false);
    Testing::InjectActivation(true);
    PumpAll();
    Platform::GpuDevice* after = QueryGraphicsDevice();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->TestCooperativeLevel(), Platform::kGpuOk);
    Testing::WindowFrame frame = ClearCornerAndPresent(10, 10);
    // Presenting through the new device must show the cleared corner.
    EXPECT_EQ(frame.At(5, 5), 0xFF0000u) << "the new device presents";
}

// Both events restore the graphics, but only a device loss starts input again.
TEST_F(Graphics, InputStartsAgainAfterADeviceLossButNotAfterAModeChange) {
    struct Case {
        const char* name;
        // A plain function pointer works here because the case lambdas capture nothing and so
        // convert to it.
        void (*happen)();
        bool inputStartedAgain;
    };
    const Case cases[] = {
        {"device lost",
         [] {
             Testing::LoseGpuDevices();
             Testing::InjectActivation(false);
             Testing::InjectActivation(true);
             PumpAll();
         },
         true},
        {"mode changed keeping graphics", [] { SetScreenSize(800, 600); }, false},
    };
    // Graphics are kept on a mode change, so the mode change case also logs their restoration.
    SetDeleteGraphicsOnModeChange(0);
    ASSERT_EQ(StartLibrary(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops earlier output so the log read after the event holds only what the event caused.
        TakeLog();
        c.happen();
        std::string log = TakeLog();
        ExpectLinesInOrder(log, {"グラフィックを復帰します\n", "グラフィックの復帰が完了しました\n"});
        EXPECT_EQ(log.find("DirectInput関係初期化処理\n") != std::string::npos, c.inputStartedAgain) << log;
    }
}

// In a window, SetScreenSize changes both the screen and the client area to 800 x 600. Full screen
// at 32 bits, a size succeeds only when the display lists it: 1000 x 700 is refused and 1280 x 720
// is accepted.
TEST_F(Graphics, ScreenModeChangesToListedModesOnly) {
    ASSERT_EQ(StartLibrary(), 0);
    EXPECT_EQ(SetScreenSize(800, 600), 0);
    int width = 0, height = 0;
    QueryGraphicSize(-2, &width, &height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    Platform::Rect client = Platform::ClientRectangle(QueryMainWindow());
    EXPECT_EQ(client.Width(), 800);
    EXPECT_EQ(client.Height(), 600);
    ExpectLinesInOrder(TakeLog(), {"画面モード変更処理を開始します\n", "画面モード変更処理は正常に終了しました\n"});
    EndLibrary();

    ChangeWindowMode(0);
    // Settings from the windowed run are reset before starting again full screen.
    RestoreDefaultScreenSettings();
    SetScreenColourBits(32);
    ASSERT_EQ(StartLibrary(), 0);
    EXPECT_EQ(ChangeScreenMode(1000, 700, -1, -1), -1) << "no display mode of that size";
    EXPECT_EQ(ChangeScreenMode(1280, 720, -1, -1), 0);
    QueryGraphicSize(-2, &width, &height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
}

// Of the three display modes, only the two of 16 bits or more are listed, in order, and an index
// past the end gives -1 fields. HasDisplayMode is expected to find only listed modes at their own
// depth, so 800 x 600 at 16 bits is absent.
TEST_F(Graphics, DisplayModeListHasTheDisplaysModesOfSixteenBitsAndMore) {
    Testing::SetHeadlessDisplayModes({{640, 480, 8, 60}, {640, 480, 16, 60}, {800, 600, 32, 75}});
    EXPECT_EQ(QueryDisplayModeCount(), 2);
    DISPLAY_MODE mode = QueryDisplayMode(1);
    EXPECT_EQ(mode.width, 800);
    EXPECT_EQ(mode.refreshRate, 75);
    mode = QueryDisplayMode(2);
    EXPECT_EQ(mode.width, -1);
    EXPECT_EQ(mode.refreshRate, -1);
    EXPECT_TRUE(HasDisplayMode(640, 480, 16));
    EXPECT_FALSE(HasDisplayMode(640, 480, 8));
    EXPECT_FALSE(HasDisplayMode(800, 600, 16));
}

}  // namespace
