// Start-up and shutdown of the library in their fixed order and the fatal
// exit.
#include "Library/Main/VkSystem.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Library/Main/VkASyncLoad.h"
#include "Library/Main/VkClock.h"
#include "Library/Main/VkFile.h"
#include "Library/Main/VkFontFile.h"
#include "Library/Main/VkFramePacing.h"
#include "Library/Main/VkGraphics.h"
#include "Library/Main/VkInput.h"
#include "Library/Main/VkLibraryLock.h"
#include "Library/Main/VkLog.h"
#include "Library/Main/VkMemory.h"
#include "Library/Main/VkScreenLog.h"
#include "Library/Main/VkSoftImage.h"
#include "Library/Main/VkSound.h"
#include "Library/Main/VkSoundConvert.h"
#include "Library/Main/VkSystemInfo.h"
#include "Library/Main/Windows/VkSystemLibrary.h"
#include "Library/Main/Windows/VkWindow.h"
#include "Platform/System/System.h"

namespace Velkor {
namespace {

// What start-up keeps for shutdown; the state other modules read is in
// VkLibraryState.
struct START_UP_STATE {
    // Set only when the run-time component initialise call exists and returns 0, so EndComponents
    // uninitialises only what was really started.
    bool componentsStarted = false;
    // Minimum timer period from the device-caps call; EndWindowSystem ends this same period and
    // resets it, and 0 means no period was begun.
    uint32_t timerPeriod = 0;
    uint32_t randomSeed = 0;
    // Filled with the current directory right after the file access operations are installed;
    // RunShutdown changes back to it before archive access ends.
    char baseDirectory[kDirectoryBufferSize] = {};
};

// Single instance shared by start-up, shutdown and the fatal exit; StartLibrary and EndLibrary
// reach it under the library lock, but ExitWithFatalError runs the shutdown without taking the
// lock.
START_UP_STATE startUpState;

// Step 6 of start-up, full screen only: the requested mode must be one the
// display offers, else a fall-back is chosen.
void CheckFullScreenMode() {
    // A 640x480 16-bit request the display lacks is retried at 32 bits; 320x240 at any depth stays
    // full screen; any other missing mode, such as 800x600x16, switches to window mode.
    SCREEN_MODE mode = QueryRequestedScreenMode();
    AddLogFormatted("設定されている画面設定 %dx%d %dbit color", mode.width, mode.height,
                    mode.colourBits);
    if (HasDisplayMode(mode.width, mode.height, mode.colourBits)) return;
    AddLogText("対応している画面モードなし\n");
    if (mode.width == 640 && mode.height == 480 && mode.colourBits == 16) {
        SetRequestedColourBits(32);
        if (HasDisplayMode(640, 480, 32)) return;
        AddLogText("対応している画面モードなし\n");
    }
    if (mode.width == 320 && mode.height == 240) return;  // run doubled
    ChangeWindowMode(1);
}

void StartComponents() {
    AddLogText("ＣＯＭの初期化... ");
    // The function is looked up at run time and may be absent; if it is absent or returns nonzero,
    // only a log line is written and start-up goes on.
    auto initialize = CoInitializeExFunction();
    if (initialize && initialize() == 0) {
        startUpState.componentsStarted = true;
        AddLogText("成功しました\n");
    } else {
        AddLogText("ＣＯＭの初期化に失敗しました\n");
    }
}

void EndComponents() {
    if (startUpState.componentsStarted) {
        if (auto uninitialize = CoUninitializeFunction()) uninitialize();
        // Clearing the flag makes a second call only write the log line.
        startUpState.componentsStarted = false;
    }
    AddLogText("ＣＯＭを終了... 完了\n");
}

// The window side of start-up: everything that needs or precedes the main
// window. A failure has set the quit flag and the end request.
int StartWindowSystem() {
    // The main thread id is noted before the async loader lock is created from it, and file access
    // starts before any window exists.
    ResetWindowState();
    NoteMainThread(Platform::CurrentThreadId());
    CreateAsyncLoaderLock(QueryMainThreadId());
    StartFileAccess();
    ResolveWindowClassName();
    LogMemoryStatus(QueryOsVersionCode());
    NoteDesktopMode(QueryDesktopSize());

    // Without the device-caps function timerPeriod stays 0, and RunTimerTest then logs a period of
    // 0.
    if (auto minimumPeriod = TimeGetDevCapsFunction()) {
        startUpState.timerPeriod = minimumPeriod();
        if (auto begin = TimeBeginPeriodFunction()) begin(startUpState.timerPeriod);
    }
    // The timer test runs only when a performance counter frequency is reported; it may switch the
    // clock back to the millisecond count.
    if (Platform::PerformanceFrequency() != 0) RunTimerTest(startUpState.timerPeriod);

    startUpState.randomSeed = uint32_t(ReadMillisecondCount());
    DisableScreenSaver();
    ChooseCharacterSet();

    AddLogText("ソフトの二重起動検査... ");
    // A window of the same class means another running instance; the quit flag and end request are
    // set, and the caller's FailStart runs the shutdown.
    if (ExistsWindowOfClass()) {
        AddLogText("二重起動されています、ソフトを終了します\n");
        SetQuitFlag();
        SetEndRequest();
        return -1;
    }
    AddLogText("二重起動はされていませんでした\n");

    if (CreateMainWindow() == -1) return -1;

    // Loader threads are sized by the logical processor count; a failure is marked the same way as
    // a second instance.
    if (StartAsyncLoader(QueryLogicalProcessorCount()) == -1) {
        AddLogText("非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
        SetQuitFlag();
        SetEndRequest();
        return -1;
    }
    return 0;
}

void EndWindowSystem() {
    EnableScreenSaver();
    CloseMainWindow();
    ClearDroppedFiles();
    CloseAsyncLoader();
    EndFileAccess();
    // The period is ended only if one was begun, with the same value passed to begin.
    if (startUpState.timerPeriod != 0) {
        if (auto end = TimeEndPeriodFunction()) end(startUpState.timerPeriod);
        startUpState.timerPeriod = 0;
    }
}

// The shutdown sequence of EndLibrary, start-up failures and the fatal exit.
void RunShutdown() {
    // Running while only the starting flag is set lets failed start-ups shut down their partial
    // state; once both flags are clear, further calls return at once.
    if (!IsLibraryStarted() && !IsLibraryStarting()) return;
    NoteLibraryShuttingDown(true);
    // Soft images are deleted before graphics ends, and the subsystems end in roughly the reverse
    // of their start-up order.
    DeleteAllSoftImages();
    EndScreenLog();
    EndGraphics();
    ReleaseFontFiles();
    EndSoftImages();
    EndInput();
    EndSoundDevice();
    EndPcmDecoding();
    EndWindowSystem();
    EndComponents();
    NoteLibraryStarted(false);
    DestroyRemainingWindow();
    // The working directory goes back to the start-up base before archive access ends, and system
    // libraries, loaded first at start-up, are released last.
    FileAccessOps().ChangeDirectory(startUpState.baseDirectory);
    EndArchiveAccess();
    DumpAllocations();
    ReleaseSystemLibraries();
    NoteLibraryShuttingDown(false);
}

// Start-up failures from the window system onward land here: a full shutdown, then the starting
// flag is cleared and -1 returned.
int FailStart() {
    RunShutdown();
    NoteLibraryStarting(false);
    return -1;
}

int StartLibraryLocked() {
    // Setting the starting flag first is what lets RunShutdown act on a failure partway through.
    if (IsLibraryStarted()) return 0;
    NoteLibraryStarting(true);
    ClearEndRequest();

    LoadSystemLibraries();
    StartArchiveAccess();
    InstallFileAccessOps();
    FileAccessOps().QueryDirectory(startUpState.baseDirectory);
    SetLogDirectory(startUpState.baseDirectory);
    OpenLogFile();

    // Runs before the 24-bit test because it may raise 16 bits to 32 or switch to window mode.
    if (!IsWindowMode()) CheckFullScreenMode();
    DESKTOP_MODE desktop = QueryDesktopSize();
    // A 24-bit desktop is refused only in window mode; a 24-bit requested mode is refused in
    // either mode.
    if ((desktop.colourBits == 24 && IsWindowMode()) || QueryRequestedScreenMode().colourBits == 24) {
        AddLogText("Velkorは２４ビットカラーモードに対応していません\n");
        NoteLibraryStarting(false);
        return -1;
    }

    ChoosePerformanceCounter();
    SYSTEM_INFORMATION information = LogSystemInformation();
    NoteSystemInformation(information.osVersionCode, information.logicalProcessors);

    InstallDefaultRestoreHandler();
    StartComponents();

    if (StartWindowSystem() == -1) return FailStart();
    if (StartInput() == -1) return FailStart();

    StartPcmDecoding();
    StartSoundDevice({StartSoundHandles, EndSoundHandles, ServiceSounds});

    StartSoftImages();
    // Any negative result counts as failure here, not only -1.
    if (StartGraphics() < 0) return FailStart();

    AddLogText("文字コードバッファの初期化を行います... ");
    AddLogText("完了しました\n");

    NoteLibraryStarted(true);
    if (!IsWindowMode()) BringMainWindowToFront();
    SetUpScreenLog();
    // Both buffers are selected in turn, leaving the front buffer as the draw target.
    SelectDrawTarget(kBackBuffer);
    SelectDrawTarget(kFrontBuffer);
    ResetFramePacing();

    NoteLibraryStarting(false);
    return 0;
}

}  // namespace

int StartLibrary() {
    EnterLibraryLock();
    int result = StartLibraryLocked();
    LeaveLibraryLock();
    return result;
}

// Returns 0 in both cases; the lock is destroyed only after an actual shutdown.
int EndLibrary() {
    EnterLibraryLock();
    if (!IsLibraryStarted()) {
        LeaveLibraryLock();
        return 0;
    }
    RunShutdown();
    LeaveLibraryLock();
    DestroyLibraryLock();
    return 0;
}

// Any other value returns whatever LogRefusal returns, and the narrow encoding is left unchanged.
int SetTextEncoding(int encoding) {
    if (encoding != TextEncoding::Cp932 && encoding != TextEncoding::Utf8)
        return LogRefusal("SetTextEncoding", "encoding %d is neither Cp932 nor Utf8", encoding);
    Platform::SetNarrowEncoding(encoding == TextEncoding::Utf8 ? Platform::NarrowEncoding::Utf8
                                                               : Platform::NarrowEncoding::Cp932);
    return 0;
}

namespace {

// The text in UTF-8, or false when it is not well formed in its encoding.
bool ToUtf8(const char* text, int encoding, std::string* utf8) {
    if (encoding == TextEncoding::Cp932) return Platform::Cp932ToUtf8(text, utf8);
    utf8->assign(text);
    return Platform::IsWellFormedUtf8(*utf8);
}

}  // namespace

// Returns 0 after copying, the needed size with terminator when buffer is null or too small, and
// -1 on ill-formed text; for converted "abc" a bufferSize of 3 returns 4 and writes nothing, while
// 4 copies all four bytes.
int ConvertTextEncoding(const char* text, int fromEncoding, int toEncoding, char* buffer, int bufferSize) {
    auto known = [](int encoding) { return encoding == TextEncoding::Cp932 || encoding == TextEncoding::Utf8; };
    if (!text) return LogRefusal("ConvertTextEncoding", "text is null");
    if (!known(fromEncoding) || !known(toEncoding))
        return LogRefusal("ConvertTextEncoding", "encodings %d to %d", fromEncoding, toEncoding);
    if (bufferSize < 0) return LogRefusal("ConvertTextEncoding", "buffer size %d", bufferSize);
    std::string utf8, converted;
    if (!ToUtf8(text, fromEncoding, &utf8)) return -1;
    if (toEncoding == TextEncoding::Utf8)
        converted = std::move(utf8);
    else if (!Platform::Utf8ToCp932(utf8, &converted))
        return -1;
    if (!buffer || converted.size() >= size_t(bufferSize)) return int(converted.size()) + 1;
    memcpy(buffer, converted.c_str(), converted.size() + 1);
    return 0;
}

// Logs, sets quit and end request, shuts down, flushes every C stream, then std::_Exit ends the
// process without atexit handlers or static destructors.
void ExitWithFatalError(const char* message) {
    AddLogText(message);
    AddLogText("\n");
    SetQuitFlag();
    SetEndRequest();
    RunShutdown();
    // The lock stays: the process ends at once, and this thread or another
    // may still own it or wait in its queue.
    fflush(nullptr);
    std::_Exit(-1);
}

void ExitWithFatalErrorFormatted(const char* format, ...) {
    char message[1024];
    va_list arguments;
    va_start(arguments, format);
    // Longer messages are cut to 1023 characters plus the terminator.
    vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    ExitWithFatalError(message);
}

}  // namespace Velkor
