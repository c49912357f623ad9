// The debugger-output sink, the application's run-time file calls and its
// message box.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "Platform/System/System.h"
#include "Platform/Testing.h"
#include "Platform/Window/Window.h"

namespace Platform {
namespace {

// Text written while capturing is on builds up in captured; at any other time WriteDebugOutput
// drops it, so the output goes nowhere outside tests.
struct DebugOutput {
    std::mutex mutex;
    bool capturing = false;
    std::string captured;
};
DebugOutput debugOutput;

// Holds the last message box's text and caption for the Testing queries; once
// UseHeadlessMessageBox sets forceHeadless, every later box stays off the screen.
struct MessageBoxState {
    std::mutex mutex;
    bool forceHeadless = false;
    std::string lastText, lastCaption;
};
MessageBoxState messageBoxState;

// Null becomes empty text, and narrow text that does not convert to UTF-8 is passed on byte for
// byte, so the box still shows something.
std::string ToUtf8OrRaw(const char* narrow) {
    std::string utf8;
    if (!NarrowToUtf8(narrow ? narrow : "", &utf8)) utf8 = narrow ? narrow : "";
    return utf8;
}

}  // namespace

void WriteDebugOutput(const char* text) {
    std::lock_guard lock(debugOutput.mutex);
    if (debugOutput.capturing && text) debugOutput.captured += text;
}

void WriteStandardError(const char* text) {
    fputs(text, stderr);
    fflush(stderr);
}

struct RuntimeFile {
    FILE* file;
};

// The narrow name is converted to UTF-8 before fopen; a null name, a failed conversion or a failed
// fopen all return null.
RuntimeFile* OpenRuntimeFile(const char* narrowName, const char* mode) {
    std::string name;
    if (!narrowName || !NarrowToUtf8(narrowName, &name)) return nullptr;
    FILE* file = fopen(name.c_str(), mode);
    return file ? new RuntimeFile{file} : nullptr;
}

size_t WriteRuntimeFile(const void* data, size_t size, size_t count, RuntimeFile* file) {
    return file ? fwrite(data, size, count, file->file) : 0;
}

// The wrapper is freed whatever fclose returns; a null handle gives EOF and touches nothing.
int CloseRuntimeFile(RuntimeFile* file) {
    if (!file) return EOF;
    int result = fclose(file->file);
    delete file;
    return result;
}

int ShowMessageBox(const char* text, const char* caption, MessageBoxKind) {
    bool headless;
    {
        // The text is recorded before the headless decision, so tests see it whether or not a
        // dialog appears.
        std::lock_guard lock(messageBoxState.mutex);
        messageBoxState.lastText = text ? text : "";
        messageBoxState.lastCaption = caption ? caption : "";
        headless = messageBoxState.forceHeadless;
    }
    // A real dialog exactly when the windows are real ones.
    headless = headless || ActiveWindowBackend() != WindowBackend::Sdl;
    std::string utf8Text = ToUtf8OrRaw(text), utf8Caption = ToUtf8OrRaw(caption);
    // When the SDL dialog fails, the same line goes to standard output instead, so every path
    // returns 1.
    if (!headless &&
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, utf8Caption.c_str(), utf8Text.c_str(),
                                 nullptr) == 0)
        return 1;
    printf("%s: %s\n", utf8Caption.c_str(), utf8Text.c_str());
    fflush(stdout);
    return 1;
}

namespace Testing {

void CaptureDebugOutput() {
    std::lock_guard lock(debugOutput.mutex);
    debugOutput.capturing = true;
    debugOutput.captured.clear();
}

// Empties the captured text while capturing goes on, so the next call returns only what was
// written since this one.
std::string TakeDebugOutput() {
    std::lock_guard lock(debugOutput.mutex);
    return std::exchange(debugOutput.captured, {});
}

void StopCapturingDebugOutput() {
    std::lock_guard lock(debugOutput.mutex);
    debugOutput.capturing = false;
    debugOutput.captured.clear();
}

void UseHeadlessMessageBox() {
    std::lock_guard lock(messageBoxState.mutex);
    messageBoxState.forceHeadless = true;
}

std::string LastMessageBoxText() {
    std::lock_guard lock(messageBoxState.mutex);
    return messageBoxState.lastText;
}

std::string LastMessageBoxCaption() {
    std::lock_guard lock(messageBoxState.mutex);
    return messageBoxState.lastCaption;
}

}  // namespace Testing
}  // namespace Platform
