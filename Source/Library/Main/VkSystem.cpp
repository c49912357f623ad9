// Start-up and shutdown of the library in their fixed order, the fatal exit,
// and the process-wide library state.
#include "VkSystem.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "System.h"
#include "VkASyncLoad.h"
#include "VkFile.h"
#include "VkGraphics.h"
#include "VkInput.h"
#include "VkLibraryLock.h"
#include "VkLog.h"
#include "VkMemory.h"
#include "VkSoftImage.h"
#include "VkSound.h"
#include "VkSoundConvert.h"
#include "VkSystemInfo.h"
#include "Windows/VkSystemLibrary.h"
#include "Windows/VkWindow.h"

namespace Velkor {
namespace {

struct LIBRARY_STATE {
    bool started = false;
    bool starting = false;
    bool endRequest = false;
    bool shuttingDown = false;
    bool componentsStarted = false;
    int osVersionCode = 0;
    int logicalProcessors = 1;
    uint32_t mainThreadId = 0;
    DESKTOP_MODE desktop = {};
    bool characterSetChosen = false;
    CharacterSet characterSet = CharacterSet::Japanese;
    int codePage = 932;
    uint32_t timerPeriod = 0;
    uint32_t randomSeed = 0;
    char baseDirectory[kDirectoryBufferSize] = {};
};

LIBRARY_STATE libraryState;

// Step 6 of start-up, full screen only: the requested mode must be one the
// display offers, else a fall-back is chosen.
void CheckFullScreenMode() {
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
    auto initialize = CoInitializeExFunction();
    if (initialize && initialize() == 0) {
        libraryState.componentsStarted = true;
        AddLogText("成功しました\n");
    } else {
        AddLogText("ＣＯＭの初期化に失敗しました\n");
    }
}

void EndComponents() {
    if (libraryState.componentsStarted) {
        if (auto uninitialize = CoUninitializeFunction()) uninitialize();
        libraryState.componentsStarted = false;
    }
    AddLogText("ＣＯＭを終了... 完了\n");
}

void ChooseCharacterSet() {
    if (libraryState.characterSetChosen) return;
    switch (Platform::OemCodePage()) {
        case 932: libraryState.characterSet = CharacterSet::Japanese; libraryState.codePage = 932; break;
        case 936: libraryState.characterSet = CharacterSet::SimplifiedChinese; libraryState.codePage = 936; break;
        case 949: libraryState.characterSet = CharacterSet::Korean; libraryState.codePage = 949; break;
        case 950: libraryState.characterSet = CharacterSet::TraditionalChinese; libraryState.codePage = 950; break;
        default: libraryState.characterSet = CharacterSet::Japanese; libraryState.codePage = 0; break;
    }
}

// The window side of start-up: everything that needs or precedes the main
// window. A failure has set the quit flag and the end request.
int StartWindowSystem() {
    ResetWindowState();
    libraryState.mainThreadId = Platform::CurrentThreadId();
    CreateAsyncLoaderLock(libraryState.mainThreadId);
    StartFileAccess();
    ResolveWindowClassName();
    LogMemoryStatus(libraryState.osVersionCode);
    libraryState.desktop = QueryDesktopSize();

    if (auto minimumPeriod = TimeGetDevCapsFunction()) {
        libraryState.timerPeriod = minimumPeriod();
        if (auto begin = TimeBeginPeriodFunction()) begin(libraryState.timerPeriod);
    }
    if (Platform::PerformanceFrequency() != 0) RunTimerTest(libraryState.timerPeriod);

    libraryState.randomSeed = uint32_t(ReadMillisecondCount());
    DisableScreenSaver();
    ChooseCharacterSet();

    AddLogText("ソフトの二重起動検査... ");
    if (ExistsWindowOfClass()) {
        AddLogText("二重起動されています、ソフトを終了します\n");
        SetQuitFlag();
        SetEndRequest();
        return -1;
    }
    AddLogText("二重起動はされていませんでした\n");

    if (CreateMainWindow() == -1) return -1;

    if (StartAsyncLoader(libraryState.logicalProcessors) == -1) {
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
    if (libraryState.timerPeriod != 0) {
        if (auto end = TimeEndPeriodFunction()) end(libraryState.timerPeriod);
        libraryState.timerPeriod = 0;
    }
}

// The shutdown sequence of EndLibrary, start-up failures and the fatal exit.
void RunShutdown() {
    if (!libraryState.started && !libraryState.starting) return;
    libraryState.shuttingDown = true;
    DeleteAllSoftImages();
    EndScreenLog();
    EndGraphics();
    EndSoftImages();
    EndInput();
    EndSoundDevice();
    EndPcmDecoding();
    EndWindowSystem();
    EndComponents();
    libraryState.started = false;
    DestroyRemainingWindow();
    FileAccessOps().ChangeDirectory(libraryState.baseDirectory);
    EndArchiveAccess();
    DumpAllocations();
    ReleaseSystemLibraries();
    libraryState.shuttingDown = false;
}

int FailStart() {
    RunShutdown();
    libraryState.starting = false;
    return -1;
}

int StartLibraryLocked() {
    if (libraryState.started) return 0;
    libraryState.starting = true;
    libraryState.endRequest = false;

    LoadSystemLibraries();
    StartArchiveAccess();
    InstallFileAccessOps();
    FileAccessOps().QueryDirectory(libraryState.baseDirectory);
    SetLogDirectory(libraryState.baseDirectory);
    OpenLogFile();

    if (!IsWindowMode()) CheckFullScreenMode();
    DESKTOP_MODE desktop = QueryDesktopSize();
    if ((desktop.colourBits == 24 && IsWindowMode()) || QueryRequestedScreenMode().colourBits == 24) {
        AddLogText("Velkorは２４ビットカラーモードに対応していません\n");
        libraryState.starting = false;
        return -1;
    }

    ChoosePerformanceCounter();
    SYSTEM_INFORMATION information = LogSystemInformation();
    libraryState.osVersionCode = information.osVersionCode;
    libraryState.logicalProcessors = information.logicalProcessors;

    InstallDefaultRestoreHandler();
    StartComponents();

    if (StartWindowSystem() == -1) return FailStart();
    if (StartInput() == -1) return FailStart();

    StartPcmDecoding();
    StartSoundDevice();

    StartSoftImages();
    if (StartGraphics() < 0) return FailStart();

    AddLogText("文字コードバッファの初期化を行います... ");
    AddLogText("完了しました\n");

    libraryState.started = true;
    if (!IsWindowMode()) BringMainWindowToFront();
    SetUpScreenLog();
    SelectDrawTarget(kBackBuffer);
    SelectDrawTarget(kFrontBuffer);

    libraryState.starting = false;
    return 0;
}

}  // namespace

int StartLibrary() {
    EnterLibraryLock();
    int result = StartLibraryLocked();
    LeaveLibraryLock();
    return result;
}

int EndLibrary() {
    EnterLibraryLock();
    if (!libraryState.started) {
        LeaveLibraryLock();
        return 0;
    }
    RunShutdown();
    LeaveLibraryLock();
    DestroyLibraryLock();
    return 0;
}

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
    vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    ExitWithFatalError(message);
}

int RequestProcessEnd() {
    libraryState.endRequest = true;
    return 0;
}

int IsProcessEndRequested() { return libraryState.endRequest ? 1 : 0; }
void SetEndRequest() { libraryState.endRequest = true; }

int QueryOsVersionCode() { return libraryState.osVersionCode; }
int QueryLogicalProcessorCount() { return libraryState.logicalProcessors; }
uint32_t QueryMainThreadId() { return libraryState.mainThreadId; }
bool IsLibraryStarted() { return libraryState.started; }
bool IsLibraryStarting() { return libraryState.starting; }
bool IsLibraryShuttingDown() { return libraryState.shuttingDown; }
DESKTOP_MODE QueryDesktopMode() { return libraryState.desktop; }
CharacterSet QueryCharacterSet() { return libraryState.characterSet; }

bool IsLeadByte(unsigned char byte) {
    if (libraryState.characterSet == CharacterSet::Japanese)
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    return byte >= 0x80;
}

}  // namespace Velkor
