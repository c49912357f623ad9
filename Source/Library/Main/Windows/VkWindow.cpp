// The main window: the settings a program makes before start-up, the
// window class and window, the window procedure, activation changes, the
// message pump with its pause while inactive, the drop list, the character
// buffer, the wheel totals, the key transitions and the mouse position.
#include "Library/Main/Windows/VkWindow.h"

#include <cstring>

#include "Library/Main/VkLibraryLock.h"
#include "Library/Main/VkLog.h"
#include "Library/Main/VkMemory.h"
#include "Library/Main/VkScreenSettings.h"
#include "Library/Main/Windows/VkSystemLibrary.h"
#include "Platform/System/System.h"
#include "Platform/Window/Window.h"

namespace Velkor {
namespace {

// Source tag passed with __LINE__ to AllocateMemory for each dropped path.
const char kSourceTag[] = "Source\\Library\\Main\\Windows\\VkWindow";
constexpr char kDefaultClassName[] = "D123987E";
constexpr char kDefaultCaption[] = "Velkor";

// Paths beyond kMostDroppedFiles are not collected; the activation ring holds changes queued while
// pumping; the character ring of 1025 slots holds at most 1024 bytes, since one slot stays empty
// to tell full from empty.
constexpr int kMostDroppedFiles = 1000;
constexpr int kActivationRingSize = 512;
constexpr int kCharacterBufferSize = 1025;
// Typed characters waiting for PopTypedCharacter; more are dropped.
constexpr int kTypedCharacterQueueSize = 256;
// A pump call returns after dispatching kMessagesPerCall messages in all; kPassesWhileClosing
// bounds the passes of a closing pump and the close rounds of CloseMainWindow and
// DestroyRemainingWindow.
constexpr int kMessagesPerCall = 5;
constexpr int kPassesWhileClosing = 10;
constexpr uint32_t kWindowModeStyle =
    Platform::kStylePopup | Platform::kStyleCaption | Platform::kStyleSystemMenu | Platform::kStyleMinimizeBox;
constexpr uint32_t kWindowModeExtendedStyle = Platform::kExtendedWindowEdge | Platform::kExtendedClientEdge;
constexpr uint32_t kFullScreenStyle = Platform::kStylePopup;
constexpr uint32_t kFullScreenExtendedStyle = Platform::kExtendedTopmost;

// Kept across start-up.
struct WINDOW_SETTINGS {
    // ResetWindowState leaves these settings alone; only RestoreDefaultWindowSettings returns them
    // to their defaults.
    bool windowMode = false;
    char caption[256] = {};
    bool captionSet = false;
    char className[256] = {};
    bool runWhenInactive = false;
    bool acceptDrops = false;
};

// value is the first parameter of an activation message; ApplyActivation reads only value.
struct PENDING_ACTIVATION {
    uintptr_t value;
    bool fromApplication;
};

// Reset as a whole by ResetWindowState, after it frees the dropped paths.
struct WINDOW_STATE {
    Platform::Window* mainWindow = nullptr;
    bool classRegistered = false;
    Platform::Rect windowRectangle;
    // The client rectangle from NoteClientArea; ReadMousePosition subtracts its origin from the
    // cursor position in window mode.
    int clientOriginX = 0, clientOriginY = 0, clientCornerX = 0, clientCornerY = 0;
    int desktopColourBits = 0;
    bool active = false;
    bool minimized = false;
    bool cursorShown = true;
    bool quitFlag = false;
    bool windowDestroyed = false;
    bool closePosted = false;  // by the library
    bool closeAsked = false;   // the close message arrived
    // While set, ChangeActivation queues activation changes instead of applying them; PumpLocked
    // applies them after the passes.
    bool inPump = false;
    bool paused = false;  // by a menu or size-move loop
    // Set during LayOutMainWindow so Move messages do not record a client area halfway through the
    // change.
    bool changingMode = false;
    bool paintInProgress = false;
    bool repaintPending = false;
    // Millisecond count of the last repaint, for the 64 ms limit on repaints while paused.
    int lastRepaint = 0;
    // The screen-saver setting found by DisableScreenSaver, put back by EnableScreenSaver only
    // when screenSaverDisabled is set.
    bool screenSaverWasEnabled = true;
    bool screenSaverDisabled = false;
    // FIFO ring: activationFirst is the oldest slot and activationCount the number queued.
    PENDING_ACTIVATION activations[kActivationRingSize] = {};
    int activationFirst = 0, activationCount = 0;
    // Sum of the high word of each wheel message's first parameter; nothing here resets it except
    // ResetWindowState.
    int wheelTotal = 0, horizontalWheelTotal = 0;
    // Press and release counts per virtual key, each capped at 255, handed out and cleared by
    // TakeKeyTransitions.
    KEY_TRANSITIONS keyTransitions = {};
    // A stack of owned path copies: the pop functions take and free the newest, ClearDropList
    // frees them all.
    char* droppedFiles[kMostDroppedFiles] = {};
    int droppedFileCount = 0;
    // characterWrite advances in StoreCharacter; CountBufferedCharacters is the distance from
    // characterRead to it modulo the ring size.
    unsigned char characters[kCharacterBufferSize] = {};
    int characterWrite = 0, characterRead = 0;
    char32_t typedCharacters[kTypedCharacterQueueSize] = {};
    int typedFirst = 0, typedCount = 0;
    // One function per WindowHook; an empty slot makes RunHook return 0.
    WindowHookFunction hooks[int(WindowHook::Count)] = {};
};

WINDOW_SETTINGS windowSettings;
WINDOW_STATE windowState;

// Copies text into a field of the window settings, cut where it no longer
// fits but never inside a character.
template <size_t Size>
void CopyText(char (&field)[Size], const char* text) {
    // Advances by whole characters as CharacterLength measures them. With Size 256 at most 255
    // bytes fit: a two-byte character at offset 254 gives 254 + 2 > 255, so the copy ends at 254
    // bytes.
    size_t length = 0, whole = strlen(text);
    while (length < whole) {
        size_t width = CharacterLength(text + length, whole - length);
        if (length + width > Size - 1) break;
        length += width;
    }
    memcpy(field, text, length);
    field[length] = '\0';
}

int RunHook(WindowHook hook) {
    WindowHookFunction function = windowState.hooks[int(hook)];
    return function ? function() : 0;
}

// ---- Character buffer ------------------------------------------------------------

void StoreCharacter(unsigned char code) {
    // Example: write 1024, read 0 gives next 0 equal to read, so the ring is full and the byte is
    // dropped, keeping older ones.
    int next = (windowState.characterWrite + 1) % kCharacterBufferSize;
    if (next == windowState.characterRead) return;  // full: dropped
    windowState.characters[windowState.characterWrite] = code;
    windowState.characterWrite = next;
}

// Delete, Left, Right, Up, Down, Home, End, Page Up, Page Down.
struct CONTROL_KEY {
    int virtualKey;
    unsigned char code;
};
constexpr CONTROL_KEY kControlKeys[] = {{46, 16}, {37, 29}, {39, 28}, {38, 30}, {40, 31},
                                        {36, 26}, {35, 25}, {33, 23}, {34, 21}};

// Only keys in kControlKeys store a code. It runs on every KeyDown, auto-repeats included, as
// NoteKeyTransition's repeat check does not gate it.
void StoreControlKey(int virtualKey) {
    for (const CONTROL_KEY& key : kControlKeys) {
        if (key.virtualKey != virtualKey) continue;
        StoreCharacter(key.code);
        return;
    }
}

// Codes in this list are never stored by StoreTypedCharacter.
bool IsIgnoredCharacter(uintptr_t code) {
    switch (code) {
        case 0: case 2: case 4: case 5: case 6: case 7: case 11: case 12: case 14: case 15:
        case 17: case 18: case 19: case 20: case 21: case 23: case 25: case 26:
        case 28: case 29: case 30: case 31:
            return true;
        default: return false;
    }
}

void StoreTypedCharacter(uintptr_t code) {
    if (IsIgnoredCharacter(code)) return;
    // Code 10 is stored as 13; every other kept code is cast to one byte.
    StoreCharacter(code == 10 ? 13 : static_cast<unsigned char>(code));
}

// The text the user typed, by character, apart from the character buffer:
// that buffer keeps CP932 bytes and control codes, and fills up for good.
void QueueTypedCharacter(uintptr_t character) {
    // When the queue holds kTypedCharacterQueueSize characters, new ones are dropped and the
    // queued ones kept.
    if (windowState.typedCount == kTypedCharacterQueueSize) return;
    int slot = (windowState.typedFirst + windowState.typedCount) % kTypedCharacterQueueSize;
    windowState.typedCharacters[slot] = char32_t(character);
    ++windowState.typedCount;
}

// ---- Key transitions ---------------------------------------------------------------

// A key-down message of a key that was already down is a repeat, not a press.
void NoteKeyTransition(uintptr_t virtualKey, intptr_t parameter, bool down) {
    // Keys above 255 fall outside the 256-entry count arrays. A key-down with bit 30 of the
    // parameter set is skipped, while every release is counted, each count stopping at 255.
    if (virtualKey > 255) return;
    bool repeat = (uintptr_t(parameter) >> 30 & 1) != 0;
    if (down && repeat) return;
    uint8_t& count = (down ? windowState.keyTransitions.presses : windowState.keyTransitions.releases)[virtualKey];
    if (count < 255) ++count;
}

// ---- Drop list -----------------------------------------------------------------------

void CollectDroppedFiles(Platform::Drop* drop) {
    // A call with no buffer gives the path length without its terminator, hence the +1. An
    // allocation failure stops the collection, and the drop is released in every case, a full list
    // included.
    int count = Platform::DroppedFileCount(drop);
    for (int i = 0; i < count && windowState.droppedFileCount < kMostDroppedFiles; ++i) {
        int length = Platform::DroppedFilePath(drop, i, nullptr, 0);
        if (length < 0) continue;
        char* path = static_cast<char*>(AllocateMemory(size_t(length) + 1, kSourceTag, __LINE__));
        if (!path) break;
        Platform::DroppedFilePath(drop, i, path, length + 1);
        windowState.droppedFiles[windowState.droppedFileCount++] = path;
    }
    Platform::ReleaseDrop(drop);
}

// ---- Layout ----------------------------------------------------------------------------

void NoteClientArea() {
    // The origin stored here is what ReadMousePosition subtracts from the cursor position.
    Platform::Rect client = Platform::ClientRectangle(windowState.mainWindow);
    windowState.clientOriginX = client.left;
    windowState.clientOriginY = client.top;
    windowState.clientCornerX = client.right;
    windowState.clientCornerY = client.bottom;
}

// Window mode: the client area is the screen size, the window centred by
// its whole size and then shifted by the frame's left and top (which are
// negative). Full screen: the screen size at the origin.
Platform::Rect MainWindowRectangle(bool windowMode) {
    // Example: desktop 1920x1080 with a 646x509 frame whose left is -3 and top -26 gives x = (1920
    // - 646) / 2 - 3 = 634 and y = (1080 - 509) / 2 - 26 = 285 - 26 = 259.
    SCREEN_MODE screen = QueryRequestedScreenMode();
    if (!windowMode) return {0, 0, screen.width, screen.height};
    Platform::Rect frame =
        Platform::FrameRectangle({0, 0, screen.width, screen.height}, kWindowModeStyle, kWindowModeExtendedStyle);
    DESKTOP_MODE desktop = QueryDesktopSize();
    int x = (desktop.width - frame.Width()) / 2 + frame.left;
    int y = (desktop.height - frame.Height()) / 2 + frame.top;
    return {x, y, x + frame.Width(), y + frame.Height()};
}

// closePosted also keeps IsRunning true, so the pump never sleeps on a paused window while
// closing, and it stops PumpLocked applying queued activations.
void PostCloseOnce() {
    if (windowState.closePosted) return;
    windowState.closePosted = true;
    Platform::PostMessage(windowState.mainWindow, Platform::MessageKind::Close, 0, 0);
}

// The frame is shown only once the library has started, but the time stamp and pending flag are
// updated either way, so a pending repaint is not retried.
void Repaint() {
    if (IsLibraryStarted()) RunHook(WindowHook::ShowLastFrame);
    windowState.lastRepaint = ReadMillisecondCount();
    windowState.repaintPending = false;
}

// ---- Activation ------------------------------------------------------------------------

void BecomeActive() {
    // Sounds resume unless the window runs in window mode with run-when-inactive set, the one case
    // in which BecomeInactive never suspends them.
    RunHook(WindowHook::ScreenActivated);
    if (!windowSettings.windowMode || !windowSettings.runWhenInactive) RunHook(WindowHook::ResumeSounds);
    RunHook(WindowHook::ReacquireInput);
}

// Window mode only suspends sounds and reacquires input. Full screen minimizes, then either
// closes, when no graphics restore handler is registered, or suspends sounds for the restore.
void BecomeInactive() {
    if (windowSettings.windowMode) {
        if (!windowSettings.runWhenInactive) RunHook(WindowHook::SuspendSounds);
        RunHook(WindowHook::ReacquireInput);
        return;
    }
    RunHook(WindowHook::ScreenDeactivated);
    // Newer systems give the desktop its own mode back and minimize.
    Platform::ShowWindow(windowState.mainWindow, Platform::ShowCommand::Minimize);
    if (!HasGraphicsRestoreHandler()) {
        AddLogText("復元関数が登録されていないため終了します\n");
        PostCloseOnce();
    } else {
        RunHook(WindowHook::SuspendSounds);
    }
}

void ApplyActivation(uintptr_t value) {
    // Only values 1 to 65535 count as active: 0 and values above the low 16 bits, such as 65536,
    // count as inactive. An unchanged state runs no hook and no repaint.
    bool active = value >= 1 && value <= 65535;
    if (active == windowState.active) return;
    windowState.active = active;
    if (active)
        BecomeActive();
    else
        BecomeInactive();
    Repaint();
    RunHook(WindowHook::ActivationApplied);
}

void ChangeActivation(uintptr_t value, bool fromApplication) {
    // Inside the pump a change is queued and applied later by PumpLocked; when the ring is full it
    // is applied at once.
    if (windowState.inPump && windowState.activationCount < kActivationRingSize) {
        int slot = (windowState.activationFirst + windowState.activationCount) % kActivationRingSize;
        windowState.activations[slot] = {value, fromApplication};
        ++windowState.activationCount;
        return;
    }
    ApplyActivation(value);
}

// Applied in arrival order through ApplyActivation, so a queued 0 then 1 runs the inactive path
// and then the active one, each with its repaint.
void ApplyPendingActivations() {
    while (windowState.activationCount > 0) {
        PENDING_ACTIVATION pending = windowState.activations[windowState.activationFirst];
        windowState.activationFirst = (windowState.activationFirst + 1) % kActivationRingSize;
        --windowState.activationCount;
        ApplyActivation(pending.value);
    }
}

// Window mode only; paused keeps repeated menu, size-move or move messages from queueing more than
// one deactivation. Resume sends an activation on every call.
void PauseOnce() {
    if (!windowSettings.windowMode || windowState.paused) return;
    windowState.paused = true;
    ChangeActivation(0, false);
}

void Resume() {
    windowState.paused = false;
    ChangeActivation(1, false);
}

// Declared ahead for HandlePaint.
bool IsRunning();

// ---- Window procedure -------------------------------------------------------------------

void HandleDestroy() {
    // Clearing mainWindow makes PumpLocked and HasMainWindow treat the window as gone; the quit
    // message, quit flag and end request then stop the pump and the program.
    AddLogText("ウインドウが破棄されようとしています\n");
    windowState.windowDestroyed = true;
    windowState.mainWindow = nullptr;  // the platform forgets it once this returns
    Platform::PostQuitMessage(0);
    SetQuitFlag();
    SetEndRequest();
    AddLogText("ソフトを終了する準備が整いました\n");
}

// The window is destroyed right away; closeAsked limits RunPasses to kPassesWhileClosing passes
// from then on.
void HandleClose(Platform::Window* window) {
    AddLogText("ウインドウを閉じようとしています\n");
    Platform::DestroyWindow(window);
    windowState.closeAsked = true;
}

void HandlePaint(Platform::Window* window) {
    // In full screen a paint is answered with 0 and nothing drawn. paintInProgress lets
    // WaitWhileInactive return at once when it is called during the paint.
    if (!windowSettings.windowMode) return;
    windowState.paintInProgress = true;
    if (IsLibraryStarted()) {
        // While paused the pump repaints at most every 64 ms.
        if (IsRunning())
            Repaint();
        else
            windowState.repaintPending = true;
    } else {
        Platform::FillWindowClient(window, QueryBackgroundColour());
    }
    windowState.paintInProgress = false;
}

// first holds the new colour depth, second the width and height in its low and high words.
// Example: requested 1024x768 on a desktop changed to 800x600 posts the close; same size and depth
// with a handler restores the screen.
void HandleDisplayChange(uintptr_t colourBits, intptr_t size) {
    if (!windowSettings.windowMode) return;
    int bits = int(colourBits), width = Platform::LowWord(uintptr_t(size)), height = Platform::HighWord(uintptr_t(size));
    SCREEN_MODE screen = QueryRequestedScreenMode();
    bool toEightBits = bits == 8 && windowState.desktopColourBits != 8;
    windowState.desktopColourBits = bits;
    if (bits == 24 || toEightBits || width < screen.width || height < screen.height || !HasGraphicsRestoreHandler()) {
        AddLogText("復元関数が登録されていないためか画面が２４ビットカラーに変更されたため終了します\n");
        AddLogText("またはスクリーンが小さすぎるためか色ビット数の違いが大きいためか終了します\n");
        PostCloseOnce();
        return;
    }
    RunHook(WindowHook::RestoreScreen);
}

intptr_t HandleSystemCommand(Platform::Window* window, uintptr_t command, intptr_t second) {
    // The low four bits are masked off before comparing. Screen-saver and monitor-power commands
    // return 1 and never reach the default procedure.
    uintptr_t kind = command & 0xFFF0;
    if (kind == Platform::kCommandScreenSave || kind == Platform::kCommandMonitorPower) return 1;
    if (kind == Platform::kCommandMove) PauseOnce();
    return Platform::DefaultWindowProcedure(window, Platform::MessageKind::SystemCommand, command, second);
}

// When the library hid the cursor, clicks and SetCursor hide it again; these messages then still
// go on to the default procedure.
void HideCursorAgain() {
    if (!windowState.cursorShown) Platform::ShowCursor(false);
}

// Cases that return skip the default procedure; those that break pass the message on to it.
intptr_t WindowProcedure(Platform::Window* window, Platform::MessageKind kind, uintptr_t first, intptr_t second) {
    using Platform::MessageKind;
    switch (kind) {
        case MessageKind::Destroy: HandleDestroy(); return 0;
        case MessageKind::Close: HandleClose(window); return 0;
        case MessageKind::Activate: ChangeActivation(first, false); return 0;
        case MessageKind::ActivateApplication:
            // Only a deactivation is acted on here; activation arrives through Activate, and
            // HandleMessages reads this message's value in window mode before it is dispatched.
            if (first == 0) ChangeActivation(first, true);
            return 0;
        case MessageKind::Move:
            windowState.windowRectangle = Platform::WindowRectangle(window);
            if (windowSettings.windowMode && !windowState.changingMode) NoteClientArea();
            return 0;
        case MessageKind::Size:
            windowState.windowRectangle = Platform::WindowRectangle(window);
            // Each Size message sets minimized again, so a restore clears it.
            windowState.minimized = first == Platform::kSizeMinimized;
            return 0;
        case MessageKind::Paint: HandlePaint(window); return 0;
        case MessageKind::LeftButtonDown:
        case MessageKind::RightButtonDown:
        case MessageKind::MiddleButtonDown:
        case MessageKind::SetCursor: HideCursorAgain(); break;
        case MessageKind::DisplayChange: HandleDisplayChange(first, second); return 0;
        case MessageKind::SystemCommand: return HandleSystemCommand(window, first, second);
        case MessageKind::EnterMenuLoop:
        case MessageKind::EnterSizeMove:
        case MessageKind::NonClientRightButtonDown: PauseOnce(); break;
        case MessageKind::ExitMenuLoop:
        case MessageKind::ExitSizeMove: Resume(); break;
        case MessageKind::Moving:
            // second: the proposed rectangle, which a full screen keeps in place.
            if (!windowSettings.windowMode && second)
                *reinterpret_cast<Platform::Rect*>(second) = Platform::WindowRectangle(window);
            // The Moving message is always answered with 1.
            return 1;
        case MessageKind::MouseWheel: windowState.wheelTotal += Platform::HighWord(first); return 0;
        case MessageKind::HorizontalWheel: windowState.horizontalWheelTotal += Platform::HighWord(first); return 0;
        // first carries the drop handle; CollectDroppedFiles releases it.
        case MessageKind::DropFiles: CollectDroppedFiles(reinterpret_cast<Platform::Drop*>(first)); return 0;
        case MessageKind::KeyDown:
            NoteKeyTransition(first, second, true);
            StoreControlKey(int(first));
            break;
        case MessageKind::KeyUp: NoteKeyTransition(first, second, false); break;
        case MessageKind::Character: StoreTypedCharacter(first); return 0;
        case MessageKind::TypedCharacter: QueueTypedCharacter(first); return 0;
        default: break;
    }
    return Platform::DefaultWindowProcedure(window, kind, first, second);
}

// ---- Message pump --------------------------------------------------------------------------

bool IsRunning() {
    // Pending activations and a posted close keep the pump running, so they are drained instead of
    // waiting behind the paused sleep loop.
    return (windowState.active && !windowState.minimized) || windowSettings.runWhenInactive ||
           windowState.closePosted || windowState.activationCount > 0;
}

// A message taken and not handled; a drop's paths must not be left behind.
void DropMessage(const Platform::Message& message) {
    // Releases the drop handle of a dropped DropFiles message, which no CollectDroppedFiles call
    // would release.
    if (message.kind == Platform::MessageKind::DropFiles)
        Platform::ReleaseDrop(reinterpret_cast<Platform::Drop*>(message.first));
}

// What the closing pumps left queued belongs to the window that is gone, its
// quit message too: a library started again would end at once on it.
void DiscardLeftMessages() {
    Platform::Message message;
    // The count is taken once, so the loop peeks a fixed number of times; each peek removes the
    // message it takes.
    for (int left = Platform::CountQueuedMessages(); left > 0; --left)
        if (Platform::PeekMessage(&message, Platform::MessageFilter::AnyOfThread, nullptr, true)) DropMessage(message);
}

// One pass's message loop; false when the quit flag ended it.
bool HandleMessages(int& handledInCall, int& handledInPass, bool& reachedLimit) {
    // handledInCall persists across passes of one RunPasses call. On reaching kMessagesPerCall it
    // resets and sets reachedLimit. A set quit flag discards the message just taken and ends with
    // false; a Quit message sets the flag but is still dispatched.
    Platform::Message message;
    while (Platform::PeekMessage(&message, Platform::MessageFilter::AnyOfThread, nullptr, true)) {
        if (windowSettings.windowMode && message.kind == Platform::MessageKind::ActivateApplication)
            windowState.active = message.first != 0;
        if (windowState.quitFlag) {
            DropMessage(message);
            return false;
        }
        if (message.kind == Platform::MessageKind::Quit) {
            SetQuitFlag();
            SetEndRequest();
        }
        Platform::TranslateMessage(message);
        Platform::DispatchMessage(message);
        ++handledInPass;
        if (++handledInCall >= kMessagesPerCall) {
            handledInCall = 0;
            reachedLimit = true;
            return true;
        }
    }
    return true;
}

// Runs after each pass while paused; with the 24 ms sleep, sounds and requests are served about
// that often.
void ServeWhilePaused() {
    RunHook(WindowHook::ServiceSounds);
    RunHook(WindowHook::ServeRequests);
    Platform::Sleep(24);
}

// Running: the first pass always handles messages; later passes end the call once the previous
// pass handled none or hit the limit. Paused: loops with 1 ms sleeps until running again, the quit
// flag is set or the thread differs; example: lastRepaint 1000, at 1065 ms 65 > 64 runs the
// pending repaint.
void RunPasses() {
    int handledInCall = 0, passes = 0, handledInPass = 0;
    bool reachedLimit = false, pausedNoted = false;
    for (;;) {
        if (IsRunning()) {
            if (passes > 0 && (handledInPass == 0 || reachedLimit)) return;
            if (windowState.quitFlag) return;
        } else {
            if (!pausedNoted) {
                pausedNoted = true;
                windowState.lastRepaint = ReadMillisecondCount();
            }
            Platform::Sleep(1);
            if (windowState.repaintPending && ReadMillisecondCount() - windowState.lastRepaint > 64) Repaint();
        }
        handledInPass = 0;
        reachedLimit = false;
        if (!HandleMessages(handledInCall, handledInPass, reachedLimit)) return;
        if (!IsRunning()) ServeWhilePaused();
        // A pump on a thread other than the main thread makes at most one pass.
        if (windowState.quitFlag || Platform::CurrentThreadId() != QueryMainThreadId()) return;
        ++passes;
        // Once a close arrives or shutdown starts, the call ends after kPassesWhileClosing passes.
        if ((windowState.closeAsked || IsLibraryShuttingDown()) && passes >= kPassesWhileClosing) return;
    }
}

int PumpLocked() {
    // Without a window no messages are pumped and no hooks run; -1 only when the quit flag is set.
    if (!windowState.mainWindow) return windowState.quitFlag ? -1 : 0;
    // inPump is restored rather than cleared, so a nested call keeps the outer pump queuing
    // activations.
    bool wasInPump = windowState.inPump;
    windowState.inPump = true;
    RunPasses();
    windowState.inPump = wasInPump;
    // With a close posted, queued activations stay in the ring and keep IsRunning true.
    if (!windowState.closePosted) ApplyPendingActivations();

    // Hooks run after every pump call that has a window; ServeRequests is skipped once the quit
    // flag is set.
    RunHook(WindowHook::ServiceSounds);
    if (!windowState.quitFlag) RunHook(WindowHook::ServeRequests);
    RunHook(WindowHook::RefreshInput);
    RunHook(WindowHook::ServiceEffects);
    return windowState.quitFlag ? -1 : 0;
}

void ClearDropList() {
    for (int i = 0; i < windowState.droppedFileCount; ++i) FreeMemory(windowState.droppedFiles[i]);
    windowState.droppedFileCount = 0;
}

}  // namespace

// ---- Settings made before start-up ---------------------------------------------------------

int ChangeWindowMode(int windowMode) {
    // Before start-up only the flag changes. After start-up, leaving window mode needs the
    // requested size to be 320x240 or one of the display modes, or -1 is returned with the mode
    // unchanged; otherwise the window is laid out again and the ScreenForWindowMode hook's result
    // returned.
    AddLogText("ChangeWindowMode実行 \n");
    bool wanted = windowMode != 0;
    if (wanted == windowSettings.windowMode) return 0;
    if (!IsLibraryStarted()) {
        windowSettings.windowMode = wanted;
        AddLogText(wanted ? "ウインドウモードフラグが立てられました\n" : "ウインドウモードフラグが倒されました\n");
        return 0;
    }
    if (!wanted) {
        SCREEN_MODE screen = QueryRequestedScreenMode();
        bool offered = screen.width == 320 && screen.height == 240;
        for (int i = 0; i < QueryDisplayModeCount() && !offered; ++i) {
            DISPLAY_MODE mode = QueryDisplayMode(i);
            offered = mode.width == screen.width && mode.height == screen.height;
        }
        if (!offered) return -1;
    }
    AddLogText(wanted ? "ウインドウスタイルをウインドウモード用に変更します... "
                      : "ウインドウスタイルをフルスクリーンモード用に変更します... ");
    windowSettings.windowMode = wanted;
    LayOutMainWindow();
    AddLogText("完了\n");
    return RunHook(WindowHook::ScreenForWindowMode);
}

int SetWindowCaption(const char* text) {
    // A null text gives an empty caption. captionSet also makes ResolveWindowClassName use the
    // caption as the class name.
    CopyText(windowSettings.caption, text ? text : "");
    windowSettings.captionSet = true;
    if (windowState.mainWindow) Platform::SetWindowCaption(windowState.mainWindow, windowSettings.caption);
    return 0;
}

int SetRunWhenInactive(int flag) {
    windowSettings.runWhenInactive = flag != 0;
    return 0;
}

// The existing window is updated first; CreateMainWindow and ApplyFileDropSetting use the stored
// flag for later windows.
int SetFileDropEnabled(int flag) {
    bool accept = flag != 0;
    if (accept == windowSettings.acceptDrops) return 0;
    if (windowState.mainWindow) Platform::AcceptDroppedFiles(windowState.mainWindow, accept);
    windowSettings.acceptDrops = accept;
    return 0;
}

// ---- Pump and waiting -------------------------------------------------------------------------

int PumpWindowMessages() {
    // The library lock spans the whole pump with its hooks.
    EnterLibraryLock();
    int result = PumpLocked();
    LeaveLibraryLock();
    return result;
}

// Returns at once during a paint, while active and not minimized, or with run-when-inactive set;
// otherwise pumps until the window is active again, the quit flag is set, the window is gone or
// the pump returns -1.
void WaitWhileInactive() {
    if (windowState.paintInProgress || (windowState.active && !windowState.minimized) ||
        windowSettings.runWhenInactive)
        return;
    while (!windowState.quitFlag && windowState.mainWindow) {
        if (PumpWindowMessages() != 0 || (windowState.active && !windowState.minimized)) return;
    }
}

// ---- Drops and mouse ------------------------------------------------------------------------------

int PopDroppedFilePath(char* buffer) {
    // Newest first. A null buffer returns the size needed with its terminator and keeps the entry;
    // with a buffer the path is copied and removed. -1 when the list is empty.
    if (windowState.droppedFileCount == 0) return -1;
    char* newest = windowState.droppedFiles[windowState.droppedFileCount - 1];
    if (!buffer) return int(strlen(newest)) + 1;
    strcpy(buffer, newest);
    FreeMemory(newest);
    --windowState.droppedFileCount;
    return 0;
}

// A small buffer returns the size needed and keeps the entry: for "a.txt", 6 is returned when
// bufferSize is 5, and 0 with the copy when it is 6.
int PopDroppedFilePathBounded(char* buffer, int bufferSize) {
    if (bufferSize < 0) return LogRefusal("PopDroppedFilePathBounded", "buffer size %d is negative", bufferSize);
    if (windowState.droppedFileCount == 0) return -1;
    char* newest = windowState.droppedFiles[windowState.droppedFileCount - 1];
    int needed = int(strlen(newest)) + 1;
    if (!buffer || bufferSize < needed) return needed;
    memcpy(buffer, newest, size_t(needed));
    FreeMemory(newest);
    --windowState.droppedFileCount;
    return 0;
}

// In UTF-8 mode each character is returned as is; otherwise characters with no CP932 code are
// skipped. 0 when the queue runs out.
int PopTypedCharacter() {
    while (windowState.typedCount > 0) {
        char32_t character = windowState.typedCharacters[windowState.typedFirst];
        windowState.typedFirst = (windowState.typedFirst + 1) % kTypedCharacterQueueSize;
        --windowState.typedCount;
        if (IsUtf8Text()) return int(character);
        uint32_t code;
        if (Platform::UnicodeToCp932Code(character, &code)) return int(code);
    }
    return 0;
}

int ClearDroppedFiles() {
    ClearDropList();
    return 0;
}

int ShowMessageBox(const char* text, const char* caption) {
    if (!text || !caption) return -1;
    Platform::ShowMessageBox(text, caption, Platform::MessageBoxKind::Ok);
    return 0;
}

// Full screen returns the cursor position unchanged; window mode makes it relative to the stored
// client origin.
int ReadMousePosition(int* x, int* y) {
    int screenX = 0, screenY = 0;
    Platform::CursorPosition(&screenX, &screenY);
    if (windowSettings.windowMode) {
        // The window's size rates are 1.0 here.
        screenX = int((screenX - windowState.clientOriginX) / 1.0);
        screenY = int((screenY - windowState.clientOriginY) / 1.0);
    }
    if (x) *x = screenX;
    if (y) *y = screenY;
    return 0;
}

// A null function empties the slot, so RunHook returns 0 for it.
void SetWindowHook(WindowHook hook, WindowHookFunction function) { windowState.hooks[int(hook)] = function; }

// ---- State for the other modules -------------------------------------------------------------------

bool IsWindowMode() { return windowSettings.windowMode; }
bool HasMainWindow() { return windowState.mainWindow != nullptr; }
bool IsQuitFlagSet() { return windowState.quitFlag; }
void SetQuitFlag() { windowState.quitFlag = true; }
bool IsRunWhenInactive() { return windowSettings.runWhenInactive; }
bool IsMainWindowActive() { return windowState.active; }
bool IsMainWindowMinimized() { return windowState.minimized; }
// True from either a posted close or a received one.
bool IsClosePending() { return windowState.closeAsked || windowState.closePosted; }
Platform::Window* QueryMainWindow() { return windowState.mainWindow; }

WHEEL_TOTALS QueryWheelTotals() { return {windowState.wheelTotal, windowState.horizontalWheelTotal}; }
// Counts since the last call; the stored counts start again from zero.
KEY_TRANSITIONS TakeKeyTransitions() {
    KEY_TRANSITIONS taken = windowState.keyTransitions;
    windowState.keyTransitions = {};
    return taken;
}
// Example: write 3, read 1020 gives (3 - 1020 + 1025) % 1025 = 8 bytes.
int CountBufferedCharacters() {
    return (windowState.characterWrite - windowState.characterRead + kCharacterBufferSize) % kCharacterBufferSize;
}
const char* QueryWindowClassName() { return windowSettings.className; }
const char* QueryWindowCaption() { return windowSettings.caption; }
void RestoreDefaultWindowSettings() { windowSettings = WINDOW_SETTINGS{}; }

// ---- Start-up and shutdown steps ----------------------------------------------------------------------

void ResetWindowState() {
    // The paths are freed first, since the reset zeroes the pointers that own them.
    ClearDropList();
    windowState = WINDOW_STATE{};
}

// A class name once resolved is kept; otherwise the caption is used when one was set, else
// kDefaultClassName.
void ResolveWindowClassName() {
    if (windowSettings.className[0] != '\0') return;
    CopyText(windowSettings.className, windowSettings.captionSet ? windowSettings.caption : kDefaultClassName);
}

DESKTOP_MODE QueryDesktopSize() {
    Platform::DesktopMode mode;
    // All zero when the platform query fails.
    if (!Platform::QueryDesktopMode(&mode)) return {0, 0, 0};
    return {mode.width, mode.height, mode.colourBits};
}

void DisableScreenSaver() {
    // The setting before the change is kept so EnableScreenSaver can put it back.
    windowState.screenSaverWasEnabled = Platform::IsScreenSaverEnabled();
    Platform::SetScreenSaverEnabled(false);
    windowState.screenSaverDisabled = true;
}

void EnableScreenSaver() {
    if (!windowState.screenSaverDisabled) return;
    Platform::SetScreenSaverEnabled(windowState.screenSaverWasEnabled);
    windowState.screenSaverDisabled = false;
}

bool ExistsWindowOfClass() { return Platform::ExistsWindowOfClass(windowSettings.className); }

// A failed class registration sets the quit flag and end request, yet creation is still tried. The
// window takes its style and rectangle from windowMode, is shown, and is marked active without
// waiting for an activation message.
int CreateMainWindow() {
    AddLogText("ウインドウクラスを登録します... ");
    Platform::WindowClass windowClass;
    windowClass.name = windowSettings.className;
    windowClass.procedure = &WindowProcedure;
    windowClass.style = Platform::kClassHorizontalRedraw | Platform::kClassVerticalRedraw;
    windowClass.iconResource = 32512;
    if (Platform::RegisterWindowClass(windowClass)) {
        windowState.classRegistered = true;
        AddLogText("登録に成功しました\n");
    } else {
        SetQuitFlag();
        SetEndRequest();
    }
    if (!windowSettings.captionSet) CopyText(windowSettings.caption, kDefaultCaption);

    bool windowMode = windowSettings.windowMode;
    AddLogText(windowMode ? "ウインドウモード起動用のウインドウを作成します\n"
                          : "フルスクリーンモード用のウインドウを作成します\n");
    Platform::Rect rectangle = MainWindowRectangle(windowMode);
    uint32_t extendedStyle = windowMode ? kWindowModeExtendedStyle : kFullScreenExtendedStyle;
    if (windowSettings.acceptDrops) extendedStyle |= Platform::kExtendedAcceptFiles;
    windowState.mainWindow = Platform::CreateWindow(
        windowSettings.className, windowSettings.caption, windowMode ? kWindowModeStyle : kFullScreenStyle,
        extendedStyle, rectangle.left, rectangle.top, rectangle.Width(), rectangle.Height());
    if (!windowState.mainWindow) {
        AddLogText("ウインドウの作成に失敗しました\n");
        SetQuitFlag();
        SetEndRequest();
        return -1;
    }
    AddLogText("ウインドウの作成に成功しました\n");
    windowState.windowRectangle = rectangle;
    windowState.desktopColourBits = QueryDesktopSize().colourBits;

    AddLogText("ウインドウを表示します\n");
    Platform::ShowWindow(windowState.mainWindow, Platform::ShowCommand::Show);
    Platform::UpdateWindow(windowState.mainWindow);
    windowState.active = true;
    if (!windowMode) {
        AddLogText("カーソルを不可視にしました\n");
        Platform::ShowCursor(false);
    }
    AddLogText("ＩＭＥを無効にしました\n");
    // The entry is optional; when the library or function is absent, this step is skipped.
    if (auto enableInputMethod = FindSystemEntryAs<Platform::EnableInputMethodEntry>("User32.dll", "WINNLSEnableIME"))
        enableInputMethod(windowState.mainWindow, 0);
    if (windowMode) NoteClientArea();
    // cursorShown follows windowMode, so HideCursorAgain hides the cursor again only in full
    // screen.
    windowState.cursorShown = windowMode;
    Platform::ShowCursor(windowMode);
    Platform::BringWindowToTop(windowState.mainWindow);
    return 0;
}

void BringMainWindowToFront() {
    if (windowState.mainWindow) Platform::BringWindowToTop(windowState.mainWindow);
}

// changingMode is set around the style and rectangle change so Move messages do not record the
// client area halfway; it is recorded once afterwards.
void LayOutMainWindow() {
    if (!windowState.mainWindow) return;
    bool windowMode = windowSettings.windowMode;
    windowState.changingMode = true;
    Platform::SetWindowStyle(windowState.mainWindow, windowMode ? kWindowModeStyle : kFullScreenStyle,
                             windowMode ? kWindowModeExtendedStyle : kFullScreenExtendedStyle);
    Platform::SetWindowRectangle(windowState.mainWindow, MainWindowRectangle(windowMode));
    windowState.changingMode = false;
    windowState.windowRectangle = Platform::WindowRectangle(windowState.mainWindow);
    if (windowMode) NoteClientArea();
    windowState.cursorShown = windowMode;
    Platform::ShowCursor(windowMode);
}

void ApplyFileDropSetting() {
    if (windowState.mainWindow) Platform::AcceptDroppedFiles(windowState.mainWindow, windowSettings.acceptDrops);
}

// Posts one close and pumps until the window is gone; a window that the
// pump cannot reach any more (the quit flag ends the pump before it handles
// the close) is destroyed directly.
void CloseMainWindow() {
    // The cursor is shown and marked shown before closing.
    Platform::ShowCursor(true);
    windowState.cursorShown = true;
    Platform::Window* window = windowState.mainWindow;
    if (window && Platform::IsWindow(window)) {
        PostCloseOnce();
        // At most kPassesWhileClosing pump calls; a window still alive after them is destroyed
        // directly.
        for (int round = 0; round < kPassesWhileClosing && Platform::IsWindow(window); ++round)
            PumpWindowMessages();
        if (Platform::IsWindow(window)) Platform::DestroyWindow(window);
    }
    // Queued messages are discarded whether or not a window existed.
    DiscardLeftMessages();
    if (windowState.classRegistered && Platform::UnregisterWindowClass(windowSettings.className))
        windowState.classRegistered = false;
    // Both character queues start empty for a later start-up.
    windowState.characterWrite = windowState.characterRead = 0;
    windowState.typedFirst = windowState.typedCount = 0;
}

// Pumps until the window is gone or a pump returns -1, unregisters the class, then keeps
// destroying the window with 100 ms sleeps for as long as the class lookup finds this window.
void DestroyRemainingWindow() {
    Platform::Window* window = windowState.mainWindow;
    for (int round = 0; round < kPassesWhileClosing && Platform::IsWindow(window); ++round)
        if (PumpWindowMessages() != 0) break;
    if (windowState.classRegistered && Platform::UnregisterWindowClass(windowSettings.className))
        windowState.classRegistered = false;
    while (window && Platform::FindWindowOfClass(windowSettings.className) == window) {
        Platform::DestroyWindow(window);
        Platform::Sleep(100);
    }
    windowState.mainWindow = nullptr;
}

}  // namespace Velkor
