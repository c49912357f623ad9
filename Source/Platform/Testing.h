// Deterministic control of the platform layer for tests. Production code
// never includes this header.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Gpu/Gpu.h"
#include "Platform/Input/Input.h"
#include "Platform/System/System.h"
#include "Platform/Window/Window.h"

namespace Platform::Testing {

// ---- Clock ------------------------------------------------------------------

// Replaces the real clocks with a manual one starting at the given count.
// Under it the performance counter reports frequency 0 (absent), and Sleep
// called on the thread that switched the clock on advances it instead of
// sleeping; other threads sleep for real.
void UseManualClock(uint32_t startMilliseconds);
void AdvanceClock(uint32_t milliseconds);
void UseRealClock();

// ---- Modules and classes ----------------------------------------------------

// A hidden module cannot be loaded; a hidden entry point is not found; a
// hidden class cannot be created. RestoreAll brings every one of them back.
void HideModule(const char* name);
void HideEntryPoint(const char* module, const char* entryPoint);
void HideClass(const ClassId& id);
void RestoreAllModulesAndClasses();

// ---- Processors ---------------------------------------------------------------

// Reported logical processor count; 0 returns to the real one.
void SetLogicalProcessorCount(int count);

// ---- Debugger output ------------------------------------------------------------

// Starts collecting what the library writes to the debugger output.
void CaptureDebugOutput();
// Everything collected since the capture started or was last taken.
std::string TakeDebugOutput();
void StopCapturingDebugOutput();

// ---- Message box ----------------------------------------------------------------

// Forces the headless message box (one line on standard output, no wait).
void UseHeadlessMessageBox();
// The last message box's text and caption (narrow text), empty when none was shown.
std::string LastMessageBoxText();
std::string LastMessageBoxCaption();

// ---- Window system ----------------------------------------------------------------

// Selects the headless window system (and with it the headless message box and
// input with fake pads only). Call before the first window use, as before
// StartLibrary; false when windows of another backend exist.
bool UseHeadlessWindowSystem();
// The virtual desktop (1920 x 1080, 32 bits, 60 Hz unless set) and its display
// modes (640 x 480 up to 1920 x 1080 at 16 and 32 bits unless set).
void SetHeadlessDesktop(int width, int height, int colourBits);
void SetHeadlessDisplayModes(const std::vector<DesktopMode>& modes);
// Both back to their defaults.
void RestoreHeadlessDesktop();
// A window of the class in another program on the virtual desktop.
void AddForeignWindowClass(const std::string& className);
void ClearForeignWindowClasses();
// The screen saver and cursor as the headless desktop keeps them.
bool IsHeadlessScreenSaverEnabled();

// What a user does to the first window of the process. Each returns false when
// there is no window. Events arrive as the real window system delivers them:
// queued for the window's thread, state (keys, focus) changed at once.
bool InjectDroppedFiles(const std::vector<std::string>& cp932Paths);
// Paths in UTF-8 as a file manager hands them over; those CP932 cannot hold
// are skipped with a line on standard error.
bool InjectDroppedUtf8Files(const std::vector<std::string>& utf8Paths);
bool InjectKey(int virtualKey, bool down);
bool InjectText(const std::string& cp932);
// Text typed through the keyboard layout or input method, in UTF-8, as the
// real window system hands it over.
bool InjectTypedText(const std::string& utf8);
// Virtual keys 1, 2 and 4.
bool InjectMouseButton(int virtualKey, bool down);
void InjectCursorPosition(int screenX, int screenY);
bool InjectWheel(int delta, bool horizontal);
bool InjectActivation(bool active);
bool InjectMinimize(bool minimized);
bool InjectClose();
bool InjectDisplayChange(int width, int height, int colourBits);
bool InjectMessage(MessageKind kind, uintptr_t first, intptr_t second);

// What the first window's client area shows (0x00RRGGBB, rows top to
// bottom) and how many frames it has been given; empty without a window.
struct WindowFrame {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint64_t framesShown = 0;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};
WindowFrame ReadWindowFrame();
// Called on the presenting thread each time a window is given a frame, after
// the frame is in its client area (ReadWindowFrame shows it), with the
// window's new count of frames: a test drives a program's own frame loop
// from here (inject input at one frame, read another, close the window at a
// third). An empty function removes it.
void SetFrameShownHook(std::function<void(uint64_t framesShown)> hook);

// ---- Input ----------------------------------------------------------------------------

// A game controller that is attached from now on, after the real ones.
struct FakePad {
    std::string name = "Fake game controller";  // CP932; instance and product name
    std::string productName;                    // empty: the name
    // Served through the pad interface (an XInput-class pad); the controller
    // device of the same pad is then named "Controller (XBOX 360 For Windows)".
    bool xinputClass = false;
    int userIndex = -1;  // its pad slot 0-3; -1 takes the first free one
    bool forceFeedback = true;
    bool failsCreation = false;
    bool refusesDataFormat = false;
    bool refusesEventNotification = false;
};
void AttachFakePad(const FakePad& pad);
void DetachFakePads();
// Controller devices of fake pads made and not yet released.
int CountOpenFakePadDevices();
// Effects of fake pads started and not stopped.
int CountPlayingFakeEffects();
// What the pad interface last sent to the fake pad at the slot.
PadVibration LastFakePadVibration(int userIndex);
// Makes creating the system keyboard device fail (or work again).
void FailKeyboardDevice(bool fail);

// ---- Audio -------------------------------------------------------------------------

// Where the mixer's frames go, chosen when the output next opens (an engine's
// mastering voice or an initialized buffer device opens it): the real
// device, a silent output paced by the millisecond clock, a manual output
// advanced below, or none at all (opening fails as without a sound card).
enum class AudioOutput { Device, Null, Manual, Unavailable };
void UseAudioOutput(AudioOutput output);
// Manual output: mixes the frames on the engine thread (callbacks included)
// and returns when they are done; false when no manual output is open.
bool AdvanceAudio(uint32_t frames);
// The interleaved left/right samples mixed by the manual output since the
// last read or selection.
std::vector<int16_t> ReadMixedAudio();

// ---- Graphics device ------------------------------------------------------------

// The calls of the device that a test can make fail, each with the failure
// the interface reports for it.
enum class GpuStep {
    CreateSystem,       // "Direct3DCreate9" gives null
    CreateSystemEx,     // "Direct3DCreate9Ex" fails
    CreateDevice,       // device creation of a plain system object
    CreateDeviceEx,     // device creation of an extended one
    CreateDepthStencilSurface,
    CreateTexture,
    CreateRenderTarget,
    CreateOffscreenPlainSurface,
    GetSwapChain,
    GetBackBuffer,
    LockRect,
    SetViewport,
    Present,
    StepCount,
};
// Once `after` more calls of the step have worked, the next `count` fail;
// -1 makes every call from then on fail.
void FailGpuStep(GpuStep step, int count = -1, int after = 0);
// Format checks refuse the format and nothing is made in it.
void WithdrawGpuFormat(GpuFormat format);

// What the device reports of itself.
struct GpuCapsSettings {
    uint32_t maxTextureWidth = 4096, maxTextureHeight = 4096;
    bool powerOfTwoOnly = false;
    bool nonPowerOfTwoConditional = false;
    bool squareOnly = false;
    bool stageTemporaryRegister = true;
    bool blendOperation = true;
    uint32_t vertexShaderVersion = 0, pixelShaderVersion = 0;
    uint32_t multiSampleTypes = 1;  // bit n: type n passes the check
};
void SetGpuCaps(const GpuCapsSettings& caps);
// Every device made so far is lost, as when another program took the display.
void LoseGpuDevices();
// No failures, every format offered, the device's own caps, every fast path.
void RestoreGpuDefaults();

// The back end of system objects made from now on, whatever the program and
// VELKOR_GPU choose (Automatic gives the choice back to them). With the
// headless window system the GL back end draws on a context of its own
// without a display (EGL on Mesa's software driver here).
void UseGpuBackEnd(GpuBackEnd backEnd);
// Whether the GL back end can make a context with the window system in use;
// false with the reason.
bool CanMakeGpuGlContext(std::string* whyNot);

// How far the CPU device's sprite fast paths go: every level the processor
// runs, all but the AVX-512 spans, all but those and the AVX2 rows and
// spans, or none (every sprite on the general path).
enum class GpuFastPaths { All, WithoutAvx512, WithoutAvx2, None };
void LimitGpuFastPaths(GpuFastPaths limit);

struct GpuCallCounts {
    uint64_t drawPrimitiveCalls = 0, primitives = 0, clears = 0, presents = 0;
    uint64_t renderStateWrites = 0, stageStateWrites = 0, samplerStateWrites = 0, textureWrites = 0;
    uint64_t texturesMade = 0;
    // The device states translated anew for a draw, and the CPU device's
    // pipelines compiled for one.
    uint64_t stateTranslations = 0, pipelineCompilations = 0;
    // Sprites the CPU device's fast paths drew, by level: unturned ones,
    // turned or scaled ones as one quad, and triangles of them drawn alone.
    uint64_t avx2Quads = 0, sse2Quads = 0;
    uint64_t avx2AffineQuads = 0, sse2AffineQuads = 0, avx2AffineTriangles = 0, sse2AffineTriangles = 0;
    uint64_t avx512AffineQuads = 0, avx512AffineTriangles = 0;
    // Of those turned or scaled, the quads and lone triangles filtered linearly.
    uint64_t linearAffinePrimitives = 0;
};
GpuCallCounts ReadGpuCallCounts();
void ResetGpuCallCounts();
// Objects of the device not yet released.
struct GpuLiveObjects {
    int systems = 0, devices = 0, textures = 0, surfaces = 0;
};
GpuLiveObjects CountLiveGpuObjects();

// ---- Codec ------------------------------------------------------------------------

// Conversion streams opened and not yet closed ("msacm32.dll"); the modules
// themselves are hidden like any other.
int OpenCodecStreamCount();

// ---- Font ---------------------------------------------------------------------------

// The next `count` calls of each kind fail as when the system refuses them:
// creating a font, creating a memory context, selecting a font into one,
// creating a grey bitmap.
void FailNextFontCreations(int count);
void FailNextMemoryContexts(int count);
void FailNextFontSelections(int count);
void FailNextGreyBitmaps(int count);
// Glyph outline calls for the code (the CP932 code given, or the Unicode
// character of the character calls) fail from now on; with bitmapCallsOnly
// the size query still answers and only the call that fills a buffer fails.
void FailGlyphOutline(uint32_t code, bool bitmapCallsOnly);
// Every glyph outline call fails, as for a face without outlines; DrawText
// and GetTextExtent still work.
void MakeGlyphOutlinesUnavailable(bool unavailable);
// Clears every font failure above.
void RestoreFontBehaviour();
// Fonts, memory contexts and grey bitmaps made and not yet deleted.
struct OpenFontObjects {
    int fonts = 0, contexts = 0, bitmaps = 0;
};
OpenFontObjects CountOpenFontObjects();

}  // namespace Platform::Testing
